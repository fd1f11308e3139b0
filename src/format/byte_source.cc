// Buffered reading from files, memory and callbacks.
#include "format/byte_source.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstring>

namespace ruvo {

// Moves n bytes from the buffer cursor to out and advances the input position with them; callers
// first check that n bytes are buffered.
void ByteSource::CopyOut(void* out, size_t n) {
  if (n > 0) std::memcpy(out, data_ + begin_, n);
  begin_ += n;
  position_ += n;
}

// Each pass copies what is buffered, then either reads the rest straight into out or refills. With
// 100 bytes buffered and n of 200000, the 100 are copied and the other 199900 go to ReadRaw
// directly. A memory source has no storage, so once its view is drained it returns the partial
// count.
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
        // An error or the end falls through to Refill, which returns false at once because at_end_
        // is set.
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

// Callers refill only with fewer than kBufferSize bytes kept: Peek caps n, and ReadSlow and Skip
// drain the buffer first. So ReadRaw is asked for at least one byte, and a 0 from it means the
// end.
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

// The cap keeps n within the buffer. Each Refill compacts the unread bytes to the front, so all of
// them lie contiguous at *data.
size_t ByteSource::Peek(size_t n, const uint8_t** data) {
  if (n > kBufferSize) n = kBufferSize;
  while (end_ - begin_ < n && Refill()) {
  }
  *data = data_ + begin_;
  return end_ - begin_ < n ? end_ - begin_ : n;
}

// Drops bytes by reading them through the buffer, never by seeking, so pipes work as well.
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

bool ByteSource::SeekTo(uint64_t position) {
  if (!can_seek_ || position > static_cast<uint64_t>(size_)) return false;
  // Within what the buffer holds, only the cursor moves.
  const uint64_t buffer_start = position_ - begin_;
  if (position >= buffer_start && position - buffer_start <= end_) {
    begin_ = static_cast<size_t>(position - buffer_start);
    position_ = position;
    return true;
  }
  if (!SeekRaw(position)) {
    failed_ = at_end_ = true;
    return false;
  }
  // Emptying the buffer and clearing the flags lets a source that had reached its end or failed
  // read again from the new place.
  data_ = storage_;
  begin_ = end_ = 0;
  position_ = position;
  at_end_ = failed_ = false;
  return true;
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
                   static_cast<int64_t>(size)) {
    EnableSeeking(static_cast<int64_t>(size));
  }

 private:
  size_t ReadRaw(uint8_t*, size_t) override { return 0; }
};

// Length of the rest of a regular file from its current position, or -1 for
// pipes, devices and files that cannot be measured.
int64_t RegularFileRest(FILE* file) {
  // fstat tells a regular file from a pipe or device; the stdio position must also lie within the
  // file.
  struct stat info;
  if (::fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  const off_t here = ftello(file);
  if (here < 0 || here > info.st_size) return -1;
  return static_cast<int64_t>(info.st_size - here);
}

class FileSource final : public ByteSource {
 public:
  // The base gets the measured rest as its length. Seeking is enabled only when ftello also
  // reports a position.
  FileSource(FILE* file, uint8_t* storage)
      : ByteSource(storage, 0, storage, RegularFileRest(file)),
        file_(file),
        storage_(storage),
        start_(ftello(file)) {
    // A regular file is measured and repositioned; a pipe is neither.
    if (start_ >= 0) EnableSeeking(RegularFileRest(file));
  }
  ~FileSource() override { Release(storage_); }

 private:
  size_t ReadRaw(uint8_t* out, size_t n) override {
    const size_t got = std::fread(out, 1, n, file_);
    // Only a zero count with the error flag set is an error. A short count is progress, and zero
    // without the flag is the end.
    if (got == 0 && std::ferror(file_)) return kReadError;
    return got;
  }
  bool SeekRaw(uint64_t position) override {
    // Clearing the flags lets reads resume after an earlier end-of-file or error. Positions count
    // from where the source began.
    std::clearerr(file_);
    return fseeko(file_, static_cast<off_t>(start_ + static_cast<off_t>(position)), SEEK_SET) == 0;
  }
  FILE* file_;
  uint8_t* storage_;
  off_t start_;
};

class CallbackSource final : public ByteSource {
 public:
  CallbackSource(ReadFunction read, void* user, uint8_t* storage)
      : ByteSource(storage, 0, storage, -1), read_(read), user_(user), storage_(storage) {}
  ~CallbackSource() override { Release(storage_); }

 private:
  size_t ReadRaw(uint8_t* out, size_t n) override {
    const size_t got = read_(user_, out, n);
    // A count above n, other than kReadError, is turned into an error, so the buffer bookkeeping
    // never goes past what was asked.
    return got > n && got != kReadError ? kReadError : got;
  }
  ReadFunction read_;
  void* user_;
  uint8_t* storage_;
};

class SeekableCallbackSource final : public ByteSource {
 public:
  SeekableCallbackSource(ReadFunction read, SeekFunction seek, TellFunction tell, void* user,
                         uint8_t* storage)
      : ByteSource(storage, 0, storage, -1),
        read_(read),
        seek_(seek),
        user_(user),
        storage_(storage),
        start_(tell(user)) {
    // Measures the input by a seek to its end, then goes back to the start.
    if (start_ < 0 || seek(user, 0, kSeekFromEnd) != 0) return;
    const int64_t end = tell(user);
    if (seek(user, start_, kSeekFromStart) != 0) return;
    if (end >= start_) EnableSeeking(end - start_);
  }
  ~SeekableCallbackSource() override { Release(storage_); }

 private:
  size_t ReadRaw(uint8_t* out, size_t n) override {
    const size_t got = read_(user_, out, n);
    return got > n && got != kReadError ? kReadError : got;
  }
  bool SeekRaw(uint64_t position) override {
    return seek_(user_, start_ + static_cast<int64_t>(position), kSeekFromStart) == 0;
  }
  ReadFunction read_;
  SeekFunction seek_;
  void* user_;
  uint8_t* storage_;
  int64_t start_;
};

template <typename Source, typename... Args>
Owned<ByteSource> WithStorage(Args... args) {
  // From here on the source owns the buffer. If the source cannot be made, the buffer is released
  // and an empty Owned is returned.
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

Owned<ByteSource> NewSeekableCallbackSource(ReadFunction read, SeekFunction seek, TellFunction tell,
                                            void* user) {
  return WithStorage<SeekableCallbackSource>(read, seek, tell, user);
}

}  // namespace ruvo
