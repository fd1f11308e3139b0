// Writing to memory, files and callbacks.
#include "format/byte_sink.h"

#include <sys/types.h>

#include <cstring>

#include "platform/output_file.h"

namespace ruvo {

bool ByteSink::Overwrite(uint64_t, const void*, size_t) { return false; }

bool MemorySink::WriteRaw(const void* data, size_t n) {
  if (n > capacity_ - size_) {
    if (n > SIZE_MAX / 2 - size_) {
      out_of_memory_ = true;
      return false;
    }
    size_t capacity = capacity_ == 0 ? 4096 : capacity_;
    while (capacity - size_ < n) capacity *= 2;
    uint8_t* grown = static_cast<uint8_t*>(Allocate(capacity));
    if (grown == nullptr) {
      out_of_memory_ = true;
      return false;
    }
    if (size_ > 0) std::memcpy(grown, data_, size_);
    Release(data_);
    data_ = grown;
    capacity_ = capacity;
  }
  std::memcpy(data_ + size_, data, n);
  size_ += n;
  return true;
}

bool MemorySink::Overwrite(uint64_t offset, const void* data, size_t n) {
  if (failed() || offset > size_ || n > size_ - offset) return false;
  std::memcpy(data_ + offset, data, n);
  return true;
}

bool ArraySink::WriteRaw(const void* data, size_t n) {
  if (n > capacity_ - size_) return false;
  std::memcpy(data_ + size_, data, n);
  size_ += n;
  return true;
}

namespace {

class FileSink final : public ByteSink {
 public:
  FileSink(FILE* file, FileSinkStart start)
      : file_(file), truncate_pending_(start == FileSinkStart::kTruncateAtFirstWrite) {
    // A file that reports a position and can be put back there can have its
    // header completed later; pipes and terminals cannot.
    const off_t here = ftello(file);
    start_ = here;
    can_seek_ = here >= 0 && fseeko(file, here, SEEK_SET) == 0;
  }
  bool CanSeek() const override { return can_seek_; }
  bool Overwrite(uint64_t offset, const void* data, size_t n) override {
    if (!can_seek_ || failed()) return false;
    const off_t end = ftello(file_);
    const bool ok = end >= 0 && fseeko(file_, start_ + static_cast<off_t>(offset), SEEK_SET) == 0 &&
                    std::fwrite(data, 1, n, file_) == n;
    const bool back = end >= 0 && fseeko(file_, end, SEEK_SET) == 0;
    if (!ok || !back) MarkFailed();
    return ok && back;
  }

 private:
  bool WriteRaw(const void* data, size_t n) override {
    if (truncate_pending_) {
      // Nothing is buffered yet: the old bytes go from the sink's start on. A
      // file that cannot report its position (a pipe) has none to cut.
      truncate_pending_ = false;
      if (start_ >= 0 && !TruncateOutput(file_, static_cast<uint64_t>(start_))) return false;
    }
    return std::fwrite(data, 1, n, file_) == n;
  }
  bool FlushRaw() override { return std::fflush(file_) == 0 && !std::ferror(file_); }
  bool CutRaw(uint64_t length) override {
    if (!can_seek_) return false;
    const off_t end = start_ + static_cast<off_t>(length);
    if (!ShortenFile(file_, static_cast<uint64_t>(end))) {
      // A buffered byte that could not be written is a failed write.
      if (std::ferror(file_)) MarkFailed();
      return false;
    }
    if (fseeko(file_, end, SEEK_SET) != 0) {
      MarkFailed();
      return false;
    }
    return true;
  }
  FILE* file_;
  off_t start_ = 0;
  bool can_seek_ = false;
  bool truncate_pending_;
};

// Collects small writes into 64 KiB pieces, so that the caller's function is
// called per piece and not per channel block.
class CallbackSink final : public ByteSink {
 public:
  static constexpr size_t kPieceSize = 64 * 1024;
  CallbackSink(WriteFunction write, void* user, uint8_t* buffer)
      : write_(write), user_(user), buffer_(buffer) {}
  ~CallbackSink() override { Release(buffer_); }

 private:
  bool WriteRaw(const void* data, size_t n) override {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (n > 0) {
      const size_t room = kPieceSize - used_;
      const size_t here = n < room ? n : room;
      std::memcpy(buffer_ + used_, bytes, here);
      used_ += here;
      bytes += here;
      n -= here;
      if (used_ == kPieceSize && !FlushRaw()) return false;
    }
    return true;
  }
  bool FlushRaw() override {
    if (used_ == 0) return true;
    const bool ok = write_(user_, buffer_, used_) == 0;
    used_ = 0;
    return ok;
  }
  WriteFunction write_;
  void* user_;
  uint8_t* buffer_;
  size_t used_ = 0;
};

}  // namespace

Owned<MemorySink> NewMemorySink() { return Owned<MemorySink>(New<MemorySink>()); }

Owned<ByteSink> NewFileSink(FILE* file, FileSinkStart start) {
  return Owned<ByteSink>(New<FileSink>(file, start));
}

Owned<ByteSink> NewCallbackSink(WriteFunction write, void* user) {
  uint8_t* buffer = static_cast<uint8_t*>(Allocate(CallbackSink::kPieceSize));
  if (buffer == nullptr) return Owned<ByteSink>();
  CallbackSink* sink = New<CallbackSink>(write, user, buffer);
  if (sink == nullptr) Release(buffer);
  return Owned<ByteSink>(sink);
}

}  // namespace ruvo
