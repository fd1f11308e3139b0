// A 64-bit digest of 16-bit samples (FNV-1a over their little-endian bytes),
// so that what an encoder read and what a decoder gave back can be compared
// without keeping either.
#ifndef RUVO_FORMAT_SAMPLE_DIGEST_H_
#define RUVO_FORMAT_SAMPLE_DIGEST_H_

#include <cstddef>
#include <cstdint>

namespace ruvo {

constexpr uint64_t kSampleDigestStart = 0xCBF29CE484222325ull;

inline uint64_t AddToSampleDigest(uint64_t digest, const int16_t* samples, size_t count) {
  constexpr uint64_t kPrime = 0x100000001B3ull;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t v = static_cast<uint16_t>(samples[i]);
    digest = (digest ^ (v & 0xFFu)) * kPrime;
    digest = (digest ^ (v >> 8)) * kPrime;
  }
  return digest;
}

}  // namespace ruvo

#endif  // RUVO_FORMAT_SAMPLE_DIGEST_H_
