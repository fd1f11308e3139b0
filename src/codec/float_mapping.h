// Format 2 codes 32-bit IEEE floats through their bit patterns: a pattern
// maps one to one onto a 32-bit integer that grows with the float's value
// (positive patterns stay, negative ones count down from -1), so every NaN
// payload, -0, denormal and infinity comes back bit for bit, and neighbouring
// values of a smooth signal stay neighbouring integers.
#ifndef RUVO_CODEC_FLOAT_MAPPING_H_
#define RUVO_CODEC_FLOAT_MAPPING_H_

#include <cstdint>

namespace ruvo {

inline int32_t FloatBitsToOrdered(uint32_t bits) {
  const uint32_t magnitude = bits & 0x7FFFFFFFu;
  // sign set: -magnitude - 1, formed without signed overflow.
  return (bits >> 31) ? static_cast<int32_t>(~magnitude) : static_cast<int32_t>(magnitude);
}

inline uint32_t OrderedToFloatBits(int32_t v) {
  return v < 0 ? (~static_cast<uint32_t>(v) | 0x80000000u) : static_cast<uint32_t>(v);
}

}  // namespace ruvo

#endif  // RUVO_CODEC_FLOAT_MAPPING_H_
