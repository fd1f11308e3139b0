// Fixed-point linear prediction: residuals from samples and back, in integer
// arithmetic that encoder and decoder perform identically.
#ifndef RUVO_CODEC_PREDICTION_H_
#define RUVO_CODEC_PREDICTION_H_

#include <cstdint>

#include "codec/limits.h"
#include "codec/simd.h"

namespace ruvo {

constexpr int PredictionShift = kPredictionShift;

// REQUIRES: count <= kFrameLength, order <= kMaxOrder, predictor holds
// kFixedPredictorSize taps (tap 0 unused), level usable here. Writes
// residuals[0..count-1]. residual[0] = sample[0]; residual[i] = sample[i] -
// round(sum / 2^shift) with the 64-bit sum wrapping and halves rounded up.
// Runs the kernels of `level`; every level gives the same values. Returns count.
int ComputeResiduals(SimdLevel level, const int32_t* samples, int count, int order, int shift,
                     const int64_t* predictor, int32_t* residuals);

// Inverse of ComputeResiduals. Writes samples[0..count-1]. Returns count.
int ReconstructSamples(SimdLevel level, const int32_t* residuals, int count, int order, int shift,
                       const int64_t* predictor, int32_t* samples);

}  // namespace ruvo

#endif  // RUVO_CODEC_PREDICTION_H_
