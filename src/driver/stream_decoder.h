// A decoder object: a stream in through a byte source, its properties and tag
// items first, then one frame of interleaved 16-bit PCM at a time. It owns its
// work arrays and frame buffer; the frame loop allocates nothing.
#ifndef RUVO_DRIVER_STREAM_DECODER_H_
#define RUVO_DRIVER_STREAM_DECODER_H_

#include <cstdint>

#include "driver/channel_decoder.h"
#include "driver/engine_result.h"
#include "format/ape_tag.h"
#include "format/byte_source.h"
#include "format/stream.h"
#include "platform/allocation.h"

namespace ruvo {

// What was wrong with a damaged frame.
enum class DamageKind {
  kNone,
  kCutShort,        // the input ends inside the frame
  kBadBlock,        // a block breaks a limit of the format or its codes do not decode
  kLengthMismatch,  // the frame's blocks disagree on their number of samples
};
// A short English description of a kind of damage.
const char* DamageKindText(DamageKind kind);

class StreamDecoder {
 public:
  // Null when memory is short.
  static Owned<StreamDecoder> Create();
  // Takes ownership of work (from Allocate); Create is the way in.
  explicit StreamDecoder(DecoderWork* work) : work_(work) {}
  ~StreamDecoder();
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // Reads the magic, the header and the metadata block, and parses the tag.
  // kNotRuvo without the magic; kCorruptStream when the header is cut short or
  // describes no WAV file (0 channels, a width other than 16 bits, a rate of
  // 0 or less), or the metadata block runs past the end.
  EngineResult Open(ByteSource* source);

  const StreamHeader& header() const { return header_; }
  bool has_metadata() const { return has_metadata_; }
  const ApeTagItemList& tag_items() const { return items_; }
  // The tag's items with a listed name, in the console's listing order.
  void ListTag(TagLineVisitor visit, void* context);

  // Decodes the next frame into frame(): kOk, kEndOfStream when no frame
  // follows, kCorruptStream when the frame is damaged (its samples are not
  // given; damage_offset() says where it began), kReadFailed, kOutOfMemory.
  // After anything but kOk it keeps returning the same result.
  EngineResult DecodeFrame();
  const int16_t* frame() const { return frame_; }
  uint16_t frame_length() const { return frame_length_; }  // samples per channel
  // Frames read, the damaged one included.
  int32_t frames_read() const { return frames_read_; }
  uint64_t damage_offset() const { return damage_offset_; }
  DamageKind damage_kind() const { return damage_kind_; }

 private:
  DecoderWork* work_;
  ByteSource* source_ = nullptr;
  StreamHeader header_{};
  bool has_metadata_ = false;
  OwnedArray<uint8_t> metadata_block_;
  ApeTagWriter writer_{};
  ApeTagKeyTable keys_{};
  ApeTagHeader tag_header_{};
  ApeTagItemList items_{};
  int16_t* frame_ = nullptr;  // channel_count * 2048 samples, taken at the first frame
  uint16_t frame_length_ = 0;
  int32_t frames_read_ = 0;
  uint64_t damage_offset_ = 0;
  DamageKind damage_kind_ = DamageKind::kNone;
  EngineResult final_ = EngineResult::kOk;  // what ended the frames, once they ended
};

}  // namespace ruvo

#endif  // RUVO_DRIVER_STREAM_DECODER_H_
