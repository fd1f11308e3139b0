// Frame analysis: the samples of one channel block are scaled to doubles, their
// mean-removed autocorrelation is formed, and the Schur recursion turns it into
// reflection coefficients and a predictor order.
//
// WATCHOUT: the analysis decides the bytes of the stream, and the same input
// must give the same stream on every build. Every floating-point operation
// rounds once in the grouping written here, and every sum runs in increasing
// index order; the build forbids fused multiply-adds and reassociation.
#include "codec/analysis.h"

#include <cmath>
#include <cstdint>

#include "codec/kernels.h"
#include "codec/limits.h"
#include "codec/simd.h"

namespace ruvo {
namespace {

// Lags accumulated side by side in one pass over the samples. Each lag keeps
// its own running sum, added to in increasing sample order, so the result of
// every lag is that of summing it alone; only independent sums are interleaved.
constexpr int kLagGroup = 8;

// sums[g] = sum over i from lag to n - 1 of (d[i - lag] * d[i]), added in
// increasing i as a = (d[i - lag] * d[i]) + a, for lag = first + g, g < 8.
// A lag of n or more has no terms and stays 0.0.
void AccumulateLagGroup(const double* d, int n, int first, double* sums) {
  double acc[kLagGroup] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  int i = first;
  // Sample i contributes to the lags of the group up to i; from first + 7 on,
  // to all eight.
  const int all_lags_from = first + kLagGroup - 1;
  for (; i < n && i < all_lags_from; ++i) {
    for (int g = 0; g <= i - first; ++g) acc[g] = (d[i - first - g] * d[i]) + acc[g];
  }
  double a0 = acc[0], a1 = acc[1], a2 = acc[2], a3 = acc[3];
  double a4 = acc[4], a5 = acc[5], a6 = acc[6], a7 = acc[7];
  for (; i < n; ++i) {
    const double di = d[i];
    const double* back = d + (i - first);  // back[-g] = d[i - (first + g)]
    a0 = (back[0] * di) + a0;
    a1 = (back[-1] * di) + a1;
    a2 = (back[-2] * di) + a2;
    a3 = (back[-3] * di) + a3;
    a4 = (back[-4] * di) + a4;
    a5 = (back[-5] * di) + a5;
    a6 = (back[-6] * di) + a6;
    a7 = (back[-7] * di) + a7;
  }
  sums[0] = a0;
  sums[1] = a1;
  sums[2] = a2;
  sums[3] = a3;
  sums[4] = a4;
  sums[5] = a5;
  sums[6] = a6;
  sums[7] = a7;
}

// The portable lag sums: groups of eight lags over the differences.
void LagSumsScalar(const double* d, int n, int lags, double* sums) {
  for (int first = 0; first < lags; first += kLagGroup) AccumulateLagGroup(d, n, first, sums + first);
}


// sums[k] for k < lags over the n differences in d, with the level's kernel.
// REQUIRES: d[n .. n + kLagPadding - 1] are 0.0; sums holds lags + kLagGroup values.
void LagSums(SimdLevel level, const double* d, int n, int lags, double* sums) {
  switch (level) {
#if defined(RUVO_HAVE_AVX2_KERNELS)
    case SimdLevel::kAvx2: LagSumsAvx2(d, n, lags, sums); break;
#endif
#if defined(RUVO_HAVE_SSE2_KERNELS)
    case SimdLevel::kSse2: LagSumsSse2(d, n, lags, sums); break;
#endif
    default: LagSumsScalar(d, n, lags, sums); break;
  }
}

// The mean of the n scaled samples, summed in increasing index order. With
// n = 0 this is 0 / 0, a NaN; it is never used, as there are no terms.
double MeanOf(const double* scaled, int32_t n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s = scaled[i] + s;
  return s / static_cast<double>(n);
}

// Lags 0..lags-1 of the n differences in d (padded as LagSums needs) into
// autocorrelation, divided by lag 0 when normalise is non-zero.
void FinishAutocorrelation(SimdLevel level, const double* d, int32_t n, int lags,
                           int16_t normalise, double* autocorrelation) {
  double sums[kMaxLag + 1 + kLagGroup];  // room for whole groups of eight lags
  LagSums(level, d, n, lags, sums);
  for (int k = 0; k < lags; ++k) autocorrelation[k] = sums[k];

  if (normalise != 0) {
    // Every lag is divided by the unnormalised lag 0. A block without energy
    // (silence, one sample, no samples) gets 0 / 0 = NaN in lags 1 and up.
    const double lag0 = autocorrelation[0];
    for (int k = 1; k < lags; ++k) autocorrelation[k] = autocorrelation[k] / lag0;
    autocorrelation[0] = 1.0;
  }
}

}  // namespace

void ScaleSamples(const int16_t* samples, int n, double* scaled) {
  // One multiplication: a division by 32767 differs in the last bit for some
  // samples and would change the stream.
  for (int i = 0; i < n; ++i) scaled[i] = static_cast<double>(samples[i]) * SampleScale;
}

void ComputeAutocorrelation(SimdLevel level, const double* scaled, int32_t n, int64_t max_lag,
                            int16_t normalise, double* autocorrelation) {
  const double mean = MeanOf(scaled, n);
  // Each difference is the same value wherever it is used, so it is formed once.
  // Zeros behind the last one let the vector kernels run every lag of a
  // vector over the same steps (kernels.h).
  alignas(32) double d[kFrameLength + kLagPadding];
  for (int i = 0; i < n; ++i) d[i] = scaled[i] - mean;
  for (int i = n; i < n + kLagPadding; ++i) d[i] = 0.0;
  FinishAutocorrelation(level, d, n, static_cast<int>(max_lag) + 1, normalise, autocorrelation);
}

void ComputeWindowedAutocorrelation(SimdLevel level, const double* scaled, const double* window,
                                    int32_t n, int max_lag, double* autocorrelation) {
  const double mean = MeanOf(scaled, n);
  alignas(32) double d[kFrameLength + kLagPadding];
  for (int i = 0; i < n; ++i) d[i] = (scaled[i] - mean) * window[i];
  for (int i = n; i < n + kLagPadding; ++i) d[i] = 0.0;
  FinishAutocorrelation(level, d, n, max_lag + 1, 1, autocorrelation);
}

uint8_t ComputeReflectionCoefficients(const double* autocorrelation, uint8_t max_order,
                                      double* reflection) {
  const int order_limit = max_order;
  if (order_limit == 0) return 0;
  const double* r = autocorrelation;
  double* k = reflection;
  double forward[kMaxOrder];
  double backward[kMaxOrder];
  for (int j = 0; j < order_limit; ++j) {
    forward[j] = r[j + 1];
    backward[j] = r[j + 1];
  }
  k[0] = -(backward[0] / r[0]);
  double error = (k[0] * backward[0]) + r[0];
  for (int i = 1; i < order_limit; ++i) {
    const double kp = k[i - 1];
    for (int j = 0; j < order_limit - i; ++j) {
      // backward[j + 1] is read here before the next step rewrites it.
      const double f = forward[j];
      const double b = backward[j + 1];
      backward[j] = (kp * f) + b;
      forward[j] = (kp * b) + f;
    }
    k[i] = -(backward[0] / error);
    error = (k[i] * backward[0]) + error;
  }

  // The order is one past the highest coefficient whose magnitude is not below
  // the threshold. A magnitude exactly equal to the threshold ends the scan, and
  // so does a NaN (the comparison is false for it). With none, the order is 1.
  for (int i = order_limit - 1; i >= 0; --i) {
    if (!(std::fabs(k[i]) < OrderThreshold)) return static_cast<uint8_t>(i + 1);
  }
  return 1;
}

}  // namespace ruvo
