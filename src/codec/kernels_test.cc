// Every instruction-set level of the analysis and prediction kernels against
// the portable code, bit for bit, on random and edge inputs: all orders, block
// lengths around the vector widths, 32-bit extremes in the samples, taps at
// and beyond the 32-bit boundary and saturated 64-bit taps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "codec/analysis.h"
#include "codec/kernels.h"
#include "codec/limits.h"
#include "codec/prediction.h"
#include "codec/simd.h"

namespace ruvo {
namespace {

// The levels beyond the portable one that this processor runs.
std::vector<SimdLevel> VectorLevels() {
  std::vector<SimdLevel> levels;
  for (const SimdLevel level : {SimdLevel::kSse2, SimdLevel::kAvx2}) {
    if (static_cast<int>(level) <= static_cast<int>(SupportedSimdLevel())) levels.push_back(level);
  }
  return levels;
}

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  uint64_t state_;
};

// Doubles compared by their bits, so that NaNs and signed zeros count.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

std::vector<double> Autocorrelation(SimdLevel level, const std::vector<int16_t>& samples, int n,
                                    int max_lag, int16_t normalise) {
  std::vector<double> scaled(kFrameLength), out(kMaxLag + 1, -7.0);
  ScaleSamples(samples.data(), n, scaled.data());
  ComputeAutocorrelation(level, scaled.data(), n, max_lag, normalise, out.data());
  return out;
}

TEST(KernelLevelsTest, AutocorrelationMatchesThePortableSums) {
  Rng rng(0x2545F4914F6CDD1Du);
  // Random, full-scale alternation, a constant, a single spike at the end.
  std::vector<std::vector<int16_t>> inputs(4, std::vector<int16_t>(kFrameLength));
  for (int i = 0; i < kFrameLength; ++i) {
    inputs[0][i] = static_cast<int16_t>(rng.Next());
    inputs[1][i] = i % 2 == 0 ? 32767 : -32768;
    inputs[2][i] = 1000;
    inputs[3][i] = i == kFrameLength - 1 ? -32768 : 0;
  }
  const int lengths[] = {0, 1, 2, 3, 4, 5, 8, 9, 33, 99, 100, 101, 102, 104, 105, 1000, 2047, 2048};
  const int max_lags[] = {0, 1, 3, 4, 5, 8, 35, 36, 37, 99, 100};
  for (const SimdLevel level : VectorLevels()) {
    for (size_t input = 0; input < inputs.size(); ++input) {
      for (const int n : lengths) {
        for (const int max_lag : max_lags) {
          for (const int16_t normalise : {0, 1}) {
            SCOPED_TRACE(testing::Message() << SimdLevelName(level) << " input " << input << " n "
                                            << n << " max lag " << max_lag);
            const std::vector<double> expected =
                Autocorrelation(SimdLevel::kScalar, inputs[input], n, max_lag, normalise);
            ASSERT_TRUE(SameBits(Autocorrelation(level, inputs[input], n, max_lag, normalise),
                                 expected));
          }
        }
      }
    }
  }
}

// Taps that exercise the split of each tap into its low and high 32 bits.
int64_t EdgeTap(Rng* rng, int kind) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t edges[] = {0,          1,          -1,         2147483647,      -2147483648LL,
                           2147483648, -2147483649LL, 4294967295LL, 4294967296LL, kMax,
                           kMin,       kMax - 1,   kMin + 1,   34359738368LL,   -34359738368LL};
  const uint64_t r = rng->Next();
  switch (kind) {
    case 0: return static_cast<int64_t>(r);                             // any 64 bits
    case 1: return static_cast<int32_t>(r);                             // within 32 bits
    case 2: return static_cast<int64_t>(r) >> 24;                       // up to 2^40
    case 3: return edges[r % (sizeof(edges) / sizeof(edges[0]))];       // boundaries
    default: return (r & 1) != 0 ? kMax : kMin;                         // saturated
  }
}

int32_t EdgeSample(Rng* rng, int kind) {
  const uint64_t r = rng->Next();
  switch (kind) {
    case 0: return static_cast<int32_t>(r);
    case 1: return static_cast<int16_t>(r);
    default: {
      const int32_t edges[] = {std::numeric_limits<int32_t>::min(),
                               std::numeric_limits<int32_t>::max(), -32768, 32767, 0, -1};
      return edges[r % 6];
    }
  }
}

