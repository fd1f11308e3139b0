// Rice coding of one array: signed values to unsigned codes and back, the
// choice of the cheapest parameter, and the packing of codes into 32-bit words
// through a 64-bit bit buffer (a word at a time, never a bit at a time).
#include "codec/rice.h"

#include <cstdint>

#include "codec/limits.h"

namespace ruvo {
namespace {

// Sum over the array of (code >> k), in 64 bits (2048 codes below 2^32 cannot
// wrap it). Four partial sums let the loop run without a carried dependency;
// integer addition gives the same total in any order.
uint64_t SumOfQuotients(const uint32_t* codes, uint32_t count, uint32_t k) {
  uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    s0 += codes[i] >> k;
    s1 += codes[i + 1] >> k;
    s2 += codes[i + 2] >> k;
    s3 += codes[i + 3] >> k;
  }
  for (; i < count; ++i) s0 += codes[i] >> k;
  return (s0 + s1) + (s2 + s3);
}

// Packed size of the array at parameter k: one stop bit and k low bits per
// code on top of the quotients.
uint64_t RiceCost(const uint32_t* codes, uint32_t count, uint32_t k) {
  return SumOfQuotients(codes, count, k) + static_cast<uint64_t>(count) * (1u + k);
}

// bits 0..9 of x in the order 9..0, for every 10-bit x.
struct Reverse10Table {
  uint16_t v[1024];
  constexpr Reverse10Table() : v() {
    for (uint32_t x = 0; x < 1024; ++x) {
      uint32_t r = 0;
      for (uint32_t b = 0; b < 10; ++b) r |= ((x >> b) & 1u) << (9 - b);
      v[x] = static_cast<uint16_t>(r);
    }
  }
};
constexpr Reverse10Table kReverse10;

// The k low bits of a code go out most significant first while the words fill
// from bit 0 upward, so the field stored at the bit position is the code's low
// bits reversed. WATCHOUT: PackRice and UnpackRice both rely on this.
// REQUIRES: k <= 20, bits < 2^k.
inline uint32_t ReverseLowBits(uint32_t bits, uint32_t k) {
  if (k <= 10) return static_cast<uint32_t>(kReverse10.v[bits]) >> (10 - k);
  // Bits 0..9 end up at the top, bits 10..k-1 at the bottom.
  return (static_cast<uint32_t>(kReverse10.v[bits & 1023u]) << (k - 10)) |
         (static_cast<uint32_t>(kReverse10.v[bits >> 10]) >> (20 - k));
}

inline uint32_t LowMask(uint32_t k) {
  return static_cast<uint32_t>((uint64_t{1} << k) - 1u);
}

// Appends bit fields to the word array, lowest bit first. Holds fewer than 32
// pending bits between calls, so a field of up to 32 bits always fits.
class BitWriter {
 public:
  explicit BitWriter(uint32_t* words) : words_(words) {}

  // REQUIRES: length <= 32 and value < 2^length.
  void Put(uint64_t value, uint32_t length) {
    pending_ |= value << pending_bits_;
    pending_bits_ += length;
    if (pending_bits_ >= 32) {
      words_[stored_++] = static_cast<uint32_t>(pending_);
      pending_ >>= 32;
      pending_bits_ -= 32;
    }
  }

  // Stores a partly filled last word (its unused high bits are zero) and
  // returns the total number of bits.
  uint64_t Finish() {
    if (pending_bits_ > 0) words_[stored_] = static_cast<uint32_t>(pending_);
    return static_cast<uint64_t>(stored_) * 32u + pending_bits_;
  }

 private:
  uint32_t* words_;
  uint64_t pending_ = 0;
  uint32_t pending_bits_ = 0;
  uint64_t stored_ = 0;
};

// The two things an unpacked code becomes: the code itself, or the signed
// value it maps to (the inverse of MapToRiceCodes).
struct AsCode {
  using Type = uint32_t;
  static uint32_t Store(uint32_t code) { return code; }
};
struct AsValue {
  using Type = int32_t;
  // c / 2 for even c; ~(c >> 1) for odd c.
  static int32_t Store(uint32_t code) {
    return static_cast<int32_t>((code >> 1) ^ (0u - (code & 1u)));
  }
};

// Reads the packed bit string lowest bit first. Past the last word it supplies
// zero bits without touching memory; the caller learns from Overrun() whether
// any of them was consumed.
class BitReader {
 public:
  BitReader(const uint32_t* words, uint32_t word_count) : words_(words), word_count_(word_count) {}

