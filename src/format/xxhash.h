// The 32- and 64-bit xxHash functions (seed 0 unless given), fed in pieces of
// any length: the value depends only on the bytes and their order. Fast enough
// to check every decoded sample (several GB/s), and a published algorithm, so
// that other programs can check what the integrity trailer holds.
#ifndef RUVO_FORMAT_XXHASH_H_
#define RUVO_FORMAT_XXHASH_H_

#include <cstddef>
#include <cstdint>

namespace ruvo {

class Xxh32 {
 public:
  explicit Xxh32(uint32_t seed = 0);
  void Update(const void* data, size_t size);
  uint32_t Digest() const;

 private:
  uint32_t lanes_[4];
  uint32_t seed_;
  uint64_t total_ = 0;
  uint8_t pending_[16];
  size_t pending_size_ = 0;
};

// The four lanes of an xxHash64 between whole 32-byte stripes: with the count
// of bytes fed, all a hash needs to go on from there. Seek points of the
// integrity trailer store it, so that checking can resume in mid-stream.
struct Xxh64Lanes {
  uint64_t lane[4];
};

class Xxh64 {
 public:
  explicit Xxh64(uint64_t seed = 0);
  // Goes on from lanes taken after `total` bytes (a multiple of 32) fed with
  // seed 0.
  Xxh64(const Xxh64Lanes& lanes, uint64_t total);
  void Update(const void* data, size_t size);
  uint64_t Digest() const;
  // The lanes; meaningful when the bytes fed so far are a multiple of 32.
  Xxh64Lanes Lanes() const;
  bool AtStripeBoundary() const { return pending_size_ == 0; }

 private:
  uint64_t lanes_[4];
  uint64_t seed_;
  uint64_t total_ = 0;
  uint8_t pending_[32];
  size_t pending_size_ = 0;
};

// One-shot forms.
uint32_t HashXxh32(const void* data, size_t size, uint32_t seed = 0);
uint64_t HashXxh64(const void* data, size_t size, uint64_t seed = 0);

}  // namespace ruvo

#endif  // RUVO_FORMAT_XXHASH_H_
