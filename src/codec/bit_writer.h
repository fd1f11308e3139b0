// Writing a frame's payload bit by bit: fields are stored most significant bit
// first, and a byte is filled from its bit 7 downward.
#ifndef RUVO_CODEC_BIT_WRITER_H_
#define RUVO_CODEC_BIT_WRITER_H_

#include <cstdint>
#include <vector>

namespace ruvo {

class BitWriter {
 public:
  // Appends to *out, which must outlive the writer.
  explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}

  // The low `bits` bits of value (0..64 bits).
  void Put(uint64_t value, int bits) {
    if (bits > 32) {
      PutShort(value >> 32, bits - 32);
      bits = 32;
    }
    PutShort(value, bits);
  }

  // Two's complement in `bits` bits. REQUIRES: the value fits.
  void PutSigned(int64_t value, int bits) { Put(static_cast<uint64_t>(value), bits); }

  // `zeros` zero bits, then a one bit.
  void PutUnary(uint64_t zeros) {
    while (zeros >= 32) {
      PutShort(0, 32);
      zeros -= 32;
    }
    PutShort(1, static_cast<int>(zeros) + 1);
  }

  // Zero bits up to the next byte boundary.
  void AlignToByte() {
    if (pending_bits_ > 0) PutShort(0, 8 - pending_bits_);
  }

 private:
  // REQUIRES: bits <= 32; pending_bits_ stays below 8 between calls.
  void PutShort(uint64_t value, int bits) {
    if (bits == 0) return;
    const uint64_t mask = (bits == 64) ? ~uint64_t{0} : ((uint64_t{1} << bits) - 1);
    pending_ = (pending_ << bits) | (value & mask);
    pending_bits_ += bits;
    while (pending_bits_ >= 8) {
      pending_bits_ -= 8;
      out_->push_back(static_cast<uint8_t>(pending_ >> pending_bits_));
    }
    pending_ &= (uint64_t{1} << pending_bits_) - 1;
  }

  std::vector<uint8_t>* out_;
  uint64_t pending_ = 0;  // the low pending_bits_ bits are not yet written
  int pending_bits_ = 0;  // 0..7
};

}  // namespace ruvo

#endif  // RUVO_CODEC_BIT_WRITER_H_
