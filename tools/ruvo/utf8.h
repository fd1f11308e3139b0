// Command-line arguments arrive as UTF-8 bytes; the library takes wide paths
// with one wchar_t per code point.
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

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_UTF8_H_
