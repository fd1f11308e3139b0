// Wide paths to the narrow names that the C library's fopen takes, and files
// opened by wide path. One implementation per system: on Windows
// (wide_path_win32.cc) the ANSI code page through WideCharToMultiByte and
// _wfopen; on Linux (wide_path.cc), whose file names are bytes, by convention
// UTF-8, a wide path (one wchar_t per code point) is converted to UTF-8.
#ifndef RUVO_PLATFORM_WIDE_PATH_H_
#define RUVO_PLATFORM_WIDE_PATH_H_

#include <cstdio>

#include "platform/allocation.h"

namespace ruvo {

// Converts a zero-terminated wide path to a zero-terminated narrow name in
// *out. False when the path is null or the conversion fails (on Linux, a code
// point without a UTF-8 form: a surrogate or a value above U+10FFFF); *out then
// holds an empty name. *out is null only when memory is short.
bool WidePathToNarrow(const wchar_t* path, OwnedArray<char>* out);

// Opens a file by wide path (the _wfopen of the platform); null when the path is
// null, cannot be converted or the file cannot be opened.
FILE* OpenWidePath(const wchar_t* path, const char* mode);

}  // namespace ruvo

#endif  // RUVO_PLATFORM_WIDE_PATH_H_
