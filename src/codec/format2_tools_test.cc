// Format 2's coding tools one by one: the CRCs against their published check
// values, partitioned Rice codes (escapes and the widest codes included), the
// pair transforms and the float map at their extremes, and LPC quantisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "codec/bit_reader.h"
#include "codec/bit_writer.h"
#include "codec/channel_pairs.h"
#include "codec/crc.h"
#include "codec/float_mapping.h"
#include "codec/integer_predictor.h"
#include "codec/lpc_analysis.h"
#include "codec/partitioned_rice.h"

namespace ruvo {
namespace {

TEST(Format2CrcTest, MatchesTheCheckValuesAndRunsInPieces) {
  const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc8(text, 9), 0xF4);
  EXPECT_EQ(Crc32(text, 9), 0xCBF43926u);
  std::vector<uint8_t> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  const uint32_t whole = Crc32(bytes.data(), bytes.size());
  // A split at 333 leaves five bytes for the first call's byte loop, and the second call's
  // eight-byte steps start off the grouping of the whole run, so the running value must carry
  // across both calls.
  EXPECT_EQ(Crc32Update(Crc32(bytes.data(), 333), bytes.data() + 333, 667), whole);
}

TEST(Format2BitsTest, FieldsOfEveryWidthComeBackAndTheEndIsOverrun) {
  std::vector<uint8_t> bytes;
  BitWriter writer(&bytes);
  // Odd widths carry -1 and even widths 1, from width 1 up to the full 64 bits, so sign extension
  // is checked at every width.
  for (int bits = 1; bits <= 64; ++bits) writer.PutSigned(bits % 2 ? -1 : 1, bits);
  writer.PutUnary(100);
  writer.AlignToByte();
  BitReader reader(bytes.data(), bytes.size());
  for (int bits = 1; bits <= 64; ++bits) {
    if (bits == 1) {
      EXPECT_EQ(reader.GetSigned(1), -1);
      continue;
    }
    EXPECT_EQ(reader.GetSigned(bits), bits % 2 ? -1 : 1) << bits;
  }
  EXPECT_EQ(reader.GetUnary(1000), 100u);
  EXPECT_FALSE(reader.overrun());
  // Only the alignment padding, under eight bits, is left after the unary code, so a 16-bit read
  // runs past the end and must set the flag.
  reader.Get(16);
  EXPECT_TRUE(reader.overrun());
}

// Residual sets that exercise each branch of the code.
std::vector<int64_t> Residuals(int kind, int count) {
  // Each set is seeded by its kind, so it is the same on every run.
  std::mt19937_64 random(static_cast<uint64_t>(kind));
  std::vector<int64_t> r(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    switch (kind) {
      case 0: r[i] = 0; break;
      case 1: r[i] = static_cast<int64_t>(random() % 64) - 32; break;
      // A quiet first half and a loud second half, so the two halves favour very different Rice
      // parameters.
      case 2: r[i] = i < count / 2 ? static_cast<int64_t>(random() % 8) - 4
                                   : static_cast<int64_t>(random() % 100000) - 50000; break;
      // Magnitudes run from 2^35 - 5 to 2^35 - 1, just under kResidualLimit, whose zig-zag codes
      // reach 2^36 - 2, the widest the stream holds.
      case 3: r[i] = (i % 2 ? 1 : -1) * ((int64_t{1} << 35) - 1 - static_cast<int64_t>(random() % 5)); break;
      // random() >> 29 keeps 35 bits, so after subtracting 2^34 the values cover [-2^34, 2^34 -
      // 1].
      default: r[i] = static_cast<int64_t>(random() >> 29) - (int64_t{1} << 34); break;
    }
  }
  return r;
}

TEST(Format2ResidualTest, CodesComeBackAtTheirExactCost) {
  for (int kind = 0; kind < 5; ++kind) {
    for (int n : {1, 7, 64, 4095, 4096}) {
      for (int warmup : {0, 1, 4}) {
        if (warmup > n) continue;
        // Warm-up samples carry no residual, so only n - warmup values are coded.
        const std::vector<int64_t> r = Residuals(kind, n - warmup);
        ResidualPlan plan;
        const uint64_t bits = PlanResidual(r.data(), n, warmup, kMaxEncoderPartitionOrder, &plan);
        std::vector<uint8_t> bytes;
        BitWriter writer(&bytes);
        writer.Put(1, 1);  // a leading bit, so the count is checked off a byte boundary
        WriteResidual(r.data(), n, warmup, plan, &writer);
        writer.AlignToByte();
        BitReader reader(bytes.data(), bytes.size());
        reader.Get(1);
        std::vector<int64_t> back(static_cast<size_t>(n));
        ASSERT_TRUE(ReadResidual(&reader, n, warmup, back.data())) << kind << " " << n;
        // The count PlanResidual returned must match the bits read exactly; the +1 is the leading
        // bit.
        EXPECT_EQ(reader.BitPosition(), bits + 1) << kind << " " << n << " " << warmup;
        back.resize(r.size());
        EXPECT_EQ(back, r);
      }
    }
  }
}

TEST(Format2ResidualTest, RefusesImpossibleFields) {
  // Partition order 1 over 5 samples; then an escape 37 bits wide.
  const uint8_t odd_partitions[] = {0x10, 0, 0, 0};
  std::vector<int64_t> r(8);
  BitReader odd(odd_partitions, sizeof odd_partitions);
  // Order 1 asks for two equal partitions, which five samples cannot give, so the read must fail.
  EXPECT_FALSE(ReadResidual(&odd, 5, 0, r.data()));
  std::vector<uint8_t> bytes;
  BitWriter writer(&bytes);
  writer.Put(0, 4);
  writer.Put(kRiceEscapeCode, 5);
  // An escape of 37 bits is wider than the 36 signed bits that a residual below 2^35 in magnitude
  // needs.
  writer.Put(37, 6);
  writer.AlignToByte();
  BitReader wide(bytes.data(), bytes.size());
  EXPECT_FALSE(ReadResidual(&wide, 4, 0, r.data()));
}

TEST(Format2PairsTest, EveryModeUndoesItselfAtTheExtremes) {
  const int64_t lo = std::numeric_limits<int32_t>::min();
  const int64_t hi = std::numeric_limits<int32_t>::max();
  // lo - hi = -(2^32 - 1) and hi - lo = 2^32 - 1 need 33-bit sides, and (0, -1) and (-1, 0) have
  // the odd sum -1, whose mid floors to -1.
  const std::vector<int64_t> a = {lo, hi, lo, hi, 0, -1, 5, -7};
  const std::vector<int64_t> b = {hi, lo, lo, hi, -1, 0, -6, 7};
  const int n = static_cast<int>(a.size());
  std::vector<int64_t> side(a.size()), mid(a.size());
  FormSideAndMid(a.data(), b.data(), n, side.data(), mid.data());
  // Row m holds what mode m codes, in the enum's order, so static_cast<PairMode>(m) selects the
  // matching undo.
  const std::vector<int64_t>* coded[4][2] = {{&a, &b}, {&a, &side}, {&side, &b}, {&mid, &side}};
  for (int m = 0; m < 4; ++m) {
    std::vector<int64_t> first = *coded[m][0], second = *coded[m][1];
    UndoPairMode(static_cast<PairMode>(m), n, first.data(), second.data());
    EXPECT_EQ(first, a) << m;
    EXPECT_EQ(second, b) << m;
  }
}

TEST(Format2FloatTest, EveryPatternMapsBackAndOrderIsKept) {
  const uint32_t patterns[] = {0x00000000u, 0x80000000u, 0x00000001u, 0x80000001u, 0x7F800000u,
                               0xFF800000u, 0x7FC00001u, 0xFFFFFFFFu, 0x3F800000u, 0xBF800000u};
  for (uint32_t p : patterns) EXPECT_EQ(OrderedToFloatBits(FloatBitsToOrdered(p)), p);
  // -0.0f maps to ~0 = -1 and 0.0f maps to 0, so the strict order holds across the two zeros;
  // ±1e-40f are denormals.
  const float values[] = {-2.0f, -1.0f, -1e-40f, -0.0f, 0.0f, 1e-40f, 1.0f, 2.0f};
  for (size_t i = 1; i < sizeof values / sizeof values[0]; ++i) {
    uint32_t a, b;
    std::memcpy(&a, &values[i - 1], 4);
    std::memcpy(&b, &values[i], 4);
    EXPECT_LT(FloatBitsToOrdered(a), FloatBitsToOrdered(b)) << i;
  }
}

TEST(Format2LpcTest, QuantisedPredictorsPredictAResonanceAndRestoreItExactly) {
  // A 24-bit resonance (an integer recurrence, so the fixture is the same
  // everywhere) with a little noise: the predictor must cut the residual far
  // below the signal, and restoring must give the samples back exactly.
  const int n = 4096;
  std::vector<int64_t> x(n);
  x[0] = 0;
  x[1] = 3000000;
  for (int i = 2; i < n; ++i) {
    // 63000 / 2^15 is about 1.92, below 2, so the recurrence keeps oscillating; the added term
    // lies in [-8, 8].
    x[i] = ((x[i - 1] * 63000) >> 15) - x[i - 2] + ((i * 7919) % 17 - 8);
  }
  LpcSolutions solutions;
  SolveLpc(x.data(), n, 12, &solutions);
  ASSERT_EQ(solutions.max_order, 12);
  for (int precision : {5, 12, 15}) {
    IntegerPredictor p;
    ASSERT_TRUE(QuantizeLpc(solutions, 12, precision, &p));
    for (int j = 0; j < p.order; ++j) {
      // Precision counts the sign, so precision 5 allows [-16, 15].
      EXPECT_LT(p.coefficient[j], 1 << (precision - 1));
      EXPECT_GE(p.coefficient[j], -(1 << (precision - 1)));
    }
    std::vector<int64_t> residual(n), back(n);
    ASSERT_TRUE(ComputeResidual(p, x.data(), n, residual.data()));
    for (int i = 0; i < p.order; ++i) back[i] = x[i];
    // ±2^32 is the widest range that the contract of RestoreSamples allows.
    ASSERT_TRUE(RestoreSamples(p, residual.data(), n, -(int64_t{1} << 32), (int64_t{1} << 32) - 1,
                               back.data()));
    EXPECT_EQ(back, x);
    int64_t worst = 0;
    for (int i = p.order; i < n; ++i) worst = std::max(worst, residual[i - p.order] < 0 ? -residual[i - p.order] : residual[i - p.order]);
    // Five-bit coefficients predict only coarsely, so only precisions 12 and 15 are held to the
    // bound.
    if (precision >= 12) {
      EXPECT_LT(worst, 30000) << precision;
    }
  }
  // A sample outside the stated range stops the restore.
  IntegerPredictor fixed = FixedPredictor(1);
  std::vector<int64_t> residual = {100, 100};
  std::vector<int64_t> y = {0, 0, 0};
  EXPECT_FALSE(RestoreSamples(fixed, residual.data(), 3, -128, 127, y.data()));
}

}  // namespace
}  // namespace ruvo
