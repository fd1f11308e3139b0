// The bit pattern of a double and back, for tests that pin values to the last bit.
#ifndef RUVO_CODEC_DOUBLE_BITS_H_
#define RUVO_CODEC_DOUBLE_BITS_H_

#include <cstdint>
#include <cstring>

namespace ruvo {

inline uint64_t Bits(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

inline double FromBits(uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace ruvo

#endif  // RUVO_CODEC_DOUBLE_BITS_H_