  // Tops the buffer up to more than 32 bits; bits above the valid ones stay 0.
  void Refill() {
    if (buffered_ <= 32) {
      const uint64_t word = fetched_ < word_count_ ? words_[fetched_] : 0u;
      ++fetched_;
      buffer_ |= word << buffered_;
      buffered_ += 32;
    }
  }

  // Counts and consumes a run of one-bits and the zero-bit that ends it.
  uint64_t ReadUnary() {
    uint64_t ones = 0;
    for (;;) {
      Refill();
      const uint64_t zeros = ~buffer_;
      if (zeros != 0) {
        const uint32_t run = static_cast<uint32_t>(__builtin_ctzll(zeros));
        if (run < buffered_) {
          buffer_ = (buffer_ >> run) >> 1;
          buffered_ -= run + 1;
          return ones + run;
        }
      }
      // Every buffered bit is a one: the run goes on in the next word.
      ones += buffered_;
      buffer_ = 0;
      buffered_ = 0;
    }
  }

  // Reads a whole code of parameter k when its bits are already buffered, the
  // usual case; returns false, consuming nothing, when they are not.
  bool ReadBufferedCode(uint32_t k, uint32_t* code) {
    Refill();
    const uint64_t zeros = ~buffer_;
    if (zeros == 0) return false;
    const uint32_t run = static_cast<uint32_t>(__builtin_ctzll(zeros));
    const uint32_t length = run + 1 + k;
    if (length > buffered_) return false;
    // Two shifts: a run of 63 ones would make one shift of 64 bits, undefined.
    const uint32_t low = static_cast<uint32_t>((buffer_ >> run) >> 1) & LowMask(k);
    buffer_ = (buffer_ >> (length - 1)) >> 1;
    buffered_ -= length;
    *code = (run << k) | ReverseLowBits(low, k);
    return true;
  }

  // Reads codes of parameter k into out[0..count-1] (as Out::Store keeps
  // them) for as long as every refill finds a word, and each code lies in the
  // buffer; returns how many were read. The rest goes through the careful
  // path below. The state stays in registers, and each k has its own copy of
  // the loop, so that its masks and shifts are constants.
  // REQUIRES: k <= kMaxRiceParameter.
  template <typename Out>
  uint32_t ReadCodes(uint32_t k, typename Out::Type* out, uint32_t count) {
    switch (k) {
      case 0: return ReadCodesOf<0, Out>(out, count);
      case 1: return ReadCodesOf<1, Out>(out, count);
      case 2: return ReadCodesOf<2, Out>(out, count);
      case 3: return ReadCodesOf<3, Out>(out, count);
      case 4: return ReadCodesOf<4, Out>(out, count);
      case 5: return ReadCodesOf<5, Out>(out, count);
      case 6: return ReadCodesOf<6, Out>(out, count);
      case 7: return ReadCodesOf<7, Out>(out, count);
      case 8: return ReadCodesOf<8, Out>(out, count);
      case 9: return ReadCodesOf<9, Out>(out, count);
      case 10: return ReadCodesOf<10, Out>(out, count);
      case 11: return ReadCodesOf<11, Out>(out, count);
      case 12: return ReadCodesOf<12, Out>(out, count);
      case 13: return ReadCodesOf<13, Out>(out, count);
      case 14: return ReadCodesOf<14, Out>(out, count);
      case 15: return ReadCodesOf<15, Out>(out, count);
      case 16: return ReadCodesOf<16, Out>(out, count);
      case 17: return ReadCodesOf<17, Out>(out, count);
      case 18: return ReadCodesOf<18, Out>(out, count);
      default: return ReadCodesOf<19, Out>(out, count);
    }
  }

  template <uint32_t kK, typename Out>
  uint32_t ReadCodesOf(typename Out::Type* out, uint32_t count) {
    uint64_t buffer = buffer_;
    uint32_t buffered = buffered_;
    uint64_t fetched = fetched_;
    const uint32_t* const words = words_;
    const uint64_t word_count = word_count_;
    uint32_t i = 0;
    while (i < count) {
      // The end of the words is checked only when a word is wanted: a code
      // whose bits are all buffered is read whatever the words left.
      if (buffered < 32) {
        if (fetched >= word_count) break;  // past the end, the careful path reads zeros
        buffer |= static_cast<uint64_t>(words[fetched++]) << buffered;
        buffered += 32;
      }
      // The bits above the buffered ones are zero, so ~buffer is never 0
      // (fewer than 64 bits are buffered).
      const uint32_t run = static_cast<uint32_t>(__builtin_ctzll(~buffer));
      const uint32_t length = run + 1 + kK;
      if (length > buffered) break;
      const uint32_t low = static_cast<uint32_t>(buffer >> (run + 1)) & LowMask(kK);
      out[i++] = Out::Store((run << kK) | ReverseLowBits(low, kK));
      buffer >>= length;
      buffered -= length;
    }
    buffer_ = buffer;
    buffered_ = buffered;
    fetched_ = fetched;
    return i;
  }

