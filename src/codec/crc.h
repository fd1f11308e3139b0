// Checks of format 2's bytes: CRC-8 (polynomial 0x07, initial 0, not
// reflected) over a frame header, and CRC-32 (the reflected polynomial
// 0xEDB88320, initial and final 0xFFFFFFFF) over a whole frame or header.
#ifndef RUVO_CODEC_CRC_H_
#define RUVO_CODEC_CRC_H_

#include <cstddef>
#include <cstdint>

namespace ruvo {

uint8_t Crc8(const uint8_t* data, size_t size);

// Crc32(data, size) is the finished check; Crc32Update continues a running
// value (start with 0) so a frame checked in pieces gives the same result.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t size);
inline uint32_t Crc32(const uint8_t* data, size_t size) { return Crc32Update(0, data, size); }

}  // namespace ruvo

#endif  // RUVO_CODEC_CRC_H_
