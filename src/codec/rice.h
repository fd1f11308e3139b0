// Rice coding of arrays of signed 32-bit values: the map to unsigned codes, the
// choice of one parameter per array, and packing into 32-bit words filled from
// bit 0 upward (each code's k low bits stored most significant first).
#ifndef RUVO_CODEC_RICE_H_
#define RUVO_CODEC_RICE_H_

#include <cstdint>

namespace ruvo {

// v >= 0 -> 2v, v < 0 -> -2v - 1, in unsigned arithmetic. Returns 0.
int MapToRiceCodes(uint32_t count, const int32_t* values, uint32_t* codes);

// Inverse of MapToRiceCodes for every 32-bit code. Returns 0.
int MapFromRiceCodes(uint32_t count, const uint32_t* codes, int32_t* values);

// Returns the parameter k in 0..19 with the fewest packed bits (the smallest k
// among equal costs) and stores that bit count in *total_bits. An empty array
// gives k = 0 and 0 bits.
uint32_t ChooseRiceParameter(const uint32_t* codes, uint32_t count, uint64_t* total_bits);

// The bit count that MapToRiceCodes and ChooseRiceParameter would give for
// the values, found without writing the codes. *k is a guess on the way in
// (a parameter near the optimum saves passes over the values) and the chosen
// parameter on the way out.
uint64_t CheapestRiceBits(const int32_t* values, uint32_t count, uint32_t* k);

// Packs count codes with parameter k into words[0..]. Returns the number of bits
// written. REQUIRES: words holds RiceWordCount(cost of k) words; nothing beyond
// the last word holding a packed bit is written; unused high bits are zero.
uint64_t PackRice(uint32_t k, const uint32_t* codes, uint32_t count, uint32_t* words);

// ceil(bits / 32), held in 16 bits as the stream stores it.
uint16_t RiceWordCount(uint64_t bits);

// Unpacks count codes with parameter k from word_count words. Returns count (0
// for an empty array). Never reads beyond words[word_count - 1]; when the codes
// run past the last word, *overrun is set to true (the codes are then
// unreliable) and the missing bits read as zero.
uint32_t UnpackRice(uint32_t k, const uint32_t* words, uint32_t word_count, uint32_t count,
                    uint32_t* codes, bool* overrun);

// UnpackRice and MapFromRiceCodes in one pass: the signed values of the codes,
// the same as the two calls give, without the array of codes between them.
uint32_t UnpackRiceValues(uint32_t k, const uint32_t* words, uint32_t word_count, uint32_t count,
                          int32_t* values, bool* overrun);

}  // namespace ruvo

#endif  // RUVO_CODEC_RICE_H_