  // REQUIRES: length <= 32.
  uint32_t Read(uint32_t length) {
    Refill();
    const uint32_t value = static_cast<uint32_t>(buffer_) & LowMask(length);
    buffer_ >>= length;
    buffered_ -= length;
    return value;
  }

  bool Overrun() const {
    const uint64_t consumed = fetched_ * 32u - buffered_;
    return consumed > static_cast<uint64_t>(word_count_) * 32u;
  }

 private:
  const uint32_t* words_;
  uint64_t word_count_;
  uint64_t buffer_ = 0;
  uint32_t buffered_ = 0;
  uint64_t fetched_ = 0;  // words taken so far, zero words past the end included
};

}  // namespace

int MapToRiceCodes(uint32_t count, const int32_t* values, uint32_t* codes) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t v = static_cast<uint32_t>(values[i]);
    // 2v for v >= 0; ~(2v) = -2v - 1 for v < 0.
    codes[i] = (v << 1) ^ (0u - (v >> 31));
  }
  return 0;
}

int MapFromRiceCodes(uint32_t count, const uint32_t* codes, int32_t* values) {
  for (uint32_t i = 0; i < count; ++i) values[i] = AsValue::Store(codes[i]);
  return 0;
}

uint32_t ChooseRiceParameter(const uint32_t* codes, uint32_t count, uint64_t* total_bits) {
  if (count == 0) {
    *total_bits = 0;
    return 0;
  }
  // The cost of k, sum of (c >> k) + 1 + k over the codes, is convex in k:
  // (c >> k) - (c >> (k + 1)) = ceil((c >> k) / 2) never grows with k. So the
  // smallest k of least cost is found by walking from a guess near the optimum
  // downhill, which gives the same result as trying all 20 candidates in
  // increasing order with ties going to the smaller k. The guess is the bit
  // length of the mean code, less one.
  const uint64_t sum = SumOfQuotients(codes, count, 0);
  const uint64_t mean = sum / count;
  uint32_t k = 0;
  while (k < static_cast<uint32_t>(kMaxRiceParameter) && (mean >> (k + 1)) != 0) ++k;

  uint64_t cost = k == 0 ? sum + count : RiceCost(codes, count, k);
  bool moved_up = false;
  while (k < static_cast<uint32_t>(kMaxRiceParameter)) {
    const uint64_t next = RiceCost(codes, count, k + 1);
    if (next >= cost) break;
    cost = next;
    ++k;
    moved_up = true;
  }
  if (!moved_up) {
    while (k > 0) {
      const uint64_t previous = k == 1 ? sum + count : RiceCost(codes, count, k - 1);
      if (previous > cost) break;
      cost = previous;
      --k;
    }
  }
  *total_bits = cost;
  return k;
}

uint64_t CheapestRiceBits(const int32_t* values, uint32_t count, uint32_t* k) {
  if (count == 0) {
    *k = 0;
    return 0;
  }
  // Four neighbouring parameters are costed per pass, starting around the
  // guess. The cost is convex in k (see ChooseRiceParameter), so while the
  // cheapest of the four lies on an edge the optimum lies beyond it, and the
  // next pass moves that way; otherwise the cheapest seen is the optimum.
  constexpr uint32_t kTop = static_cast<uint32_t>(kMaxRiceParameter);
  uint32_t first = *k > kTop ? kTop - 3 : (*k == 0 ? 0 : *k - 1);
  if (first > kTop - 3) first = kTop - 3;
  uint64_t best_bits = UINT64_MAX;
  uint32_t best_k = 0;
  int direction = 0;
  for (;;) {
    // The sums are first formed in 32 bits, twice as many to a vector
    // register. They are exact when no shifted code reaches 2^21 and there are
    // at most 2048 codes (2048 * (2^21 - 1) < 2^32), as with the residuals of
    // 16-bit audio; otherwise they are formed again in 64 bits.
    uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    uint32_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, seen = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t v = static_cast<uint32_t>(values[i]);
      const uint32_t c = ((v << 1) ^ (0u - (v >> 31))) >> first;
      seen |= c;
      t0 += c;
      t1 += c >> 1;
      t2 += c >> 2;
      t3 += c >> 3;
    }
    if (count <= 2048 && (seen >> 21) == 0) {
      s0 = t0;
      s1 = t1;
      s2 = t2;
      s3 = t3;
    } else {
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t v = static_cast<uint32_t>(values[i]);
        const uint32_t c = ((v << 1) ^ (0u - (v >> 31))) >> first;
        s0 += c;
        s1 += c >> 1;
        s2 += c >> 2;
        s3 += c >> 3;
      }
    }
    const uint64_t sums[4] = {s0, s1, s2, s3};
    uint32_t cheapest = 0;
    for (uint32_t j = 0; j < 4; ++j) {
      const uint64_t bits = sums[j] + static_cast<uint64_t>(count) * (1u + first + j);
      if (bits < best_bits || (bits == best_bits && first + j < best_k)) {
        best_bits = bits;
        best_k = first + j;
      }
      if (bits < sums[cheapest] + static_cast<uint64_t>(count) * (1u + first + cheapest)) cheapest = j;
    }
    if (direction >= 0 && cheapest == 3 && first + 3 < kTop) {
      direction = 1;
      first = first + 4 > kTop - 3 ? kTop - 3 : first + 4;
    } else if (direction <= 0 && cheapest == 0 && first > 0) {
      direction = -1;
      first = first >= 4 ? first - 4 : 0;
    } else {
      break;
    }
  }
  *k = best_k;
  return best_bits;
}

