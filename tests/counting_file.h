// A stdio stream that keeps the first bytes written to it and only counts the
// rest, so that files of several GiB cost neither memory nor disk. It seeks
// like a regular file, so that a file sink over it can complete a header.
#ifndef RUVO_TESTS_COUNTING_FILE_H_
#define RUVO_TESTS_COUNTING_FILE_H_

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ruvo_test {

struct CountingFile {
  explicit CountingFile(size_t keep) : kept(keep, 0) {}
  std::vector<uint8_t> kept;  // the file's first kept.size() bytes
  int64_t position = 0;
  int64_t length = 0;
};

#if defined(__GLIBC__)
inline ssize_t CountingWrite(void* cookie, const char* data, size_t n) {
  CountingFile* file = static_cast<CountingFile*>(cookie);
  const uint64_t keep = file->kept.size();
  const uint64_t at = static_cast<uint64_t>(file->position);
  if (at < keep) {
    const uint64_t room = keep - at;
    std::memcpy(file->kept.data() + at, data, static_cast<size_t>(n < room ? n : room));
  }
  file->position += static_cast<int64_t>(n);
  if (file->position > file->length) file->length = file->position;
  return static_cast<ssize_t>(n);
}

inline int CountingSeek(void* cookie, off64_t* offset, int whence) {
  CountingFile* file = static_cast<CountingFile*>(cookie);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : file->length;
  const int64_t target = base + *offset;
  if (target < 0) return -1;
  file->position = target;
  *offset = target;
  return 0;
}
#endif

// A write-only stream onto *file; null where the C library cannot make one
// (it needs glibc's fopencookie).
inline FILE* OpenCountingFile(CountingFile* file) {
#if defined(__GLIBC__)
  const cookie_io_functions_t functions = {nullptr, CountingWrite, CountingSeek, nullptr};
  return fopencookie(file, "w", functions);
#else
  (void)file;
  return nullptr;
#endif
}

}  // namespace ruvo_test

#endif  // RUVO_TESTS_COUNTING_FILE_H_
