// Text from files (names, tag values, the library's report of them) made safe
// to show: no byte of it can act on a terminal. C0 controls, DEL and bytes
// that are not UTF-8 are shown as \xHH, C1 controls (U+0080..U+009F, which
// terminals take as escape sequences too) as \u00HH, and a backslash as \\.
#ifndef RUVO_TOOLS_RUVO_TERMINAL_TEXT_H_
#define RUVO_TOOLS_RUVO_TERMINAL_TEXT_H_

#include <cstdio>
#include <string>

namespace ruvo {
namespace cli {

// `bytes` with every control character, DEL and byte that is not UTF-8
// escaped; `keep` lists control characters left as they are ("\n\r" for a
// report whose progress bar redraws itself).
std::string Escaped(const std::string& bytes, const char* keep = "");

// `bytes` as stored, on one line: a newline is shown as \n, and a backslash as
// \\ so that the text reads back unambiguously.
std::string OneLine(const std::string& bytes);
void AppendOneLine(const char* bytes, size_t size, std::string* out);

// A stream that writes to `to` what is written to it, escaped with "\t\n\r"
// kept; a UTF-8 sequence split between two writes is joined first. Null when
// it cannot be made. fclose flushes it and leaves `to` open.
FILE* OpenEscapingStream(FILE* to);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_TERMINAL_TEXT_H_
