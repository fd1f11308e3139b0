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

class Xxh64 {
 public:
  explicit Xxh64(uint64_t seed = 0);
  void Update(const void* data, size_t size);
  uint64_t Digest() const;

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
