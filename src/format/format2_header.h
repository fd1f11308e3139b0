// The format 2 stream header: the magic `RuV2`, which every format 1 reader
// refuses, and what a decoder needs to rebuild the WAV file's layout (sample
// form, container size, valid bits, format tag, channel mask), with a CRC-32.
#ifndef RUVO_FORMAT_FORMAT2_HEADER_H_
#define RUVO_FORMAT_FORMAT2_HEADER_H_

#include <cstddef>
#include <cstdint>

namespace ruvo {

constexpr uint8_t kFormat2Magic[4] = {0x52, 0x75, 0x56, 0x32};  // "RuV2"
constexpr size_t kFormat2HeaderSize = 36;
constexpr uint64_t kFormat2UnknownLength = ~uint64_t{0};

struct Format2StreamHeader {
  uint32_t sample_rate = 0;     // samples per second per channel, 1..2^32-1
  uint8_t channels = 0;         // 1..255
  uint8_t sample_bits = 0;      // 4..32; 32 for float
  bool is_float = false;        // IEEE single precision
  uint8_t container_bytes = 0;  // bytes per sample in the WAV data, 1..4, 8 × this >= sample_bits
  uint8_t valid_bits = 0;       // the WAV's valid bits per sample, 1..8 × container_bytes
  uint16_t wav_format_tag = 0;  // 1 (PCM), 3 (float) or 0xFFFE (extensible)
  uint32_t channel_mask = 0;    // the extensible format's speaker mask; 0 otherwise
  uint16_t block_size = 0;      // samples per channel of every frame but the last, 1..65535
  uint64_t total_samples = 0;   // samples per channel, or kFormat2UnknownLength
};

// Writes the kFormat2HeaderSize bytes of the header.
void StoreFormat2StreamHeader(const Format2StreamHeader& header, uint8_t* out);

// True when data begins with the magic.
bool IsFormat2Stream(const uint8_t* data, size_t size);

// Reads and checks a header: the magic, the header size, the CRC-32 and
// every field's range. *header_size is where the metadata block or the first
// frame begins (a later revision may lengthen the header).
bool ParseFormat2StreamHeader(const uint8_t* data, size_t size, Format2StreamHeader* header,
                              size_t* header_size);

// The bytes one decoded sample takes in the WAV data chunk (WAV's layout:
// little-endian, 8-bit samples offset by 128, samples of fewer bits than the
// container in its high bits).
void StoreWavSample(const Format2StreamHeader& header, int32_t sample, uint8_t* out);
int32_t LoadWavSample(const Format2StreamHeader& header, const uint8_t* in);

}  // namespace ruvo

#endif  // RUVO_FORMAT_FORMAT2_HEADER_H_
