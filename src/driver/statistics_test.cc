// The encoder's closing figures on worked examples.
#include "driver/statistics.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace ruvo {
namespace {

TEST(StatisticsTest, DurationCountsEveryFrameAsFull) {
  EXPECT_EQ(DurationSeconds(100, 44100), 4);   // 204800 / 44100
  // 1000 * 2048 = 2048000, which is 8000 * 256 exactly.
  EXPECT_EQ(DurationSeconds(1000, 8000), 256);
  EXPECT_EQ(DurationSeconds(10, 44100), 0);
  // 15 * 2048 = 30720, and 30720 / 8000 = 3.84, truncated to 3.
  EXPECT_EQ(DurationSeconds(15, 8000), 3);
}

TEST(StatisticsTest, RatioAndBitrateOfTheWorkedExample) {
  char text[32];
  // 500022 is exactly half of 1000044, so the ratio is 0.5 * 100.
  std::snprintf(text, sizeof(text), "%0.2f", CompressionRatio(1000044, 500022));
  EXPECT_STREQ(text, "50.00");
  EXPECT_EQ(BitrateKbps(500022, 10), 400u);  // 400.0176 truncated
  // 39473 * 8 = 315784, and 315784 / 3000 = 105.26, truncated to 105.
  EXPECT_EQ(BitrateKbps(39473, 3), 105u);
}

TEST(StatisticsTest, AudioShorterThanASecondHasBitrateZero) {
  EXPECT_EQ(BitrateKbps(123456, 0), 0u);
}

TEST(StatisticsTest, RatioIsComputedInSinglePrecision) {
  // 2/3 * 100 in single precision widens to 66.66667175292969, not 66.666...67.
  EXPECT_EQ(CompressionRatio(3, 2), static_cast<double>(2.0f / 3.0f * 100.0f));
  EXPECT_NE(CompressionRatio(3, 2), 2.0 / 3.0 * 100.0);
}

}  // namespace
}  // namespace ruvo
