// The engine's C interface against the file functions: the same bytes from
// samples given in pieces, the same samples and damage point from a stream
// read in pieces, the same results on many threads at once and from one
// stream's frames coded on several threads, and clean failures when memory
// runs out at any allocation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/allocation.h"
#include "ruvo/ruvo.h"
#include "signals.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ruvo_test::MakeSignal;
using ruvo_test::Signal;

// A WAV file of the samples with a LIST/INFO chunk holding the given
// (id, value) sub-chunks, the values stored whole as a writer gives them.
Bytes WavWithInfo(const std::vector<int16_t>& samples, int channels, int rate,
                  const std::vector<std::pair<std::string, std::string>>& fields) {
  Bytes wav = ruvo_test::MakeWav(samples, channels, rate);
  Bytes list;
  ruvo_test::PutText(&list, "INFO");
  for (const auto& field : fields) {
    ruvo_test::PutText(&list, field.first);
    ruvo_test::PutU32(&list, static_cast<uint32_t>(field.second.size()));
    ruvo_test::PutText(&list, field.second);
    if (field.second.size() % 2 != 0) list.push_back(0);
  }
  Bytes chunk;
  ruvo_test::PutText(&chunk, "LIST");
  ruvo_test::PutU32(&chunk, static_cast<uint32_t>(list.size()));
  chunk.insert(chunk.end(), list.begin(), list.end());
  wav.insert(wav.begin() + 36, chunk.begin(), chunk.end());  // before "data"
  return wav;
}

// The stream the file function writes for a WAV file, and its decoded WAV.
struct FileResults {
  Bytes stream;
  Bytes decoded;
};

FileResults ThroughFiles(const Bytes& wav) {
  ruvo_test::TempDir dir;
  ruvo_test::WriteFileBytes(dir.File("in.wav"), wav);
  const auto encoded = ruvo_test::Encode(dir.File("in.wav"), dir.File("s.ruvo"));
  EXPECT_EQ(encoded.code, RUVO_OK);
  const auto decoded = ruvo_test::Decode(dir.File("s.ruvo"), dir.File("out.wav"));
  EXPECT_EQ(decoded.code, RUVO_OK);
  return {ruvo_test::ReadFileBytes(dir.File("s.ruvo")), ruvo_test::ReadFileBytes(dir.File("out.wav"))};
}

// A whole conversion with its default options.
using Conversion = ruvo_result (*)(ruvo_source*, ruvo_sink*);
ruvo_result EncodeWav(ruvo_source* in, ruvo_sink* out) { return ruvo_encode_wav(in, out, nullptr, nullptr); }
ruvo_result DecodeWav(ruvo_source* in, ruvo_sink* out) { return ruvo_decode_wav(in, out, nullptr, nullptr); }
ruvo_result EncodeWavWithTrailer(ruvo_source* in, ruvo_sink* out) {
  ruvo_encode_options options = ruvo_test::Sized<ruvo_encode_options>();
  options.trailer = 1;
  return ruvo_encode_wav(in, out, &options, nullptr);
}

// Runs a whole conversion from memory to memory.
ruvo_result Convert(Conversion convert, const Bytes& in, Bytes* out) {
  return ruvo_test::ConvertInMemory(convert, in, out);
}

// What an encoder object is set to besides its tag.
struct EncoderSetup {
  unsigned threads = 1;
  int effort = RUVO_EFFORT_DEFAULT;
  int trailer = 0;
  // When given: the frame counts the progress callback saw, UINT32_MAX for a
  // call on another thread than the encoder's.
  std::vector<uint32_t>* progress = nullptr;
};

struct ProgressLog {
  std::thread::id caller;
  std::vector<uint32_t>* frames;
};

void LogProgress(void* user, uint32_t frames_done, uint32_t) {
  ProgressLog* log = static_cast<ProgressLog*>(user);
  log->frames->push_back(std::this_thread::get_id() == log->caller ? frames_done : UINT32_MAX);
}

