// Codes one channel of one frame into a ChannelBlock and writes it.
#ifndef RUVO_DRIVER_CHANNEL_ENCODER_H_
#define RUVO_DRIVER_CHANNEL_ENCODER_H_

#include <cstdint>

#include "codec/limits.h"
#include "codec/predictor.h"
#include "codec/simd.h"
#include "format/stream.h"

namespace ruvo {

// The work arrays of one encoder, sized by the format's limits.
struct EncoderWork {
  int16_t channel_samples[kFrameLength];
  double scaled_samples[kFrameLength];
  double autocorrelation[kMaxLag + 1];
  double reflection[kMaxOrder];
  int32_t quantized[kMaxOrder];
  uint32_t coefficient_codes[kMaxOrder];
  uint32_t coefficient_words[kMaxCoefficientWords];
  double predictor[kMaxOrder];  // the synthesised taps, before scaling
  int64_t fixed_predictor[kFixedPredictorSize];
  int32_t samples[kFrameLength];
  int32_t residuals[kFrameLength];
  uint32_t residual_codes[kFrameLength];
  uint32_t residual_words[kMaxResidualWords];
  // The kernels' instruction-set level for this coder; any level gives the
  // same bytes.
  SimdLevel simd_level;
};

// Largest residual array a block may carry: 2048 words of 32 bits. A predictor
// whose residuals need more is replaced by order 1 (CodeQuantizedBlock).
constexpr uint64_t kMaxResidualBits = static_cast<uint64_t>(kMaxResidualWords) * 32;

// Encodes channel `channel` of the interleaved frame in pcm (channel_count
// samples per instant, samples_per_channel instants, at most 2048) into *block,
// whose word pointers are set to the arrays in *work.
void CodeChannelBlock(EncoderWork* work, const int16_t* pcm, uint32_t channel_count,
                      uint32_t channel, uint16_t samples_per_channel, ChannelBlock* block);

// The first half of CodeChannelBlock: copies the channel's samples into
// work->channel_samples and work->samples, runs the analysis (scaled samples,
// autocorrelation, reflection coefficients, quantised values in
// work->quantized) and returns the order it chose.
uint8_t AnalyseChannelBlock(EncoderWork* work, const int16_t* pcm, uint32_t channel_count,
                            uint32_t channel, uint16_t samples_per_channel);

// The second half: codes the n samples in work->samples with
// work->quantized[0..order-1] into *block (channel index left as it is). When
// the residuals would not fit in a block, it codes order 1 instead, whose
// residuals are the samples.
void CodeQuantizedBlock(EncoderWork* work, uint8_t order, uint16_t n, ChannelBlock* block);

// Codes n samples with the given quantised coefficients instead of those the
// analysis would choose, as CodeChannelBlock does after its analysis; for tests
// of predictors the analysis rarely produces.
void CodeChannelBlockWithCoefficients(EncoderWork* work, const int16_t* samples, uint16_t n,
                                      const int32_t* quantized, uint8_t order,
                                      ChannelBlock* block);

}  // namespace ruvo

#endif  // RUVO_DRIVER_CHANNEL_ENCODER_H_
