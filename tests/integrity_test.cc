// Integrity: streams with a trailer verify and decode everywhere as streams
// without one; damage that the format alone cannot show is found and named,
// by the trailer where there is one and by the header's estimate where not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "format/byte_io.h"
#include "format/integrity_trailer.h"
#include "format/xxhash.h"
#include "ruvo/ruvo.h"
#include "signals.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ruvo_test::MakeSignal;
using ruvo_test::Signal;

Bytes Encode(const Bytes& wav, bool trailer, int streamed_sizes = 0) {
  ruvo_source* source = ruvo_source_memory(wav.data(), wav.size());
  ruvo_sink* sink = ruvo_sink_memory();
  ruvo_encode_options options = ruvo_test::Sized<ruvo_encode_options>();
  options.trailer = trailer ? 1 : 0;
  options.streamed_sizes = streamed_sizes;
  EXPECT_EQ(ruvo_encode_wav(source, sink, &options, nullptr), RUVO_RESULT_OK);
  size_t size = 0;
  const uint8_t* data = static_cast<const uint8_t*>(ruvo_sink_memory_data(sink, &size));
  Bytes stream(data, data + size);
  ruvo_sink_destroy(sink);
  ruvo_source_destroy(source);
  return stream;
}

// The xxHash64 of samples as a WAV file's data holds them.
uint64_t SamplesHash(const int16_t* samples, size_t count) {
  Bytes bytes(2 * count);
  for (size_t i = 0; i < count; ++i) ruvo::StoreU16Le(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
  return ruvo::HashXxh64(bytes.data(), bytes.size());
}

// ruvo_decode_wav into memory: its result, summary and WAV file.
struct WavDecode {
  ruvo_result result = RUVO_RESULT_OK;
  ruvo_decode_summary summary = ruvo_test::Sized<ruvo_decode_summary>();
  Bytes wav;
};

WavDecode DecodeWav(const Bytes& stream, ruvo_sink* sink, const ruvo_decode_options& options) {
  WavDecode decoded;
  ruvo_source* source = ruvo_source_memory(stream.data(), stream.size());
  decoded.result = ruvo_decode_wav(source, sink, &options, &decoded.summary);
  size_t size = 0;
  const uint8_t* data = static_cast<const uint8_t*>(ruvo_sink_memory_data(sink, &size));
  if (data != nullptr) decoded.wav.assign(data, data + size);
  ruvo_source_destroy(source);
  return decoded;
}

void ExpectSameSummary(const ruvo_decode_summary& a, const ruvo_decode_summary& b) {
  EXPECT_EQ(a.pcm_frames, b.pcm_frames);
  EXPECT_EQ(a.samples_digest, b.samples_digest);
  EXPECT_EQ(a.frames, b.frames);
  EXPECT_EQ(a.damage_offset, b.damage_offset);
  EXPECT_STREQ(a.damage, b.damage);
  EXPECT_EQ(a.damage_frame, b.damage_frame);
  EXPECT_EQ(a.integrity, b.integrity);
  EXPECT_EQ(a.stated_frames, b.stated_frames);
  EXPECT_EQ(a.cut_to_sound_frames, b.cut_to_sound_frames);
}

// What the decoder object says about a stream read to its end in pieces.
// On the way it checks that its summary covers what it gave out, from the
// middle of the first frame on, and ends as ruvo_decode_wav's summary.
struct Outcome {
  ruvo_result result = RUVO_RESULT_OK;
  uint32_t damage_frame = 0;
  ruvo_integrity integrity = ruvo_test::Sized<ruvo_integrity>();
  std::vector<int16_t> samples;
  std::vector<std::string> tag_keys;
  ruvo_decode_summary summary = ruvo_test::Sized<ruvo_decode_summary>();
};

Outcome DecodeObject(const Bytes& stream) {
  Outcome outcome;
  ruvo_source* source = ruvo_source_memory(stream.data(), stream.size());
  ruvo_decoder* decoder = nullptr;
  EXPECT_EQ(ruvo_decoder_create(source, &decoder), RUVO_RESULT_OK);
  if (decoder == nullptr) {
    ruvo_source_destroy(source);
    return outcome;
  }
  ruvo_stream_info info = ruvo_test::Sized<ruvo_stream_info>();
  ruvo_decoder_info(decoder, &info);
  for (size_t i = 0; i < ruvo_decoder_tag_count(decoder); ++i) {
    ruvo_tag_item item = ruvo_test::Sized<ruvo_tag_item>();
    EXPECT_EQ(ruvo_decoder_tag(decoder, i, &item), RUVO_RESULT_OK);
    outcome.tag_keys.emplace_back(item.key, item.key_length);
  }
  ruvo_tag_item past = ruvo_test::Sized<ruvo_tag_item>();
  EXPECT_EQ(ruvo_decoder_tag(decoder, outcome.tag_keys.size(), &past),
            RUVO_ERROR_INVALID_ARGUMENT);
  std::vector<int16_t> piece(1500 * info.channels);
  size_t got = 0;
  size_t first_piece = 0;
  ruvo_decode_summary after_first = ruvo_test::Sized<ruvo_decode_summary>();
  while ((outcome.result = ruvo_decoder_read(decoder, piece.data(), 1500, &got)) ==
         RUVO_RESULT_OK) {
    if (outcome.samples.empty()) {
      first_piece = got;
      EXPECT_EQ(ruvo_decoder_summary(decoder, &after_first), RUVO_RESULT_OK);
      EXPECT_EQ(after_first.samples_digest, SamplesHash(piece.data(), got * info.channels));
    }
    outcome.samples.insert(outcome.samples.end(), piece.begin(),
                           piece.begin() + got * info.channels);
  }
  EXPECT_EQ(ruvo_decoder_summary(decoder, &outcome.summary), RUVO_RESULT_OK);
  const size_t pcm_frames = outcome.samples.size() / info.channels;
  EXPECT_EQ(outcome.summary.pcm_frames, pcm_frames);
  EXPECT_EQ(outcome.summary.samples_digest,
            SamplesHash(outcome.samples.data(), outcome.samples.size()));
  // The first piece ends inside the first frame (2048 samples) unless the
  // stream is shorter.
  EXPECT_EQ(after_first.pcm_frames, first_piece);
  EXPECT_EQ(after_first.frames, first_piece > 0 && first_piece == std::min<size_t>(pcm_frames, 2048)
                                    ? 1u : 0u);
  if (pcm_frames > first_piece) EXPECT_EQ(after_first.integrity, RUVO_INTEGRITY_PENDING);
  // A read after the end changes nothing.
  EXPECT_EQ(ruvo_decoder_read(decoder, piece.data(), 1500, &got), outcome.result);
  ruvo_decode_summary again = ruvo_test::Sized<ruvo_decode_summary>();
  ruvo_decoder_summary(decoder, &again);
  ExpectSameSummary(again, outcome.summary);
  ruvo_sink* sink = ruvo_sink_memory();
  const WavDecode helper = DecodeWav(stream, sink, ruvo_test::Sized<ruvo_decode_options>());
  ruvo_sink_destroy(sink);
  EXPECT_EQ(helper.result, outcome.result == RUVO_RESULT_END ? RUVO_RESULT_OK : outcome.result);
  ExpectSameSummary(helper.summary, outcome.summary);
  ruvo_damage damage = ruvo_test::Sized<ruvo_damage>();
  if (ruvo_decoder_damage(decoder, &damage) == RUVO_RESULT_OK) {
    outcome.damage_frame = damage.frame_index;
  }
  ruvo_decoder_integrity(decoder, &outcome.integrity);
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
  return outcome;
}

// The trailer's frames per check value, from the trailer at the stream's end.
uint32_t FramesPerCheck(const Bytes& stream) {
  const uint32_t length = ruvo::LoadU32Le(stream.data() + stream.size() - 8);
  return ruvo::LoadU32Le(stream.data() + stream.size() - length + 20);
}

Bytes TaggedWav(const std::vector<int16_t>& samples, int channels, int rate) {
  Bytes wav = ruvo_test::MakeWav(samples, channels, rate);
  Bytes info;
  ruvo_test::PutText(&info, "INFO");
  const Bytes title = ruvo_test::Chunk("INAM", {'T', 'a', 'p', 'e', ' ', '7', 0});
  info.insert(info.end(), title.begin(), title.end());
  const Bytes list = ruvo_test::Chunk("LIST", info);
  wav.insert(wav.begin() + 36, list.begin(), list.end());
  ruvo::StoreU32Le(wav.data() + 4, static_cast<uint32_t>(wav.size() - 8));
  return wav;
}

Bytes Flipped(Bytes stream, size_t bit) {
  stream[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
  return stream;
}

// The first bit tried, from 200 bytes into `frame` on, whose flip leaves the
// frame decodable, to other samples (the format shows the others); 0 when
// none is found.
size_t DecodableFlip(const Bytes& stream, uint32_t frame) {
  const std::vector<size_t> offsets = ruvo_test::StreamFrameOffsets(stream);
  for (size_t bit = 8 * (offsets[frame] + 200); bit < 8 * offsets[frame + 1]; bit += 13) {
    ruvo_sink* sink = ruvo_sink_memory();
    const ruvo_result result =
        DecodeWav(Flipped(stream, bit), sink, ruvo_test::Sized<ruvo_decode_options>()).result;
    ruvo_sink_destroy(sink);
    if (result != RUVO_ERROR_CORRUPT_STREAM) return bit;
  }
  return 0;
}

// Music-like stereo audio over 41 frames; frame 20 is the one damaged.
class IntegrityTest : public testing::Test {
 protected:
  static constexpr uint32_t kDamaged = 20;
  void SetUp() override {
    samples_ = MakeSignal(Signal::kMixedSines, 2, 40 * 2048 + 300, 44100, 11);
    wav_ = ruvo_test::MakeWav(samples_, 2, 44100);
    plain_ = Encode(wav_, false);
    trailed_ = Encode(wav_, true);
  }
  std::vector<int16_t> samples_;
  Bytes wav_, plain_, trailed_;
};

TEST_F(IntegrityTest, TrailerVerifiesAndCostsAThousandthAtMost) {
  const Outcome verified = DecodeObject(trailed_);
  EXPECT_EQ(verified.result, RUVO_RESULT_END);
  EXPECT_EQ(verified.integrity.status, RUVO_INTEGRITY_VERIFIED);
  EXPECT_EQ(verified.integrity.trailer_expected, 1);
  EXPECT_EQ(verified.integrity.stated_frames, 41u);
  EXPECT_EQ(verified.samples, samples_);
  // The hash any xxHash64 tool gives for the WAV file's data chunk.
  EXPECT_EQ(verified.integrity.pcm_hash, ruvo::HashXxh64(wav_.data() + 44, wav_.size() - 44));

  const Outcome plain = DecodeObject(plain_);
  EXPECT_EQ(plain.result, RUVO_RESULT_END);
  EXPECT_EQ(plain.integrity.status, RUVO_INTEGRITY_NO_TRAILER);
  EXPECT_EQ(plain.integrity.trailer_expected, 0);
  EXPECT_EQ(plain.samples, samples_);

  // The tag's mark is told by the integrity, never listed among the items,
  // whether the stream has items of its own or none.
  EXPECT_TRUE(verified.tag_keys.empty());
  const Outcome tagged = DecodeObject(Encode(TaggedWav(samples_, 2, 44100), true));
  EXPECT_EQ(tagged.integrity.trailer_expected, 1);
  EXPECT_EQ(tagged.tag_keys, std::vector<std::string>{"Title"});

  // The trailer's checks and the tag's mark within a thousandth, its seek
  // table within a two-thousandth.
  EXPECT_LE(trailed_.size() - plain_.size(), plain_.size() / 1000 + plain_.size() / 2000);
  const uint32_t trailer_length = ruvo::LoadU32Le(trailed_.data() + trailed_.size() - 8);
  EXPECT_EQ(std::memcmp(trailed_.data() + trailed_.size() - trailer_length, "RuvoTrlr", 8), 0);
}

// The file functions' decoder stops in front of the trailer: the same WAV
// file, and for a tagged stream the same text, as without a trailer.
TEST_F(IntegrityTest, FileDecoderGivesTheSameFileAndText) {
  for (const Bytes& wav : {wav_, TaggedWav(samples_, 2, 44100)}) {
    ruvo_test::TempDir dir;
    ruvo_test::WriteFileBytes(dir.File("plain.ruvo"), Encode(wav, false));
    ruvo_test::WriteFileBytes(dir.File("trailed.ruvo"), Encode(wav, true));
    const auto plain = ruvo_test::Decode(dir.File("plain.ruvo"), dir.File("plain.wav"));
    const auto trailed = ruvo_test::Decode(dir.File("trailed.ruvo"), dir.File("trailed.wav"));
    EXPECT_EQ(trailed.code, RUVO_OK);
    EXPECT_EQ(ruvo_test::ReadFileBytes(dir.File("trailed.wav")),
              ruvo_test::ReadFileBytes(dir.File("plain.wav")));
    if (wav.size() != wav_.size()) EXPECT_EQ(trailed.text, plain.text);
  }
}

// Damage at frame 20 of 41. With a trailer each kind is found and named;
// without one only what shortens the stream is, through the header's estimate.
TEST_F(IntegrityTest, DamageIsFoundAndNamed) {
  const auto cut = [](Bytes* s, size_t at) { s->resize(at); };
  const auto bad_sync = [](Bytes* s, size_t at) { (*s)[at + 2] ^= 0x40; };
  const auto zeroed = [](Bytes* s, size_t at) { std::memset(s->data() + at, 0, 4096); };
  const struct {
    const char* name;
    void (*damage)(Bytes*, size_t);
  } cases[] = {{"cut at the frame", cut}, {"sync word changed", bad_sync}, {"4 KB zeroed", zeroed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes with = trailed_;
    c.damage(&with, ruvo_test::StreamFrameOffsets(trailed_)[kDamaged]);
    const Outcome found = DecodeObject(with);
    EXPECT_EQ(found.result, RUVO_ERROR_INTEGRITY);
    EXPECT_EQ(found.damage_frame, kDamaged);
    EXPECT_EQ(found.integrity.status, RUVO_INTEGRITY_DAMAGED);

    Bytes without = plain_;
    c.damage(&without, ruvo_test::StreamFrameOffsets(plain_)[kDamaged]);
    const Outcome short_of_estimate = DecodeObject(without);
    EXPECT_EQ(short_of_estimate.result, RUVO_ERROR_CUT_SHORT);
    EXPECT_EQ(short_of_estimate.damage_frame, kDamaged);
    EXPECT_EQ(short_of_estimate.integrity.stated_frames, 41u);
  }

  // A bit flipped inside frame 20 where the frame still decodes, to other
  // samples: only the trailer sees it, at the run of frames that holds it.
  const std::vector<size_t> offsets = ruvo_test::StreamFrameOffsets(trailed_);
  const std::vector<size_t> plain_offsets = ruvo_test::StreamFrameOffsets(plain_);
  const uint32_t per_check = FramesPerCheck(trailed_);
  const size_t bit = DecodableFlip(trailed_, kDamaged);
  ASSERT_NE(bit, 0u);
  const Outcome found = DecodeObject(Flipped(trailed_, bit));
  ASSERT_NE(found.samples, samples_);
  EXPECT_EQ(found.result, RUVO_ERROR_INTEGRITY);
  EXPECT_LE(found.damage_frame, kDamaged);
  EXPECT_LT(kDamaged - found.damage_frame, per_check);

  const size_t plain_bit = bit - 8 * (offsets[kDamaged] - plain_offsets[kDamaged]);
  EXPECT_EQ(DecodeObject(Flipped(plain_, plain_bit)).result, RUVO_RESULT_END);
}

int CollectBytes(void* user, const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  static_cast<Bytes*>(user)->insert(static_cast<Bytes*>(user)->end(), bytes, bytes + size);
  return 0;
}

// What the library's WAV reader finds in a WAV file: samples per channel,
// their digest, and whether the data chunk is shorter than it says.
ruvo_encode_summary ReadWav(const Bytes& wav) {
  ruvo_source* source = ruvo_source_memory(wav.data(), wav.size());
  ruvo_sink* sink = ruvo_sink_memory();
  ruvo_encode_options options = ruvo_test::Sized<ruvo_encode_options>();
  options.digest = 1;
  ruvo_encode_summary summary = ruvo_test::Sized<ruvo_encode_summary>();
  EXPECT_EQ(ruvo_encode_wav(source, sink, &options, &summary), RUVO_RESULT_OK);
  ruvo_sink_destroy(sink);
  ruvo_source_destroy(source);
  return summary;
}

// Damage found only where the frames end, in frame 20 or the run of frames
// checked with it: with keep_sound_frames_only a file or memory sink is cut
// back to the frames before it, a valid WAV file of exactly those samples of
// the straight decode; a sink that cannot seek keeps every frame and says
// nothing was cut.
TEST_F(IntegrityTest, KeepSoundFramesOnlyCutsWhatCanBeCut) {
  const auto cut_at = [](const Bytes& stream) {
    Bytes cut = stream;
    cut.resize(ruvo_test::StreamFrameOffsets(stream)[kDamaged]);
    return cut;
  };
  const size_t bit = DecodableFlip(trailed_, kDamaged);
  ASSERT_NE(bit, 0u);
  const Bytes flipped = Flipped(trailed_, bit);
  // A header estimate beyond 4 GiB of samples gets the 80-byte header that
  // can become RF64; the trailer, not the estimate, finds the damage.
  Bytes large_estimate = flipped;
  ruvo::StoreU32Le(&large_estimate[11], 1u << 20);
  const struct {
    const char* name;
    Bytes stream;
    int large_files;
    size_t header_size;
    ruvo_result expected;
  } streams[] = {
      {"samples differ from the trailer's check", flipped, 0, 44, RUVO_ERROR_INTEGRITY},
      // Nothing follows the damage: the cut keeps every frame.
      {"short of the estimate", cut_at(plain_), 0, 44, RUVO_ERROR_CUT_SHORT},
      {"room for RF64", large_estimate, 1, 80, RUVO_ERROR_INTEGRITY},
  };
  enum SinkKind { kFile, kMemory, kCallback };
  for (const auto& c : streams) {
    ruvo_decode_options options = ruvo_test::Sized<ruvo_decode_options>();
    options.large_files = c.large_files;
    ruvo_sink* memory = ruvo_sink_memory();
    const WavDecode straight = DecodeWav(c.stream, memory, options);
    ruvo_sink_destroy(memory);
    ASSERT_EQ(straight.result, c.expected) << c.name;
    ASSERT_LE(straight.summary.damage_frame, kDamaged) << c.name;
    const size_t sound_samples = 2 * 2048 * size_t{straight.summary.damage_frame};
    options.keep_sound_frames_only = 1;
    for (SinkKind kind : {kFile, kMemory, kCallback}) {
      SCOPED_TRACE(testing::Message() << c.name << ", sink " << kind);
      ruvo_test::TempDir dir;
      FILE* file = kind == kFile ? std::fopen(dir.File("out.wav").c_str(), "w+b") : nullptr;
      Bytes called;
      ruvo_sink* sink = kind == kFile     ? ruvo_sink_file(file)
                        : kind == kMemory ? ruvo_sink_memory()
                                          : ruvo_sink_callback(CollectBytes, &called);
      WavDecode kept = DecodeWav(c.stream, sink, options);
      ruvo_sink_destroy(sink);
      if (file != nullptr) {
        std::fclose(file);
        kept.wav = ruvo_test::ReadFileBytes(dir.File("out.wav"));
      }
      if (kind == kCallback) kept.wav = called;
      EXPECT_EQ(kept.result, c.expected);
      ruvo_decode_summary expected_summary = straight.summary;
      expected_summary.cut_to_sound_frames = kind == kCallback ? 0 : 1;
      ExpectSameSummary(kept.summary, expected_summary);

      if (kind == kCallback) {
        // Every frame, under sizes that say "to the end".
        ASSERT_EQ(kept.wav.size(), straight.wav.size());
        EXPECT_EQ(ruvo::LoadU32Le(&kept.wav[4]), 0xFFFFFFFFu);
        EXPECT_TRUE(std::equal(kept.wav.begin() + c.header_size, kept.wav.end(),
                               straight.wav.begin() + c.header_size));
        continue;
      }
      // The straight decode's file up to the damaged frame, sizes corrected.
      Bytes expected(straight.wav.begin(),
                     straight.wav.begin() + c.header_size + 2 * sound_samples);
      ruvo::StoreU32Le(&expected[4], static_cast<uint32_t>(expected.size() - 8));
      ruvo::StoreU32Le(&expected[c.header_size - 4], static_cast<uint32_t>(2 * sound_samples));
      EXPECT_TRUE(kept.wav == expected);
      const ruvo_encode_summary read = ReadWav(kept.wav);
      EXPECT_EQ(read.data_truncated, 0);
      EXPECT_EQ(read.pcm_frames, sound_samples / 2);
      EXPECT_EQ(read.samples_digest, SamplesHash(samples_.data(), sound_samples));
    }
  }
}

// Every complete stream our encoder writes passes the estimate check: exact
// sizes, the sizes a WAV writer of unknown length leaves, whole frames and
// empty data. A WAV file cut short gives a stream short of its estimate.
// A trailer is believed only as far as the bytes in front of it can hold its
// frames: one re-signed to claim 2^32 - 1 frames of a short stream leaves the
// length to the frames themselves, so that neither the length nor a WAV
// header written to a pipe claims samples the input cannot hold.
TEST(IntegrityClaimTest, ALengthTheInputCannotHoldIsNotBelieved) {
  const std::vector<int16_t> samples = MakeSignal(Signal::kMixedSines, 1, 3 * 2048 + 100, 8000, 2);
  Bytes stream = Encode(ruvo_test::MakeWav(samples, 1, 8000), true);
  const uint32_t length = ruvo::LoadU32Le(stream.data() + stream.size() - 8);
  uint8_t* trailer = stream.data() + stream.size() - length;
  ASSERT_EQ(ruvo::LoadU32Le(trailer + 48), 0u) << "a trailer without a table";
  ASSERT_EQ(ruvo::LoadU32Le(trailer + 20), ruvo::LoadU32Le(trailer + 16)) << "one check";
  ruvo::StoreU32Le(trailer + 16, 0xFFFFFFFFu);
  ruvo::StoreU32Le(trailer + 20, 0xFFFFFFFFu);
  ruvo::StoreU64Le(trailer + 24, uint64_t{0xFFFFFFFFu} * 2048);
  ruvo::StoreU32Le(stream.data() + stream.size() - 4, ruvo::HashXxh32(trailer, length - 4));

  ruvo_source* source = ruvo_source_memory(stream.data(), stream.size());
  ruvo_decoder* decoder = nullptr;
  ASSERT_EQ(ruvo_decoder_create(source, &decoder), RUVO_RESULT_OK);
  uint64_t frames = 0;
  EXPECT_EQ(ruvo_decoder_length(decoder, &frames), RUVO_RESULT_OK);
  EXPECT_EQ(frames, 3u * 2048 + 100);
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);

  Bytes piped;
  ruvo_sink* sink = ruvo_sink_callback(CollectBytes, &piped);
  ruvo_decode_options options = ruvo_test::Sized<ruvo_decode_options>();
  options.exact_sizes = 1;
  const WavDecode decoded = DecodeWav(stream, sink, options);
  ruvo_sink_destroy(sink);
  EXPECT_EQ(decoded.result, RUVO_ERROR_INTEGRITY);
  ASSERT_GE(piped.size(), 44u);
  EXPECT_EQ(ruvo::LoadU32Le(piped.data() + 40), samples.size() * 2);
}

TEST(IntegrityEstimateTest, CompleteStreamsPassAndStreamsOfCutWavsDoNot) {
  const struct {
    int channels;
    int frames;
    uint32_t declared;  // the data chunk's size field; 0 for the true size
    int streamed_sizes;
    ruvo_result expected;
  } cases[] = {
      {1, 0, 0, 0, RUVO_RESULT_END},
      {1, 1, 0, 0, RUVO_RESULT_END},
      {2, 2047, 0, 0, RUVO_RESULT_END},
      {2, 2048, 0, 0, RUVO_RESULT_END},
      {1, 2049, 0, 0, RUVO_RESULT_END},
      {3, 5 * 2048, 0, 0, RUVO_RESULT_END},
      {2, 5 * 2048 + 7, 0xFFFFFFFFu, 1, RUVO_RESULT_END},
      {1, 3 * 2048 + 1, 0xFFFFFFFFu, 1, RUVO_RESULT_END},
      {2, 3 * 2048, 0xFFFFFFFFu, 0, RUVO_RESULT_END},  // read to its end all the same
      {1, 5 * 2048, 0x7FFFFFFFu, 0, RUVO_ERROR_CUT_SHORT},  // far short of its claim
      // Declares one frame more than it holds: within the estimate's slack.
      {2, 4 * 2048, 5 * 2048 * 4, 0, RUVO_RESULT_END},
      // Declares three frames more than it holds: cut.
      {2, 4 * 2048, 7 * 2048 * 4, 0, RUVO_ERROR_CUT_SHORT},
      {1, 4 * 2048 + 10, 9 * 2048 * 2, 0, RUVO_ERROR_CUT_SHORT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.frames << " frames, declared "
                                    << c.declared);
    const std::vector<int16_t> samples = MakeSignal(Signal::kSpeechBursts, c.channels, c.frames,
                                                    16000, 3);
    Bytes wav = ruvo_test::MakeWav(samples, c.channels, 16000);
    if (c.declared != 0) ruvo::StoreU32Le(wav.data() + 40, c.declared);
    const Outcome outcome = DecodeObject(Encode(wav, false, c.streamed_sizes));
    EXPECT_EQ(outcome.result, c.expected);
    EXPECT_EQ(outcome.samples, samples);
    EXPECT_EQ(outcome.integrity.status, c.expected == RUVO_RESULT_END ? RUVO_INTEGRITY_NO_TRAILER
                                                                      : RUVO_INTEGRITY_DAMAGED);
  }
}

}  // namespace