// Encodes samples through the encoder object, fed in pieces of random length.
ruvo_result EncodeInPieces(const std::vector<int16_t>& samples, int channels, int rate,
                           const std::vector<std::pair<ruvo_tag_field, std::string>>& tags,
                           uint32_t seed, Bytes* stream, const EncoderSetup& setup = {}) {
  ruvo_sink* sink = ruvo_sink_memory();
  if (sink == nullptr) return RUVO_ERROR_OUT_OF_MEMORY;
  ruvo_encoder* encoder = nullptr;
  const size_t instants = samples.size() / channels;
  ruvo_result result = ruvo_encoder_create(sink, rate, channels, instants, &encoder);
  if (result == RUVO_RESULT_OK) result = ruvo_encoder_set_effort(encoder, setup.effort);
  if (result == RUVO_RESULT_OK) result = ruvo_encoder_set_threads(encoder, setup.threads);
  if (result == RUVO_RESULT_OK) result = ruvo_encoder_set_trailer(encoder, setup.trailer);
  ProgressLog log{std::this_thread::get_id(), setup.progress};
  if (result == RUVO_RESULT_OK && setup.progress != nullptr) {
    ruvo_encoder_set_progress(encoder, LogProgress, &log);
  }
  for (const auto& tag : tags) {
    if (result == RUVO_RESULT_OK) {
      result = ruvo_encoder_set_tag(encoder, tag.first, tag.second.data(), tag.second.size());
    }
  }
  ruvo_test::Random random(seed);
  for (size_t start = 0; start < instants && result == RUVO_RESULT_OK;) {
    size_t n = (random.Next() & 1) ? random.Next() % 7 : random.Next() % 5000;
    if (n > instants - start) n = instants - start;
    result = ruvo_encoder_write(encoder, samples.data() + start * channels, n);
    start += n;
  }
  if (result == RUVO_RESULT_OK) result = ruvo_encoder_finish(encoder);
  ruvo_encoder_destroy(encoder);
  size_t size = 0;
  const uint8_t* data = static_cast<const uint8_t*>(ruvo_sink_memory_data(sink, &size));
  stream->assign(data, data + size);
  ruvo_sink_destroy(sink);
  return result;
}

struct Material {
  const char* name;
  Signal signal;
  int channels;
  int rate;
  int instants;
};

// Real-looking audio, lengths that end inside a frame, on a frame boundary
// (followed by an empty frame) and before the first frame ends.
const Material kMaterials[] = {
    {"stereo_music", Signal::kMixedSines, 2, 44100, 3 * 2048 + 777},
    {"mono_speech", Signal::kSpeechBursts, 1, 8000, 4 * 2048},
    {"three_channel_chirp", Signal::kChirp, 3, 22050, 1500},
    {"stereo_clipped", Signal::kClipped, 2, 48000, 2048 + 1},
};

class EngineMaterialTest : public testing::TestWithParam<Material> {};

TEST_P(EngineMaterialTest, EncoderInPiecesWritesTheFileFunctionsBytes) {
  const Material& m = GetParam();
  const std::vector<int16_t> samples = MakeSignal(m.signal, m.channels, m.instants, m.rate, 7);
  // The values as WAV writers store them: the text and its terminating zero.
  const std::string title("Night Train", 12);
  const std::string year("1999", 5);
  const Bytes wav = WavWithInfo(samples, m.channels, m.rate, {{"INAM", title}, {"ICRD", year}});
  const FileResults files = ThroughFiles(wav);
  for (uint32_t seed : {1u, 2u, 3u}) {
    Bytes stream;
    ASSERT_EQ(EncodeInPieces(samples, m.channels, m.rate,
                             {{RUVO_TAG_TITLE, title}, {RUVO_TAG_YEAR, year}}, seed, &stream),
              RUVO_RESULT_OK);
    EXPECT_EQ(stream, files.stream) << "seed " << seed;
  }
  // The WAV helpers give the file functions' bytes both ways.
  Bytes stream;
  EXPECT_EQ(Convert(EncodeWav, wav, &stream), RUVO_RESULT_OK);
  EXPECT_EQ(stream, files.stream);
  Bytes decoded;
  EXPECT_EQ(Convert(DecodeWav, files.stream, &decoded), RUVO_RESULT_OK);
  EXPECT_EQ(decoded, files.decoded);
}

// A read function that hands out the stream in pieces of random length.
struct PieceReader {
  const Bytes* data;
  size_t offset;
  ruvo_test::Random random;
};

size_t ReadPiece(void* user, void* buffer, size_t size) {
  PieceReader* r = static_cast<PieceReader*>(user);
  // At least 1 byte while any is left: 0 says the input has ended.
  size_t n = (r->random.Next() & 1) ? 1 + r->random.Next() % 3
                                     : 1 + r->random.Next() % r->data->size();
  n = std::min({n, size, r->data->size() - r->offset});
  std::memcpy(buffer, r->data->data() + r->offset, n);
  r->offset += n;
  return n;
}

struct Decoded {
  ruvo_result end;
  std::vector<int16_t> samples;
  ruvo_damage damage = ruvo_test::Sized<ruvo_damage>();
};

// Reads the whole stream through the decoder object, the input arriving and
// the samples leaving in pieces of random length; seed 0 reads from memory.
Decoded DecodeInPieces(const Bytes& stream, uint32_t seed) {
  PieceReader reader{&stream, 0, ruvo_test::Random(seed)};
  ruvo_source* source = seed == 0 ? ruvo_source_memory(stream.data(), stream.size())
                                  : ruvo_source_callback(ReadPiece, &reader);
  ruvo_decoder* decoder = nullptr;
  Decoded out{source == nullptr ? RUVO_ERROR_OUT_OF_MEMORY : ruvo_decoder_create(source, &decoder),
              {}, ruvo_test::Sized<ruvo_damage>()};
  if (out.end == RUVO_RESULT_OK) {
    ruvo_stream_info info = ruvo_test::Sized<ruvo_stream_info>();
    ruvo_decoder_info(decoder, &info);
    ruvo_test::Random sizes(seed * 7 + 1);
    std::vector<int16_t> piece(9000 * info.channels);
    size_t got = 0;
    while ((out.end = ruvo_decoder_read(decoder, piece.data(), sizes.Next() % 9000, &got)) ==
           RUVO_RESULT_OK) {
      out.samples.insert(out.samples.end(), piece.begin(), piece.begin() + got * info.channels);
    }
    ruvo_decoder_damage(decoder, &out.damage);
  }
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
  return out;
}

