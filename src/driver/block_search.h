// The search encoder's channel block: many predictors are tried for one
// channel of one frame, each costed exactly as it would be written, and the
// smallest block is coded. The analysis's own predictor is always among them,
// so no block is larger than the default encoder's. Every candidate is an
// ordinary block (an order and quantised values), so every decoder reads it.
#ifndef RUVO_DRIVER_BLOCK_SEARCH_H_
#define RUVO_DRIVER_BLOCK_SEARCH_H_

#include <cstdint>

#include "codec/limits.h"
#include "codec/predictor.h"
#include "driver/channel_encoder.h"
#include "format/stream.h"

namespace ruvo {

// Where the predictor of a block came from.
enum class CandidateKind : uint8_t {
  kDefault,    // the analysis's own predictor, as the default encoder codes it
  kOrderZero,  // no predictor: the residuals are the samples
  kOrderTwo,   // the analysis chose order 1: its first coefficient at order 2
  kLadder,     // the analysis's coefficients, cut at another order
  kWindowed,   // the coefficients of a windowed analysis, at some order
  kNudged,     // the best of the others with some quantised values moved by one
};

// What the search chose for one block; for tests and measurements.
struct BlockChoice {
  CandidateKind kind;
  CandidateKind origin;    // for kNudged, the kind of the block it started from; else kind
  uint8_t order;           // the order written
  uint32_t bytes;          // the block's length as written
  uint32_t default_bytes;  // the length of the default encoder's block
};

// The search's work arrays, on top of the encoder's; sized by the format's
// limits and reused for every block. The window's weights are kept for the
// last block length they were made for.
struct SearchWork {
  SearchWork() : window_length(0), rice_guess(0) {}
  int window_length;
  // The last residual Rice parameter found, the first guess for the next
  // candidate: the blocks of one signal stay near it. It saves time only.
  uint32_t rice_guess;
  double window[kFrameLength];
  double autocorrelation[kMaxLag + 1];
  double reflection[kMaxOrder];
  int32_t quantized[kMaxOrder];
  double dequantized[kMaxOrder];
  PredictorMatrix predictors;
  int64_t fixed_predictor[kFixedPredictorSize];
  uint32_t coefficient_codes[kMaxOrder];
  int32_t residuals[kFrameLength];
  uint32_t residual_codes[kFrameLength];
  int32_t best_quantized[kMaxOrder];
  int32_t trial_quantized[kMaxOrder];
};

// Codes channel `channel` of the interleaved frame in pcm as CodeChannelBlock
// does, but with the predictor that gives the smallest block. choice may be null.
void SearchChannelBlock(EncoderWork* work, SearchWork* search, const int16_t* pcm,
                        uint32_t channel_count, uint32_t channel, uint16_t samples_per_channel,
                        ChannelBlock* block, BlockChoice* choice);

// The length in bytes of the block that CodeChannelBlockWithCoefficients
// writes for the n samples with quantized[0..order-1], found without packing:
// the search's cost of a candidate. REQUIRES: the quantised values address the
// dequantisation table (QuantizedCoefficientsInRange). The residuals run with
// the kernels of `level`.
uint32_t PredictBlockBytes(SimdLevel level, SearchWork* search, const int32_t* samples,
                           uint16_t n, const int32_t* quantized, uint8_t order);

}  // namespace ruvo

#endif  // RUVO_DRIVER_BLOCK_SEARCH_H_
