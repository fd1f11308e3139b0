// A decoder object: a stream in through a byte source, its properties and tag
// items first, then one frame of interleaved 16-bit PCM at a time. It owns its
// work arrays and frame buffer; the frame loop allocates nothing.
#ifndef RUVO_DRIVER_STREAM_DECODER_H_
#define RUVO_DRIVER_STREAM_DECODER_H_

#include <cstdint>

#include "driver/channel_decoder.h"
#include "driver/engine_result.h"
#include "driver/frame_ledger.h"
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
  // Found at the end of the frames, by the header's estimate or the trailer:
  kShortOfEstimate,  // the frames end more than one frame before the header's estimate
  kTrailerMissing,   // the tag says a trailer was written, and none follows the frames
  kTrailerDamaged,   // the trailer is cut short or fails its own check
  kFramesMissing,    // the frames end before the trailer's frame count
  kExtraFrames,      // more frames than the trailer counts
  kCheckMismatch,    // a run of frames decoded to samples other than the trailer's check
  kHashMismatch,     // all samples together differ from the trailer's hash
};

// What the end of the frames says about the stream as a whole.
enum class IntegrityStatus {
  kPending,         // the frames have not ended yet, or checking is off
  kVerified,        // a trailer matched every frame and every sample
  kNoTrailer,       // structure only: no trailer, and nothing says one was written
  kUnknownVersion,  // a trailer of a later version that this reader cannot check
  kDamaged,         // damage_kind() says what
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

  // Before Open: whether frames are accounted and the trailer and the
  // header's estimate checked at the end (on by default). Off, the decoder
  // ends at the trailer as any reader does and keeps no account.
  void set_verify(bool verify) { verify_ = verify; }
  bool verifying() const { return verify_; }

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
  // With verification on, the end of the frames may instead be
  // kStreamCutShort or kIntegrityFailed (every frame was given; damage_frame()
  // says where the damage begins). After anything but kOk it keeps returning
  // the same result.
  EngineResult DecodeFrame();
  const int16_t* frame() const { return frame_; }
  uint16_t frame_length() const { return frame_length_; }  // samples per channel
  // Frames read, the damaged one included.
  int32_t frames_read() const { return frames_read_; }
  uint64_t damage_offset() const { return damage_offset_; }
  uint32_t damage_frame() const { return damage_frame_; }
  DamageKind damage_kind() const { return damage_kind_; }
  bool trailer_expected() const { return trailer_expected_; }
  IntegrityStatus integrity() const { return integrity_; }
  // The frame count the trailer states, or the header's estimate when the
  // stream is short of it without a trailer; 0 when neither is known.
  uint32_t stated_frames() const { return stated_frames_; }
  // The trailer's sample hash (xxHash64 of the samples), once verified.
  uint64_t trailer_pcm_hash() const { return trailer_pcm_hash_; }
  // With verification on: every frame decoded whole, with the hash of its samples.
  const FrameLedger& ledger() const { return ledger_; }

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
  bool verify_ = true;
  bool trailer_expected_ = false;
  FrameLedger ledger_;  // with verification on
  IntegrityStatus integrity_ = IntegrityStatus::kPending;
  uint32_t damage_frame_ = 0;
  uint32_t stated_frames_ = 0;
  uint64_t trailer_pcm_hash_ = 0;

  // Marks damage found at the end of the frames, beginning at frame.
  EngineResult EndDamaged(DamageKind kind, uint32_t frame, EngineResult result);
  // Checks the trailer, or the header's estimate, where the frames ended.
  EngineResult FinishFrames();
};

}  // namespace ruvo

#endif  // RUVO_DRIVER_STREAM_DECODER_H_
