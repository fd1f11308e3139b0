// The vector kernels behind the analysis and the prediction, one set per
// instruction-set level. Each gives bit for bit the result of the portable
// code in analysis.cc and prediction.cc; only the order in which independent
// work is done differs. Internal to the codec: callers use analysis.h and
// prediction.h, which choose a level at run time (simd.h).
#ifndef RUVO_CODEC_KERNELS_H_
#define RUVO_CODEC_KERNELS_H_

#include <cstdint>

#if defined(__x86_64__)
#define RUVO_HAVE_AVX2_KERNELS 1
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define RUVO_HAVE_SSE2_KERNELS 1
#endif

namespace ruvo {

// Zero doubles that the lag kernels need behind the n differences: a vector
// of lags reads up to this far past the last one.
constexpr int kLagPadding = 48;

// sums[k] = sum over i from k to n - 1 of (d[i - k] * d[i]), each lag added up
// alone in increasing i as a = (d[i - k] * d[i]) + a from a = 0.0, for k <
// lags. REQUIRES: d[n .. n + kLagPadding - 1] are 0.0; sums holds lags rounded
// up to a multiple of 4 values; lags <= 101.
// WATCHOUT: the padding zeros add +0.0 or -0.0 to a sum that is still +0.0
// (before its first term) or to a finished one; neither changes any sum,
// since a running sum that starts at +0.0 is never -0.0.
#if defined(RUVO_HAVE_SSE2_KERNELS)
void LagSumsSse2(const double* d, int n, int lags, double* sums);
#endif
#if defined(RUVO_HAVE_AVX2_KERNELS)
void LagSumsAvx2(const double* d, int n, int lags, double* sums);

// ComputeResiduals and ReconstructSamples (prediction.h) with 256-bit
// integer vectors. Same contracts.
void ComputeResidualsAvx2(const int32_t* samples, int count, int order, int shift,
                          const int64_t* predictor, int32_t* residuals);
void ReconstructSamplesAvx2(const int32_t* residuals, int count, int order, int shift,
                            const int64_t* predictor, int32_t* samples);

// The reconstruction ReconstructSamplesAvx2 tries first from order 28 on,
// for samples within 16 bits and taps within four signed 12-bit digits
// (about 2^47): the same samples, or false (samples written in part) when a
// tap or a sample lies beyond that range. For tests; same contract otherwise.
bool ReconstructSixteenBitSamplesAvx2(const int32_t* residuals, int count, int order, int shift,
                                      const int64_t* predictor, int32_t* samples);
#endif

}  // namespace ruvo

#endif  // RUVO_CODEC_KERNELS_H_
