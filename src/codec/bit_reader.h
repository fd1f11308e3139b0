// Reading a frame's payload: fields most significant bit first, through a
// 64-bit cache. Reading past the end gives zero bits and marks the reader
// overrun, so a damaged frame never reads outside its bytes.
#ifndef RUVO_CODEC_BIT_READER_H_
#define RUVO_CODEC_BIT_READER_H_

#include <cstddef>
#include <cstdint>

namespace ruvo {

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The next `bits` bits (0..64) as an unsigned number.
  uint64_t Get(int bits) {
    if (bits > 32) {
      const uint64_t high = GetShort(bits - 32);
      return (high << 32) | GetShort(32);
    }
    return GetShort(bits);
  }

  // The next `bits` bits (1..64) as a two's complement number.
  int64_t GetSigned(int bits) {
    const uint64_t u = Get(bits);
    if (bits == 64) return static_cast<int64_t>(u);
    const uint64_t sign = uint64_t{1} << (bits - 1);
    return static_cast<int64_t>((u ^ sign) - sign);
  }

  // Counts zero bits up to and including the next one bit. Gives up (marking
  // the reader overrun) when the count would exceed `limit`.
  uint64_t GetUnary(uint64_t limit) {
    uint64_t zeros = 0;
    for (;;) {
      if (cache_bits_ == 0) {
        Refill();
        if (cache_bits_ == 0) {
          overrun_ = true;
          return zeros;
        }
      }
      if (cache_ != 0) {
        const int lead = __builtin_clzll(cache_);
        if (lead < cache_bits_) {
          zeros += static_cast<uint64_t>(lead);
          Consume(lead + 1);
          if (zeros > limit) overrun_ = true;
          return zeros;
        }
      }
      zeros += static_cast<uint64_t>(cache_bits_);
      Consume(cache_bits_);
      if (zeros > limit) {
        overrun_ = true;
        return zeros;
      }
    }
  }

  bool overrun() const { return overrun_; }
  // Bits taken so far (those past the end included).
  uint64_t BitPosition() const { return taken_bits_; }

  // One Rice code of parameter k (0..30) whose quotient may not pass limit:
  // the code value, or ~0 with the reader overrun. Takes the code from the
  // cache in one step when it is there whole.
  uint64_t GetRice(int k, uint64_t limit) {
    if (cache_bits_ < 48) Refill();
    if (cache_ != 0) {
      const int lead = __builtin_clzll(cache_);
      if (lead + 1 + k <= cache_bits_) {
        Consume(lead + 1);
        const uint64_t low = k > 0 ? cache_ >> (64 - k) : 0;
        Consume(k);
        return (static_cast<uint64_t>(lead) << k) | low;
      }
    }
    const uint64_t q = GetUnary(limit);
    if (q > limit) return ~uint64_t{0};
    return (q << k) | Get(k);
  }

 private:
  void Refill() {
    if (next_ + 8 <= size_) {
      // Whole bytes that fit behind the cached bits, from one 8-byte load.
      const int take = (64 - cache_bits_) >> 3;
      if (take == 0) return;
      uint64_t word = 0;
      for (int b = 0; b < 8; ++b) word = (word << 8) | data_[next_ + b];
      const int bits = take * 8;
      const uint64_t fresh = bits == 64 ? word : word >> (64 - bits);
      cache_ |= fresh << (64 - cache_bits_ - bits);
      cache_bits_ += bits;
      next_ += static_cast<size_t>(take);
      return;
    }
    while (cache_bits_ <= 56 && next_ < size_) {
      cache_ |= uint64_t{data_[next_++]} << (56 - cache_bits_);
      cache_bits_ += 8;
    }
  }

  void Consume(int bits) {
    cache_ = (bits == 64) ? 0 : (cache_ << bits);
    cache_bits_ -= bits;
    taken_bits_ += static_cast<uint64_t>(bits);
  }

  // REQUIRES: bits <= 32.
  uint64_t GetShort(int bits) {
    if (bits == 0) return 0;
    if (cache_bits_ < bits) {
      Refill();
      if (cache_bits_ < bits) {
        // Past the end: the missing bits read as zero.
        overrun_ = true;
        const uint64_t value = cache_ >> (64 - bits);
        cache_ = 0;
        cache_bits_ = 0;
        taken_bits_ += static_cast<uint64_t>(bits);
        return value;
      }
    }
    const uint64_t value = cache_ >> (64 - bits);
    Consume(bits);
    return value;
  }

  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;         // the next byte to enter the cache
  uint64_t cache_ = 0;      // cache_bits_ bits, left-aligned; the rest zero
  int cache_bits_ = 0;      // 0..64
  uint64_t taken_bits_ = 0;
  bool overrun_ = false;
};

}  // namespace ruvo

#endif  // RUVO_CODEC_BIT_READER_H_
