// Frame analysis: scaled samples, mean-removed autocorrelation and the Schur
// recursion that yields reflection coefficients and the predictor order.
#ifndef RUVO_CODEC_ANALYSIS_H_
#define RUVO_CODEC_ANALYSIS_H_

#include <cstdint>

#include "codec/simd.h"

namespace ruvo {

// The double nearest to 1/32767 (bits 0x3F00002000400080).
constexpr double SampleScale = 3.051850947599719e-05;
// The double nearest to 0.05 (bits 0x3FA999999999999A).
constexpr double OrderThreshold = 0.05;

// scaled[i] = double(samples[i]) * SampleScale for i < n.
void ScaleSamples(const int16_t* samples, int n, double* scaled);

// Writes autocorrelation[0..max_lag] of the mean-removed scaled samples; with
// normalise != 0 lags 1..max_lag are divided by lag 0 and lag 0 becomes 1.0.
// The lag sums run with the kernels of `level` (any level gives the same bits).
// REQUIRES: 0 <= n <= 2048, 0 <= max_lag <= 100, level usable here.
void ComputeAutocorrelation(SimdLevel level, const double* scaled, int32_t n, int64_t max_lag,
                            int16_t normalise, double* autocorrelation);

// As ComputeAutocorrelation with normalisation, of the mean-removed scaled
// samples each multiplied by window[i] (the mean is that of the samples).
// REQUIRES: 0 <= n <= 2048, 0 <= max_lag <= 100, level usable here.
void ComputeWindowedAutocorrelation(SimdLevel level, const double* scaled, const double* window,
                                    int32_t n, int max_lag, double* autocorrelation);

// Schur recursion over autocorrelation[0..max_order]; writes reflection[0..max_order-1]
// and returns the order chosen by OrderThreshold (1..max_order).
uint8_t ComputeReflectionCoefficients(const double* autocorrelation, uint8_t max_order,
                                      double* reflection);

}  // namespace ruvo

#endif  // RUVO_CODEC_ANALYSIS_H_
