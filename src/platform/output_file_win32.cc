// Output files through the C runtime of Windows.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/output_file.h"

namespace ruvo {

FILE* OpenOutputKeepingContent(const char* name) {
  // fopen's "wb" without _O_TRUNC; _open shares the file as fopen does. The
  // name is in the ANSI code page, as fopen takes it.
  const int descriptor = _open(name, _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return nullptr;
  FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) _close(descriptor);
  return file;
}

bool TruncateOutput(FILE* file, uint64_t length) {
  const int descriptor = _fileno(file);
  struct _stat64 status;
  if (_fstat64(descriptor, &status) != 0) return false;
  // Pipes and devices (NUL, CON) have no length to cut.
  if ((status.st_mode & _S_IFMT) != _S_IFREG) return true;
  if (static_cast<uint64_t>(status.st_size) <= length) return true;
  return _chsize_s(descriptor, static_cast<__int64>(length)) == 0;
}

bool ShortenFile(FILE* file, uint64_t length) {
  if (std::fflush(file) != 0) return false;
  const int descriptor = _fileno(file);
  struct _stat64 status;
  if (_fstat64(descriptor, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return false;
  return _chsize_s(descriptor, static_cast<__int64>(length)) == 0;
}

}  // namespace ruvo
