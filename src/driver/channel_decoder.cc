// One channel block of the decoder: Rice decoding, the predictor rebuilt from
// the quantised coefficients, sample reconstruction. The work arrays belong to
// the caller and are sized by the format's limits, which the block reader
// enforces.
#include "driver/channel_decoder.h"

#include "codec/prediction.h"
#include "codec/rice.h"

namespace ruvo {

ReadResult ReconstructChannelBlock(DecoderWork* work, const ChannelBlock& block, int16_t* pcm,
                                   uint32_t channel_count, uint32_t channel) {
  DecoderWork& w = *work;
  if (block.order > kMaxOrder || block.sample_count > kFrameLength ||
      block.coefficient_word_count > kMaxCoefficientWords ||
      block.residual_word_count > kMaxResidualWords ||
      block.coefficient_parameter > kMaxRiceParameter ||
      block.residual_parameter > kMaxRiceParameter) {
    return ReadResult::kDamaged;
  }
  // One flag per array: each UnpackRice call starts its flag afresh, so a
  // shared flag would let the residuals hide an overrun of the coefficients.
  bool coefficients_overrun = false;
  bool residuals_overrun = false;
  UnpackRiceValues(block.coefficient_parameter, block.coefficient_words,
                   block.coefficient_word_count, block.order, w.quantized, &coefficients_overrun);
  UnpackRiceValues(block.residual_parameter, block.residual_words, block.residual_word_count,
                   block.sample_count, w.residuals, &residuals_overrun);
  if (coefficients_overrun || residuals_overrun) return ReadResult::kDamaged;
  if (!QuantizedCoefficientsInRange(w.quantized, block.order)) return ReadResult::kDamaged;

  DequantizeReflectionCoefficients(w.quantized, block.order, w.reflection);
  SynthesizePredictor(block.order, w.reflection, w.predictor);
  BuildFixedPredictor(w.predictor, block.order, w.fixed_predictor);
  ReconstructSamples(w.simd_level, w.residuals, block.sample_count, block.order, PredictionShift,
                     w.fixed_predictor, w.samples);

  // Only the low 16 bits of a sample go to the WAV file; nothing is clamped.
  for (uint32_t j = 0; j < block.sample_count; ++j) {
    pcm[channel + j * channel_count] =
        static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(w.samples[j])));
  }
  return ReadResult::kOk;
}

ReadResult DecodeChannelBlock(DecoderWork* work, ByteSource* source, int16_t* pcm,
                              uint32_t channel_count, uint32_t channel, uint16_t* sample_count) {
  ChannelBlock block;
  block.coefficient_words = work->coefficient_words;
  block.residual_words = work->residual_words;
  const ReadResult read = ReadChannelBlock(source, &block);
  if (read != ReadResult::kOk) return ReadResult::kDamaged;
  *sample_count = block.sample_count;
  return ReconstructChannelBlock(work, block, pcm, channel_count, channel);
}

}  // namespace ruvo
