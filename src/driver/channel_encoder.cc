// One channel block of the encoder: analysis, quantisation, the predictor the
// decoder will rebuild, residuals, Rice coding. The work arrays belong to the
// caller and are sized by the format's limits, so nothing is allocated per frame.
#include "driver/channel_encoder.h"

#include "codec/analysis.h"
#include "codec/prediction.h"
#include "codec/rice.h"

namespace ruvo {
namespace {

// Rice-codes the first `order` quantised coefficients into the block.
void PackCoefficients(EncoderWork& w, uint8_t order, ChannelBlock* block) {
  MapToRiceCodes(order, w.quantized, w.coefficient_codes);
  uint64_t bits = 0;
  const uint32_t k = ChooseRiceParameter(w.coefficient_codes, order, &bits);
  bits = PackRice(k, w.coefficient_codes, order, w.coefficient_words);
  block->order = order;
  block->coefficient_parameter = static_cast<uint8_t>(k);
  block->coefficient_word_count = RiceWordCount(bits);
}

// Builds the predictor from the quantised values exactly as the decoder will,
// and forms the residuals with it.
void PredictFromQuantized(EncoderWork& w, uint8_t order, uint16_t n) {
  DequantizeReflectionCoefficients(w.quantized, order, w.reflection);
  SynthesizePredictor(order, w.reflection, w.predictor);
  BuildFixedPredictor(w.predictor, order, w.fixed_predictor);
  ComputeResiduals(w.simd_level, w.samples, n, order, PredictionShift, w.fixed_predictor, w.residuals);
}

}  // namespace

void CodeQuantizedBlock(EncoderWork* work, uint8_t order, uint16_t n, ChannelBlock* block) {
  EncoderWork& w = *work;
  PackCoefficients(w, order, block);
  PredictFromQuantized(w, order, n);

  MapToRiceCodes(n, w.residuals, w.residual_codes);
  uint64_t residual_bits = 0;
  uint32_t k = ChooseRiceParameter(w.residual_codes, n, &residual_bits);
  if (residual_bits > kMaxResidualBits) {
    // The predictor made the residuals larger than a block can hold. Order 1
    // keeps coefficient 0 as quantised but predicts with a zero weight, so the
    // residuals are the samples themselves, which always fit (at most 17 bits
    // each at parameter 15).
    order = 1;
    PackCoefficients(w, order, block);
    PredictFromQuantized(w, order, n);
    MapToRiceCodes(n, w.residuals, w.residual_codes);
    k = ChooseRiceParameter(w.residual_codes, n, &residual_bits);
  }
  residual_bits = PackRice(k, w.residual_codes, n, w.residual_words);

  block->coefficient_words = w.coefficient_words;
  block->residual_parameter = static_cast<uint8_t>(k);
  block->residual_word_count = RiceWordCount(residual_bits);
  block->sample_count = n;
  block->residual_words = w.residual_words;
}

uint8_t AnalyseChannelBlock(EncoderWork* work, const int16_t* pcm, uint32_t channel_count,
                            uint32_t channel, uint16_t samples_per_channel) {
  EncoderWork& w = *work;
  const uint16_t n = samples_per_channel;
  for (uint32_t j = 0; j < n; ++j) {
    w.channel_samples[j] = pcm[channel + j * channel_count];
    w.samples[j] = w.channel_samples[j];
  }
  ScaleSamples(w.channel_samples, n, w.scaled_samples);
  ComputeAutocorrelation(w.simd_level, w.scaled_samples, n, kMaxLag, 1, w.autocorrelation);
  const uint8_t order = ComputeReflectionCoefficients(w.autocorrelation, kMaxOrder, w.reflection);
  QuantizeReflectionCoefficients(w.reflection, order, w.quantized);
  return order;
}

void CodeChannelBlock(EncoderWork* work, const int16_t* pcm, uint32_t channel_count,
                      uint32_t channel, uint16_t samples_per_channel, ChannelBlock* block) {
  const uint8_t order = AnalyseChannelBlock(work, pcm, channel_count, channel, samples_per_channel);
  block->channel_index = static_cast<uint8_t>(channel);
  CodeQuantizedBlock(work, order, samples_per_channel, block);
}

void CodeChannelBlockWithCoefficients(EncoderWork* work, const int16_t* samples, uint16_t n,
                                      const int32_t* quantized, uint8_t order,
                                      ChannelBlock* block) {
  EncoderWork& w = *work;
  for (uint32_t j = 0; j < n; ++j) w.samples[j] = samples[j];
  for (uint32_t i = 0; i < order; ++i) w.quantized[i] = quantized[i];
  block->channel_index = 0;
  CodeQuantizedBlock(work, order, n, block);
}

}  // namespace ruvo