// REQUIRES: k <= kMaxRiceParameter (the encoder passes ChooseRiceParameter's k).
uint64_t PackRice(uint32_t k, const uint32_t* codes, uint32_t count, uint32_t* words) {
  BitWriter writer(words);
  const uint32_t low_mask = LowMask(k);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t c = codes[i];
    uint32_t quotient = c >> k;
    const uint32_t low = ReverseLowBits(c & low_mask, k);
    if (quotient <= 31 - k) {
      // The usual case: ones, stop bit and low bits in one field.
      const uint64_t field = ((uint64_t{1} << quotient) - 1u) | (uint64_t{low} << (quotient + 1));
      writer.Put(field, quotient + 1 + k);
      continue;
    }
    while (quotient >= 32) {
      writer.Put(0xFFFFFFFFu, 32);
      quotient -= 32;
    }
    writer.Put((uint64_t{1} << quotient) - 1u, quotient + 1);
    writer.Put(low, k);
  }
  return writer.Finish();
}

uint16_t RiceWordCount(uint64_t bits) {
  // ceil(bits / 32) in integers: the same as the product by 0.03125 rounded up
  // in double precision for every count below 2^32. The stream field is 16 bits.
  return static_cast<uint16_t>(bits / 32u + (bits % 32u != 0 ? 1u : 0u));
}

namespace {

template <typename Out>
uint32_t Unpack(uint32_t k, const uint32_t* words, uint32_t word_count, uint32_t count,
                typename Out::Type* out, bool* overrun) {
  if (overrun != nullptr) *overrun = false;
  if (count == 0) return 0;
  if (k > static_cast<uint32_t>(kMaxRiceParameter)) {
    // No stream carries such a parameter; the codes cannot be read.
    for (uint32_t i = 0; i < count; ++i) out[i] = Out::Store(0);
    if (overrun != nullptr) *overrun = true;
    return count;
  }
  BitReader reader(words, word_count);
  uint32_t i = 0;
  for (;;) {
    i += reader.ReadCodes<Out>(k, out + i, count - i);
    if (i == count) break;
    // A code the fast loop left: near the last word, or longer than the
    // buffer.
    uint32_t code = 0;
    if (!reader.ReadBufferedCode(k, &code)) {
      // A quotient run or low bits beyond the buffer. The quotient wraps in 32
      // bits like the code it builds.
      const uint32_t quotient = static_cast<uint32_t>(reader.ReadUnary());
      const uint32_t low = ReverseLowBits(reader.Read(k), k);
      code = (quotient << k) | low;
    }
    out[i] = Out::Store(code);
    ++i;
  }
  if (overrun != nullptr) *overrun = reader.Overrun();
  return count;
}

}  // namespace

uint32_t UnpackRice(uint32_t k, const uint32_t* words, uint32_t word_count, uint32_t count,
                    uint32_t* codes, bool* overrun) {
  return Unpack<AsCode>(k, words, word_count, count, codes, overrun);
}

uint32_t UnpackRiceValues(uint32_t k, const uint32_t* words, uint32_t word_count, uint32_t count,
                          int32_t* values, bool* overrun) {
  return Unpack<AsValue>(k, words, word_count, count, values, overrun);
}

}  // namespace ruvo
