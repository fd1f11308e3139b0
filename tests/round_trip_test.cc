// Whole round trips through the encoder and decoder: the decoded WAV holds
// exactly the samples the encoder read, for generated signals that look like
// audio, many channel counts, rates and lengths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

struct RoundTripCase {
  Signal signal;
  int channels;
  int sample_rate;
  int frames;  // instants per channel
};

std::string Describe(const RoundTripCase& c, uint32_t seed) {
  return SignalName(c.signal) + " channels=" + std::to_string(c.channels) +
         " rate=" + std::to_string(c.sample_rate) + " frames=" + std::to_string(c.frames) +
         " seed=" + std::to_string(seed);
}

// Encodes, decodes and returns the decoded samples; the stream is left in *stream.
std::vector<int16_t> RoundTrip(const TempDir& dir, const std::vector<uint8_t>& wav,
                               std::vector<uint8_t>* stream) {
  WriteFileBytes(dir.File("in.wav"), wav);
  const CallResult encoded = Encode(dir.File("in.wav"), dir.File("s.ruvo"));
  EXPECT_EQ(encoded.code, 999) << encoded.text;
  const CallResult decoded = Decode(dir.File("s.ruvo"), dir.File("out.wav"));
  EXPECT_EQ(decoded.code, 999) << decoded.text;
  *stream = ReadFileBytes(dir.File("s.ruvo"));
  const std::vector<uint8_t> out = ReadFileBytes(dir.File("out.wav"));
  EXPECT_GE(out.size(), 44u);
  return WavSamples(out);
}

TEST(RoundTripTest, DecodesExactlyTheSamplesEncoded) {
  const RoundTripCase cases[] = {
      {Signal::kMixedSines, 2, 44100, 3 * 2048 + 17},
      {Signal::kChirp, 1, 48000, 2048 * 4},
      {Signal::kSpeechBursts, 1, 8000, 8000 * 2},
      {Signal::kClipped, 2, 22050, 5000},
      {Signal::kWhiteNoise, 2, 96000, 4100},
      {Signal::kSilence, 1, 16000, 3000},
      {Signal::kSquare, 3, 32000, 2049},
      {Signal::kMixedSines, 5, 11025, 2047},
      {Signal::kSpeechBursts, 8, 44100, 2048},
      {Signal::kMixedSines, 1, 8000, 1},
      {Signal::kWhiteNoise, 255, 8000, 3},
  };
  uint32_t seed = 1;
  for (const RoundTripCase& c : cases) {
    ++seed;
    SCOPED_TRACE(Describe(c, seed));
    TempDir dir;
    const std::vector<int16_t> samples =
        MakeSignal(c.signal, c.channels, c.frames, c.sample_rate, seed);
    std::vector<uint8_t> stream;
    EXPECT_TRUE(RoundTrip(dir, MakeWav(samples, c.channels, c.sample_rate), &stream) == samples);
  }
}

TEST(RoundTripTest, SameInputGivesSameStream) {
  const std::vector<int16_t> samples = MakeSignal(Signal::kMixedSines, 2, 5000, 44100, 7);
  const std::vector<uint8_t> wav = MakeWav(samples, 2, 44100);
  TempDir a, b;
  std::vector<uint8_t> first, second;
  RoundTrip(a, wav, &first);
  RoundTrip(b, wav, &second);
  EXPECT_TRUE(first == second);
}

TEST(RoundTripTest, UnpairedLastSampleOfStereoIsDropped) {
  std::vector<int16_t> samples = MakeSignal(Signal::kMixedSines, 2, 2100, 44100, 3);
  samples.push_back(1234);  // an odd number of 16-bit samples
  TempDir dir;
  std::vector<uint8_t> wav = MakeWav(samples, 2, 44100);
  std::vector<uint8_t> stream;
  const std::vector<int16_t> decoded = RoundTrip(dir, wav, &stream);
  samples.pop_back();
  EXPECT_TRUE(decoded == samples);
}

TEST(RoundTripTest, EmptyDataChunkGivesOneEmptyFrame) {
  TempDir dir;
  std::vector<uint8_t> stream;
  const std::vector<int16_t> decoded = RoundTrip(dir, MakeWav({}, 1, 8000), &stream);
  EXPECT_TRUE(decoded.empty());
  // Header (15 bytes), frame sync word, one channel block of 0 samples.
  ASSERT_GE(stream.size(), 19u + 10u);
  EXPECT_EQ(stream[15], 0x00);
  EXPECT_EQ(stream[16], 0xFF);
  EXPECT_EQ(stream[17], 0x55);
  EXPECT_EQ(stream[18], 0xAA);
}

}  // namespace
}  // namespace ruvo_test
