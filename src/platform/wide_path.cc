// Wide paths to UTF-8 file names.
#include "platform/wide_path.h"

#include <cstdint>
#include <cwchar>

namespace ruvo {

bool WidePathToNarrow(const wchar_t* path, OwnedArray<char>* out) {
  // Four bytes per code point hold any UTF-8 form.
  const size_t length = path == nullptr ? 0 : std::wcslen(path);
  *out = length > (SIZE_MAX - 1) / 4 ? OwnedArray<char>() : AllocateArray<char>(4 * length + 1);
  // Null only when allocation fails or when 4 * length + 1 would overflow size_t.
  if (*out == nullptr) return false;
  char* narrow = out->get();
  // Terminated first, so that every false return below leaves an empty name.
  narrow[0] = '\0';
  if (path == nullptr) return false;
  size_t n = 0;
  for (const wchar_t* p = path; *p != L'\0'; ++p) {
    // Through uint32_t, a negative wchar_t such as -1 becomes 0xFFFFFFFF and reaches the final
    // else.
    const uint32_t c = static_cast<uint32_t>(*p);
    if (c < 0x80) {
      narrow[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
      // For 0xFC: 0xC0 | (0xFC >> 6) = 0xC3 and 0x80 | 0x3C = 0xBC.
      narrow[n++] = static_cast<char>(0xC0 | (c >> 6));
      narrow[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      narrow[0] = '\0';
      return false;  // a lone surrogate has no UTF-8 form
    } else if (c < 0x10000) {
      narrow[n++] = static_cast<char>(0xE0 | (c >> 12));
      narrow[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      narrow[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
      narrow[n++] = static_cast<char>(0xF0 | (c >> 18));
      narrow[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      narrow[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      narrow[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      narrow[0] = '\0';
      return false;
    }
  }
  narrow[n] = '\0';
  return true;
}

FILE* OpenWidePath(const wchar_t* path, const char* mode) {
  OwnedArray<char> name;
  // An empty name, from an empty path, is refused before fopen is called.
  if (!WidePathToNarrow(path, &name) || name[0] == '\0') return nullptr;
  return std::fopen(name.get(), mode);
}

}  // namespace ruvo
