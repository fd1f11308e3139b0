// Pins the exact bytes of the codec: the stream encoded from each generated
// signal and the WAV file decoded from it must hash to the recorded values,
// and so must the stream of the search encoder (effort "best"), which decodes
// to the same samples and is never larger.
// Any change to the analysis, the prediction, the Rice coding or the record
// layout, however small, changes a hash here. The signals are made with basic
// double operations only, so every machine and build makes the same samples.
// The codec runs at every instruction-set level the processor has, each of
// which must give the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/simd.h"
#include "driver/wav_transcode.h"
#include "format/byte_sink.h"
#include "format/byte_source.h"
#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

// FNV-1a, 64 bits.
uint64_t Fnv1a64(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xCBF29CE484222325u;
  for (const uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001B3u;
  }
  return h;
}

std::string Hex(uint64_t v) {
  char text[19];
  std::snprintf(text, sizeof(text), "0x%016llX", static_cast<unsigned long long>(v));
  return text;
}

struct HashCase {
  Signal signal;
  int channels;
  int sample_rate;
  int frames;  // instants per channel
  uint32_t seed;
  uint64_t stream_hash;   // of the encoded stream file
  uint64_t decoded_hash;  // of the WAV file decoded from it
};

// Frame counts: 2048 * k + r gives a short last frame of r samples; 2048 * k
// a whole last frame followed by an empty one.
const HashCase kHashCases[] = {
    {Signal::kMixedSines, 2, 44100, 3 * 2048 + 517, 7, 0x78FED9BDE1F0A044u, 0x63FEC6259E52B09Bu},
    {Signal::kChirp, 1, 48000, 4 * 2048, 3, 0x51B43EC27A9CA675u, 0x08018664209A8793u},
    {Signal::kSpeechBursts, 1, 8000, 2 * 8000 + 5, 11, 0xCDDCC07C099229EFu, 0x5A64C7CC52F3A99Du},
    {Signal::kClipped, 2, 22050, 2 * 2048 + 1, 5, 0xABCD3C56B923E24Cu, 0x9D5498A2667BF2D9u},
    {Signal::kWhiteNoise, 2, 44100, 2048 + 100, 13, 0xEBECD29BB77E0055u, 0xAA2889052B4841A8u},
    {Signal::kSilence, 1, 16000, 2048 + 7, 1, 0xD64BA1BA800388B0u, 0x090E9D5A078A59CBu},
    {Signal::kSquare, 3, 32000, 2049, 2, 0xF5B877109A9E4BE8u, 0x8F3447CB0E0EA2A3u},
    {Signal::kMixedSines, 3, 96000, 3 * 2048 + 1000, 17, 0x4717F163C722C6E3u, 0x654EE8D559BDAB8Eu},
    {Signal::kChirp, 2, 11025, 5000, 19, 0x78AE6DEFD2D6D722u, 0x575B1988BDCC81ADu},
    {Signal::kSpeechBursts, 2, 44100, 6 * 2048 + 300, 23, 0x70398D1EB966C45Au, 0xE137E0F0C6E9BAD4u},
    {Signal::kMixedSines, 1, 8000, 1, 29, 0x8714580ACB965CC2u, 0xCB3CEE1EE8E9D0F6u},
};

// What a case's trace says: the signal and how it was made.
template <typename Case>
std::string CaseName(const Case& c) {
  return SignalName(c.signal) + " " + std::to_string(c.channels) + "ch " +
         std::to_string(c.sample_rate) + " Hz " + std::to_string(c.frames) + " frames, seed " +
         std::to_string(c.seed);
}

class GoldenHashesTest : public testing::TestWithParam<ruvo::SimdLevel> {
 protected:
  void SetUp() override {
    if (static_cast<int>(GetParam()) > static_cast<int>(ruvo::SupportedSimdLevel())) {
      GTEST_SKIP() << "the processor lacks this instruction-set level";
    }
  }
  ruvo::SimdLevel level() const { return GetParam(); }
};

TEST_P(GoldenHashesTest, StreamsAndDecodedFilesKeepTheirBytes) {
  TempDir dir;
  for (const HashCase& c : kHashCases) {
    SCOPED_TRACE(CaseName(c));
    const std::vector<int16_t> samples =
        MakeSignal(c.signal, c.channels, c.frames, c.sample_rate, c.seed);
    const std::string wav = dir.File("in.wav");
    const std::string stream = dir.File("out.ruvo");
    const std::string decoded = dir.File("out.wav");
    WriteFileBytes(wav, MakeWav(samples, c.channels, c.sample_rate));
    ASSERT_EQ(Encode(wav, stream, level()).code, 999);
    ASSERT_EQ(Decode(stream, decoded, level()).code, 999);
    const std::vector<uint8_t> decoded_bytes = ReadFileBytes(decoded);
    EXPECT_TRUE(WavSamples(decoded_bytes) == samples) << "the round trip lost samples";
    EXPECT_EQ(Hex(Fnv1a64(ReadFileBytes(stream))), Hex(c.stream_hash)) << "stream bytes changed";
    EXPECT_EQ(Hex(Fnv1a64(decoded_bytes)), Hex(c.decoded_hash)) << "decoded bytes changed";
  }
}

