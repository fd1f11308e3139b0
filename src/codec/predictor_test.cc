// Quantisation of reflection coefficients and the synthesis of the fixed-point
// predictor: worked values bit for bit, the decided handling of NaN and of
// out-of-range values, and saturation of taps beyond 64 bits.
#include "codec/predictor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "codec/dequantization_table.h"

namespace ruvo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

uint64_t Bits(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// Quantises coefficient `position` alone (the ones before it are 0.0).
int32_t QuantizeAt(int position, double k) {
  double reflection[kMaxOrder] = {};
  reflection[position] = k;
  int32_t quantized[kMaxOrder] = {};
  EXPECT_EQ(QuantizeReflectionCoefficients(reflection, position + 1, quantized), 0);
  return quantized[position];
}

TEST(QuantizerTest, CoefficientsToQuantizedValues) {
  const struct {
    int position;
    double k;
    int32_t q;
  } kCases[] = {
      // Companded coefficients 0 and 1.
      {0, 0.0, 26},
      {0, -0.5, 0},
      {0, -1.0, -64},
      {0, 1.0, 64},  // sqrt 2 * sqrt 2 rounds to 2.0000000000000004
      {0, -0.9998779296875, -63},
      {0, -0.99987792968750011, -64},  // just below -1 + 2^-13
      {0, 0.9999999999999993, 64},
      {0, 0.12499999999999978, 32},
      {1, 0.0, 26},
      {1, 0.5, 0},
      {1, 1.0, -64},
      {1, -1.0, 64},
      {1, 0.9998779296875001, -64},
      {1, -0.9999999999999993, 64},
      // Later coefficients: floor(64 k), not truncation.
      {2, -0.0078125, -1},
      {2, -0.99, -64},
      {2, 0.99, 63},
      {99, 0.5, 32},
      // Decided: a NaN scaled value gives 0 (a block without energy, or the
      // square root of a negative number).
      {0, kNaN, 0},
      {1, kNaN, 0},
      {2, kNaN, 0},
      {0, -1.5, 0},
      {1, 1.5, 0},
      // Decided: the value is clamped so that its table index lies in 0..383.
      {2, 1.0, 63},  // 64 would be index 384
      {2, 3.0, 63},
      {2, -3.0, -192},
      {2, -1e300, -320},
      {2, -kInf, -320},
      {0, 1e300, 319},
      {0, kInf, 319},
      {1, -1e300, 191},
      {1, -kInf, 191},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(QuantizeAt(c.position, c.k), c.q) << "coefficient " << c.position << " = " << c.k;
  }
}

TEST(QuantizerTest, TableEntriesQuantizeBackToTheirValue) {
  // Segment 2 gives every q back; segment 0 all but eight, which come back one
  // lower (for q = 36 the scaled value is 35.999999999999986).
  const std::vector<int> kOneLower = {-14, -9, -4, 36, 41, 46, 51, 56};
  for (int q = -64; q <= 63; ++q) {
    const bool lower = std::find(kOneLower.begin(), kOneLower.end(), q) != kOneLower.end();
    EXPECT_EQ(QuantizeAt(0, DequantizationTable[64 + q]), lower ? q - 1 : q) << "segment 0, q " << q;
    EXPECT_EQ(QuantizeAt(2, DequantizationTable[320 + q]), q) << "segment 2, q " << q;
  }
}

TEST(QuantizerTest, RangeCheckAcceptsExactlyTheTableIndexes) {
  const struct {
    std::vector<int32_t> quantized;
    bool in_range;
  } kCases[] = {
      {{-64, -192, -320}, true},
      {{319, 191, 63}, true},
      {{-65, 0, 0}, false},
      {{320, 0, 0}, false},
      {{0, -193, 0}, false},
      {{0, 192, 0}, false},
      {{0, 0, -321}, false},
      {{0, 0, 64}, false},  // index 384
      // Order 1 never reads the table (its coefficient is 0.0).
      {{std::numeric_limits<int32_t>::min()}, true},
      {{}, true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(QuantizedCoefficientsInRange(c.quantized.data(), static_cast<int>(c.quantized.size())),
              c.in_range)
        << "first value " << (c.quantized.empty() ? 0 : c.quantized[0]);
  }
  const std::vector<int32_t> zeros(kMaxOrder + 1, 0);
  EXPECT_TRUE(QuantizedCoefficientsInRange(zeros.data(), kMaxOrder));
  EXPECT_FALSE(QuantizedCoefficientsInRange(zeros.data(), kMaxOrder + 1));
}

TEST(DequantizerTest, ReadsAcrossSegmentsAndZeroesOrderOne) {
  double reflection[3];
  const int32_t edge[3] = {64, 64, -64};
  DequantizeReflectionCoefficients(edge, 3, reflection);
  EXPECT_EQ(reflection[0], -0.5000000000000001);  // entry 128
  EXPECT_EQ(reflection[1], -1.0);                 // entry 256
  EXPECT_EQ(reflection[2], -1.0);

  const int32_t minus_64[2] = {0, -64};
  DequantizeReflectionCoefficients(minus_64, 2, reflection);
  EXPECT_EQ(reflection[1], -0.5000000000000001);  // the exception, not 1.0

  for (int order : {0, 1}) {
    const int32_t any[1] = {-60};
    double out[2] = {-7.0, -7.0};
    DequantizeReflectionCoefficients(any, order, out);
    EXPECT_EQ(Bits(out[0]), Bits(0.0)) << "order " << order;  // +0.0
    EXPECT_EQ(out[1], -7.0) << "order " << order;
  }
}

// Quantised values through dequantisation, synthesis and scaling, compared bit
// for bit at every stage.
struct SynthesisCase {
  std::vector<int32_t> quantized;
  std::vector<double> coefficients;  // empty: not listed
  std::vector<double> last_row;      // empty: not listed
  std::vector<int64_t> taps;         // taps 1..order; all later taps are 0
};

// WATCHOUT: these values pin the arithmetic of the whole chain. The (32, 63)
// case fails when the middle element of the step-up recursion is regrouped as
// a[c] + r * a[c] (tap 1 becomes -133693440), and when the taps are rounded by
// floor instead of truncated; a fused multiply-add would not change it, since
// r + 1.0 is exact there. The (49, -17, 13) case runs the paired updates
// (b * r) + f of order 3: fused into multiply-adds they give tap 2 =
// -31841934231. (The quantiser and the reference streams catch fusion too.)
const SynthesisCase kSynthesisCases[] = {
    {{32, 63},
     {0.12499999999999978, -0.9688720703125},
     {-0.003890991210937493, 0.9688720703125},
     {-133693439, 33290190848}},
    {{0, 0},
     {-0.5000000000000001, 0.5000000000000001},
     {0.7500000000000002, -0.5000000000000001},
     {25769803776, -17179869184}},
    {{-64, 40, 10},
     {-1.0, -0.3203125, 0.15625},
     {0.729736328125, 0.426513671875, -0.15625},
     {25073549312, 14654898176, -5368709120}},
    {{-62, 45, -5, 3}, {}, {}, {17794746368, 14654119500, 3512585056, -1610612736}},
    {{49, -17, 13}, {}, {}, {-38315359743, -31841934232, -6979321856}},
    // Order 1 always predicts with a zero weight: row 0 holds -0.0.
    {{-60}, {0.0}, {-0.0}, {0}},
};

TEST(SynthesisTest, WorkedPredictorsBitForBit) {
  constexpr double kUntouched = 123.25;
  for (const SynthesisCase& c : kSynthesisCases) {
    const int order = static_cast<int>(c.quantized.size());
    SCOPED_TRACE("order " + std::to_string(order) + ", q0 " + std::to_string(c.quantized[0]));
    ASSERT_TRUE(QuantizedCoefficientsInRange(c.quantized.data(), order));
    double reflection[kMaxOrder];
    DequantizeReflectionCoefficients(c.quantized.data(), order, reflection);
    for (size_t i = 0; i < c.coefficients.size(); ++i) {
      EXPECT_EQ(Bits(reflection[i]), Bits(c.coefficients[i])) << "coefficient " << i;
    }

    static PredictorMatrix matrix;
    for (auto& row : matrix.rows) {
      for (double& v : row) v = kUntouched;
    }
    SynthesizePredictors(order, reflection, &matrix);
    for (size_t j = 0; j < c.last_row.size(); ++j) {
      EXPECT_EQ(Bits(matrix.rows[order - 1][j]), Bits(c.last_row[j])) << "row entry " << j;
    }
    // Rows 0..order-1 are written in entries 0..m only.
    for (int m = 0; m < kMaxOrder; ++m) {
      for (int j = 0; j < kMaxOrder; ++j) {
        if (m < order && j <= m) continue;
        ASSERT_EQ(matrix.rows[m][j], kUntouched) << "row " << m << " entry " << j;
      }
    }

    std::vector<int64_t> fixed(kFixedPredictorSize, -1);
    BuildFixedPredictor(matrix, order, fixed.data());
    std::vector<int64_t> expected(kFixedPredictorSize, 0);
    for (size_t j = 0; j < c.taps.size(); ++j) expected[j + 1] = c.taps[j];
    EXPECT_EQ(fixed, expected);

    // The last row alone, as the coders synthesise it: the same bits, and
    // nothing written past the order.
    double row[kMaxOrder + 1];
    for (double& v : row) v = kUntouched;
    SynthesizePredictor(order, reflection, row);
    for (int j = 0; j < order; ++j) {
      ASSERT_EQ(Bits(row[j]), Bits(matrix.rows[order - 1][j])) << "row alone, entry " << j;
    }
    ASSERT_EQ(row[order], kUntouched);
    std::vector<int64_t> from_row(kFixedPredictorSize, -1);
    BuildFixedPredictor(row, order, from_row.data());
    EXPECT_EQ(from_row, expected);
  }
}

// The recursion one pair at a time, as written before the vector steps: the
// reference for the pairs done two at a time, over every order and
// coefficients from every table segment (the quantised values of the
// segments' extremes and between).
TEST(SynthesisTest, PairsTwoAtATimeMatchOneAtATime) {
  for (int order = 0; order <= kMaxOrder; ++order) {
    int32_t quantized[kMaxOrder];
    for (int i = 0; i < order; ++i) quantized[i] = ((i * 37 + order * 11) % 128) - 64;
    double reflection[kMaxOrder];
    DequantizeReflectionCoefficients(quantized, order, reflection);
    double a[kMaxOrder];
    for (int m = 0; m < order; ++m) {
      const double r = reflection[m];
      a[m] = r;
      for (int j = 0; j < m / 2; ++j) {
        const double f = a[j];
        const double b = a[m - 1 - j];
        a[j] = (b * r) + f;
        a[m - 1 - j] = (f * r) + b;
      }
      if (m % 2 == 1) a[(m - 1) / 2] = (r + 1.0) * a[(m - 1) / 2];
    }
    double got[kMaxOrder];
    SynthesizePredictor(order, reflection, got);
    for (int j = 0; j < order; ++j) {
      ASSERT_EQ(Bits(got[j]), Bits(-a[j])) << "order " << order << " entry " << j;
    }
  }
}

TEST(SynthesisTest, FirstRowIsTheNegatedCoefficient) {
  // Row 0 of the (32, 63) example, from the synthesis of order 2.
  const double reflection[2] = {0.12499999999999978, -0.9688720703125};
  static PredictorMatrix matrix;
  SynthesizePredictors(2, reflection, &matrix);
  EXPECT_EQ(Bits(matrix.rows[0][0]), Bits(-0.12499999999999978));
}

TEST(FixedPredictorTest, OrderZeroGivesAllZeroTaps) {
  static PredictorMatrix matrix;
  std::vector<int64_t> fixed(kFixedPredictorSize, -1);
  BuildFixedPredictor(matrix, 0, fixed.data());
  EXPECT_EQ(fixed, std::vector<int64_t>(kFixedPredictorSize, 0));
}

TEST(FixedPredictorTest, TapsBeyond64BitsSaturate) {
  // Decided: a scaled weight at or beyond 2^63 in magnitude saturates, NaN
  // gives 0; 2^28 scaled by 2^35 is exactly 2^63.
  const double kTwoTo28 = 268435456.0;
  const struct {
    double weight;
    int64_t tap;
  } kCases[] = {
      {kTwoTo28, std::numeric_limits<int64_t>::max()},
      {-kTwoTo28, std::numeric_limits<int64_t>::min()},
      {std::nextafter(kTwoTo28, 0.0), 9223372036854774784},
      {1e10, std::numeric_limits<int64_t>::max()},
      {-1e300, std::numeric_limits<int64_t>::min()},
      {kInf, std::numeric_limits<int64_t>::max()},
      {kNaN, 0},
      {-0.99999999999999989, -34359738367},  // truncated toward zero
  };
  static PredictorMatrix matrix;
  for (const auto& c : kCases) {
    matrix.rows[0][0] = c.weight;
    int64_t fixed[kFixedPredictorSize];
    BuildFixedPredictor(matrix, 1, fixed);
    EXPECT_EQ(fixed[1], c.tap) << "weight " << c.weight;
  }
}

TEST(FixedPredictorTest, ValidStreamWithHugeWeightsSaturatesThem) {
  // Order 100 with every quantised value 17 is a valid stream whose predictor
  // has 18 weights beyond 2^28 in magnitude.
  const std::vector<int32_t> quantized(kMaxOrder, 17);
  ASSERT_TRUE(QuantizedCoefficientsInRange(quantized.data(), kMaxOrder));
  double reflection[kMaxOrder];
  DequantizeReflectionCoefficients(quantized.data(), kMaxOrder, reflection);
  static PredictorMatrix matrix;
  SynthesizePredictors(kMaxOrder, reflection, &matrix);
  int64_t fixed[kFixedPredictorSize];
  BuildFixedPredictor(matrix, kMaxOrder, fixed);
  int saturated = 0;
  for (int j = 1; j <= kMaxOrder; ++j) {
    const bool beyond = std::fabs(matrix.rows[kMaxOrder - 1][j - 1]) >= 268435456.0;
    if (beyond) {
      ++saturated;
      EXPECT_EQ(fixed[j], matrix.rows[kMaxOrder - 1][j - 1] > 0 ? std::numeric_limits<int64_t>::max()
                                                               : std::numeric_limits<int64_t>::min());
    }
  }
  EXPECT_EQ(saturated, 18);
}

}  // namespace
}  // namespace ruvo
