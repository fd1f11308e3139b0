// From reflection coefficients to the fixed-point predictor: the companding
// quantiser (encoder only), the table lookup back to doubles, the step-up
// recursion to direct-form predictors and their scaling by 2^35.
//
// WATCHOUT: the decoder must rebuild the encoder's FixedPredictor bit for bit.
// Every floating-point operation below rounds once, in exactly the grouping
// written; the build forbids contraction into fused multiply-adds and any
// reassociation (predictor_test.cc fails when either slips in).
#include "codec/predictor.h"

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/dequantization_table.h"

namespace ruvo {
namespace {

// The double 1.4142135623730951 (bits 0x3FF6A09E667F3BCD).
constexpr double kSqrt2 = 0x1.6a09e667f3bcdp+0;
// 2^35, the scale of the fixed-point taps.
constexpr double kTapScale = 34359738368.0;

// Table segment serving coefficient i: 0, 1, or 2 for every later coefficient.
inline int SegmentOf(int i) { return i < 2 ? i : 2; }

// The range of quantised values whose table index 128 * segment + 64 + q lies
// in 0..383: -64..319 for segment 0, -192..191 for segment 1, -320..63 for 2.
inline int32_t LowestValue(int segment) { return -64 - 128 * segment; }
inline int32_t HighestValue(int segment) { return 319 - 128 * segment; }

// floor(w) as a quantised value. A NaN (a block without energy, or the square
// root of a negative number) gives 0. Otherwise the floor saturates to the
// 32-bit range and is then clamped so that its table index lies in 0..383;
// both bounds lie inside the 32-bit range, so clamping the floor directly
// gives the same result. The encoder predicts with the value written here, so
// encoder and decoder still agree for clamped coefficients.
int32_t QuantizeScaled(double w, int segment) {
  if (std::isnan(w)) return 0;
  const double f = std::floor(w);
  const int32_t lowest = LowestValue(segment);
  const int32_t highest = HighestValue(segment);
  if (f <= static_cast<double>(lowest)) return lowest;
  if (f >= static_cast<double>(highest)) return highest;
  return static_cast<int32_t>(f);
}

// A double scaled tap to a 64-bit integer, truncated toward zero. Magnitudes at
// or beyond 2^63 saturate and NaN gives 0, the same on every machine (a plain
// conversion would be undefined there).
int64_t TruncateToInt64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}

}  // namespace

int QuantizeReflectionCoefficients(const double* reflection, int order, int32_t* quantized) {
  for (int i = 0; i < order; ++i) {
    const double k = reflection[i];
    double w;
    if (i < 2) {
      // Companding: fine steps near k = -1 for coefficient 0 and near k = +1
      // for coefficient 1, where strongly correlated signals put them.
      const double t = i == 0 ? k + 1.0 : 1.0 - k;
      const double s = std::sqrt(t);
      const double u = s * kSqrt2;
      const double v = u - 1.0;
      w = v * 64.0;
    } else {
      w = k * 64.0;
    }
    quantized[i] = QuantizeScaled(w, SegmentOf(i));
  }
  return 0;
}

bool QuantizedCoefficientsInRange(const int32_t* quantized, int order) {
  if (order > kMaxOrder) return false;
  // Orders 0 and 1 dequantise to a zero coefficient without reading the table,
  // so their stored value addresses nothing and cannot be out of range.
  if (order <= 1) return true;
  for (int i = 0; i < order; ++i) {
    const int segment = SegmentOf(i);
    if (quantized[i] < LowestValue(segment) || quantized[i] > HighestValue(segment)) return false;
  }
  return true;
}

int DequantizeReflectionCoefficients(const int32_t* quantized, int order, double* reflection) {
  if (order <= 1) {
    // An order-1 block always predicts with a zero weight, whatever its value.
    reflection[0] = 0.0;
    return 0;
  }
  for (int i = 0; i < order; ++i) {
    // The index is formed on the whole table: a value outside -64..63 reads an
    // entry of a neighbouring segment, on both sides alike.
    reflection[i] = DequantizationTable[128 * SegmentOf(i) + 64 + quantized[i]];
  }
  return 0;
}

namespace {

// One step of the recursion: a (the filter of order m) becomes the filter of
// order m + 1 with reflection coefficient r.
inline void StepUp(int m, double r, double* a) {
  a[m] = r;
  int j = 0;
#if defined(__SSE2__)
  // Two pairs at a time: a[j], a[j + 1] against a[m - 1 - j], a[m - 2 - j],
  // loaded as a vector and swapped. Each lane does the scalar code's one
  // multiplication and one addition, so every value rounds as it does; the
  // two entries a step writes never meet (j + 1 < m / 2 <= m - 2 - j).
  const __m128d rr = _mm_set1_pd(r);
  for (; j + 2 <= m / 2; j += 2) {
    const __m128d f = _mm_loadu_pd(a + j);
    const __m128d b_high_first = _mm_loadu_pd(a + m - 2 - j);  // a[m-2-j], a[m-1-j]
    const __m128d b = _mm_shuffle_pd(b_high_first, b_high_first, 1);
    _mm_storeu_pd(a + j, _mm_add_pd(_mm_mul_pd(b, rr), f));
    const __m128d back = _mm_add_pd(_mm_mul_pd(f, rr), b);
    _mm_storeu_pd(a + m - 2 - j, _mm_shuffle_pd(back, back, 1));
  }
#endif
  for (; j < m / 2; ++j) {
    const double f = a[j];
    const double b = a[m - 1 - j];
    a[j] = (b * r) + f;
    a[m - 1 - j] = (f * r) + b;
  }
  if (m % 2 == 1) {
    // The middle element pairs with itself. WATCHOUT: (r + 1.0) * a[c], one
    // addition and one multiplication; a[c] + r * a[c] differs in the last
    // bit for some inputs and changes the stream.
    const int c = (m - 1) / 2;
    a[c] = (r + 1.0) * a[c];
  }
}

}  // namespace

void SynthesizePredictors(int order, const double* reflection, PredictorMatrix* matrix) {
  // The prediction-error filter of the current order: 1 + a[0] z^-1 + ... .
  double a[kMaxOrder];
  for (int m = 0; m < order; ++m) {
    StepUp(m, reflection[m], a);
    double* row = matrix->rows[m];
    for (int j = 0; j <= m; ++j) row[j] = -a[j];
  }
}

void SynthesizePredictor(int order, const double* reflection, double* predictor) {
  for (int m = 0; m < order; ++m) StepUp(m, reflection[m], predictor);
  for (int j = 0; j < order; ++j) predictor[j] = -predictor[j];
}

void BuildFixedPredictor(const PredictorMatrix& matrix, int order, int64_t* fixed_predictor) {
  BuildFixedPredictor(order > 0 ? matrix.rows[order - 1] : nullptr, order, fixed_predictor);
}

void BuildFixedPredictor(const double* predictor, int order, int64_t* fixed_predictor) {
  fixed_predictor[0] = 0;
  for (int j = 1; j < kFixedPredictorSize; ++j) {
    // One multiplication by 2^35 (exact), then truncation toward zero:
    // -133693439.99999976 becomes -133693439.
    fixed_predictor[j] = j <= order ? TruncateToInt64(predictor[j - 1] * kTapScale) : 0;
  }
}

}  // namespace ruvo
