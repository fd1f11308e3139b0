// xxHash32 and xxHash64: four lanes take 4- or 8-byte words in turn, the tail
// is folded in word by word and byte by byte, and the sum is mixed at the end.
#include "format/xxhash.h"

#include <cstring>

#include "format/byte_io.h"

namespace ruvo {
namespace {

// These are the five 32-bit and five 64-bit multipliers that xxHash is defined with. Changing any
// digit changes every digest.
constexpr uint32_t kPrime32_1 = 2654435761u;
constexpr uint32_t kPrime32_2 = 2246822519u;
constexpr uint32_t kPrime32_3 = 3266489917u;
constexpr uint32_t kPrime32_4 = 668265263u;
constexpr uint32_t kPrime32_5 = 374761393u;

constexpr uint64_t kPrime64_1 = 11400714785074694791ull;
constexpr uint64_t kPrime64_2 = 14029467366897019727ull;
constexpr uint64_t kPrime64_3 = 1609587929392839161ull;
constexpr uint64_t kPrime64_4 = 9650029242287828579ull;
constexpr uint64_t kPrime64_5 = 2870177450012600261ull;

// Every call site passes a rotation between 1 and 63, and below 32 for the 32-bit form, so neither
// shift is by the full width.
inline uint32_t Rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
inline uint64_t Rotl64(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

inline uint32_t Round32(uint32_t lane, uint32_t input) {
  return Rotl32(lane + input * kPrime32_2, 13) * kPrime32_1;
}
inline uint64_t Round64(uint64_t lane, uint64_t input) {
  return Rotl64(lane + input * kPrime64_2, 31) * kPrime64_1;
}
// Only the 64-bit digest folds each lane back into the sum. The 32-bit digest just adds the
// rotated lanes.
inline uint64_t MergeRound64(uint64_t hash, uint64_t lane) {
  return (hash ^ Round64(0, lane)) * kPrime64_1 + kPrime64_4;
}

// Runs the four lanes over whole stripes of four words; returns the bytes
// used. Lane is uint32_t or uint64_t, with its load and round.
template <typename Lane, Lane (*Load)(const uint8_t*), Lane (*Round)(Lane, Lane)>
size_t Stripes(Lane* lanes, const uint8_t* p, size_t size) {
  constexpr size_t kWord = sizeof(Lane);
  // The lanes are loaded into locals for the loop and stored back once at the end.
  Lane a = lanes[0], b = lanes[1], c = lanes[2], d = lanes[3];
  size_t used = 0;
  // Writing the test as size - used avoids overflow. With 40 bytes and 8-byte lanes, one 32-byte
  // stripe runs and 32 is returned.
  for (; size - used >= 4 * kWord; used += 4 * kWord) {
    a = Round(a, Load(p + used));
    b = Round(b, Load(p + used + kWord));
    c = Round(c, Load(p + used + 2 * kWord));
    d = Round(d, Load(p + used + 3 * kWord));
  }
  lanes[0] = a, lanes[1] = b, lanes[2] = c, lanes[3] = d;
  return used;
}
constexpr auto Stripes32 = Stripes<uint32_t, LoadU32Le, Round32>;
constexpr auto Stripes64 = Stripes<uint64_t, LoadU64Le, Round64>;

// Feeds size bytes at data through a 'Block'-byte buffer: whole stripes
// straight from the caller's bytes, the rest kept for later.
template <size_t Block, typename Lane>
void Feed(Lane* lanes, uint8_t* pending, size_t* pending_size, const uint8_t* p, size_t size,
          size_t (*stripes)(Lane*, const uint8_t*, size_t)) {
  // A partial block from an earlier call is topped up first. For example, with a Block of 16, 10
  // pending and 20 new bytes, 6 complete it and 14 remain.
  if (*pending_size > 0) {
    const size_t take = size < Block - *pending_size ? size : Block - *pending_size;
    std::memcpy(pending + *pending_size, p, take);
    *pending_size += take;
    p += take;
    size -= take;
    // All input went into the still-partial block, so nothing is left to stripe.
    if (*pending_size < Block) return;
    stripes(lanes, pending, Block);
    *pending_size = 0;
  }
  const size_t used = stripes(lanes, p, size);
  // Fewer than Block bytes remain, since Block equals four words (16 = 4 * 4, 32 = 4 * 8), so the
  // tail fits in the pending buffer.
  std::memcpy(pending, p + used, size - used);
  *pending_size = size - used;
}

}  // namespace

Xxh32::Xxh32(uint32_t seed)
    : lanes_{seed + kPrime32_1 + kPrime32_2, seed + kPrime32_2, seed, seed - kPrime32_1},
      seed_(seed) {}

void Xxh32::Update(const void* data, size_t size) {
  // An empty update returns early, before the pointer is read or copied.
  if (size == 0) return;
  total_ += size;
  Feed<16>(lanes_, pending_, &pending_size_, static_cast<const uint8_t*>(data), size, Stripes32);
}

uint32_t Xxh32::Digest() const {
  // Under 16 bytes in total, no stripe has run and the lanes hold only the seed, so the seed
  // stands in for them.
  uint32_t hash = total_ >= 16 ? Rotl32(lanes_[0], 1) + Rotl32(lanes_[1], 7) +
                                     Rotl32(lanes_[2], 12) + Rotl32(lanes_[3], 18)
                               : seed_ + kPrime32_5;
  // Only the low 32 bits of the total length enter the hash.
  hash += static_cast<uint32_t>(total_);
  size_t i = 0;
  for (; i + 4 <= pending_size_; i += 4) {
    hash = Rotl32(hash + LoadU32Le(pending_ + i) * kPrime32_3, 17) * kPrime32_4;
  }
  for (; i < pending_size_; ++i) hash = Rotl32(hash + pending_[i] * kPrime32_5, 11) * kPrime32_1;
  hash ^= hash >> 15;
  hash *= kPrime32_2;
  hash ^= hash >> 13;
  hash *= kPrime32_3;
  return hash ^ (hash >> 16);
}

Xxh64::Xxh64(uint64_t seed)
    : lanes_{seed + kPrime64_1 + kPrime64_2, seed + kPrime64_2, seed, seed - kPrime64_1},
      seed_(seed) {}

Xxh64::Xxh64(const Xxh64Lanes& lanes, uint64_t total)
    : lanes_{lanes.lane[0], lanes.lane[1], lanes.lane[2], lanes.lane[3]},
      seed_(0),
      total_(total) {}

Xxh64Lanes Xxh64::Lanes() const { return Xxh64Lanes{{lanes_[0], lanes_[1], lanes_[2], lanes_[3]}}; }

void Xxh64::Update(const void* data, size_t size) {
  if (size == 0) return;
  total_ += size;
  Feed<32>(lanes_, pending_, &pending_size_, static_cast<const uint8_t*>(data), size, Stripes64);
}

uint64_t Xxh64::Digest() const {
  uint64_t hash = seed_ + kPrime64_5;
  if (total_ >= 32) {
    hash = Rotl64(lanes_[0], 1) + Rotl64(lanes_[1], 7) + Rotl64(lanes_[2], 12) +
           Rotl64(lanes_[3], 18);
    for (const uint64_t lane : lanes_) hash = MergeRound64(hash, lane);
  }
  hash += total_;
  size_t i = 0;
  // The tail is folded in 8-byte words first, then at most one 4-byte word, then single bytes, in
  // the order the bytes were fed.
  for (; i + 8 <= pending_size_; i += 8) {
    hash = Rotl64(hash ^ Round64(0, LoadU64Le(pending_ + i)), 27) * kPrime64_1 + kPrime64_4;
  }
  if (i + 4 <= pending_size_) {
    hash = Rotl64(hash ^ (LoadU32Le(pending_ + i) * kPrime64_1), 23) * kPrime64_2 + kPrime64_3;
    i += 4;
  }
  for (; i < pending_size_; ++i) hash = Rotl64(hash ^ (pending_[i] * kPrime64_5), 11) * kPrime64_1;
  // These alternating shifts and multiplies spread every input bit across the result.
  hash ^= hash >> 33;
  hash *= kPrime64_2;
  hash ^= hash >> 29;
  hash *= kPrime64_3;
  return hash ^ (hash >> 32);
}

// This is a one-shot form, equal to a single Update followed by Digest on a fresh state.
uint32_t HashXxh32(const void* data, size_t size, uint32_t seed) {
  Xxh32 hash(seed);
  hash.Update(data, size);
  return hash.Digest();
}

uint64_t HashXxh64(const void* data, size_t size, uint64_t seed) {
  Xxh64 hash(seed);
  hash.Update(data, size);
  return hash.Digest();
}

}  // namespace ruvo