TEST_P(EngineMaterialTest, DecoderInPiecesGivesTheSamplesAndTheDamagePoint) {
  const Material& m = GetParam();
  const std::vector<int16_t> samples = MakeSignal(m.signal, m.channels, m.instants, m.rate, 9);
  const FileResults files = ThroughFiles(ruvo_test::MakeWav(samples, m.channels, m.rate));
  for (uint32_t seed : {1u, 5u, 9u}) {
    const Decoded whole = DecodeInPieces(files.stream, seed);
    EXPECT_EQ(whole.end, RUVO_RESULT_END);
    EXPECT_EQ(whole.samples, samples);
  }
  // Cut inside a later frame: every sample before it, then damage at that
  // frame's sync word, wherever the pieces fall.
  if (m.instants <= 2 * 2048) return;
  const Bytes cut(files.stream.begin(), files.stream.begin() + files.stream.size() * 3 / 5);
  Bytes wav;
  EXPECT_EQ(Convert(DecodeWav, cut, &wav), RUVO_ERROR_CORRUPT_STREAM);
  const Decoded reference = DecodeInPieces(cut, 0);
  ASSERT_EQ(reference.end, RUVO_ERROR_CORRUPT_STREAM);
  ASSERT_GT(reference.damage.frame_index, 0u);
  EXPECT_EQ(reference.samples, ruvo_test::WavSamples(wav));
  EXPECT_EQ(reference.damage.pcm_frames_delivered, 2048u * reference.damage.frame_index);
  ASSERT_LT(reference.damage.offset + 4, cut.size());
  EXPECT_EQ(std::memcmp(cut.data() + reference.damage.offset, "\x00\xFF\x55\xAA", 4), 0);
  for (uint32_t seed : {2u, 4u}) {
    const Decoded damaged = DecodeInPieces(cut, seed);
    EXPECT_EQ(damaged.end, RUVO_ERROR_CORRUPT_STREAM);
    EXPECT_EQ(damaged.samples, reference.samples);
    EXPECT_EQ(damaged.damage.offset, reference.damage.offset);
    EXPECT_EQ(damaged.damage.frame_index, reference.damage.frame_index);
    EXPECT_STREQ(damaged.damage.what, "the stream ends inside the frame");
  }
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineMaterialTest, testing::ValuesIn(kMaterials),
                         [](const testing::TestParamInfo<Material>& info) {
                           return std::string(info.param.name);
                         });

// The WAV helpers' report is the file functions' text, byte for byte.
TEST(EngineReportTest, ReportOnAStreamIsTheFileFunctionsText) {
  for (const char* name : {"stereo_metadata", "three_channels_22k"}) {
    SCOPED_TRACE(name);
    const std::string base = ruvo_test::GoldenDir() + "/" + name;
    const Bytes wav = ruvo_test::ReadFileBytes(base + ".wav");
    const Bytes stream = ruvo_test::ReadFileBytes(base + ".ruvo");
    const auto text = [](const Bytes& in, bool encode) {
      FILE* report = std::tmpfile();
      ruvo_source* source = ruvo_source_memory(in.data(), in.size());
      ruvo_sink* sink = ruvo_sink_memory();
      ruvo_encode_options encode_options = ruvo_test::Sized<ruvo_encode_options>();
      encode_options.report = report;
      ruvo_decode_options decode_options = ruvo_test::Sized<ruvo_decode_options>();
      decode_options.report = report;
      const ruvo_result result = encode ? ruvo_encode_wav(source, sink, &encode_options, nullptr)
                                        : ruvo_decode_wav(source, sink, &decode_options, nullptr);
      EXPECT_EQ(result, RUVO_RESULT_OK);
      ruvo_sink_destroy(sink);
      ruvo_source_destroy(source);
      std::string out;
      std::rewind(report);
      for (int ch; (ch = std::fgetc(report)) != EOF;) out.push_back(static_cast<char>(ch));
      std::fclose(report);
      return out;
    };
    const Bytes encode_text = ruvo_test::ReadFileBytes(base + ".encode.txt");
    const Bytes decode_text = ruvo_test::ReadFileBytes(base + ".decode.txt");
    EXPECT_EQ(text(wav, true), std::string(encode_text.begin(), encode_text.end()));
    EXPECT_EQ(text(stream, false), std::string(decode_text.begin(), decode_text.end()));
  }
}

