// One channel of a format 2 frame: the encoder's choice among constant,
// verbatim, fixed-polynomial and LPC subframes by their exact bit counts,
// and the decoder of every kind.
#ifndef RUVO_CODEC_SUBFRAME_CODER_H_
#define RUVO_CODEC_SUBFRAME_CODER_H_

#include <cstdint>
#include <vector>

#include "codec/bit_reader.h"
#include "codec/bit_writer.h"
#include "codec/integer_predictor.h"
#include "codec/partitioned_rice.h"

namespace ruvo {

// The 2-bit subframe type. WATCHOUT: stored values; never renumber.
enum class SubframeType : uint8_t { kConstant = 0, kVerbatim = 1, kFixed = 2, kLpc = 3 };

// How hard the encoder searches.
struct SubframeSearch {
  int max_lpc_order = 24;         // 0..32; 0 leaves LPC out
  int precision = 15;             // coefficient bits, 5..16
  bool every_order = false;       // price every LPC order instead of the estimate's best two
  bool second_precision = false;  // also price the chosen order at precision - 3
  int max_partition_order = 8;    // 0..kMaxEncoderPartitionOrder
};

// The chosen coding of one channel and its exact size.
struct SubframeChoice {
  SubframeType type = SubframeType::kVerbatim;
  int wasted_bits = 0;  // low bits zero in every sample, 0..32
  IntegerPredictor predictor;
  ResidualPlan plan;
  uint64_t bits = 0;                  // the subframe's exact size
  std::vector<int64_t> shifted;       // the samples >> wasted_bits
  std::vector<int64_t> residual;      // for kFixed and kLpc
};

// Chooses the cheapest coding of x[0..n-1], each a `width`-bit signed value
// (width 4..33). REQUIRES: n >= 1.
void ChooseSubframe(const int64_t* x, int n, int width, const SubframeSearch& search,
                    SubframeChoice* choice);

// An estimate of the bits ChooseSubframe would spend on x[0..n-1], from the
// LPC recursion's error energies alone (no residual is formed): what the
// encoder compares channel pair modes by when it does not price them exactly.
double EstimateSubframeBits(const int64_t* x, int n, int width, const SubframeSearch& search);

void WriteSubframe(const SubframeChoice& choice, int n, int width, BitWriter* writer);

// Decodes one subframe of n samples of `width` bits into x[0..n-1]. Returns
// false on a field the stream cannot hold or a sample out of range; running
// out of bits shows as reader->overrun(). `residual` holds n values.
bool ReadSubframe(BitReader* reader, int n, int width, int64_t* x, int64_t* residual);

}  // namespace ruvo

#endif  // RUVO_CODEC_SUBFRAME_CODER_H_
