// Levinson-Durbin on a Welch-windowed autocorrelation, in double precision.
// The window is a polynomial, so no library function (whose last bit may
// differ between C libraries) enters the stream's bytes.
#include "codec/lpc_analysis.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "codec/integer_predictor.h"

namespace ruvo {
namespace {

// x rounded to the nearest integer, ties to even, as nearbyint() does in the
// default rounding mode, but without the maths library (which the shared
// library does not otherwise load): adding 2^52 leaves no fraction bits, so
// the addition rounds, and subtracting it again is exact. Beyond 2^52 every
// double is an integer already.
double RoundToNearestEven(double x) {
  constexpr double kTwoTo52 = 4503599627370496.0;
  if (!(std::fabs(x) < kTwoTo52)) return x;
  return x < 0.0 ? -((-x + kTwoTo52) - kTwoTo52) : (x + kTwoTo52) - kTwoTo52;
}

}  // namespace

void SolveLpc(const int64_t* x, int n, int max_order, LpcSolutions* solutions) {
  solutions->max_order = 0;
  if (max_order > kMaxLpcOrder) max_order = kMaxLpcOrder;
  if (max_order >= n) max_order = n - 1;
  if (max_order <= 0) return;

  thread_local std::vector<double> windowed;
  windowed.resize(static_cast<size_t>(n));
  const double half = static_cast<double>(n - 1) / 2.0;
  for (int i = 0; i < n; ++i) {
    const double t = (static_cast<double>(i) - half) / (half + 1.0);
    windowed[i] = static_cast<double>(x[i]) * (1.0 - t * t);
  }

  double r[kMaxLpcOrder + 1];
  for (int lag = 0; lag <= max_order; ++lag) {
    double s = 0.0;
    for (int i = lag; i < n; ++i) s = s + windowed[i] * windowed[i - lag];
    r[lag] = s;
  }
  if (!(r[0] > 0.0)) return;

  double a[kMaxLpcOrder] = {};
  double error = r[0];
  solutions->error[0] = error;
  for (int i = 0; i < max_order; ++i) {
    double acc = r[i + 1];
    for (int j = 0; j < i; ++j) acc = acc - a[j] * r[i - j];
    const double k = acc / error;
    double next[kMaxLpcOrder];
    for (int j = 0; j < i; ++j) next[j] = a[j] - k * a[i - 1 - j];
    next[i] = k;
    for (int j = 0; j <= i; ++j) a[j] = next[j];
    error = error * (1.0 - k * k);
    if (!(error > 0.0) || !std::isfinite(k)) return;
    for (int j = 0; j <= i; ++j) solutions->coefficient[i][j] = a[j];
    solutions->error[i + 1] = error;
    solutions->max_order = i + 1;
  }
}

bool QuantizeLpc(const LpcSolutions& solutions, int order, int precision, IntegerPredictor* out) {
  const double* c = solutions.coefficient[order - 1];
  double largest = 0.0;
  for (int j = 0; j < order; ++j) {
    const double m = std::fabs(c[j]);
    if (m > largest) largest = m;
  }
  int exponent = 0;  // largest = f * 2^exponent with 0.5 <= f < 1
  std::frexp(largest, &exponent);
  int shift = precision - 1 - exponent;
  if (shift > kMaxCoefficientShift) shift = kMaxCoefficientShift;
  if (shift < 0) return false;
  const int64_t high = (int64_t{1} << (precision - 1)) - 1;
  const int64_t low = -(int64_t{1} << (precision - 1));
  double carried = 0.0;
  for (int j = 0; j < order; ++j) {
    const double wanted = std::ldexp(c[j], shift) + carried;
    int64_t q = static_cast<int64_t>(RoundToNearestEven(wanted));
    if (q > high) q = high;
    if (q < low) q = low;
    carried = wanted - static_cast<double>(q);
    out->coefficient[j] = static_cast<int32_t>(q);
  }
  out->order = order;
  out->precision = precision;
  out->shift = shift;
  return true;
}

}  // namespace ruvo
