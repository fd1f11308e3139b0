// Frame analysis: scaling over every 16-bit input, the autocorrelation against
// its one-lag-at-a-time definition, the Schur recursion and the order choice on
// worked blocks, and blocks without energy.
#include "codec/analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "codec/limits.h"
#include "codec/predictor.h"
#include "codec/double_bits.h"

namespace ruvo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One block through the encoder's analysis: scale, autocorrelate up to lag
// 100 normalised, and the recursion up to order 100.
struct Analysis {
  std::vector<double> autocorrelation = std::vector<double>(kMaxLag + 1);
  std::vector<double> reflection = std::vector<double>(kMaxOrder);
  int order = 0;
};

Analysis Analyse(const std::vector<int16_t>& samples) {
  const int n = static_cast<int>(samples.size());
  std::vector<double> scaled(samples.size());
  ScaleSamples(samples.data(), n, scaled.data());
  Analysis a;
  ComputeAutocorrelation(SupportedSimdLevel(), scaled.data(), n, kMaxLag, 1, a.autocorrelation.data());
  a.order = ComputeReflectionCoefficients(a.autocorrelation.data(), kMaxOrder, a.reflection.data());
  return a;
}

TEST(AnalysisTest, ConstantsHaveTheirExactBits) {
  EXPECT_EQ(Bits(SampleScale), 0x3F00002000400080ull);
  EXPECT_EQ(Bits(OrderThreshold), 0x3FA999999999999Aull);
}

TEST(ScaleSamplesTest, EverySixteenBitInputIsMultipliedNotDivided) {
  std::vector<int16_t> samples(65536);
  for (int i = 0; i < 65536; ++i) samples[i] = static_cast<int16_t>(i - 32768);
  std::vector<double> scaled(65536);
  ScaleSamples(samples.data(), 65536, scaled.data());

  // The scale from its bits, applied at run time (volatile keeps the compiler
  // from folding the products).
  volatile double scale = FromBits(0x3F00002000400080ull);
  volatile double divisor = 32767.0;
  int differs_from_division = 0;
  for (int i = 0; i < 65536; ++i) {
    const double expected = static_cast<double>(samples[i]) * scale;
    ASSERT_EQ(Bits(scaled[i]), Bits(expected)) << "sample " << samples[i];
    if (Bits(scaled[i]) != Bits(static_cast<double>(samples[i]) / divisor)) ++differs_from_division;
  }
  EXPECT_EQ(differs_from_division, 896);

  const struct {
    int16_t sample;
    double scaled;
  } kCases[] = {
      {-32576, -0.9941709646900845},  // -0.9941709646900846 by division
      {32767, 1.0},
      {-32768, -1.000030518509476},
      {0, 0.0},
  };
  for (const auto& c : kCases) {
    double out = 0.0;
    ScaleSamples(&c.sample, 1, &out);
    EXPECT_EQ(Bits(out), Bits(c.scaled)) << "sample " << c.sample;
  }
}

// The autocorrelation as defined, one lag at a time: the mean, the differences,
// and for each lag a = (d[i - k] * d[i]) + a over increasing i.
std::vector<double> DefinedAutocorrelation(const std::vector<double>& x, int max_lag) {
  const int n = static_cast<int>(x.size());
  double s = 0.0;
  for (int i = 0; i < n; ++i) s = x[i] + s;
  const double mean = s / static_cast<double>(n);
  std::vector<double> lags(max_lag + 1);
  for (int k = 0; k <= max_lag; ++k) {
    double a = 0.0;
    for (int i = k; i < n; ++i) a = ((x[i - k] - mean) * (x[i] - mean)) + a;
    lags[k] = a;
  }
  return lags;
}

TEST(AutocorrelationTest, MatchesTheOneLagAtATimeSumsBitForBit) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  for (int n : {0, 1, 2, 7, 8, 9, 15, 50, 101, 102, 1000, 2048}) {
    for (int max_lag : {0, 1, 7, 8, 9, 100}) {
      std::vector<double> x(n);
      for (double& v : x) v = static_cast<double>(static_cast<int16_t>(rng())) * SampleScale;
      const std::vector<double> expected = DefinedAutocorrelation(x, max_lag);

      std::vector<double> sums(kMaxLag + 2, 77.0);
      ComputeAutocorrelation(SupportedSimdLevel(), x.data(), n, max_lag, 0, sums.data());
      for (int k = 0; k <= max_lag; ++k) {
        ASSERT_EQ(Bits(sums[k]), Bits(expected[k])) << "n " << n << ", lag " << k;
      }
      ASSERT_EQ(sums[max_lag + 1], 77.0) << "wrote beyond the maximum lag";

      std::vector<double> normalised(kMaxLag + 2, 77.0);
      ComputeAutocorrelation(SupportedSimdLevel(), x.data(), n, max_lag, 1, normalised.data());
      ASSERT_EQ(normalised[0], 1.0);
      for (int k = 1; k <= max_lag; ++k) {
        const double ratio = expected[k] / expected[0];
        ASSERT_EQ(Bits(normalised[k]), Bits(ratio)) << "n " << n << ", lag " << k;
      }
      ASSERT_EQ(normalised[max_lag + 1], 77.0);
    }
  }
}

