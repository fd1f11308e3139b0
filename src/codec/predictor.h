// Quantisation of reflection coefficients and the synthesis of the fixed-point
// predictor from the quantised values, bit-identical in encoder and decoder.
#ifndef RUVO_CODEC_PREDICTOR_H_
#define RUVO_CODEC_PREDICTOR_H_

#include <cstdint>

#include "codec/limits.h"

namespace ruvo {

// Row m holds the predictor of order m + 1 in entries 0..m.
struct PredictorMatrix {
  double rows[kMaxOrder][kMaxOrder];
};

// Quantises reflection[0..order-1] into quantized[0..order-1]. A NaN scaled
// value gives 0; results are clamped so that every table index lies in 0..383.
int QuantizeReflectionCoefficients(const double* reflection, int order, int32_t* quantized);

// True when every quantized[0..order-1] addresses an entry of the table; a
// decoder checks this before it dequantises values read from a file.
bool QuantizedCoefficientsInRange(const int32_t* quantized, int order);

// REQUIRES: QuantizedCoefficientsInRange(quantized, order), order <= kMaxOrder.
// Orders 0 and 1 give coefficient 0 = +0.0. Returns 0.
int DequantizeReflectionCoefficients(const int32_t* quantized, int order, double* reflection);

// Step-up recursion: rows 0..order-1 of *matrix from reflection[0..order-1].
void SynthesizePredictors(int order, const double* reflection, PredictorMatrix* matrix);

// Row order-1 of SynthesizePredictors' matrix alone, the same values, into
// predictor[0..order-1]: what a coder that needs no lower order runs, without
// the stores of the other rows.
void SynthesizePredictor(int order, const double* reflection, double* predictor);

// Taps 1..order = row order-1 scaled by 2^35 and truncated (saturating beyond
// the 64-bit range); tap 0 and taps above the order are 0. Writes all
// kFixedPredictorSize taps.
void BuildFixedPredictor(const PredictorMatrix& matrix, int order, int64_t* fixed_predictor);

// The same from that row alone (SynthesizePredictor's predictor).
void BuildFixedPredictor(const double* predictor, int order, int64_t* fixed_predictor);

}  // namespace ruvo

#endif  // RUVO_CODEC_PREDICTOR_H_
