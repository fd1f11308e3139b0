// Wide paths to UTF-8 file names.
#include "platform/wide_path.h"

#include <cstdint>
#include <utility>

namespace ruvo {

bool WidePathToNarrow(const wchar_t* path, std::string* out) {
  out->clear();
  if (path == nullptr) return false;
  std::string narrow;
  for (const wchar_t* p = path; *p != L'\0'; ++p) {
    const uint32_t c = static_cast<uint32_t>(*p);
    if (c < 0x80) {
      narrow.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      narrow.push_back(static_cast<char>(0xC0 | (c >> 6)));
      narrow.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return false;  // a lone surrogate has no UTF-8 form
    } else if (c < 0x10000) {
      narrow.push_back(static_cast<char>(0xE0 | (c >> 12)));
      narrow.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c <= 0x10FFFF) {
      narrow.push_back(static_cast<char>(0xF0 | (c >> 18)));
      narrow.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      return false;
    }
  }
  *out = std::move(narrow);
  return true;
}

FILE* OpenWidePath(const wchar_t* path, const char* mode) {
  std::string name;
  if (!WidePathToNarrow(path, &name) || name.empty()) return nullptr;
  return std::fopen(name.c_str(), mode);
}

}  // namespace ruvo
