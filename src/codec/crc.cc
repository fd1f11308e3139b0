// Table-driven CRCs: one table lookup per byte for CRC-8, and eight bytes per
// step (eight tables) for CRC-32, which checks every byte of every frame.
#include "codec/crc.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace ruvo {
namespace {

constexpr std::array<uint8_t, 256> MakeCrc8Table() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint8_t c = static_cast<uint8_t>(i);
    for (int b = 0; b < 8; ++b) c = static_cast<uint8_t>((c & 0x80) ? ((c << 1) ^ 0x07) : (c << 1));
    table[i] = c;
  }
  return table;
}

using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Crc32Tables MakeCrc32Tables() {
  Crc32Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int b = 0; b < 8; ++b) c = (c & 1) ? ((c >> 1) ^ 0xEDB88320u) : (c >> 1);
    t[0][i] = c;
  }
  for (int k = 1; k < 8; ++k) {
    for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  return t;
}

constexpr std::array<uint8_t, 256> kCrc8Table = MakeCrc8Table();
constexpr Crc32Tables kCrc32Tables = MakeCrc32Tables();

}  // namespace

uint8_t Crc8(const uint8_t* data, size_t size) {
  uint8_t crc = 0;
  for (size_t i = 0; i < size; ++i) crc = kCrc8Table[crc ^ data[i]];
  return crc;
}

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t size) {
  uint32_t c = ~crc;
  size_t i = 0;
  // Eight bytes per step; the bytes are assembled explicitly, so the result
  // does not depend on the target's byte order.
  for (; i + 8 <= size; i += 8) {
    const uint32_t lo = c ^ (uint32_t{data[i]} | (uint32_t{data[i + 1]} << 8) |
                             (uint32_t{data[i + 2]} << 16) | (uint32_t{data[i + 3]} << 24));
    c = kCrc32Tables[7][lo & 0xFF] ^ kCrc32Tables[6][(lo >> 8) & 0xFF] ^
        kCrc32Tables[5][(lo >> 16) & 0xFF] ^ kCrc32Tables[4][lo >> 24] ^
        kCrc32Tables[3][data[i + 4]] ^ kCrc32Tables[2][data[i + 5]] ^
        kCrc32Tables[1][data[i + 6]] ^ kCrc32Tables[0][data[i + 7]];
  }
  for (; i < size; ++i) c = (c >> 8) ^ kCrc32Tables[0][(c ^ data[i]) & 0xFF];
  return ~c;
}

}  // namespace ruvo
