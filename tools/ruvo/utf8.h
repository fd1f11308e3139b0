// Command-line arguments arrive as UTF-8 bytes; the library's file functions
// take wide paths with one wchar_t per code point. Tag texts are shown as UTF-8.
#ifndef RUVO_TOOLS_RUVO_UTF8_H_
#define RUVO_TOOLS_RUVO_UTF8_H_

#include <string>

namespace ruvo {
namespace cli {

// Decodes strict UTF-8 into *out. False (and *out empty) for bytes that are not
// UTF-8: a stray continuation byte, a sequence cut short, an overlong form, a
// surrogate or a value above U+10FFFF. Such a name could not come back to the
// same bytes when the library turns the wide path into a file name again.
bool Utf8ToWide(const std::string& utf8, std::wstring* out);

// The bytes as they are when they are strict UTF-8; otherwise read as Latin-1
// (one character per byte, what WAV writers that are not UTF-8 mostly wrote)
// and converted to UTF-8.
std::string Utf8OrLatin1(const std::string& bytes);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_UTF8_H_
