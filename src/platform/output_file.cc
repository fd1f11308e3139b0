// Output files on POSIX systems. Windows has its own (output_file_win32.cc).
#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace ruvo {

FILE* OpenOutputKeepingContent(const char* name) {
  // The flags of fopen's "wb" without O_TRUNC; the mode is narrowed by the
  // umask as fopen's is. fdopen never truncates.
  const int descriptor = ::open(name, O_WRONLY | O_CREAT, 0666);
  if (descriptor < 0) return nullptr;
  FILE* file = ::fdopen(descriptor, "wb");
  if (file == nullptr) ::close(descriptor);
  return file;
}

bool TruncateOutput(FILE* file, uint64_t length) {
  const int descriptor = ::fileno(file);
  struct stat status;
  if (::fstat(descriptor, &status) != 0) return false;
  if (!S_ISREG(status.st_mode)) return true;
  if (static_cast<uint64_t>(status.st_size) <= length) return true;
  return ::ftruncate(descriptor, static_cast<off_t>(length)) == 0;
}

bool ShortenFile(FILE* file, uint64_t length) {
  if (std::fflush(file) != 0) return false;
  const int descriptor = ::fileno(file);
  struct stat status;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return ::ftruncate(descriptor, static_cast<off_t>(length)) == 0;
}

}  // namespace ruvo
