// Hashes of runs of 16-bit samples over the bytes a WAV file's data holds
// (interleaved, little-endian), so that a value can be checked against the
// data chunk of a decoded file with any xxHash tool. The value depends only on
// the samples and their order, never on how they were split into calls. Not
// cryptographic: they catch accidental differences.
#ifndef RUVO_FORMAT_SAMPLE_DIGEST_H_
#define RUVO_FORMAT_SAMPLE_DIGEST_H_

#include <cstddef>
#include <cstdint>

#include "format/byte_io.h"
#include "format/xxhash.h"

namespace ruvo {

// Feeds count samples to hash (Xxh32 or Xxh64) as little-endian bytes.
template <typename Hash>
void HashSamples(Hash* hash, const int16_t* samples, size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  uint8_t piece[512];
  while (count > 0) {
    const size_t take = count < sizeof(piece) / 2 ? count : sizeof(piece) / 2;
    for (size_t i = 0; i < take; ++i) StoreU16Le(piece + 2 * i, static_cast<uint16_t>(samples[i]));
    hash->Update(piece, 2 * take);
    samples += take;
    count -= take;
  }
#else
  hash->Update(samples, count * sizeof(int16_t));
#endif
}

// xxHash64 of all samples added.
class SampleDigest {
 public:
  SampleDigest() = default;
  // Goes on from lanes taken after `bytes` bytes of samples (a multiple of 32).
  SampleDigest(const Xxh64Lanes& lanes, uint64_t bytes) : hash_(lanes, bytes) {}
  void Add(const int16_t* samples, size_t count) { HashSamples(&hash_, samples, count); }
  uint64_t Value() const { return hash_.Digest(); }
  Xxh64Lanes Lanes() const { return hash_.Lanes(); }
  bool AtStripeBoundary() const { return hash_.AtStripeBoundary(); }

 private:
  Xxh64 hash_;
};

}  // namespace ruvo

#endif  // RUVO_FORMAT_SAMPLE_DIGEST_H_