// The summaries: the digest of the samples read equals that of the samples
// decoded, and a data chunk cut short is told apart from one whose size was
// never known (0 or 0xFFFFFFFF, read to the end even from a pipe).
TEST(EngineSummaryTest, DigestsAgreeAndCutDataIsToldApart) {
  const std::vector<int16_t> samples = MakeSignal(Signal::kMixedSines, 2, 5000, 44100, 8);
  const Bytes wav = ruvo_test::MakeWav(samples, 2, 44100);
  const auto with_data_size = [&](uint32_t size, size_t keep_samples) {
    Bytes out(wav.begin(), wav.begin() + 44 + 2 * keep_samples);
    out[40] = static_cast<uint8_t>(size);
    out[41] = static_cast<uint8_t>(size >> 8);
    out[42] = static_cast<uint8_t>(size >> 16);
    out[43] = static_cast<uint8_t>(size >> 24);
    return out;
  };
  struct Case {
    const char* name;
    Bytes wav;
    uint64_t pcm_frames;
    int truncated;
  };
  const Case kCases[] = {
      {"whole", wav, 5000, 0},
      {"cut after 3000 instants", with_data_size(20000, 6000), 3000, 1},
      {"size 0, to the end", with_data_size(0, samples.size()), 5000, 0},
      {"size 0xFFFFFFFF, to the end", with_data_size(0xFFFFFFFFu, samples.size()), 5000, 0},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    PieceReader reader{&k.wav, 0, ruvo_test::Random(4)};
    ruvo_source* source = ruvo_source_callback(ReadPiece, &reader);
    ruvo_sink* sink = ruvo_sink_memory();
    ruvo_encode_options streamed = ruvo_test::Sized<ruvo_encode_options>();
    streamed.streamed_sizes = 1;
    streamed.digest = 1;
    ruvo_encode_summary encoded = ruvo_test::Sized<ruvo_encode_summary>();
    ASSERT_EQ(ruvo_encode_wav(source, sink, &streamed, &encoded), RUVO_RESULT_OK);
    EXPECT_EQ(encoded.pcm_frames, k.pcm_frames);
    EXPECT_EQ(encoded.data_truncated, k.truncated);
    EXPECT_EQ(encoded.input_bytes, k.wav.size());
    size_t size = 0;
    const uint8_t* data = static_cast<const uint8_t*>(ruvo_sink_memory_data(sink, &size));
    EXPECT_EQ(encoded.output_bytes, size);
    const Bytes stream(data, data + size);
    ruvo_sink_destroy(sink);
    ruvo_source_destroy(source);

    Bytes decoded_wav;
    ruvo_source* stream_source = ruvo_source_memory(stream.data(), stream.size());
    ruvo_sink* wav_sink = ruvo_sink_memory();
    ruvo_decode_options digest = ruvo_test::Sized<ruvo_decode_options>();
    digest.digest = 1;
    ruvo_decode_summary decoded = ruvo_test::Sized<ruvo_decode_summary>();
    ASSERT_EQ(ruvo_decode_wav(stream_source, wav_sink, &digest, &decoded), RUVO_RESULT_OK);
    EXPECT_EQ(decoded.pcm_frames, k.pcm_frames);
    EXPECT_EQ(decoded.samples_digest, encoded.samples_digest);
    EXPECT_EQ(decoded.damage, nullptr);
    ruvo_sink_destroy(wav_sink);
    ruvo_source_destroy(stream_source);
  }
}

