// Strict UTF-8 decoding, and Latin-1 text converted to UTF-8.
#include "utf8.h"

#include <cstdint>

namespace ruvo {
namespace cli {

// WATCHOUT: the library turns each wchar_t back into the UTF-8 bytes of one code
// point, so wchar_t must hold a whole code point (not a UTF-16 unit).
static_assert(sizeof(wchar_t) >= 4, "the tool needs a wchar_t that holds any code point");

bool Utf8ToWide(const std::string& utf8, std::wstring* out) {
  out->clear();
  std::wstring wide;
  wide.reserve(utf8.size());
  const size_t size = utf8.size();
  for (size_t i = 0; i < size;) {
    const uint8_t lead = static_cast<uint8_t>(utf8[i]);
    uint32_t code_point = 0;
    int continuation_bytes = 0;
    uint32_t smallest = 0;  // the least code point that needs this many bytes
    if (lead < 0x80) {
      code_point = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      code_point = lead & 0x1F;
      continuation_bytes = 1;
      smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      code_point = lead & 0x0F;
      continuation_bytes = 2;
      smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      code_point = lead & 0x07;
      continuation_bytes = 3;
      smallest = 0x10000;
    } else {
      return false;  // continuation byte, 0xC0/0xC1 (always overlong) or 0xF5..0xFF
    }
    if (size - i - 1 < static_cast<size_t>(continuation_bytes)) return false;
    for (int k = 1; k <= continuation_bytes; ++k) {
      const uint8_t byte = static_cast<uint8_t>(utf8[i + k]);
      if ((byte & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (byte & 0x3F);
    }
    if (code_point < smallest) return false;
    if (code_point >= 0xD800 && code_point <= 0xDFFF) return false;
    if (code_point > 0x10FFFF) return false;
    wide.push_back(static_cast<wchar_t>(code_point));
    i += 1 + static_cast<size_t>(continuation_bytes);
  }
  *out = std::move(wide);
  return true;
}

std::string Utf8OrLatin1(const std::string& bytes) {
  std::wstring ignored;
  if (Utf8ToWide(bytes, &ignored)) return bytes;
  std::string out;
  for (char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

}  // namespace cli
}  // namespace ruvo
