// Format 2's prediction: sample i is predicted from the `order` samples
// before it as (sum of coefficient[j] * x[i - 1 - j]) >> shift, summed in 64
// bits, and the residual is what the prediction misses. Integer arithmetic
// only, so encoder and decoder agree on every target.
#ifndef RUVO_CODEC_INTEGER_PREDICTOR_H_
#define RUVO_CODEC_INTEGER_PREDICTOR_H_

#include <cstdint>

namespace ruvo {

constexpr int kMaxLpcOrder = 32;
constexpr int kMaxFixedOrder = 4;
constexpr int kMaxCoefficientPrecision = 16;  // bits of a quantised coefficient, sign included
constexpr int kMaxCoefficientShift = 31;

struct IntegerPredictor {
  int order = 0;      // 0..kMaxLpcOrder
  int precision = 0;  // 1..16 bits per coefficient (LPC); 0 for the fixed polynomials
  int shift = 0;      // 0..31
  int32_t coefficient[kMaxLpcOrder] = {};
};

// The polynomial predictors of order 0..4: coefficients (1), (2, -1),
// (3, -3, 1), (4, -6, 4, -1) with shift 0.
IntegerPredictor FixedPredictor(int order);

// residual[i - order] = x[i] - prediction(i) for order <= i < n. Returns false
// (leaving the residual unusable) when one of them has a zig-zag code of 2^36
// or more, which the stream cannot hold.
// REQUIRES: |x[i]| < 2^33, n >= predictor.order.
bool ComputeResidual(const IntegerPredictor& predictor, const int64_t* x, int n, int64_t* residual);

// x[i] = residual[i - order] + prediction(i) for order <= i < n, with
// x[0..order-1] already holding the warm-up samples. Returns false as soon as
// a sample falls outside [low, high] (a damaged frame), so no sum overflows.
// REQUIRES: low >= -2^32, high < 2^32, |residual| < 2^36.
bool RestoreSamples(const IntegerPredictor& predictor, const int64_t* residual, int n,
                    int64_t low, int64_t high, int64_t* x);

}  // namespace ruvo

#endif  // RUVO_CODEC_INTEGER_PREDICTOR_H_