// Decoding with the tags written back keeps the text fields through a round
// trip: the WAV file decoded from a tagged stream encodes to the same stream.
// A stream whose header promises more than 4 GiB is written ready for RF64.
TEST(EngineDecodeOptionsTest, TagsGoBackIntoTheWavAndLargeStreamsGetRoom) {
  const std::vector<int16_t> samples = MakeSignal(Signal::kSpeechBursts, 1, 3000, 8000, 6);
  const Bytes wav = WavWithInfo(samples, 1, 8000,
                                {{"INAM", std::string("Memo", 5)},
                                 {"IART", std::string("Desk", 5)},
                                 {"ICMT", std::string("odd", 4)}});
  Bytes stream;
  ASSERT_EQ(Convert(EncodeWav, wav, &stream), RUVO_RESULT_OK);
  const auto decode = [](const Bytes& in, const ruvo_decode_options& options,
                          ruvo_result expected = RUVO_RESULT_OK) {
    ruvo_source* source = ruvo_source_memory(in.data(), in.size());
    ruvo_sink* sink = ruvo_sink_memory();
    EXPECT_EQ(ruvo_decode_wav(source, sink, &options, nullptr), expected);
    size_t size = 0;
    const uint8_t* data = static_cast<const uint8_t*>(ruvo_sink_memory_data(sink, &size));
    Bytes out(data, data + size);
    ruvo_sink_destroy(sink);
    ruvo_source_destroy(source);
    return out;
  };
  ruvo_decode_options with_tags = ruvo_test::Sized<ruvo_decode_options>();
  with_tags.write_tags = 1;
  const Bytes tagged_wav = decode(stream, with_tags);
  // The canonical header, then LIST/INFO, then the data chunk whose size the
  // header completes.
  ASSERT_GT(tagged_wav.size(), 44u);
  EXPECT_EQ(std::string(tagged_wav.begin() + 36, tagged_wav.begin() + 40), "LIST");
  EXPECT_EQ(std::string(tagged_wav.begin() + 44, tagged_wav.begin() + 48), "INFO");
  Bytes again;
  ASSERT_EQ(Convert(EncodeWav, tagged_wav, &again), RUVO_RESULT_OK);
  EXPECT_EQ(again, stream);
  // Without the option the file functions' canonical file.
  Bytes plain;
  ASSERT_EQ(Convert(DecodeWav, stream, &plain), RUVO_RESULT_OK);
  EXPECT_EQ(plain.size(), 44 + samples.size() * 2);
  EXPECT_EQ(ruvo_test::WavSamples(plain), samples);

  // Forge the estimate: 2^20 mono frames of 4096 bytes each is 4 GiB.
  Bytes large = stream;
  large[11] = 0x01;
  large[12] = 0x00;
  large[13] = 0x10;
  large[14] = 0x00;
  ruvo_decode_options large_files = ruvo_test::Sized<ruvo_decode_options>();
  large_files.large_files = 1;
  // Its frames end far short of that estimate: told, with every sample written.
  const Bytes ready = decode(large, large_files, RUVO_ERROR_CUT_SHORT);
  EXPECT_EQ(std::string(ready.begin() + 12, ready.begin() + 16), "JUNK");
  EXPECT_EQ(ready.size(), 80 + samples.size() * 2);
  EXPECT_EQ(decode(stream, large_files), plain);  // a small stream stays canonical
  // The estimate of a WAV file of unknown length (0xFFFFFFFF bytes: 2^20 mono
  // frames, stored as 00 00 10 00) promises nothing: canonical.
  Bytes unknown = stream;
  unknown[11] = 0x00;
  EXPECT_EQ(decode(unknown, large_files), plain);
}

// Each kind of damage is told apart, at the damaged frame's sync word.
TEST(EngineDamageTest, SaysWhatWasWrongAndWhere) {
  const std::vector<int16_t> samples = MakeSignal(Signal::kMixedSines, 2, 3 * 2048 + 100, 44100, 5);
  const Bytes stream = ThroughFiles(ruvo_test::MakeWav(samples, 2, 44100)).stream;
  // The second frame starts where a stream cut just after the first one is
  // damaged: the reader finds the first frame whole and the second cut short.
  const Bytes probe(stream.begin(), stream.begin() + stream.size() / 2);
  const Decoded cut = DecodeInPieces(probe, 0);
  ASSERT_EQ(cut.end, RUVO_ERROR_CORRUPT_STREAM);
  const size_t frame = static_cast<size_t>(cut.damage.offset);
  const uint32_t index = cut.damage.frame_index;
  const size_t block = frame + 4;  // the first channel block, behind the sync word
  const size_t mid = block + 5 + 4 * (stream[block + 2] | (stream[block + 3] << 8));

  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
    const char* what;
  };
  const Case kCases[] = {
      {"Rice parameter above 19", block + 1, 20,
       "a channel block breaks the format's limits or does not decode"},
      // 2048 samples are stored as 00 08; 00 04 says 1024.
      {"first block with half the samples", mid + 4, 0x04,
       "the frame's channel blocks hold different numbers of samples"},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    Bytes damaged = stream;
    damaged[k.offset] = k.value;
    const Decoded decoded = DecodeInPieces(damaged, 3);
    EXPECT_EQ(decoded.end, RUVO_ERROR_CORRUPT_STREAM);
    EXPECT_EQ(decoded.damage.offset, frame);
    EXPECT_EQ(decoded.damage.frame_index, index);
    EXPECT_STREQ(decoded.damage.what, k.what);
    EXPECT_EQ(decoded.samples, std::vector<int16_t>(samples.begin(),
                                                    samples.begin() + 2 * 2048 * index));
  }
}

