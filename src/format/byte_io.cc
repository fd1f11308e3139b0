// Little-endian field readers and writers over stdio files.
#include "format/byte_io.h"

#include <cstring>

namespace ruvo {

bool WriteU8(FILE* file, uint8_t value) { return std::fwrite(&value, 1, 1, file) == 1; }

bool WriteU16Le(FILE* file, uint16_t value) {
  uint8_t bytes[2];
  StoreU16Le(bytes, value);
  return std::fwrite(bytes, 1, 2, file) == 2;
}

bool WriteU32Le(FILE* file, uint32_t value) {
  uint8_t bytes[4];
  StoreU32Le(bytes, value);
  return std::fwrite(bytes, 1, 4, file) == 4;
}

bool WriteU32LeArray(FILE* file, const uint32_t* words, size_t count) {
  // Converted in chunks so that a whole residual array costs a few stdio calls.
  uint8_t chunk[1024];
  while (count > 0) {
    const size_t n = count < sizeof(chunk) / 4 ? count : sizeof(chunk) / 4;
    for (size_t i = 0; i < n; ++i) StoreU32Le(chunk + 4 * i, words[i]);
    if (std::fwrite(chunk, 4, n, file) != n) return false;
    words += n;
    count -= n;
  }
  return true;
}

bool ReadU8(FILE* file, uint8_t* value) { return std::fread(value, 1, 1, file) == 1; }

bool ReadU16Le(FILE* file, uint16_t* value) {
  uint8_t bytes[2];
  if (std::fread(bytes, 1, 2, file) != 2) return false;
  *value = LoadU16Le(bytes);
  return true;
}

bool ReadU32Le(FILE* file, uint32_t* value) {
  uint8_t bytes[4];
  if (std::fread(bytes, 1, 4, file) != 4) return false;
  *value = LoadU32Le(bytes);
  return true;
}

bool ReadU32LeArray(FILE* file, uint32_t* words, size_t count) {
  uint8_t chunk[1024];
  while (count > 0) {
    const size_t n = count < sizeof(chunk) / 4 ? count : sizeof(chunk) / 4;
    const size_t got = std::fread(chunk, 4, n, file);
    for (size_t i = 0; i < got; ++i) words[i] = LoadU32Le(chunk + 4 * i);
    if (got != n) return false;
    words += n;
    count -= n;
  }
  return true;
}

}  // namespace ruvo
