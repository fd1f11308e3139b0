// A channel block whose predictor would make residuals larger than a block can
// hold is coded with order 1 instead, and still decodes to its samples.
#include "driver/channel_encoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "codec/limits.h"
#include "driver/channel_decoder.h"
#include "signals.h"

namespace ruvo {
namespace {

struct CoefficientCase {
  const char* name;
  int32_t value;          // every quantised coefficient
  uint8_t order;
  uint8_t expected_order;  // after the overflow check
};

TEST(ChannelEncoderTest, ResidualOverflowFallsBackToOrderOne) {
  const std::vector<int16_t> samples =
      ruvo_test::MakeSignal(ruvo_test::Signal::kWhiteNoise, 1, kFrameLength, 44100, 21);
  const CoefficientCase cases[] = {
      // Value 17 at order 100 synthesises taps far beyond 2^63: the residuals
      // would need about 32 bits each.
      {"exploding predictor", 17, 100, 1},
      {"ordinary predictor", 26, 8, 8},
  };
  // The work arrays are large (the encoder's about 100 KB); they live on the heap.
  const auto encoder = std::make_unique<EncoderWork>();
  encoder->simd_level = SupportedSimdLevel();
  const auto decoder = std::make_unique<DecoderWork>();
  decoder->simd_level = SupportedSimdLevel();
  for (const CoefficientCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int32_t> quantized(c.order, c.value);
    ChannelBlock block;
    CodeChannelBlockWithCoefficients(encoder.get(), samples.data(), kFrameLength,
                                     quantized.data(), c.order, &block);
    EXPECT_EQ(block.order, c.expected_order);
    EXPECT_LE(block.residual_word_count, kMaxResidualWords);
    EXPECT_EQ(block.sample_count, kFrameLength);
    // The words live in the encoder's work arrays; decode from copies of them.
    std::vector<uint32_t> coefficient_words(block.coefficient_words,
                                            block.coefficient_words + block.coefficient_word_count);
    std::vector<uint32_t> residual_words(block.residual_words,
                                         block.residual_words + block.residual_word_count);
    block.coefficient_words = coefficient_words.data();
    block.residual_words = residual_words.data();
    std::vector<int16_t> decoded(kFrameLength);
    ASSERT_EQ(ReconstructChannelBlock(decoder.get(), block, decoded.data(), 1, 0), ReadResult::kOk);
    EXPECT_TRUE(decoded == samples);
  }
}

}  // namespace
}  // namespace ruvo
