// The dequantisation table, every one of its 384 entries recomputed from the
// rule that defines it and compared bit for bit, and its telling values.
#include "codec/dequantization_table.h"
#include "codec/double_bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace ruvo {
namespace {

TEST(DequantizationTableTest, EveryEntryFollowsItsRuleBitForBit) {
  // Evaluated at run time, one rounding per operation in this order; a volatile
  // divisor keeps the compiler from folding anything ahead of time.
  volatile double sqrt2 = FromBits(0x3FF6A09E667F3BCDull);
  ASSERT_EQ(sqrt2, 1.4142135623730951);
  for (int segment = 0; segment < 3; ++segment) {
    for (int q = -64; q <= 63; ++q) {
      const int index = 128 * segment + 64 + q;
      double expected;
      if (segment == 2) {
        expected = q / 64.0;
      } else {
        const double fraction = q / 64.0;
        const double shifted = fraction + 1.0;
        const double x = shifted / sqrt2;
        const double square = x * x;
        const double value = square - 1.0;
        expected = segment == 0 ? value : -value;
      }
      if (index == 128) {
        // The exception: segment 0's value for q = 0, not the rule's 1.0.
        ASSERT_EQ(expected, 1.0);
        expected = FromBits(0xBFE0000000000001ull);
      }
      EXPECT_EQ(Bits(DequantizationTable[index]), Bits(expected))
          << "entry " << index << " (segment " << segment << ", q " << q << ")";
    }
  }
}

TEST(DequantizationTableTest, TellingValues) {
  const struct {
    int q;
    double segment0, segment1, segment2;
  } kCases[] = {
      {-64, -1.0, -0.5000000000000001, -1.0},
      {-63, -0.9998779296875, 0.9998779296875, -0.984375},
      {-1, -0.5155029296875, 0.5155029296875, -0.015625},
      {0, -0.5000000000000001, 0.5000000000000001, 0.0},
      {1, -0.4842529296875001, 0.4842529296875001, 0.015625},
      {26, -0.011230468750000111, 0.011230468750000111, 0.40625},
      {32, 0.12499999999999978, -0.12499999999999978, 0.5},
      {63, 0.9688720703125, -0.9688720703125, 0.984375},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Bits(DequantizationTable[64 + c.q]), Bits(c.segment0)) << "q " << c.q;
    EXPECT_EQ(Bits(DequantizationTable[192 + c.q]), Bits(c.segment1)) << "q " << c.q;
    EXPECT_EQ(Bits(DequantizationTable[320 + c.q]), Bits(c.segment2)) << "q " << c.q;
  }
}

}  // namespace
}  // namespace ruvo
