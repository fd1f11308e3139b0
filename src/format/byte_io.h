// Endian-neutral encoding: every integer in a Ruvo stream, a WAV file or a tag
// block is stored least-significant byte first, one field at a time, never as
// a memory image of a struct.
#ifndef RUVO_FORMAT_BYTE_IO_H_
#define RUVO_FORMAT_BYTE_IO_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace ruvo {

inline uint16_t LoadU16Le(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadU32Le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreU16Le(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32Le(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Writers: true when every byte was written.
bool WriteU8(FILE* file, uint8_t value);
bool WriteU16Le(FILE* file, uint16_t value);
bool WriteU32Le(FILE* file, uint32_t value);
// Writes count words as 4 * count little-endian bytes.
bool WriteU32LeArray(FILE* file, const uint32_t* words, size_t count);

// Readers: true when the whole field was read; *value is untouched otherwise.
bool ReadU8(FILE* file, uint8_t* value);
bool ReadU16Le(FILE* file, uint16_t* value);
bool ReadU32Le(FILE* file, uint32_t* value);
// Reads count little-endian words; false (words partly filled) when the file ends first.
bool ReadU32LeArray(FILE* file, uint32_t* words, size_t count);

}  // namespace ruvo

#endif  // RUVO_FORMAT_BYTE_IO_H_
