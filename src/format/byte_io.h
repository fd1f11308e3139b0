// Endian-neutral encoding: every integer in a Ruvo stream, a WAV file or a tag
// block is stored least-significant byte first, one field at a time, never as
// a memory image of a struct.
#ifndef RUVO_FORMAT_BYTE_IO_H_
#define RUVO_FORMAT_BYTE_IO_H_

#include <cstddef>
#include <cstdint>

#include "format/byte_sink.h"
#include "format/byte_source.h"

namespace ruvo {

inline uint16_t LoadU16Le(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadU32Le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t LoadU64Le(const uint8_t* p) {
  return static_cast<uint64_t>(LoadU32Le(p)) | (static_cast<uint64_t>(LoadU32Le(p + 4)) << 32);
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
inline void StoreU64Le(uint8_t* p, uint64_t v) {
  StoreU32Le(p, static_cast<uint32_t>(v));
  StoreU32Le(p + 4, static_cast<uint32_t>(v >> 32));
}

// Writers: true when every byte was written.
bool WriteU32Le(ByteSink* sink, uint32_t value);

// Readers: true when the whole field was read; *value is untouched otherwise.
bool ReadU16Le(ByteSource* source, uint16_t* value);
bool ReadU32Le(ByteSource* source, uint32_t* value);
// Reads count little-endian words; false (words partly filled) when the input ends first.
bool ReadU32LeArray(ByteSource* source, uint32_t* words, size_t count);

// Reads a field of size bytes that the input declares for itself (a tag
// block, a text value) into a buffer of exactly size bytes (at least 1).
// Memory follows the bytes that actually arrive, so a forged size never costs
// more than about twice what the input holds.
enum class SizedRead {
  kOk,        // *out holds the size bytes
  kShort,     // the input ended first; *out is null
  kNoMemory,  // the bytes were there but not the memory: they were skipped
};
SizedRead ReadSized(ByteSource* source, uint32_t size, OwnedArray<uint8_t>* out);

}  // namespace ruvo

#endif  // RUVO_FORMAT_BYTE_IO_H_