// Several encodes and decodes at once give exactly the sequential results,
// through the C interface and through the file functions.
TEST(EngineThreadsTest, ConcurrentConversionsMatchSequentialOnes) {
  std::vector<Bytes> wavs;
  std::vector<FileResults> expected;
  for (const Material& m : kMaterials) {
    wavs.push_back(ruvo_test::MakeWav(MakeSignal(m.signal, m.channels, 6 * 2048 + 5, m.rate, 3),
                                      m.channels, m.rate));
  }
  for (const Bytes& wav : wavs) expected.push_back(ThroughFiles(wav));

  ruvo_test::TempDir dir;
  std::vector<int> mismatches(wavs.size(), 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < wavs.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) {
        Bytes stream;
        Bytes decoded;
        if (Convert(EncodeWav, wavs[i], &stream) != RUVO_RESULT_OK ||
            stream != expected[i].stream ||
            Convert(DecodeWav, stream, &decoded) != RUVO_RESULT_OK ||
            decoded != expected[i].decoded) {
          ++mismatches[i];
        }
      }
      // The file functions, each thread on files of its own.
      const std::string base = dir.File(std::to_string(i));
      ruvo_test::WriteFileBytes(base + ".wav", wavs[i]);
      const std::wstring wav = ruvo_test::Wide(base + ".wav");
      const std::wstring stream = ruvo_test::Wide(base + ".ruvo");
      const std::wstring back = ruvo_test::Wide(base + ".back.wav");
      if (RUVOEncode(wav.c_str(), stream.c_str()) != RUVO_OK ||
          RuvoDecode(stream.c_str(), back.c_str()) != RUVO_OK ||
          ruvo_test::ReadFileBytes(base + ".ruvo") != expected[i].stream ||
          ruvo_test::ReadFileBytes(base + ".back.wav") != expected[i].decoded) {
        ++mismatches[i];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < wavs.size(); ++i) EXPECT_EQ(mismatches[i], 0) << kMaterials[i].name;
}

ruvo_result EncodeWavOnThreeThreads(ruvo_source* in, ruvo_sink* out) {
  ruvo_encode_options options = ruvo_test::Sized<ruvo_encode_options>();
  options.threads = 3;
  return ruvo_encode_wav(in, out, &options, nullptr);
}

