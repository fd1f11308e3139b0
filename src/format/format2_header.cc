// The format 2 stream header and the WAV sample layout it describes.
#include "format/format2_header.h"

#include <cstdint>
#include <cstring>

#include "codec/crc.h"
#include "format/byte_io.h"
#include "format/format2_frame.h"

namespace ruvo {
namespace {

// Form byte layout: bit 7 marks float, bit 6 is reserved and must be zero, bits 0..5 hold the
// sample bits.
constexpr uint8_t kFloatFlag = 0x80;
constexpr uint8_t kReservedFormBit = 0x40;
constexpr uint8_t kSampleBitsMask = 0x3F;
// The header's last four bytes are a CRC-32 of all bytes before them.
constexpr size_t kCheckSize = 4;

}  // namespace

// Layout: magic 0..3, header size 4..5, rate 6..9, channels 10, form 11, container 12, valid bits
// 13, tag 14..15, mask 16..19, block 20..21, reserved zero 22..23, total 24..31, CRC 32..35; p
// must have room for kFormat2HeaderSize bytes.
void StoreFormat2StreamHeader(const Format2StreamHeader& h, uint8_t* p) {
  std::memcpy(p, kFormat2Magic, 4);
  StoreU16Le(p + 4, static_cast<uint16_t>(kFormat2HeaderSize));
  StoreU32Le(p + 6, h.sample_rate);
  p[10] = h.channels;
  // A float header with 32 bits gives 0x20 | 0x80 = 0xA0.
  p[11] = static_cast<uint8_t>(h.sample_bits | (h.is_float ? kFloatFlag : 0));
  p[12] = h.container_bytes;
  p[13] = h.valid_bits;
  StoreU16Le(p + 14, h.wav_format_tag);
  StoreU32Le(p + 16, h.channel_mask);
  StoreU16Le(p + 20, h.block_size);
  StoreU16Le(p + 22, 0);
  StoreU64Le(p + 24, h.total_samples);
  StoreU32Le(p + 32, Crc32(p, kFormat2HeaderSize - kCheckSize));
}

bool IsFormat2Stream(const uint8_t* data, size_t size) {
  return size >= 4 && std::memcmp(data, kFormat2Magic, 4) == 0;
}

bool ParseFormat2StreamHeader(const uint8_t* data, size_t size, Format2StreamHeader* header,
                              size_t* header_size) {
  if (size < kFormat2HeaderSize || !IsFormat2Stream(data, size)) return false;
  // The declared size may exceed 36; fields are still read at fixed offsets and only the CRC
  // position moves to the declared end.
  const size_t declared = LoadU16Le(data + 4);
  if (declared < kFormat2HeaderSize || declared > size) return false;
  // The CRC is checked before any field, so a changed byte is refused even when the resulting
  // field would be in range.
  if (Crc32(data, declared - kCheckSize) != LoadU32Le(data + declared - kCheckSize)) return false;
  Format2StreamHeader h;
  h.sample_rate = LoadU32Le(data + 6);
  h.channels = data[10];
  const uint8_t form = data[11];
  h.sample_bits = form & kSampleBitsMask;
  h.is_float = (form & kFloatFlag) != 0;
  h.container_bytes = data[12];
  h.valid_bits = data[13];
  h.wav_format_tag = LoadU16Le(data + 14);
  h.channel_mask = LoadU32Le(data + 16);
  h.block_size = LoadU16Le(data + 20);
  h.total_samples = LoadU64Le(data + 24);
  // Beyond ranges, the float form needs 32 bits in 4 bytes, and a frame's samples are capped: 255
  // channels × 65535 samples is 16,711,425, more than 2^20 = 1,048,576, so it is refused.
  const bool sound = h.sample_rate != 0 && h.channels != 0 && (form & kReservedFormBit) == 0 &&
                     h.sample_bits >= 4 && h.sample_bits <= 32 && h.container_bytes >= 1 &&
                     h.container_bytes <= 4 && h.sample_bits <= 8 * h.container_bytes &&
                     h.valid_bits >= 1 && h.valid_bits <= 8 * h.container_bytes &&
                     h.block_size != 0 && uint64_t{h.block_size} * h.channels <= kFormat2MaxFrameSamples && (!h.is_float || (h.sample_bits == 32 && h.container_bytes == 4)) &&
                     LoadU16Le(data + 22) == 0;
  // On failure *header and *header_size are left untouched.
  if (!sound) return false;
  *header = h;
  *header_size = declared;
  return true;
}

// Integer samples move into the container's high bits: a 20-bit -1 in 3 bytes shifts by 4 to
// 0xFFFFFFF0 and is written F0 FF FF; float bit patterns are written as they are.
void StoreWavSample(const Format2StreamHeader& h, int32_t sample, uint8_t* out) {
  const int container_bits = 8 * h.container_bytes;
  uint32_t v = h.is_float ? static_cast<uint32_t>(sample)
                          : static_cast<uint32_t>(sample) << (container_bits - h.sample_bits);
  // Adding 0x80 turns two's complement into offset form: -128 gives 0x100, whose low byte 0x00 is
  // the only one written.
  if (h.container_bytes == 1) v += 0x80;  // 8-bit WAV samples are unsigned
  for (int b = 0; b < h.container_bytes; ++b) out[b] = static_cast<uint8_t>(v >> (8 * b));
}

int32_t LoadWavSample(const Format2StreamHeader& h, const uint8_t* in) {
  uint32_t v = 0;
  for (int b = 0; b < h.container_bytes; ++b) v |= uint32_t{in[b]} << (8 * b);
  if (h.is_float) return static_cast<int32_t>(v);
  const int container_bits = 8 * h.container_bytes;
  // Removing the offset and masking to a byte restores two's complement: 0x00 becomes 0x80, i.e.
  // -128 once sign-extended.
  if (h.container_bytes == 1) v = (v - 0x80) & 0xFF;
  // Sign-extend the container, then drop the bits below the sample's.
  const int32_t wide = static_cast<int32_t>(v << (32 - container_bits)) >> (32 - container_bits);
  // The arithmetic shift keeps the sign: a 4-bit sample stored as 0x70 becomes 0xF0, -16 after
  // extension, then -1.
  return wide >> (container_bits - h.sample_bits);
}

}  // namespace ruvo
