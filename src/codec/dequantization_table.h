// The constant table that turns quantised reflection coefficients back into
// doubles: three segments of 128 entries (coefficient 0, coefficient 1, the rest).
#ifndef RUVO_CODEC_DEQUANTIZATION_TABLE_H_
#define RUVO_CODEC_DEQUANTIZATION_TABLE_H_

namespace ruvo {

constexpr int kDequantizationTableSize = 384;

// WATCHOUT: every entry is fixed to the last bit; encoder and decoder of every
// build must read the same values or streams stop decoding losslessly.
extern const double DequantizationTable[kDequantizationTableSize];

}  // namespace ruvo

#endif  // RUVO_CODEC_DEQUANTIZATION_TABLE_H_