// One stream's frames coded on 2, 3 and 4 threads give the bytes of one
// thread, fed in pieces of random length, with progress told on the calling
// thread in order. The lengths run over several batches, end on a frame
// boundary (an empty last frame after a full batch on 2 threads), fill the
// last batch exactly (2 threads), give fewer frames than threads, less than
// one frame, or none; the search and the integrity trailer (whose accounts
// take the frames as they are written) run with threads too.
TEST(EngineThreadsTest, FramesOnThreadsGiveTheBytesOfOne) {
  const struct {
    const char* name;
    Signal signal;
    int channels;
    int rate;
    int instants;
    int effort;
    int trailer;
  } cases[] = {
      {"several_batches", Signal::kMixedSines, 2, 44100, 40 * 2048 + 1234, RUVO_EFFORT_DEFAULT, 0},
      {"several_batches_trailer", Signal::kMixedSines, 2, 44100, 40 * 2048 + 1234,
       RUVO_EFFORT_DEFAULT, 1},
      {"whole_frames", Signal::kSpeechBursts, 1, 8000, 16 * 2048, RUVO_EFFORT_DEFAULT, 0},
      {"last_batch_full", Signal::kSpeechBursts, 1, 8000, 15 * 2048 + 300, RUVO_EFFORT_DEFAULT, 1},
      {"fewer_frames_than_threads", Signal::kChirp, 3, 22050, 2048 + 5, RUVO_EFFORT_DEFAULT, 0},
      {"one_short_frame", Signal::kClipped, 2, 48000, 100, RUVO_EFFORT_DEFAULT, 0},
      {"no_samples", Signal::kSilence, 2, 44100, 0, RUVO_EFFORT_DEFAULT, 1},
      {"search", Signal::kMixedSines, 2, 44100, 9 * 2048 + 7, RUVO_EFFORT_BEST, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int16_t> samples = MakeSignal(c.signal, c.channels, c.instants, c.rate, 5);
    Bytes expected;
    ASSERT_EQ(EncodeInPieces(samples, c.channels, c.rate, {}, 1, &expected,
                             {1, c.effort, c.trailer}),
              RUVO_RESULT_OK);
    const uint32_t frames = static_cast<uint32_t>(c.instants / 2048 + 1);
    std::vector<uint32_t> in_order(frames);
    for (uint32_t i = 0; i < frames; ++i) in_order[i] = i + 1;
    for (unsigned threads : {2u, 3u, 4u}) {
      Bytes stream;
      std::vector<uint32_t> progress;
      EXPECT_EQ(EncodeInPieces(samples, c.channels, c.rate, {}, threads, &stream,
                               {threads, c.effort, c.trailer, &progress}),
                RUVO_RESULT_OK);
      EXPECT_EQ(stream, expected) << threads << " threads";
      EXPECT_EQ(progress, in_order) << threads << " threads";
    }
    if (c.effort == RUVO_EFFORT_DEFAULT && c.trailer == 0) {
      Bytes stream;
      EXPECT_EQ(Convert(EncodeWavOnThreeThreads, ruvo_test::MakeWav(samples, c.channels, c.rate),
                        &stream),
                RUVO_RESULT_OK);
      EXPECT_EQ(stream, expected);
    }
  }
}

// Memory refused at the n-th allocation, for every n an operation makes: the
// result is out-of-memory or complete success, never a partial one, and
// nothing leaks (the sanitizer and valgrind runs check that).
class AllocationFailureTest : public testing::Test {
 protected:
  void TearDown() override { ruvo::FailAllocationAfter(0); }

  // Runs op with the n-th allocation failing, for n = 1 up to the number the
  // operation makes; op returns true when its outcome is clean.
  template <typename Op>
  void ForEveryAllocation(Op op) {
    ruvo::FailAllocationAfter(0);
    ASSERT_TRUE(op(false));
    const uint64_t allocations = ruvo::FailAllocationAfter(0);
    ASSERT_GT(allocations, 2u);
    for (uint64_t n = 1; n <= allocations; ++n) {
      ruvo::FailAllocationAfter(n);
      EXPECT_TRUE(op(true)) << "allocation " << n << " of " << allocations;
    }
  }
};

TEST_F(AllocationFailureTest, EncodeAndDecodeFailCleanly) {
  const std::vector<int16_t> samples = MakeSignal(Signal::kMixedSines, 2, 2 * 2048 + 9, 44100, 4);
  const Bytes wav = WavWithInfo(samples, 2, 44100, {{"INAM", std::string("Title", 6)},
                                                   {"ICMT", std::string("A comment", 10)}});
  Bytes stream;
  ASSERT_EQ(Convert(EncodeWav, wav, &stream), RUVO_RESULT_OK);
  Bytes decoded;
  ASSERT_EQ(Convert(DecodeWav, stream, &decoded), RUVO_RESULT_OK);

  ForEveryAllocation([&](bool) {
    Bytes out;
    const ruvo_result result = Convert(EncodeWav, wav, &out);
    return result == RUVO_ERROR_OUT_OF_MEMORY || (result == RUVO_RESULT_OK && out == stream);
  });
  ForEveryAllocation([&](bool) {
    Bytes out;
    const ruvo_result result = Convert(DecodeWav, stream, &out);
    return result == RUVO_ERROR_OUT_OF_MEMORY || (result == RUVO_RESULT_OK && out == decoded);
  });
  // The integrity trailer's accounts grow with the stream, on both sides.
  Bytes trailed;
  ASSERT_EQ(Convert(EncodeWavWithTrailer, wav, &trailed), RUVO_RESULT_OK);
  ForEveryAllocation([&](bool) {
    Bytes out;
    const ruvo_result result = Convert(EncodeWavWithTrailer, wav, &out);
    return result == RUVO_ERROR_OUT_OF_MEMORY || (result == RUVO_RESULT_OK && out == trailed);
  });
  ForEveryAllocation([&](bool) {
    Bytes out;
    const ruvo_result result = Convert(DecodeWav, trailed, &out);
    return result == RUVO_ERROR_OUT_OF_MEMORY || (result == RUVO_RESULT_OK && out == decoded);
  });
  ForEveryAllocation([&](bool) {
    Bytes out;
    const ruvo_result result = EncodeInPieces(samples, 2, 44100, {{RUVO_TAG_TITLE, "Title"}}, 3, &out);
    return result == RUVO_ERROR_OUT_OF_MEMORY || result == RUVO_RESULT_OK;
  });
  ForEveryAllocation([&](bool) {
    const Decoded out = DecodeInPieces(stream, 3);
    return out.end == RUVO_ERROR_OUT_OF_MEMORY ||
           (out.end == RUVO_RESULT_END && out.samples == samples);
  });
}

// With threads, a failure while the threads are set up is out-of-memory, or a
// helper fewer with the same bytes; with the trailer, its accounts may fail
// too while the frames are written.
TEST_F(AllocationFailureTest, EncodeOnThreadsFailsCleanly) {
  const std::vector<int16_t> samples = MakeSignal(Signal::kMixedSines, 2, 5 * 2048 + 9, 44100, 4);
  for (const EncoderSetup& setup : {EncoderSetup{3, RUVO_EFFORT_DEFAULT},
                                    EncoderSetup{3, RUVO_EFFORT_BEST},
                                    EncoderSetup{3, RUVO_EFFORT_DEFAULT, 1}}) {
    Bytes expected;
    ASSERT_EQ(EncodeInPieces(samples, 2, 44100, {}, 1, &expected,
                             {1, setup.effort, setup.trailer}),
              RUVO_RESULT_OK);
    ForEveryAllocation([&](bool) {
      Bytes out;
      const ruvo_result result = EncodeInPieces(samples, 2, 44100, {}, 3, &out, setup);
      return result == RUVO_ERROR_OUT_OF_MEMORY || (result == RUVO_RESULT_OK && out == expected);
    });
  }
  const Bytes wav = ruvo_test::MakeWav(samples, 2, 44100);
  Bytes stream;
  ASSERT_EQ(Convert(EncodeWav, wav, &stream), RUVO_RESULT_OK);
  ForEveryAllocation([&](bool) {
    Bytes out;
    const ruvo_result result = Convert(EncodeWavOnThreeThreads, wav, &out);
    return result == RUVO_ERROR_OUT_OF_MEMORY || (result == RUVO_RESULT_OK && out == stream);
  });
}

// The file functions under the same failures: -1 or the whole result, and an
// existing input never touched.
TEST_F(AllocationFailureTest, FileFunctionsFailCleanly) {
  const std::vector<int16_t> samples = MakeSignal(Signal::kSpeechBursts, 1, 3000, 8000, 2);
  const Bytes wav = ruvo_test::MakeWav(samples, 1, 8000);
  const FileResults expected = ThroughFiles(wav);
  ruvo_test::TempDir dir;
  ruvo_test::WriteFileBytes(dir.File("in.wav"), wav);
  ForEveryAllocation([&](bool) {
    const auto encoded = ruvo_test::Encode(dir.File("in.wav"), dir.File("s.ruvo"));
    const bool clean = encoded.code == -1 ||
                       (encoded.code == RUVO_OK &&
                        ruvo_test::ReadFileBytes(dir.File("s.ruvo")) == expected.stream);
    return clean && ruvo_test::ReadFileBytes(dir.File("in.wav")) == wav;
  });
}

// Arguments out of range and calls out of order are refused, not obeyed.
TEST(EngineArgumentsTest, RefusesWhatItCannotDo) {
  ruvo_sink* sink = ruvo_sink_memory();
  ruvo_encoder* encoder = nullptr;
  EXPECT_EQ(ruvo_encoder_create(sink, 44100, 0, 0, &encoder), RUVO_ERROR_CHANNEL_COUNT);
  EXPECT_EQ(ruvo_encoder_create(sink, 44100, 256, 0, &encoder), RUVO_ERROR_CHANNEL_COUNT);
  EXPECT_EQ(ruvo_encoder_create(sink, 0, 2, 0, &encoder), RUVO_ERROR_SAMPLE_RATE);
  EXPECT_EQ(ruvo_encoder_create(sink, 0x80000000u, 2, 0, &encoder), RUVO_ERROR_SAMPLE_RATE);
  EXPECT_EQ(ruvo_encoder_create(nullptr, 44100, 2, 0, &encoder), RUVO_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(encoder, nullptr);
  ASSERT_EQ(ruvo_encoder_create(sink, 44100, 2, 0, &encoder), RUVO_RESULT_OK);
  const int16_t two[4] = {1, 2, 3, 4};
  EXPECT_EQ(ruvo_encoder_set_threads(encoder, 0), RUVO_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(ruvo_encoder_set_threads(encoder, 65), RUVO_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(ruvo_encoder_set_threads(nullptr, 2), RUVO_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(ruvo_encoder_set_threads(encoder, 2), RUVO_RESULT_OK);
  EXPECT_EQ(ruvo_encoder_write(encoder, two, 2), RUVO_RESULT_OK);
  EXPECT_EQ(ruvo_encoder_set_tag(encoder, RUVO_TAG_TITLE, "late", 4), RUVO_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(ruvo_encoder_set_threads(encoder, 1), RUVO_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(ruvo_encoder_finish(encoder), RUVO_RESULT_OK);
  EXPECT_EQ(ruvo_encoder_write(encoder, two, 2), RUVO_ERROR_INVALID_ARGUMENT);
  ruvo_encoder_destroy(encoder);

  // With the length unknown the estimate is 0; the stream is still complete.
  size_t size = 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(ruvo_sink_memory_data(sink, &size));
  const Bytes stream(bytes, bytes + size);
  ASSERT_GE(stream.size(), 15u);
  EXPECT_EQ(std::memcmp(stream.data() + 11, "\0\0\0\0", 4), 0);
  const Decoded decoded = DecodeInPieces(stream, 1);
  EXPECT_EQ(decoded.end, RUVO_RESULT_END);
  EXPECT_EQ(decoded.samples, std::vector<int16_t>(two, two + 4));
  ruvo_sink_destroy(sink);

  const Bytes not_a_stream = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
  ruvo_source* source = ruvo_source_memory(not_a_stream.data(), not_a_stream.size());
  ruvo_decoder* decoder = nullptr;
  EXPECT_EQ(ruvo_decoder_create(source, &decoder), RUVO_ERROR_NOT_RUVO);
  EXPECT_EQ(decoder, nullptr);
  ruvo_source_destroy(source);
  ruvo_encode_options too_many = ruvo_test::Sized<ruvo_encode_options>();
  too_many.threads = 65;
  ruvo_sink* unused = ruvo_sink_memory();
  source = ruvo_source_memory(not_a_stream.data(), not_a_stream.size());
  EXPECT_EQ(ruvo_encode_wav(source, unused, &too_many, nullptr), RUVO_ERROR_INVALID_ARGUMENT);
  ruvo_source_destroy(source);
  ruvo_sink_destroy(unused);
  EXPECT_STREQ(ruvo_result_string(RUVO_ERROR_CORRUPT_STREAM), "corrupt stream");
  EXPECT_STREQ(ruvo_result_string(static_cast<ruvo_result>(42)), "unknown result");
}

}  // namespace