TEST(AnalysisTest, TwoSamplesGiveOrder18) {
  const Analysis a = Analyse({0, 2});
  EXPECT_EQ(a.autocorrelation[0], 1.0);
  EXPECT_EQ(a.autocorrelation[1], -0.5);
  for (int k = 2; k <= kMaxLag; ++k) EXPECT_EQ(Bits(a.autocorrelation[k]), Bits(0.0)) << k;

  // Near 1 / (i + 2); k[18] lies just below the threshold.
  const struct {
    int i;
    double k;
  } kCoefficients[] = {
      {0, 0.5}, {1, 0.3333333333333333}, {2, 0.25}, {17, 0.05263157894736837},
      {18, 0.04999999999999994},
  };
  for (const auto& c : kCoefficients) EXPECT_EQ(Bits(a.reflection[c.i]), Bits(c.k)) << "k[" << c.i << "]";
  EXPECT_EQ(a.order, 18);
}

TEST(AnalysisTest, ConstantBlockOf1000GivesOrder1) {
  // The scaled samples differ from their computed mean by about 9e-17; the
  // normalised lags are (300 - k) / 300.
  const Analysis a = Analyse(std::vector<int16_t>(300, 1000));
  EXPECT_EQ(a.autocorrelation[1], 0.9966666666666667);
  for (int k = 1; k <= kMaxLag; ++k) {
    EXPECT_NEAR(a.autocorrelation[k], (300.0 - k) / 300.0, 1e-12) << "lag " << k;
  }
  EXPECT_EQ(a.reflection[0], -0.9966666666666667);
  for (int i = 1; i < kMaxOrder; ++i) EXPECT_LT(std::fabs(a.reflection[i]), 0.002) << "k[" << i << "]";
  EXPECT_EQ(a.order, 1);
}

TEST(AnalysisTest, BlocksWithoutEnergyGetOrder100AndQuantizeToZero) {
  const struct {
    const char* name;
    std::vector<int16_t> samples;
  } kCases[] = {
      {"silence", std::vector<int16_t>(2048, 0)},
      {"one sample", {1234}},
      {"no samples", {}},
      {"two equal samples", {-77, -77}},
      {"full scale, scaling to exactly 1.0", std::vector<int16_t>(500, 32767)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Analysis a = Analyse(c.samples);
    EXPECT_EQ(a.autocorrelation[0], 1.0);
    for (int k = 1; k <= kMaxLag; ++k) ASSERT_TRUE(std::isnan(a.autocorrelation[k])) << "lag " << k;
    for (int i = 0; i < kMaxOrder; ++i) ASSERT_TRUE(std::isnan(a.reflection[i])) << "k[" << i << "]";
    EXPECT_EQ(a.order, kMaxOrder);
    std::vector<int32_t> quantized(kMaxOrder, -1);
    QuantizeReflectionCoefficients(a.reflection.data(), a.order, quantized.data());
    EXPECT_EQ(quantized, std::vector<int32_t>(kMaxOrder, 0));
  }
}

TEST(OrderChoiceTest, ScanStopsAtTheHighestCoefficientNotBelowTheThreshold) {
  // With lags 1..N-1 zero, every coefficient but the last is -0.0 and the last
  // is -(lag N): the order depends on that one magnitude alone.
  const double kJustBelow = std::nextafter(OrderThreshold, 0.0);
  const struct {
    int max_order;
    double last_lag;
    int order;
  } kCases[] = {
      {2, -0.06, 2},
      {2, 0.06, 2},
      {2, -OrderThreshold, 2},  // decided: a tie ends the scan
      {2, OrderThreshold, 2},
      {2, -kJustBelow, 1},
      {2, kNaN, 2},
      {2, 0.0, 1},  // nothing reaches the threshold
      {100, -0.06, 100},
      {100, -kJustBelow, 1},
      {1, -0.9, 1},
  };
  for (const auto& c : kCases) {
    std::vector<double> autocorrelation(c.max_order + 1, 0.0);
    autocorrelation[0] = 1.0;
    autocorrelation[c.max_order] = c.last_lag;
    std::vector<double> reflection(c.max_order + 1, 77.0);
    const int order = ComputeReflectionCoefficients(autocorrelation.data(),
                                                    static_cast<uint8_t>(c.max_order),
                                                    reflection.data());
    EXPECT_EQ(order, c.order) << "max order " << c.max_order << ", last lag " << c.last_lag;
    if (!std::isnan(c.last_lag)) {
      EXPECT_EQ(reflection[c.max_order - 1], -c.last_lag);
    }
    EXPECT_EQ(reflection[c.max_order], 77.0) << "wrote beyond the maximum order";
  }
}

}  // namespace
}  // namespace ruvo