TEST(KernelLevelsTest, PredictionMatchesThePortableSums) {
  Rng rng(0x9E3779B97F4A7C15u);
  const int counts[] = {0,  1,  2,  3,   4,   5,   6,   7,   8,    9,    15,
                        16, 17, 50, 99, 100, 101, 104, 105, 1023, 2047, 2048};
  const int shifts[] = {PredictionShift, 0, 1, 63};
  int case_number = 0;
  for (const SimdLevel level : VectorLevels()) {
    for (int order = 0; order <= kMaxOrder; ++order) {
      for (const int count : counts) {
        ++case_number;
        const int tap_kind = case_number % 5;
        const int sample_kind = (case_number / 5) % 3;
        const int shift = shifts[(case_number / 15) % 4];
        std::vector<int64_t> taps(kFixedPredictorSize, 0);
        for (int j = 1; j <= order; ++j) taps[j] = EdgeTap(&rng, tap_kind);
        std::vector<int32_t> samples(count), residuals(count);
        for (int32_t& s : samples) s = EdgeSample(&rng, sample_kind);
        for (int32_t& r : residuals) r = EdgeSample(&rng, sample_kind);
        SCOPED_TRACE(testing::Message() << SimdLevelName(level) << " order " << order
                                        << " count " << count << " taps " << tap_kind
                                        << " samples " << sample_kind << " shift " << shift);

        std::vector<int32_t> expected(count + 1, 7), got(count + 1, 7);
        ComputeResiduals(SimdLevel::kScalar, samples.data(), count, order, shift, taps.data(), expected.data());
        ComputeResiduals(level, samples.data(), count, order, shift, taps.data(), got.data());
        ASSERT_EQ(got, expected) << "residuals";

        // These residuals reconstruct to the samples at this level, and
        // arbitrary residuals to the same samples as the portable code.
        std::vector<int32_t> back(count + 1, 7);
        ReconstructSamples(level, got.data(), count, order, shift, taps.data(), back.data());
        ASSERT_EQ(std::vector<int32_t>(back.begin(), back.begin() + count), samples)
            << "round trip";
        ASSERT_EQ(back[count], 7) << "written beyond the count";

        ReconstructSamples(SimdLevel::kScalar, residuals.data(), count, order, shift, taps.data(), expected.data());
        ReconstructSamples(level, residuals.data(), count, order, shift, taps.data(), back.data());
        ASSERT_EQ(back, expected) << "reconstruction";
      }
    }
  }
}

// The AVX2 level's 16-bit reconstruction, alone and within the level's
// dispatch, at the limits of its range (taps around 2^47, every digit at its
// most negative, full-scale samples) and inside it: it gives back the
// samples whose residuals the portable code formed, or declines a tap beyond
// its range.
TEST(KernelLevelsTest, SixteenBitReconstructionMatchesAtItsLimits) {
  Rng rng(0xD1B54A32D192ED03u);
  constexpr int64_t kDigitsAllNegative = -2048 * (1 + (int64_t{1} << 12) + (int64_t{1} << 24) +
                                                  (int64_t{1} << 36));
  const int64_t limits[] = {(int64_t{1} << 47) - 1, int64_t{1} << 47, -(int64_t{1} << 47),
                            -(int64_t{1} << 47) - 1, kDigitsAllNegative, 0};
  for (const SimdLevel level : VectorLevels()) {
    for (int order = 0; order <= kMaxOrder; ++order) {
      // Taps at the limits, every digit most negative, and within 2^47,
      // 2^35 and 2^23 (four, three and two digits in use).
      for (int variant = 0; variant < 5; ++variant) {
        std::vector<int64_t> taps(kFixedPredictorSize, 0);
        for (int j = 1; j <= order; ++j) {
          const uint64_t r = rng.Next();
          const int64_t within[] = {static_cast<int64_t>(r) >> 17, static_cast<int64_t>(r) >> 29,
                                    static_cast<int64_t>(r) >> 41};
          taps[j] = variant == 0   ? limits[r % 6]
                    : variant == 1 ? kDigitsAllNegative
                                   : within[variant - 2];
        }
        // Odd counts end on a step of one sample.
        const int counts[] = {2048, 2047, 1, 2, 37};
        const int count = counts[(order + variant) % 5];
        std::vector<int32_t> samples(count), residuals(count), back(count + 1, 7);
        for (int32_t& x : samples) {
          const uint64_t r = rng.Next();
          x = variant == 1 ? -32768 : (r % 3 == 0 ? ((r & 8) != 0 ? 32767 : -32768)
                                                  : static_cast<int16_t>(r >> 8));
        }
        SCOPED_TRACE(testing::Message() << SimdLevelName(level) << " order " << order
                                        << " variant " << variant << " count " << count);
        ComputeResiduals(SimdLevel::kScalar, samples.data(), count, order, PredictionShift,
                         taps.data(), residuals.data());
        ReconstructSamples(level, residuals.data(), count, order, PredictionShift, taps.data(),
                           back.data());
        ASSERT_EQ(std::vector<int32_t>(back.begin(), back.begin() + count), samples);
        ASSERT_EQ(back[count], 7) << "written beyond the count";
#if defined(RUVO_HAVE_AVX2_KERNELS)
        if (level != SimdLevel::kAvx2) continue;
        bool in_range = true;
        for (int j = 1; j <= order; ++j) {
          // Four digits reach from -2048 * (1 + 2^12 + 2^24 + 2^36) to 2047 times that.
          in_range = in_range && taps[j] >= kDigitsAllNegative && taps[j] <= -kDigitsAllNegative / 2048 * 2047;
        }
        std::vector<int32_t> narrow(count + 1, 7);
        const bool done = ReconstructSixteenBitSamplesAvx2(
            residuals.data(), count, order, PredictionShift, taps.data(), narrow.data());
        if (in_range) ASSERT_TRUE(done) << "declined a block within its range";
        if (done) {
          ASSERT_EQ(std::vector<int32_t>(narrow.begin(), narrow.begin() + count), samples);
          ASSERT_EQ(narrow[count], 7) << "written beyond the count";
        }
#endif
      }
    }
  }
}

}  // namespace
}  // namespace ruvo
