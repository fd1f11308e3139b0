// When a fed decoder may take its next step.
#include "driver/push_feed.h"

#include <cstring>

#include "format/byte_io.h"
#include "format/stream.h"

namespace ruvo {
namespace {

// A look at bytes in place, for skimming them without taking them.
class ViewSource final : public ByteSource {
 public:
  // ReadRaw yields nothing, so a skim that needs more than these bytes sees the input end instead
  // of blocking.
  ViewSource(const uint8_t* bytes, size_t size)
      : ByteSource(bytes, size, nullptr, static_cast<int64_t>(size)) {}

 private:
  size_t ReadRaw(uint8_t*, size_t) override { return 0; }
};

}  // namespace

FrameExtent FindFrameExtent(const uint8_t* bytes, size_t size, uint32_t channel_count,
                            size_t* length, uint16_t* samples) {
  *length = 0;
  *samples = 0;
  // Under 4 bytes not even the sync word is in, so more input is needed.
  if (size < 4) return FrameExtent::kNeedMore;
  ViewSource view(bytes, size);
  bool blocks_read = false;
  switch (SkimFrame(&view, channel_count, samples, &blocks_read)) {
    case ReadResult::kOk:
      *length = static_cast<size_t>(view.position());
      return FrameExtent::kWhole;
    case ReadResult::kEndOfStream:
      return FrameExtent::kNoFrame;
    case ReadResult::kDamaged:
      break;
  }
  const uint8_t* next = nullptr;
  // A damaged skim that read no block and has no byte left to peek ran out of bytes rather than
  // met bad ones, so it waits for more; otherwise the frame is damaged.
  return !blocks_read && view.Peek(1, &next) == 0 ? FrameExtent::kNeedMore : FrameExtent::kDamaged;
}

EngineResult SearchWholeFrame(const uint8_t* bytes, size_t size, size_t from,
                              uint32_t channel_count, size_t* offset) {
  size_t at = from;
  // Tries each offset from `from` at which a 4-byte sync word fits. A sync word that starts no
  // frame or a damaged one is passed over.
  for (; at + 4 <= size; ++at) {
    if (LoadU32Le(bytes + at) != kFrameSyncWord) continue;
    size_t length = 0;
    uint16_t samples = 0;
    switch (FindFrameExtent(bytes + at, size - at, channel_count, &length, &samples)) {
      case FrameExtent::kWhole:
        *offset = at;
        return EngineResult::kOk;
      // A candidate cut off by the end of the bytes stops the search, since more input may
      // complete it.
      case FrameExtent::kNeedMore:
        *offset = at;
        return EngineResult::kNeedInput;
      case FrameExtent::kNoFrame:
      case FrameExtent::kDamaged:
        break;
    }
  }
  *offset = at;
  return EngineResult::kNeedInput;
}

EngineResult FindHeadSize(const uint8_t* bytes, size_t size, uint64_t* head_size) {
  const size_t header_end = kStreamHeaderSize;
  *head_size = header_end + 4;
  if (size < 4) return EngineResult::kNeedInput;
  if (std::memcmp(bytes, kStreamMagic, 4) != 0) return EngineResult::kNotRuvo;
  if (size < header_end + 4) return EngineResult::kNeedInput;
  *head_size = header_end;
  // No metadata sync word: the head is the header alone.
  if (LoadU32Le(bytes + header_end) != kMetadataSyncWord) return EngineResult::kOk;
  *head_size = header_end + 8;
  if (size < header_end + 8) return EngineResult::kNeedInput;
  *head_size += LoadU32Le(bytes + header_end + 4);
  return size < *head_size ? EngineResult::kNeedInput : EngineResult::kOk;
}

EngineResult PushFeed::HeadReady() const {
  // Once the source has ended, no more bytes can come, so reading goes ahead and reports whatever
  // is short.
  if (source_->ended()) return EngineResult::kOk;
  size_t size = 0;
  const uint8_t* bytes = source_->Ahead(&size);
  uint64_t head_size = 0;
  // Bytes that are no stream are read at once: the reading says so.
  return FindHeadSize(bytes, size, &head_size) == EngineResult::kNeedInput
             ? EngineResult::kNeedInput
             : EngineResult::kOk;
}

EngineResult PushFeed::BeforeFrame() {
  source_->Resume();
  if (source_->ended()) return EngineResult::kOk;
  size_t size = 0;
  const uint8_t* bytes = source_->Ahead(&size);
  const uint32_t channel_count = decoder_->header().channel_count;
  size_t length = 0;
  uint16_t samples = 0;
  size_t found = 0;
  switch (FindFrameExtent(bytes, size, channel_count, &length, &samples)) {
    case FrameExtent::kWhole:
      // After a frame that fails to decode, concealment searches on from it
      // for the next whole frame, which must be at hand.
      return decoder_->concealing() ? SearchWholeFrame(bytes, size, length, channel_count, &found)
                                    : EngineResult::kOk;
    case FrameExtent::kDamaged:
      // The search starts one byte on, so the damaged frame's own sync word is not found again.
      return decoder_->concealing() ? SearchWholeFrame(bytes, size, 1, channel_count, &found)
                                    : EngineResult::kOk;
    case FrameExtent::kNeedMore:
    case FrameExtent::kNoFrame:
      break;
  }
  // What follows the frames is read to the end of the input.
  return EngineResult::kNeedInput;
}

}  // namespace ruvo
