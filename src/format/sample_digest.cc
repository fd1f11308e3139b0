// Word-at-a-time digest of 16-bit samples.
#include "format/sample_digest.h"

#include <cstring>

namespace ruvo {
namespace {

constexpr uint64_t kPrime = 0x9FB21C651E98DF25ull;

// Zero-extends a sample so that, shifted into a word, a negative value sets only its own 16 bits:
// -1 gives 0xFFFF.
uint64_t Sample(int16_t value) { return static_cast<uint16_t>(value); }

uint64_t PackFour(const int16_t* s) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t word;
  std::memcpy(&word, s, sizeof(word));
  return word;
#else
  // The first sample lands in the low 16 bits, the same layout the memcpy above gives on
  // little-endian hosts.
  return Sample(s[0]) | (Sample(s[1]) << 16) | (Sample(s[2]) << 32) | (Sample(s[3]) << 48);
#endif
}

}  // namespace

void SampleDigest::AddWord(uint64_t word) {
  uint64_t lane = (lanes_[next_lane_] ^ word) * kPrime;
  lanes_[next_lane_] = lane ^ (lane >> 29);
  // Words go to the two lanes in turn.
  next_lane_ ^= 1u;
}

void SampleDigest::Add(const int16_t* samples, size_t count) {
  count_ += count;
  size_t i = 0;
  // First completes a word left partly filled by an earlier call, so splitting the samples across
  // calls yields the same words.
  while (pending_count_ != 0 && i < count) {
    pending_ |= Sample(samples[i++]) << (16 * pending_count_);
    if (++pending_count_ == 4) {
      AddWord(pending_);
      pending_ = 0;
      pending_count_ = 0;
    }
  }
  for (; i + 4 <= count; i += 4) AddWord(PackFour(samples + i));
  // Fewer than four leftover samples wait in pending_.
  for (; i < count; ++i) pending_ |= Sample(samples[i]) << (16 * pending_count_++);
}

uint64_t SampleDigest::Value() const {
  // Lane 1 is rotated by 32 so that equal lanes do not cancel to zero.
  uint64_t value = lanes_[0] ^ ((lanes_[1] << 32) | (lanes_[1] >> 32));
  value ^= (pending_ ^ (static_cast<uint64_t>(pending_count_) << 62)) * kPrime;
  // Mixing in count_ makes a trailing zero sample change the value.
  value ^= count_ * 0xD6E8FEB86659FD93ull;
  // Every bit of the result depends on every bit of the lanes.
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDull;
  value ^= value >> 33;
  value *= 0xC4CEB9FE1A85EC53ull;
  value ^= value >> 33;
  return value;
}

}  // namespace ruvo
