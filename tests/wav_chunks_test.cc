// What a WAV file holds besides its samples, through the C interface: LIST/INFO
// chunks before and after the data, INFO fields beyond the six, the chunks
// kept for a byte-exact restore, and a stream's tag rewritten around its
// frames and integrity trailer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "ruvo/ruvo.h"
#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using Bytes = std::vector<uint8_t>;
using Tags = std::vector<std::pair<std::string, std::string>>;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

uint32_t U32At(const Bytes& bytes, size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
         (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

uint64_t U64At(const Bytes& bytes, size_t at) {
  return U32At(bytes, at) | (static_cast<uint64_t>(U32At(bytes, at + 4)) << 32);
}

// Interleaved samples that look like audio.
std::vector<int16_t> Sound(int channels, int frames, uint32_t seed) {
  return MakeSignal(Signal::kMixedSines, channels, frames, 48000, seed);
}

// A title and a track number: one of the six fields and one beyond them.
Bytes InfoChunk() {
  return Chunk("LIST", Cat({Text("INFO"), Chunk("INAM", Text(std::string("Take\0", 5))),
                            Chunk("ITRK", Text(std::string("7\0", 2)))}));
}

using Forward = ForwardReader;

ruvo_source* NewSource(const Bytes& bytes, bool seekable, Forward* forward) {
  forward->bytes = &bytes;
  return seekable ? ruvo_source_memory(bytes.data(), bytes.size())
                  : ruvo_source_callback(&Forward::Read, forward);
}

Bytes SinkBytes(ruvo_sink* sink) {
  size_t size = 0;
  const uint8_t* data = static_cast<const uint8_t*>(ruvo_sink_memory_data(sink, &size));
  return Bytes(data, data + size);
}

Bytes EncodeWav(const Bytes& wav, const ruvo_encode_options& options, bool seekable = true,
                ruvo_encode_summary* summary = nullptr, ruvo_result* result = nullptr) {
  Forward forward;
  ruvo_source* source = NewSource(wav, seekable, &forward);
  ruvo_sink* sink = ruvo_sink_memory();
  ruvo_encode_summary ignored = Sized<ruvo_encode_summary>();
  const ruvo_result done =
      ruvo_encode_wav(source, sink, &options, summary != nullptr ? summary : &ignored);
  if (result != nullptr) *result = done;
  EXPECT_TRUE(result != nullptr || done == RUVO_RESULT_OK) << ruvo_result_string(done);
  Bytes stream = SinkBytes(sink);
  ruvo_sink_destroy(sink);
  ruvo_source_destroy(source);
  return stream;
}

ruvo_encode_options AllInfo(int keep_wav_chunks = 0) {
  ruvo_encode_options options = Sized<ruvo_encode_options>();
  options.all_info = 1;
  options.trailer = 1;
  options.keep_wav_chunks = keep_wav_chunks;
  return options;
}

// The WAV file of a stream, through a memory sink, or through a callback
// sink that cannot seek back.
Bytes DecodeWav(const Bytes& stream, bool restore, bool write_tags, bool seekable_sink = true) {
  ruvo_source* source = ruvo_source_memory(stream.data(), stream.size());
  Bytes collected;
  ruvo_sink* sink = seekable_sink ? ruvo_sink_memory()
                                  : ruvo_sink_callback(
                                        [](void* user, const void* data, size_t size) {
                                          const uint8_t* bytes = static_cast<const uint8_t*>(data);
                                          static_cast<Bytes*>(user)->insert(
                                              static_cast<Bytes*>(user)->end(), bytes, bytes + size);
                                          return 0;
                                        },
                                        &collected);
  ruvo_decode_options options = Sized<ruvo_decode_options>();
  options.restore_wav_chunks = restore ? 1 : 0;
  options.write_tags = write_tags ? 1 : 0;
  EXPECT_EQ(ruvo_decode_wav(source, sink, &options, nullptr), RUVO_RESULT_OK);
  const Bytes wav = seekable_sink ? SinkBytes(sink) : collected;
  ruvo_sink_destroy(sink);
  ruvo_source_destroy(source);
  return wav;
}

// The stream's tag items, binary ones as "(binary)".
Tags TagsOf(const Bytes& stream) {
  Tags tags;
  ruvo_source* source = ruvo_source_memory(stream.data(), stream.size());
  ruvo_decoder* decoder = nullptr;
  EXPECT_EQ(ruvo_decoder_create(source, &decoder), RUVO_RESULT_OK);
  for (size_t i = 0; decoder != nullptr && i < ruvo_decoder_tag_count(decoder); ++i) {
    ruvo_tag_item item = Sized<ruvo_tag_item>();
    EXPECT_EQ(ruvo_decoder_tag(decoder, i, &item), RUVO_RESULT_OK);
    tags.emplace_back(std::string(item.key, item.key_length),
                      item.flags == RUVO_TAG_BINARY
                          ? "(binary)"
                          : std::string(reinterpret_cast<const char*>(item.value),
                                        item.value_length));
  }
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
  return tags;
}

// The stream with its tag edited, through a memory source and sink.
ruvo_result Retag(const Bytes& stream, size_t count, const char* const* keys,
                  const char* const* values, Bytes* out) {
  return ConvertInMemory(
      [&](ruvo_source* in, ruvo_sink* sink) {
        return ruvo_stream_rewrite_tags(in, sink, count, keys, values);
      },
      stream, out);
}

const std::string kTake("Take\0", 5);
const std::string kSeven("7\0", 2);

TEST(WavChunksTest, ListInfoIsReadWhereverItStands) {
  const Bytes data = Chunk("data", SampleBytes(Sound(2, 3000, 1)));
  const Bytes before = RiffWave(Cat({FormatChunk(2, 16, false), InfoChunk(), data}));
  const Bytes after = RiffWave(Cat({FormatChunk(2, 16, false), data, InfoChunk()}));
  const struct {
    const char* name;
    const Bytes* wav;
    bool seekable;
    int all_info;
    Tags tags;
    std::string not_carried;
  } cases[] = {
      {"before the data", &before, true, 1, {{"Title", kTake}, {"ITRK", kSeven}}, ""},
      {"after the data, read ahead", &after, true, 1, {{"Title", kTake}, {"ITRK", kSeven}}, ""},
      {"after the data on a pipe", &after, false, 1, {}, "LIST"},
      {"before the data, six fields only", &before, true, 0, {{"Title", kTake}}, ""},
      {"after the data, not looked for", &after, true, 0, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ruvo_encode_options options = AllInfo();
    options.all_info = c.all_info;
    ruvo_encode_summary summary = Sized<ruvo_encode_summary>();
    const Bytes stream = EncodeWav(*c.wav, options, c.seekable, &summary);
    EXPECT_EQ(TagsOf(stream), c.tags);
    EXPECT_EQ(std::string(summary.not_carried), c.not_carried);
    EXPECT_EQ(summary.pcm_frames, 3000u);
  }
  // Without the option the bytes are RUVOEncode's, which never looks past the data.
  ruvo_encode_options plain = Sized<ruvo_encode_options>();
  EXPECT_EQ(EncodeWav(after, plain), EncodeWav(RiffWave(Cat({FormatChunk(2, 16, false), data})), plain));
}

TEST(WavChunksTest, InfoFieldsBeyondTheSixComeBackAsInfoFields) {
  const Bytes wav = RiffWave(Cat({FormatChunk(1, 16, false), Chunk("data", SampleBytes(Sound(1, 5000, 2))),
                              InfoChunk()}));
  const Bytes stream = EncodeWav(wav, AllInfo());
  const Bytes decoded = DecodeWav(stream, false, true);
  // The decoded file carries both fields before its data, and encodes to the
  // same stream.
  const Bytes expected_info = InfoChunk();
  EXPECT_NE(std::search(decoded.begin(), decoded.end(), expected_info.begin(), expected_info.end()),
            decoded.end());
  EXPECT_EQ(EncodeWav(decoded, AllInfo()), stream);
  EXPECT_EQ(TagsOf(stream), (Tags{{"Title", kTake}, {"ITRK", kSeven}}));
}

TEST(WavChunksTest, ForeignChunksComeBackByteForByte) {
  const Bytes bext = Chunk("bext", Cat({Text("Recorded in the field"), Bytes(581, 0)}));
  Bytes cue_body;
  PutU32(&cue_body, 1);
  for (uint32_t v : {1u, 0u}) PutU32(&cue_body, v);
  PutText(&cue_body, "data");
  for (uint32_t v : {0u, 0u, 1000u}) PutU32(&cue_body, v);
  const Bytes cue = Chunk("cue ", cue_body);
  const struct {
    const char* name;
    Bytes wav;
    std::string dropped;  // what an encode without the option names
  } cases[] = {
      {"six channels, extensible, bext, cue and LIST after the data",
       RiffWave(Cat({FormatChunk(6, 16, true), bext, Chunk("data", SampleBytes(Sound(6, 2500, 3))), cue,
                 InfoChunk()})),
       "fmt bext cue"},
      {"JUNK first, an unknown chunk of odd size after the data",
       RiffWave(Cat({Chunk("JUNK", Bytes(28, 0)), FormatChunk(2, 16, false),
                 Chunk("data", SampleBytes(Sound(2, 2048, 4))), Chunk("abcd", Text("odd"))})),
       "abcd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ruvo_encode_summary summary = Sized<ruvo_encode_summary>();
    EncodeWav(c.wav, AllInfo(0), true, &summary);
    EXPECT_EQ(std::string(summary.not_carried), c.dropped);
    // Keeping the chunks reads every INFO field too, so that the tag agrees
    // with the carried LIST/INFO chunks.
    ruvo_encode_options keep = Sized<ruvo_encode_options>();
    keep.keep_wav_chunks = 1;
    const Bytes stream = EncodeWav(c.wav, keep, true, &summary);
    EXPECT_EQ(std::string(summary.not_carried), "");
    EXPECT_EQ(DecodeWav(stream, true, true), c.wav);
    EXPECT_EQ(DecodeWav(stream, true, true, false), c.wav) << "on a sink that cannot seek";

    // From a pipe the chunks after the data cannot go in front of the
    // frames: the head is carried, the file's sizes made right.
    const Bytes piped = EncodeWav(c.wav, AllInfo(1), false, &summary);
    EXPECT_NE(std::string(summary.not_carried), "");
    const Bytes restored = DecodeWav(piped, true, false);
    ASSERT_LT(restored.size(), c.wav.size());
    EXPECT_EQ(U32At(restored, 4), restored.size() - 8);
    EXPECT_TRUE(std::equal(restored.begin() + 8, restored.end(), c.wav.begin() + 8));
  }
}

TEST(WavChunksTest, AnEditedTagReplacesTheCarriedInfoChunk) {
  const Bytes bext = Chunk("bext", Bytes(602, 1));
  const Bytes data = Chunk("data", SampleBytes(Sound(2, 2100, 5)));
  const Bytes wav = RiffWave(Cat({FormatChunk(2, 16, true), bext, data, InfoChunk()}));
  const Bytes stream = EncodeWav(wav, AllInfo(1));
  const char* keys[] = {"Title"};
  const char* values[] = {"New"};
  Bytes edited;
  ASSERT_EQ(Retag(stream, 1, keys, values, &edited), RUVO_RESULT_OK);
  // The chunks stay where they were; the tag's LIST/INFO stands before the data.
  const Bytes info = Chunk("LIST", Cat({Text("INFO"), Chunk("INAM", Text("New")),
                                        Chunk("ITRK", Text(kSeven))}));
  EXPECT_EQ(DecodeWav(edited, true, true), RiffWave(Cat({FormatChunk(2, 16, true), bext, info, data})));
  EXPECT_EQ(DecodeWav(edited, true, false), RiffWave(Cat({FormatChunk(2, 16, true), bext, data})));
}

// A stream long enough for a seek table, and what its trailer says.
struct TrailedStream {
  Bytes bytes;
  std::vector<size_t> frames;  // each frame's offset
  uint32_t trailer_length = 0;
  size_t trailer() const { return bytes.size() - trailer_length; }
  // K: the frame count over the frames per check, rounded up.
  uint32_t checks() const {
    const uint32_t per_check = U32At(bytes, trailer() + 20);
    return (U32At(bytes, trailer() + 16) + per_check - 1) / per_check;
  }
};

TrailedStream Trailed(const Bytes& stream) {
  TrailedStream out;
  out.bytes = stream;
  out.frames = StreamFrameOffsets(stream);
  out.trailer_length = U32At(stream, stream.size() - 8);
  return out;
}

std::vector<int16_t> ReadFrom(const Bytes& stream, uint64_t position, size_t count) {
  ruvo_source* source = ruvo_source_memory(stream.data(), stream.size());
  ruvo_decoder* decoder = nullptr;
  EXPECT_EQ(ruvo_decoder_create(source, &decoder), RUVO_RESULT_OK);
  std::vector<int16_t> samples(2 * count);
  size_t read = 0;
  EXPECT_EQ(ruvo_decoder_seek(decoder, position), RUVO_RESULT_OK);
  EXPECT_EQ(ruvo_decoder_read(decoder, samples.data(), count, &read), RUVO_RESULT_OK);
  samples.resize(2 * read);
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
  return samples;
}

TEST(StreamRewriteTagsTest, FramesAndTrailerStayAndTheResultVerifiesAndSeeks) {
  const std::vector<int16_t> samples = Sound(2, 120000, 6);
  const Bytes wav = RiffWave(Cat({FormatChunk(2, 16, false), InfoChunk(), Chunk("data", SampleBytes(samples))}));
  const TrailedStream original = Trailed(EncodeWav(wav, AllInfo()));
  ASSERT_GT(U32At(original.bytes, original.trailer() + 48), 0u) << "no seek table";
  const struct {
    const char* name;
    std::vector<const char*> keys;
    std::vector<const char*> values;  // null: remove
    Tags tags;
  } cases[] = {
      {"a longer title and a new key",
       {"Title", "Performer"},
       {"A title much longer than the one before", "Quartet"},
       {{"Title", "A title much longer than the one before"}, {"ITRK", kSeven},
        {"Performer", "Quartet"}}},
      {"everything removed", {"Title", "ITRK"}, {nullptr, nullptr}, {}},
      {"set, then removed", {"Mood", "Mood"}, {"calm", nullptr}, {{"Title", kTake}, {"ITRK", kSeven}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes retagged;
    ASSERT_EQ(Retag(original.bytes, c.keys.size(), c.keys.data(), c.values.data(), &retagged),
              RUVO_RESULT_OK);
    const TrailedStream edited = Trailed(retagged);
    EXPECT_EQ(TagsOf(edited.bytes), c.tags);

    // Header, frames, and the trailer's counts, checks and hash lanes unchanged.
    ASSERT_EQ(edited.frames.size(), original.frames.size());
    EXPECT_TRUE(std::equal(original.bytes.begin(), original.bytes.begin() + 15, edited.bytes.begin()));
    EXPECT_TRUE(std::equal(original.bytes.begin() + original.frames[0],
                           original.bytes.begin() + original.trailer(),
                           edited.bytes.begin() + edited.frames[0],
                           edited.bytes.begin() + edited.trailer()));
    ASSERT_EQ(edited.trailer_length, original.trailer_length);
    const size_t table = 56 + 4 * size_t{original.checks()};
    EXPECT_TRUE(std::equal(original.bytes.begin() + original.trailer() + 56,
                           original.bytes.begin() + original.trailer() + table,
                           edited.bytes.begin() + edited.trailer() + 56));
    // The stream length and every seek point moved with the frames.
    EXPECT_EQ(U64At(edited.bytes, edited.trailer() + 40), edited.trailer());
    const uint32_t per_point = U32At(edited.bytes, edited.trailer() + 48);
    for (size_t p = 0; table + 40 * (p + 1) + 8 <= edited.trailer_length; ++p) {
      EXPECT_EQ(U64At(edited.bytes, edited.trailer() + table + 40 * p),
                edited.frames[p * per_point]);
      EXPECT_TRUE(std::equal(original.bytes.begin() + original.trailer() + table + 40 * p + 8,
                             original.bytes.begin() + original.trailer() + table + 40 * p + 40,
                             edited.bytes.begin() + edited.trailer() + table + 40 * p + 8));
    }

    ruvo_source* check = ruvo_source_memory(edited.bytes.data(), edited.bytes.size());
    ruvo_decoder* decoder = nullptr;
    ASSERT_EQ(ruvo_decoder_create(check, &decoder), RUVO_RESULT_OK);
    std::vector<int16_t> decoded(samples.size() + 2);
    size_t read = 0;
    EXPECT_EQ(ruvo_decoder_read(decoder, decoded.data(), 120001, &read), RUVO_RESULT_OK);
    EXPECT_EQ(read, 120000u);
    decoded.resize(2 * read);
    EXPECT_EQ(decoded, samples);
    EXPECT_EQ(ruvo_decoder_read(decoder, decoded.data(), 1, &read), RUVO_RESULT_END);
    ruvo_integrity integrity = Sized<ruvo_integrity>();
    ruvo_decoder_integrity(decoder, &integrity);
    EXPECT_EQ(integrity.status, RUVO_INTEGRITY_VERIFIED);
    ruvo_decoder_destroy(decoder);
    ruvo_source_destroy(check);
    for (uint64_t position : {uint64_t{0}, uint64_t{2048 * 41 + 17}, uint64_t{119990}}) {
      const std::vector<int16_t> got = ReadFrom(edited.bytes, position, 10);
      EXPECT_EQ(got, std::vector<int16_t>(samples.begin() + 2 * position,
                                          samples.begin() + 2 * position + 20));
    }
  }
}

TEST(StreamRewriteTagsTest, RefusesWhatItCannotRewrite) {
  const Bytes wav = RiffWave(Cat({FormatChunk(1, 16, false), Chunk("data", SampleBytes(Sound(1, 9000, 7)))}));
  const Bytes stream = EncodeWav(wav, AllInfo());
  Bytes cut(stream.begin(), stream.end() - 20);
  Bytes broken_trailer = stream;
  broken_trailer[broken_trailer.size() - 30] ^= 1;
  const Bytes not_a_stream = wav;
  const char* title[] = {"Title"};
  const char* value[] = {"x"};
  const char* reserved[] = {RUVO_TRAILER_MARK_KEY};
  const char* chunks[] = {RUVO_WAV_CHUNKS_KEY};
  const char* short_key[] = {"T"};
  const struct {
    const char* name;
    const Bytes* stream;
    bool seekable;
    const char* const* keys;
    ruvo_result result;
  } cases[] = {
      {"the trailer's mark", &stream, true, reserved, RUVO_ERROR_INVALID_ARGUMENT},
      {"the WAV chunks' key", &stream, true, chunks, RUVO_ERROR_INVALID_ARGUMENT},
      {"a one-letter key", &stream, true, short_key, RUVO_ERROR_INVALID_ARGUMENT},
      {"a source that cannot seek", &stream, false, title, RUVO_ERROR_NOT_SEEKABLE},
      {"a stream cut in its trailer", &cut, true, title, RUVO_ERROR_INTEGRITY},
      {"a trailer that fails its self-check", &broken_trailer, true, title, RUVO_ERROR_INTEGRITY},
      {"no stream", &not_a_stream, true, title, RUVO_ERROR_NOT_RUVO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Forward forward;
    ruvo_source* source = NewSource(*c.stream, c.seekable, &forward);
    ruvo_sink* sink = ruvo_sink_memory();
    EXPECT_EQ(ruvo_stream_rewrite_tags(source, sink, 1, c.keys, value), c.result);
    EXPECT_EQ(SinkBytes(sink), Bytes()) << "nothing written";
    ruvo_sink_destroy(sink);
    ruvo_source_destroy(source);
  }
}

TEST(WavChunksTest, ExtensiblePcmOfAnotherDepthSaysItsDepth) {
  const Bytes wav = RiffWave(Cat({FormatChunk(2, 24, true), Chunk("data", Bytes(600, 0))}));
  ruvo_encode_summary summary = Sized<ruvo_encode_summary>();
  ruvo_result result = RUVO_RESULT_OK;
  EncodeWav(wav, Sized<ruvo_encode_options>(), true, &summary, &result);
  EXPECT_EQ(result, RUVO_ERROR_NOT_PCM);  // the file functions' verdict stays
  EXPECT_EQ(summary.wav_bits_per_sample, 24);
}

// The kept chunks are checked against the stream before they are written:
// chunks that describe other samples (a decoy data chunk first, another
// layout, no fmt, two fmt, a chunk that hides the data chunk's head) are
// dropped for the plain header, and the summary says why.
TEST(WavChunksTest, KeptChunksThatDescribeOtherSamplesAreDropped) {
  const std::vector<int16_t> samples = Sound(2, 3000, 9);
  const Bytes wav = RiffWave(Cat({FormatChunk(2, 16, false), Chunk("JUNK", Bytes(8, 0)),
                                  Chunk("data", SampleBytes(samples))}));
  ruvo_encode_options keep = Sized<ruvo_encode_options>();
  keep.keep_wav_chunks = 1;
  const Bytes stream = EncodeWav(wav, keep);
  // The head as the item carries it: "RIFF" at the same offsets as in the file.
  const std::string needle("RIFF");
  const size_t head = static_cast<size_t>(
      std::search(stream.begin(), stream.end(), needle.begin(), needle.end()) - stream.begin());
  ASSERT_LT(head, stream.size());
  const size_t junk = 12 + 24;  // after the RIFF header and the 16-byte fmt chunk
  const struct {
    const char* name;
    size_t at;        // offset in the WAV file's head
    std::string put;  // bytes written there
  } cases[] = {
      {"a decoy data chunk in front of the samples", junk, "data"},
      {"a fmt chunk of another channel count", 12 + 8 + 2, std::string("\x01\x00", 2)},
      {"a fmt chunk of another rate", 12 + 8 + 4, std::string("\x11\x2b\x00\x00", 4)},
      {"no fmt chunk", 12, "fmX "},
      {"two fmt chunks", junk, "fmt "},
      {"a chunk that runs over the data chunk's head", junk + 4, std::string("\x10", 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes hostile = stream;
    std::copy(c.put.begin(), c.put.end(), hostile.begin() + head + c.at);
    ruvo_source* source = ruvo_source_memory(hostile.data(), hostile.size());
    ruvo_sink* sink = ruvo_sink_memory();
    ruvo_decode_options options = Sized<ruvo_decode_options>();
    options.restore_wav_chunks = 1;
    ruvo_decode_summary summary = Sized<ruvo_decode_summary>();
    EXPECT_EQ(ruvo_decode_wav(source, sink, &options, &summary), RUVO_RESULT_OK);
    const Bytes out = SinkBytes(sink);
    ruvo_sink_destroy(sink);
    ruvo_source_destroy(source);
    ASSERT_NE(summary.wav_chunks_dropped, nullptr);
    // The plain header, then every sample.
    ASSERT_EQ(out.size(), 44 + samples.size() * 2);
    EXPECT_EQ(std::string(out.begin() + 36, out.begin() + 40), "data");
    EXPECT_EQ(WavSamples(out), samples);
  }
  // The untouched item still restores the file byte for byte.
  EXPECT_EQ(DecodeWav(stream, true, true), wav);
}

void PutApeItem(Bytes* items, const std::string& key, const Bytes& value, uint32_t flags) {
  PutU32(items, static_cast<uint32_t>(value.size()));
  PutU32(items, flags);
  PutText(items, key);
  items->push_back(0);
  items->insert(items->end(), value.begin(), value.end());
}

// A stream of one empty frame whose tag holds `count` items "ITRK" = "x" and
// a chunks item whose LIST/INFO chunk holds `count` empty "IZZZ" fields:
// every tag field differs from every carried one.
Bytes ManyInfoFieldsStream(uint32_t count) {
  Bytes info = Text("INFO");
  const Bytes field = Chunk("IZZZ", Bytes());
  for (uint32_t i = 0; i < count; ++i) info.insert(info.end(), field.begin(), field.end());
  Bytes head = Cat({Text("RIFF"), Bytes(4, 0), Text("WAVE"), FormatChunk(1, 16, false),
                    Chunk("LIST", info), Text("data"), Bytes(4, 0)});
  Bytes value;
  PutU32(&value, static_cast<uint32_t>(head.size()));
  value = Cat({value, head});
  Bytes items;
  for (uint32_t i = 0; i < count; ++i) PutApeItem(&items, "ITRK", Text("x"), 0);
  PutApeItem(&items, "RuvoWavChunks", value, RUVO_TAG_BINARY);
  Bytes tag = Text("APETAGEX");
  PutU32(&tag, 2000);
  PutU32(&tag, static_cast<uint32_t>(items.size()));
  PutU32(&tag, count + 1);
  PutU32(&tag, 0);
  tag = Cat({tag, Bytes(8, 0), items});
  Bytes stream = Text("RuVo");
  PutU32(&stream, 8000);
  PutU16(&stream, 16);
  stream.push_back(1);
  PutU32(&stream, 0);
  stream = Cat({stream, Bytes{0xFF, 0x00, 0x55, 0xAA}});
  PutU32(&stream, static_cast<uint32_t>(tag.size()));
  // One frame of no samples: the sync word and an empty block.
  return Cat({stream, tag, Bytes{0x00, 0xFF, 0x55, 0xAA}, Bytes(10, 0)});
}

// Comparing the tag's INFO fields with the carried ones costs no more than
// sorting them: 100000 of each, which a comparison of every pair turned into
// a minute of work, decode under a generous limit. The item built from the
// tag replaces the carried LIST/INFO chunk.
TEST(WavChunksTest, ManyInfoFieldsRestoreInLinearTime) {
  constexpr uint32_t kCount = 100000;
  const Bytes stream = ManyInfoFieldsStream(kCount);
  const auto restored = [&stream] {
    const Bytes wav = DecodeWav(stream, true, true);
    const std::string izzz("IZZZ");
    return std::search(wav.begin(), wav.end(), izzz.begin(), izzz.end()) == wav.end() &&
           static_cast<uint32_t>(std::count(wav.begin(), wav.end(), 'K')) == kCount;
  };
#ifdef _WIN32
  EXPECT_TRUE(restored());
#else
  // In a child held to 20 s of processor time: a few hundred milliseconds
  // suffice, a comparison of every pair takes minutes.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit = {20, 20};
    setrlimit(RLIMIT_CPU, &limit);
    _exit(restored() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
#endif
}

// A cut data chunk and a partial last sample: with refuse_incomplete the
// call refuses them (before writing anything, where the input's length
// shows them; after the frames from a pipe), without it the summary says
// what was left out.
TEST(WavChunksTest, IncompleteDataIsRefusedOrReported) {
  const Bytes samples = SampleBytes(Sound(2, 3000, 5));
  const Bytes whole = RiffWave(Cat({FormatChunk(2, 16, false), Chunk("data", samples)}));
  const Bytes cut(whole.begin(), whole.begin() + 5001);
  const Bytes odd = RiffWave(
      Cat({FormatChunk(2, 16, false), Chunk("data", Bytes(samples.begin(), samples.begin() + 1002))}));
  const struct {
    const char* name;
    const Bytes* wav;
    bool truncated;
    uint32_t partial;
  } cases[] = {
      {"whole", &whole, false, 0},
      {"cut inside a sample", &cut, true, 1},
      {"a data chunk of 1002 bytes in stereo", &odd, false, 2},
  };
  for (const auto& c : cases) {
    for (bool seekable : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (seekable ? ", from memory" : ", from a pipe"));
      const bool incomplete = c.truncated || c.partial > 0;
      ruvo_encode_options options = Sized<ruvo_encode_options>();
      ruvo_encode_summary summary = Sized<ruvo_encode_summary>();
      ruvo_result result = RUVO_RESULT_OK;
      EncodeWav(*c.wav, options, seekable, &summary, &result);
      EXPECT_EQ(result, RUVO_RESULT_OK);
      EXPECT_EQ(summary.data_truncated, c.truncated ? 1 : 0);
      EXPECT_EQ(summary.partial_sample_bytes, c.partial);

      options.refuse_incomplete = 1;
      const Bytes stream = EncodeWav(*c.wav, options, seekable, &summary, &result);
      EXPECT_EQ(result, incomplete ? RUVO_ERROR_WAV_INCOMPLETE : RUVO_RESULT_OK);
      EXPECT_EQ(summary.partial_sample_bytes, c.partial);
      if (incomplete && seekable) EXPECT_TRUE(stream.empty()) << "nothing written";
    }
  }
}

}  // namespace
}  // namespace ruvo_test