// The stream of a WAV file from the engine's encoder with the search on, its
// kernels at `level`; framed as the file functions frame their streams.
std::vector<uint8_t> EncodeBest(const std::vector<uint8_t>& wav, ruvo::SimdLevel level) {
  ruvo::Owned<ruvo::ByteSource> source = ruvo::NewMemorySource(wav.data(), wav.size());
  ruvo::Owned<ruvo::MemorySink> sink = ruvo::NewMemorySink();
  ruvo::WavEncodeOptions options(ruvo::EncoderEffort::kBest);
  options.simd_level = level;
  std::vector<uint8_t> stream;
  if (source != nullptr && sink != nullptr &&
      ruvo::EncodeWav(source.get(), sink.get(), nullptr, options) == ruvo::EngineResult::kOk) {
    stream.assign(sink->data(), sink->data() + sink->size());
  }
  return stream;
}

struct BestHashCase {
  Signal signal;
  int channels;
  int sample_rate;
  int frames;
  uint32_t seed;
  uint64_t stream_hash;  // of the search encoder's stream
};

const BestHashCase kBestHashCases[] = {
    {Signal::kMixedSines, 2, 44100, 3 * 2048 + 517, 7, 0x22F7C169E08F8B7Bu},
    {Signal::kChirp, 1, 48000, 4 * 2048, 3, 0x8C5C9B7B36AE18DFu},
    {Signal::kSpeechBursts, 1, 8000, 2 * 8000 + 5, 11, 0x70C8C927A1DE0A3Cu},
    {Signal::kClipped, 2, 22050, 2 * 2048 + 1, 5, 0x2D1E372D3237191Eu},
    {Signal::kWhiteNoise, 2, 44100, 2048 + 100, 13, 0x45D69952047697C8u},
    {Signal::kSilence, 1, 16000, 2048 + 7, 1, 0xA45B16EC24A04EB0u},
    {Signal::kSquare, 3, 32000, 2049, 2, 0x540ABF7141AA57E8u},
    {Signal::kMixedSines, 1, 8000, 4 * 2048, 29, 0x3C1EE28FC03BDDAEu},
    {Signal::kMixedSines, 1, 8000, 1, 29, 0x072F896861461742u},
};

// Round trips through the engine with the search on: the unchanged
// decoder gives back the samples, the stream is no larger than the default's,
// and its bytes are those recorded.
TEST_P(GoldenHashesTest, BestStreamsDecodeAndKeepTheirBytes) {
  TempDir dir;
  for (const BestHashCase& c : kBestHashCases) {
    SCOPED_TRACE(CaseName(c));
    const std::vector<int16_t> samples =
        MakeSignal(c.signal, c.channels, c.frames, c.sample_rate, c.seed);
    const std::string wav = dir.File("in.wav");
    const std::string standard = dir.File("standard.ruvo");
    const std::string best = dir.File("best.ruvo");
    const std::string decoded = dir.File("out.wav");
    const std::vector<uint8_t> wav_bytes = MakeWav(samples, c.channels, c.sample_rate);
    WriteFileBytes(wav, wav_bytes);
    ASSERT_EQ(Encode(wav, standard, level()).code, 999);
    const std::vector<uint8_t> best_bytes = EncodeBest(wav_bytes, level());
    ASSERT_FALSE(best_bytes.empty()) << "the encoder failed";
    WriteFileBytes(best, best_bytes);
    ASSERT_EQ(Decode(best, decoded, level()).code, 999);
    EXPECT_TRUE(WavSamples(ReadFileBytes(decoded)) == samples) << "the round trip lost samples";
    EXPECT_LE(best_bytes.size(), ReadFileBytes(standard).size());
    EXPECT_EQ(Hex(Fnv1a64(best_bytes)), Hex(c.stream_hash)) << "stream bytes changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, GoldenHashesTest,
                         testing::Values(ruvo::SimdLevel::kScalar, ruvo::SimdLevel::kSse2,
                                         ruvo::SimdLevel::kAvx2),
                         [](const testing::TestParamInfo<ruvo::SimdLevel>& info) {
                           return std::string(ruvo::SimdLevelName(info.param));
                         });

}  // namespace
}  // namespace ruvo_test
