// Buffered reading from files, memory and callbacks.
#include "format/byte_source.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstring>

namespace ruvo {

void ByteSource::CopyOut(void* out, size_t n) {
  if (n > 0) std::memcpy(out, data_ + begin_, n);
  begin_ += n;
  position_ += n;
}

size_t ByteSource::ReadSlow(void* out, size_t n) {
  uint8_t* dest = static_cast<uint8_t*>(out);
  size_t done = 0;
  for (;;) {
    const size_t here = end_ - begin_ < n - done ? end_ - begin_ : n - done;
    CopyOut(dest + done, here);
    done += here;
    if (done == n) return done;
    // Large requests go straight to the input once the buffer is empty.
    if (storage_ != nullptr && n - done >= kBufferSize && !at_end_) {
      const size_t got = ReadRaw(dest + done, n - done);
      if (got == kReadError) {
        failed_ = at_end_ = true;
      } else if (got == 0) {
        at_end_ = true;
      } else {
        done += got;
        position_ += got;
        continue;
      }
    }
    if (!Refill()) return done;
  }
}

bool ByteSource::Refill() {
  if (storage_ == nullptr || at_end_) return false;
  const size_t kept = end_ - begin_;
  if (kept > 0 && begin_ > 0) std::memmove(storage_, data_ + begin_, kept);
  data_ = storage_;
  begin_ = 0;
  end_ = kept;
  const size_t got = ReadRaw(storage_ + kept, kBufferSize - kept);
  if (got == kReadError) {
    failed_ = at_end_ = true;
    return false;
  }
  if (got == 0) {
    at_end_ = true;
    return false;
  }
  end_ += got;
  return true;
}

size_t ByteSource::Peek(size_t n, const uint8_t** data) {
  if (n > kBufferSize) n = kBufferSize;
  while (end_ - begin_ < n && Refill()) {
  }
  *data = data_ + begin_;
  return end_ - begin_ < n ? end_ - begin_ : n;
}

uint64_t ByteSource::Skip(uint64_t n) {
  uint64_t skipped = 0;
  for (;;) {
    const uint64_t buffered = end_ - begin_;
    const uint64_t here = buffered < n - skipped ? buffered : n - skipped;
    begin_ += static_cast<size_t>(here);
    position_ += here;
    skipped += here;
    if (skipped == n || !Refill()) return skipped;
  }
}

int64_t ByteSource::Remaining() const {
  if (size_ < 0) return -1;
  const uint64_t size = static_cast<uint64_t>(size_);
  return position_ < size ? static_cast<int64_t>(size - position_) : 0;
}

namespace {

class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* data, size_t size)
      : ByteSource(static_cast<const uint8_t*>(data), size, nullptr,
                   static_cast<int64_t>(size)) {}

 private:
  size_t ReadRaw(uint8_t*, size_t) override { return 0; }
};

// Length of the rest of a regular file from its current position, or -1 for
// pipes, devices and files that cannot be measured.
int64_t RegularFileRest(FILE* file) {
  struct stat info;
  if (::fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  const off_t here = ftello(file);
  if (here < 0 || here > info.st_size) return -1;
  return static_cast<int64_t>(info.st_size - here);
}

class FileSource final : public ByteSource {
 public:
  FileSource(FILE* file, uint8_t* storage)
      : ByteSource(storage, 0, storage, RegularFileRest(file)), file_(file), storage_(storage) {}
  ~FileSource() override { Release(storage_); }

 private:
  size_t ReadRaw(uint8_t* out, size_t n) override {
    const size_t got = std::fread(out, 1, n, file_);
    if (got == 0 && std::ferror(file_)) return kReadError;
    return got;
  }
  FILE* file_;
  uint8_t* storage_;
};

class CallbackSource final : public ByteSource {
 public:
  CallbackSource(ReadFunction read, void* user, uint8_t* storage)
      : ByteSource(storage, 0, storage, -1), read_(read), user_(user), storage_(storage) {}
  ~CallbackSource() override { Release(storage_); }

 private:
  size_t ReadRaw(uint8_t* out, size_t n) override {
    const size_t got = read_(user_, out, n);
    return got > n && got != kReadError ? kReadError : got;
  }
  ReadFunction read_;
  void* user_;
  uint8_t* storage_;
};

template <typename Source, typename... Args>
Owned<ByteSource> WithStorage(Args... args) {
  uint8_t* storage = static_cast<uint8_t*>(Allocate(ByteSource::kBufferSize));
  if (storage == nullptr) return Owned<ByteSource>();
  Source* source = New<Source>(args..., storage);
  if (source == nullptr) Release(storage);
  return Owned<ByteSource>(source);
}

}  // namespace

Owned<ByteSource> NewMemorySource(const void* data, size_t size) {
  return Owned<ByteSource>(New<MemorySource>(data, size));
}

Owned<ByteSource> NewFileSource(FILE* file) { return WithStorage<FileSource>(file); }

Owned<ByteSource> NewCallbackSource(ReadFunction read, void* user) {
  return WithStorage<CallbackSource>(read, user);
}

}  // namespace ruvo
