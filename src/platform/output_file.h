// Output files that keep their old bytes until a result is written: opened
// for writing without being emptied, and cut to length only when the first
// byte of the result is about to go out, so that a call that fails before
// that leaves an existing file as it was; and shortened again when a result
// turns out to end earlier than written. One implementation per system:
// POSIX open/fdopen/ftruncate (output_file.cc), and the C runtime's
// _open/_fdopen/_chsize_s on Windows (output_file_win32.cc).
#ifndef RUVO_PLATFORM_OUTPUT_FILE_H_
#define RUVO_PLATFORM_OUTPUT_FILE_H_

#include <cstdint>
#include <cstdio>

namespace ruvo {

// Opens the file called name for writing in binary mode, positioned at its
// start, without emptying it; a missing file is created with the permissions
// fopen's "wb" would give it. Null when it cannot be opened.
FILE* OpenOutputKeepingContent(const char* name);

// Cuts an open file to length bytes; nothing must be buffered in it. True when
// that is done, and for a file that has no length to cut (a FIFO, a pipe, a
// terminal, a device such as /dev/null or NUL), which is left alone.
bool TruncateOutput(FILE* file, uint64_t length);

// Shortens the regular file behind `file` to length bytes, flushing it first;
// the file's position is left as it was. False for anything that is not a
// regular file (a pipe, a device) and when the system refuses.
bool ShortenFile(FILE* file, uint64_t length);

}  // namespace ruvo

#endif  // RUVO_PLATFORM_OUTPUT_FILE_H_
