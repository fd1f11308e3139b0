// Stand-ins for the platform's wide-character file calls. Linux file names are
// bytes, by convention UTF-8, so a wide path (one wchar_t per code point) is
// converted to UTF-8.
#ifndef RUVO_PLATFORM_WIDE_PATH_H_
#define RUVO_PLATFORM_WIDE_PATH_H_

#include <cstdio>
#include <string>

namespace ruvo {

// Converts a zero-terminated wide path to UTF-8. False (and *out empty) when a
// code point has no UTF-8 form: a surrogate or a value above U+10FFFF.
bool WidePathToNarrow(const wchar_t* path, std::string* out);

// Opens a file by wide path (the _wfopen of the platform); null when the path is
// null, cannot be converted or the file cannot be opened.
FILE* OpenWidePath(const wchar_t* path, const char* mode);

}  // namespace ruvo

#endif  // RUVO_PLATFORM_WIDE_PATH_H_
