// Where the codec's output bytes go: a file, a growing memory buffer or a
// caller's write function. Writing is sequential; only a sink that can seek
// lets a header be completed after the data (Overwrite) and its end be cut
// back (CutTo).
#ifndef RUVO_FORMAT_BYTE_SINK_H_
#define RUVO_FORMAT_BYTE_SINK_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/allocation.h"

namespace ruvo {

// A caller's writer: 0 when all size bytes were taken, anything else on failure.
using WriteFunction = int (*)(void* user, const void* data, size_t size);

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Sinks come from New and go back through Delete; this keeps the C++
  // runtime's global operator delete out of the library.
  static void operator delete(void* memory) { Release(memory); }
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  // Appends n bytes. After the first failure nothing more is written and
  // every call returns false.
  bool Write(const void* data, size_t n) {
    if (failed_) return false;
    if (n > 0 && !WriteRaw(data, n)) {
      failed_ = true;
      return false;
    }
    position_ += n;
    return true;
  }
  // Bytes appended so far.
  uint64_t position() const { return position_; }
  // True when bytes already written can be overwritten in place.
  virtual bool CanSeek() const { return false; }
  // Overwrites n bytes at offset (from where the sink started); false when the
  // sink cannot seek or the write failed.
  virtual bool Overwrite(uint64_t offset, const void* data, size_t n);
  // Drops the bytes from `length` on (counted from where the sink started),
  // so that the output ends there and the next write goes there. False, with
  // the sink as it was, when it cannot: it cannot seek, it is not a regular
  // file, or length is beyond what was written.
  bool CutTo(uint64_t length) {
    if (failed_ || length > position_ || !CutRaw(length)) return false;
    position_ = length;
    return true;
  }
  // Pushes buffered bytes to their destination; false when any write failed.
  bool Flush() {
    if (!failed_ && !FlushRaw()) failed_ = true;
    return !failed_;
  }
  bool failed() const { return failed_; }
  // True when the failure was memory the sink could not get.
  virtual bool out_of_memory() const { return false; }

 protected:
  ByteSink() = default;
  virtual bool WriteRaw(const void* data, size_t n) = 0;
  virtual bool FlushRaw() { return true; }
  virtual bool CutRaw(uint64_t /*length*/) { return false; }
  void MarkFailed() { failed_ = true; }

 private:
  uint64_t position_ = 0;
  bool failed_ = false;
};

// A sink that collects everything in memory it owns.
class MemorySink final : public ByteSink {
 public:
  ~MemorySink() override { Release(data_); }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool CanSeek() const override { return true; }
  bool Overwrite(uint64_t offset, const void* data, size_t n) override;
  bool out_of_memory() const override { return out_of_memory_; }

 private:
  bool WriteRaw(const void* data, size_t n) override;
  bool CutRaw(uint64_t length) override {
    size_ = static_cast<size_t>(length);
    return true;
  }
  bool out_of_memory_ = false;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

Owned<MemorySink> NewMemorySink();

// A sink onto a caller's array of capacity bytes, which it does not own; a
// write past its end fails. It holds one coded frame until its turn to be
// written.
class ArraySink final : public ByteSink {
 public:
  ArraySink(uint8_t* data, size_t capacity) : data_(data), capacity_(capacity) {}
  size_t size() const { return size_; }

 private:
  bool WriteRaw(const void* data, size_t n) override;
  uint8_t* data_;
  size_t capacity_;
  size_t size_ = 0;
};

// What a file sink does with bytes the file holds beyond its start.
enum class FileSinkStart {
  kKeep,                 // they stay; the sink writes over them
  kTruncateAtFirstWrite  // they go just before the first byte is written, so
                         // that a file no result reaches keeps its old bytes
};
// A sink onto an open stdio file from its current position; not closed. With
// kTruncateAtFirstWrite, a regular file that cannot be cut fails the first
// write; a FIFO or a device has nothing to cut and is written as it is.
Owned<ByteSink> NewFileSink(FILE* file, FileSinkStart start = FileSinkStart::kKeep);
// A sink onto a caller's write function, which sees pieces of up to 64 KiB.
Owned<ByteSink> NewCallbackSink(WriteFunction write, void* user);

}  // namespace ruvo

#endif  // RUVO_FORMAT_BYTE_SINK_H_
