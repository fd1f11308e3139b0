// Where the codec's input bytes come from: a file, memory or a caller's read
// function. Reading goes forward, so pipes and FIFOs work as files do; looking
// ahead (Peek) and skipping happen in the source's own buffer. Sources over
// memory, regular files and callers that can seek can also be repositioned
// (SeekTo), which random access in a stream needs.
#ifndef RUVO_FORMAT_BYTE_SOURCE_H_
#define RUVO_FORMAT_BYTE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/allocation.h"

namespace ruvo {

// A caller's reader: up to size bytes into buffer; the count read, 0 at the
// end, or kReadError.
using ReadFunction = size_t (*)(void* user, void* buffer, size_t size);
constexpr size_t kReadError = static_cast<size_t>(-1);
// A caller's repositioning: to offset from the input's start (kSeekFromStart)
// or its end (kSeekFromEnd); 0 on success. And its position, or -1.
using SeekFunction = int (*)(void* user, int64_t offset, int origin);
using TellFunction = int64_t (*)(void* user);
constexpr int kSeekFromStart = 0;
constexpr int kSeekFromEnd = 2;

class ByteSource {
 public:
  // Bytes that Peek can always show at once.
  static constexpr size_t kBufferSize = 64 * 1024;

  virtual ~ByteSource() = default;
  // Sources come from New and go back through Delete; this keeps the C++
  // runtime's global operator delete out of the library.
  static void operator delete(void* memory) { Release(memory); }
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Copies up to n bytes to out; fewer only at the end of the input or after
  // a read error.
  size_t Read(void* out, size_t n) {
    if (n <= end_ - begin_) {
      CopyOut(out, n);
      return n;
    }
    return ReadSlow(out, n);
  }
  bool ReadExact(void* out, size_t n) { return Read(out, n) == n; }

  // Makes up to n (at most kBufferSize) bytes visible at *data without
  // consuming them; returns how many are there (fewer only at the end).
  size_t Peek(size_t n, const uint8_t** data);
  // Consumes n bytes that Peek showed.
  void Consume(size_t n) {
    begin_ += n;
    position_ += n;
  }
  // Reads and drops up to n bytes; returns how many were dropped.
  uint64_t Skip(uint64_t n);

  // Bytes consumed so far.
  uint64_t position() const { return position_; }
  // Bytes left to read when the input's length is known, else -1.
  int64_t Remaining() const;
  // Whole length of the input when known, else the bytes consumed so far.
  uint64_t KnownSize() const { return size_ >= 0 ? static_cast<uint64_t>(size_) : position_; }
  // True once the input reported an error (distinct from its end).
  bool failed() const { return failed_; }

  // Whether SeekTo works: the input has a known length and can be
  // repositioned.
  bool CanSeek() const { return can_seek_; }
  // Makes `position` (bytes from where the source began, at most its length)
  // the next byte read. False when the source cannot seek there; the position
  // is then unchanged unless the input's own repositioning failed, which
  // counts as a read error.
  bool SeekTo(uint64_t position);

 protected:
  // A source over a view that needs no refills (memory): storage is null.
  ByteSource(const uint8_t* view, size_t view_size, uint8_t* storage, int64_t size)
      : data_(view), end_(view_size), storage_(storage), size_(size) {}
  // Fills up to n bytes; 0 at the end, kReadError on failure.
  virtual size_t ReadRaw(uint8_t* out, size_t n) = 0;
  // Repositions the input to `position` bytes from where the source began.
  virtual bool SeekRaw(uint64_t /*position*/) { return false; }
  // Lets a source whose input grows read again after it came to the end of
  // what had arrived (a fed source between feeds).
  void ResumeAfterEnd() { at_end_ = false; }
  // Subclasses that can seek say so once they know their length.
  void EnableSeeking(int64_t size) {
    size_ = size;
    can_seek_ = size >= 0;
  }

 private:
  void CopyOut(void* out, size_t n);
  size_t ReadSlow(void* out, size_t n);
  // Moves what is buffered to the front and reads more behind it; false when
  // nothing more came.
  bool Refill();

  const uint8_t* data_;
  size_t begin_ = 0;
  size_t end_;
  uint8_t* storage_;  // kBufferSize bytes owned by the subclass, or null
  int64_t size_;      // length of the whole input, or -1
  uint64_t position_ = 0;
  bool at_end_ = false;
  bool failed_ = false;
  bool can_seek_ = false;
};

// A source over size bytes at data, which must outlive it; not copied.
Owned<ByteSource> NewMemorySource(const void* data, size_t size);
// A source over an open stdio file from its current position; not closed.
Owned<ByteSource> NewFileSource(FILE* file);
// A source over a caller's read function.
Owned<ByteSource> NewCallbackSource(ReadFunction read, void* user);
// A source over a caller's read, seek and tell functions, from the input's
// current position. It seeks when tell and a seek to the end work at the
// start; otherwise it reads forward only.
Owned<ByteSource> NewSeekableCallbackSource(ReadFunction read, SeekFunction seek, TellFunction tell,
                                            void* user);

}  // namespace ruvo

#endif  // RUVO_FORMAT_BYTE_SOURCE_H_
