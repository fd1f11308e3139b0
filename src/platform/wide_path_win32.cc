// Wide paths to narrow file names in the ANSI code page, and files opened by
// wide path, through the Win32 calls.
#include <windows.h>

#include <cwchar>

#include "platform/wide_path.h"

namespace ruvo {

bool WidePathToNarrow(const wchar_t* path, OwnedArray<char>* out) {
  // Two bytes per UTF-16 unit hold the path in any single- or double-byte
  // code page.
  const size_t size = ((path == nullptr ? 0 : std::wcslen(path)) + 1) * 2;
  *out = AllocateArray<char>(size);
  if (*out == nullptr) return false;
  char* buffer = out->get();
  buffer[0] = '\0';
  if (path == nullptr) return false;
  // A character that the code page lacks becomes its default character ('?'),
  // which no file name may hold, so such a path fails to open.
  const int written = WideCharToMultiByte(CP_ACP, 0, path, -1, buffer,
                                          static_cast<int>(size), nullptr, nullptr);
  // A failed conversion (a code page that needs more than two bytes for a
  // character overflows the buffer) may leave a partial name without its
  // terminator: it counts as empty, and so fails to open.
  if (written == 0) {
    buffer[0] = '\0';
    return false;
  }
  return true;
}

FILE* OpenWidePath(const wchar_t* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  wchar_t wide_mode[8];
  size_t i = 0;
  for (; mode[i] != '\0' && i + 1 < sizeof(wide_mode) / sizeof(wide_mode[0]); ++i) {
    wide_mode[i] = static_cast<wchar_t>(static_cast<unsigned char>(mode[i]));
  }
  wide_mode[i] = L'\0';
  return _wfopen(path, wide_mode);
}

}  // namespace ruvo
