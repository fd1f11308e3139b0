// The search encoder's blocks: the cost it computes for a candidate is the
// length the block is written with, its block is never larger than the
// default encoder's and decodes to the samples, and on real-looking signals
// each kind of candidate wins somewhere (the ladder's as it is or nudged).
#include "driver/block_search.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/analysis.h"
#include "codec/limits.h"
#include "driver/channel_decoder.h"
#include "driver/channel_encoder.h"
#include "signals.h"

namespace ruvo {
namespace {

using ruvo_test::Signal;

uint32_t WrittenLength(const ChannelBlock& block) {
  return 10u + 4u * (block.coefficient_word_count + block.residual_word_count);
}

// Quantised values for a block: from its own analysis, or a fixed pattern.
enum class Coefficients {
  kAnalysis,  // the values the default encoder would write, at any order
  kZero,      // 0 everywhere: coefficients 0 and 1 near -0.5 and +0.5
  kLowest,    // the lowest value each table segment allows
  kHighest,   // the highest
};

std::vector<int32_t> MakeCoefficients(Coefficients kind, const std::vector<int16_t>& samples) {
  std::vector<int32_t> q(kMaxOrder);
  for (int i = 0; i < kMaxOrder; ++i) {
    const int segment = i < 2 ? i : 2;
    if (kind == Coefficients::kLowest) q[i] = -64 - 128 * segment;
    if (kind == Coefficients::kHighest) q[i] = 319 - 128 * segment;
    if (kind == Coefficients::kZero) q[i] = 0;
  }
  if (kind == Coefficients::kAnalysis && !samples.empty()) {
    std::vector<double> scaled(samples.size());
    double autocorrelation[kMaxLag + 1];
    double reflection[kMaxOrder];
    ScaleSamples(samples.data(), static_cast<int>(samples.size()), scaled.data());
    ComputeAutocorrelation(SupportedSimdLevel(), scaled.data(), static_cast<int32_t>(samples.size()), kMaxLag, 1,
                           autocorrelation);
    ComputeReflectionCoefficients(autocorrelation, kMaxOrder, reflection);
    QuantizeReflectionCoefficients(reflection, kMaxOrder, q.data());
  }
  return q;
}

TEST(PredictBlockBytesTest, EqualsTheLengthTheBlockIsWrittenWith) {
  struct Case {
    Signal signal;
    int n;
    Coefficients coefficients;
  };
  const Case kCases[] = {
      {Signal::kMixedSines, kFrameLength, Coefficients::kAnalysis},
      {Signal::kChirp, kFrameLength, Coefficients::kAnalysis},
      {Signal::kSpeechBursts, 1000, Coefficients::kZero},
      {Signal::kWhiteNoise, kFrameLength, Coefficients::kZero},
      // Extreme values make the residuals overflow at high orders: the block
      // is then coded at order 1, and its cost must say so.
      {Signal::kSquare, kFrameLength, Coefficients::kLowest},
      {Signal::kClipped, kFrameLength, Coefficients::kHighest},
      {Signal::kSilence, kFrameLength, Coefficients::kZero},
      {Signal::kMixedSines, 5, Coefficients::kAnalysis},
      {Signal::kMixedSines, 0, Coefficients::kZero},
  };
  const uint8_t kOrders[] = {0, 1, 2, 3, 7, 32, 64, 100};
  const auto encoder = std::make_unique<EncoderWork>();
  encoder->simd_level = SupportedSimdLevel();
  const auto search = std::make_unique<SearchWork>();
  for (const Case& c : kCases) {
    const std::vector<int16_t> samples = ruvo_test::MakeSignal(c.signal, 1, c.n, 44100, 3);
    const std::vector<int32_t> wide(samples.begin(), samples.end());
    const std::vector<int32_t> q = MakeCoefficients(c.coefficients, samples);
    for (const uint8_t order : kOrders) {
      SCOPED_TRACE(ruvo_test::SignalName(c.signal) + ", " + std::to_string(c.n) +
                   " samples, order " + std::to_string(order) + ", coefficients " +
                   std::to_string(static_cast<int>(c.coefficients)));
      ChannelBlock block;
      CodeChannelBlockWithCoefficients(encoder.get(), samples.data(), static_cast<uint16_t>(c.n),
                                       q.data(), order, &block);
      EXPECT_EQ(PredictBlockBytes(SupportedSimdLevel(), search.get(), wide.data(), static_cast<uint16_t>(c.n), q.data(),
                                  order),
                WrittenLength(block));
    }
  }
}

// First-order low-pass noise, like rumble: the analysis finds only its first
// coefficient large and chooses order 1, whose predictor is zero.
std::vector<int16_t> Rumble(int frames, uint32_t seed) {
  ruvo_test::Random random(seed);
  std::vector<int16_t> out(static_cast<size_t>(frames));
  double y = 0.0;
  for (int i = 0; i < frames; ++i) {
    y = (0.95 * y) + (1500.0 * random.Uniform());
    out[static_cast<size_t>(i)] = static_cast<int16_t>(y);
  }
  return out;
}

// Runs the search over every frame of the fixtures, checks each block against
// the default encoder's and the decoder, and counts the blocks each kind of
// candidate won.
TEST(SearchChannelBlockTest, BlocksAreExactNeverLargerAndEveryKindWins) {
  struct Fixture {
    std::string name;
    int channels;
    std::vector<int16_t> pcm;
  };
  auto signal = [](Signal kind, int channels, int sample_rate, int frames) {
    return Fixture{ruvo_test::SignalName(kind) + " at " + std::to_string(sample_rate) + " Hz",
                   channels, ruvo_test::MakeSignal(kind, channels, frames, sample_rate, 9)};
  };
  const Fixture kFixtures[] = {
      signal(Signal::kMixedSines, 2, 44100, 3 * kFrameLength),
      signal(Signal::kMixedSines, 1, 8000, 3 * kFrameLength),
      signal(Signal::kChirp, 1, 48000, 4 * kFrameLength),
      signal(Signal::kSpeechBursts, 1, 44100, 4 * kFrameLength),
      signal(Signal::kClipped, 2, 22050, 2 * kFrameLength),
      signal(Signal::kWhiteNoise, 1, 44100, 2 * kFrameLength),
      signal(Signal::kSquare, 1, 32000, kFrameLength + 99),
      Fixture{"rumble", 1, Rumble(2 * kFrameLength + 700, 4)},
  };
  const auto search_work = std::make_unique<EncoderWork>();
  search_work->simd_level = SupportedSimdLevel();
  const auto default_work = std::make_unique<EncoderWork>();
  default_work->simd_level = SupportedSimdLevel();
  const auto search = std::make_unique<SearchWork>();
  const auto decoder = std::make_unique<DecoderWork>();
  decoder->simd_level = SupportedSimdLevel();
  std::map<CandidateKind, int> wins;
  std::map<CandidateKind, int> nudged_from;
  for (const Fixture& f : kFixtures) {
    const int frames = static_cast<int>(f.pcm.size()) / f.channels;
    for (int start = 0; start < frames; start += kFrameLength) {
      const int n = frames - start < kFrameLength ? frames - start : kFrameLength;
      const int16_t* frame = f.pcm.data() + static_cast<size_t>(start) * f.channels;
      for (int channel = 0; channel < f.channels; ++channel) {
        SCOPED_TRACE(f.name + ", sample " + std::to_string(start) + ", channel " +
                     std::to_string(channel));
        ChannelBlock searched;
        BlockChoice choice;
        SearchChannelBlock(search_work.get(), search.get(), frame, f.channels, channel,
                           static_cast<uint16_t>(n), &searched, &choice);
        ChannelBlock standard;
        CodeChannelBlock(default_work.get(), frame, f.channels, channel, static_cast<uint16_t>(n),
                         &standard);
        EXPECT_EQ(choice.bytes, WrittenLength(searched));
        EXPECT_EQ(choice.default_bytes, WrittenLength(standard));
        EXPECT_LE(choice.bytes, choice.default_bytes);
        EXPECT_EQ(choice.order, searched.order);
        EXPECT_EQ(searched.channel_index, channel);

        std::vector<int16_t> decoded(static_cast<size_t>(n) * f.channels, 0);
        ASSERT_EQ(ReconstructChannelBlock(decoder.get(), searched, decoded.data(), f.channels,
                                          channel),
                  ReadResult::kOk);
        for (int j = 0; j < n; ++j) {
          ASSERT_EQ(decoded[static_cast<size_t>(j) * f.channels + channel],
                    frame[static_cast<size_t>(j) * f.channels + channel])
              << "sample " << j;
        }
        ++wins[choice.kind];
        if (choice.kind == CandidateKind::kNudged) ++nudged_from[choice.origin];
      }
    }
  }
  EXPECT_GT(wins[CandidateKind::kWindowed], 0);
  // The ladder's blocks are of orders the nudges reach, which improve them.
  EXPECT_GT(wins[CandidateKind::kLadder] + nudged_from[CandidateKind::kLadder], 0);
  EXPECT_GT(wins[CandidateKind::kOrderZero], 0);
  EXPECT_GT(wins[CandidateKind::kOrderTwo], 0);
  EXPECT_GT(wins[CandidateKind::kNudged], 0);
}

}  // namespace
}  // namespace ruvo
