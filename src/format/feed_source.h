// A source over bytes that a caller hands over as they arrive, for a decoder
// that is fed rather than reading by itself. The bytes are kept from the
// reader's position on, so that what lies ahead can be looked at whole
// before it is read. Reading goes forward only. Between feeds the source is
// at the end of what arrived; it reads on once more came, until the caller
// says the input ended.
#ifndef RUVO_FORMAT_FEED_SOURCE_H_
#define RUVO_FORMAT_FEED_SOURCE_H_

#include <cstddef>
#include <cstdint>

#include "format/byte_source.h"
#include "platform/allocation.h"

namespace ruvo {

class FeedSource final : public ByteSource {
 public:
  // Null when memory is short.
  static Owned<FeedSource> Create();
  // Takes ownership of storage (kBufferSize bytes); Create is the way in.
  explicit FeedSource(uint8_t* storage) : ByteSource(storage, 0, storage, -1), storage_(storage) {}
  ~FeedSource() override;

  // Copies size more bytes of the input; false when memory is short (nothing
  // is kept then) or after EndInput.
  bool Append(const void* bytes, size_t size);
  // No byte follows the ones fed.
  void EndInput() { ended_ = true; }
  bool ended() const { return ended_; }
  // The bytes fed from the reader's position on; *size counts them.
  const uint8_t* Ahead(size_t* size) const;
  // Before the reader goes on: it may read what arrived since it last came
  // to the end.
  void Resume() { ResumeAfterEnd(); }

 private:
  size_t ReadRaw(uint8_t* out, size_t n) override;

  uint8_t* storage_;
  uint8_t* bytes_ = nullptr;  // the input from byte base_ on
  size_t capacity_ = 0;
  size_t size_ = 0;           // bytes held
  size_t handed_ = 0;         // bytes of them the reader's buffer has taken
  uint64_t base_ = 0;
  bool ended_ = false;
};

}  // namespace ruvo

#endif  // RUVO_FORMAT_FEED_SOURCE_H_
