// The gate of a decoder that is fed its bytes: it lets the decoder read its
// head, and then each frame, only once the bytes that step reads have
// arrived, so that a fed decoder gives the samples, tags, damage and checks
// of a decoder that reads the same bytes from a pipe. A frame's extent comes
// from its blocks' counts; with concealment, the bytes up to the next whole
// frame, where the search after damage ends, must be there too. What follows
// the frames (a trailer, or stray bytes) is read once the input has ended.
#ifndef RUVO_DRIVER_PUSH_FEED_H_
#define RUVO_DRIVER_PUSH_FEED_H_

#include <cstddef>
#include <cstdint>

#include "driver/engine_result.h"
#include "driver/pcm_reader.h"
#include "driver/stream_decoder.h"
#include "format/feed_source.h"

namespace ruvo {

// Where a frame that begins at the first of `size` bytes ends.
enum class FrameExtent {
  kWhole,     // *length bytes hold it whole (*samples per channel)
  kNeedMore,  // the bytes end inside it, or before its sync word is whole
  kNoFrame,   // no sync word: the frames end here
  kDamaged,   // a block breaks the format's limits or the blocks' counts differ
};
FrameExtent FindFrameExtent(const uint8_t* bytes, size_t size, uint32_t channel_count,
                            size_t* length, uint16_t* samples);
// The first place from `from` on where a frame whole within the bytes
// begins: kOk with *offset; kNeedInput when none does yet, *offset then
// being where a frame that the bytes cut short may still begin.
EngineResult SearchWholeFrame(const uint8_t* bytes, size_t size, size_t from,
                              uint32_t channel_count, size_t* offset);
// The bytes of a stream's head (magic, header and any metadata block), from
// its first size bytes: kOk with *head_size; kNeedInput with a size to wait
// for; kNotRuvo without the magic.
EngineResult FindHeadSize(const uint8_t* bytes, size_t size, uint64_t* head_size);

class PushFeed final : public FrameGate {
 public:
  // Both must outlive the gate.
  PushFeed(FeedSource* source, const StreamDecoder* decoder)
      : source_(source), decoder_(decoder) {}

  // kOk once the stream's head (magic, header and any metadata block) has
  // arrived, or the input ended, or the bytes are no stream; else kNeedInput.
  EngineResult HeadReady() const;
  EngineResult BeforeFrame() override;

 private:
  FeedSource* source_;
  const StreamDecoder* decoder_;
};

}  // namespace ruvo

#endif  // RUVO_DRIVER_PUSH_FEED_H_
