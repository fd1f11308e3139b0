// Codes one channel of one frame into a ChannelBlock and writes it.
#ifndef RUVO_DRIVER_CHANNEL_ENCODER_H_
#define RUVO_DRIVER_CHANNEL_ENCODER_H_

#include <cstdint>

#include "codec/limits.h"
#include "codec/predictor.h"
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
  PredictorMatrix predictors;
  int64_t fixed_predictor[kFixedPredictorSize];
  int32_t samples[kFrameLength];
  int32_t residuals[kFrameLength];
  uint32_t residual_codes[kFrameLength];
  uint32_t residual_words[kMaxResidualWords];
};


// Encodes channel `channel` of the interleaved frame in pcm (channel_count
// samples per instant, samples_per_channel instants, at most 2048) into *block,
// whose word pointers are set to the arrays in *work.
void CodeChannelBlock(EncoderWork* work, const int16_t* pcm, uint32_t channel_count,
                      uint32_t channel, uint16_t samples_per_channel, ChannelBlock* block);

// Codes n samples with the given quantised coefficients instead of those the
// analysis would choose, as CodeChannelBlock does after its analysis; for tests
// of predictors the analysis rarely produces.
void CodeChannelBlockWithCoefficients(EncoderWork* work, const int16_t* samples, uint16_t n,
                                      const int32_t* quantized, uint8_t order,
                                      ChannelBlock* block);

}  // namespace ruvo

#endif  // RUVO_DRIVER_CHANNEL_ENCODER_H_
