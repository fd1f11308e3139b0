// The encoder's search for linear predictors: a windowed autocorrelation,
// the Levinson-Durbin recursion for every order up to the largest asked, and
// the quantisation of one order's coefficients to integers at a precision.
// The decoder never runs this; its results are stored in the stream.
#ifndef RUVO_CODEC_LPC_ANALYSIS_H_
#define RUVO_CODEC_LPC_ANALYSIS_H_

#include <cstdint>

#include "codec/integer_predictor.h"

namespace ruvo {

struct LpcSolutions {
  int max_order = 0;                             // orders 1..max_order were solved
  double coefficient[kMaxLpcOrder][kMaxLpcOrder];  // row p - 1: the predictor of order p
  double error[kMaxLpcOrder + 1];                // prediction error energy after order p
};

// Solves orders 1..max_order for x[0..n-1] under a Welch window. Gives
// max_order 0 when the block has no energy or the recursion breaks down.
// WATCHOUT: the chosen predictors are stored bytes, and the same input must
// give the same stream on every build: every operation here is one IEEE
// rounding in the order written (no fused multiply-add, no reassociation) and
// only +, -, *, / take part.
void SolveLpc(const int64_t* x, int n, int max_order, LpcSolutions* solutions);

// Quantises the order-`order` solution to `precision`-bit coefficients with
// the largest shift that keeps them in range (at most 31), carrying each
// coefficient's rounding error into the next. Returns false when no shift
// from 0 up fits (coefficients of 2^15 and more).
bool QuantizeLpc(const LpcSolutions& solutions, int order, int precision, IntegerPredictor* out);

}  // namespace ruvo

#endif  // RUVO_CODEC_LPC_ANALYSIS_H_
