// Fixed-point prediction: worked residuals, the warm-up of short blocks, and
// random round trips with taps large enough to wrap the 64-bit sums.
#include "codec/prediction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ruvo {
namespace {

constexpr int32_t kSentinel = 0x5A5A5A5A;
constexpr int64_t kOne_q35 = int64_t{1} << 35;

std::vector<int64_t> Predictor(const std::vector<int64_t>& taps_from_1) {
  std::vector<int64_t> predictor(kFixedPredictorSize, 0);
  for (size_t j = 0; j < taps_from_1.size(); ++j) predictor[j + 1] = taps_from_1[j];
  return predictor;
}

// The prediction as defined, one term at a time: the sum of tap j times sample
// i - j over the samples that exist, modulo 2^64, plus 2^34, shifted right
// arithmetically by 35, low 32 bits.
std::vector<int32_t> DefinedResiduals(const std::vector<int32_t>& x, int order,
                                      const std::vector<int64_t>& predictor) {
  std::vector<int32_t> residuals(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    uint64_t sum = 0;
    for (size_t j = 1; j <= static_cast<size_t>(order) && j <= i; ++j) {
      sum += static_cast<uint64_t>(predictor[j]) * static_cast<uint64_t>(int64_t{x[i - j]});
    }
    const int64_t rounded = static_cast<int64_t>(sum + (uint64_t{1} << 34));
    const uint32_t p = i == 0 ? 0u : static_cast<uint32_t>(rounded >> 35);
    residuals[i] = static_cast<int32_t>(static_cast<uint32_t>(x[i]) - p);
  }
  return residuals;
}

struct PredictionCase {
  const char* name;
  int order;
  std::vector<int64_t> taps;
  std::vector<int32_t> samples;
  std::vector<int32_t> residuals;
};

const PredictionCase kPredictionCases[] = {
    // Tap 1 = 1.0: each residual is the difference to the sample before; the
    // negative sum for -5 predicts -5.
    {"difference", 1, {kOne_q35}, {10, -5, -6, 100}, {10, -15, -1, 106}},
    // Tap 1 = 0.5: predictions 3.5 and -1.5 round up to 4 and -1.
    {"halves round up", 1, {kOne_q35 / 2}, {7, -3, 5}, {7, -7, 6}},
    {"halves round up, positive", 1, {kOne_q35 / 2}, {7, 3, 5}, {7, -1, 3}},
    {"order 0 keeps every sample", 0, {kOne_q35}, {3, -4, 32767, -32768}, {3, -4, 32767, -32768}},
    {"count 1 copies the sample", 3, {kOne_q35, kOne_q35, kOne_q35}, {-9}, {-9}},
    {"count 0 writes nothing", 2, {kOne_q35, kOne_q35}, {}, {}},
    // Order 2 with taps 2 and -1 (a straight line): sample 1 uses tap 1 alone.
    {"warm-up uses the samples that exist", 2, {2 * kOne_q35, -kOne_q35}, {5, 8, 11, 14, 20},
     {5, -2, 0, 0, 3}},
};

TEST(PredictionTest, WorkedResidualsAndTheirReconstruction) {
  for (const PredictionCase& c : kPredictionCases) {
    SCOPED_TRACE(c.name);
    const std::vector<int64_t> predictor = Predictor(c.taps);
    const int count = static_cast<int>(c.samples.size());
    std::vector<int32_t> residuals(c.samples.size() + 1, kSentinel);
    EXPECT_EQ(ComputeResiduals(SupportedSimdLevel(), c.samples.data(), count, c.order, PredictionShift, predictor.data(),
                               residuals.data()),
              count);
    EXPECT_EQ(residuals.back(), kSentinel);
    residuals.pop_back();
    EXPECT_EQ(residuals, c.residuals);

    std::vector<int32_t> samples(c.samples.size() + 1, kSentinel);
    EXPECT_EQ(ReconstructSamples(SupportedSimdLevel(), c.residuals.data(), count, c.order, PredictionShift,
                                 predictor.data(), samples.data()),
              count);
    EXPECT_EQ(samples.back(), kSentinel);
    samples.pop_back();
    EXPECT_EQ(samples, c.samples);
  }
}

TEST(PredictionTest, ShortBlockWithOrder100StaysInsideItsSamples) {
  // Exactly 50 elements on the heap: AddressSanitizer sees any access at index
  // 50 or beyond. Residuals 1 to 49 use warm-up sums of 1 to 49 taps.
  std::mt19937 rng(50);
  std::vector<int64_t> predictor(kFixedPredictorSize, 0);
  for (int j = 1; j <= 100; ++j) predictor[j] = static_cast<int64_t>(rng() % (1u << 30)) - (1 << 29);
  std::vector<int32_t> samples(50);
  for (int32_t& s : samples) s = static_cast<int32_t>(rng() % 65536) - 32768;
  std::vector<int32_t> residuals(50);
  ComputeResiduals(SupportedSimdLevel(), samples.data(), 50, 100, PredictionShift, predictor.data(), residuals.data());
  EXPECT_EQ(residuals, DefinedResiduals(samples, 100, predictor));
  std::vector<int32_t> back(50);
  ReconstructSamples(SupportedSimdLevel(), residuals.data(), 50, 100, PredictionShift, predictor.data(), back.data());
  EXPECT_EQ(back, samples);
}

// Random predictors of every order, including full-range 64-bit taps and
// 32-bit samples whose sums wrap, and every block length: the residuals are
// those of the definition and reconstruction returns every sample.
TEST(PredictionTest, RandomPredictorsRoundTripWithWrappingSums) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  for (int iteration = 0; iteration < 200; ++iteration) {
    const int order = static_cast<int>(rng() % (kMaxOrder + 1));
    const int count = iteration < 8 ? iteration : static_cast<int>(rng() % (kFrameLength + 1));
    const bool huge = iteration % 2 == 1;
    std::vector<int64_t> predictor(kFixedPredictorSize, 0);
    for (int j = 1; j <= order; ++j) {
      predictor[j] = huge ? static_cast<int64_t>(rng())
                          : static_cast<int64_t>(rng() % (uint64_t{1} << 37)) - (int64_t{1} << 36);
    }
    std::vector<int32_t> samples(count);
    for (int32_t& s : samples) {
      s = huge ? static_cast<int32_t>(static_cast<uint32_t>(rng()))
               : static_cast<int32_t>(rng() % 65536) - 32768;
    }
    if (count > 0 && huge) samples[0] = std::numeric_limits<int32_t>::min();

    std::vector<int32_t> residuals(count);
    ComputeResiduals(SupportedSimdLevel(), samples.data(), count, order, PredictionShift, predictor.data(),
                     residuals.data());
    ASSERT_EQ(residuals, DefinedResiduals(samples, order, predictor))
        << "order " << order << ", count " << count;
    std::vector<int32_t> back(count);
    ReconstructSamples(SupportedSimdLevel(), residuals.data(), count, order, PredictionShift, predictor.data(),
                       back.data());
    ASSERT_EQ(back, samples) << "order " << order << ", count " << count;
  }
}

}  // namespace
}  // namespace ruvo
