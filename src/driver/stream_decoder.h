// A decoder object: a stream in through a byte source, its properties and tag
// items first, then one frame of interleaved 16-bit PCM at a time, from the
// start or from any sample a seek chose. It owns its
// work arrays and frame buffer; the frame loop allocates nothing.
#ifndef RUVO_DRIVER_STREAM_DECODER_H_
#define RUVO_DRIVER_STREAM_DECODER_H_

#include <cstdint>

#include "driver/channel_decoder.h"
#include "driver/decode_batch.h"
#include "driver/engine_result.h"
#include "driver/frame_ledger.h"
#include "driver/skim_index.h"
#include "driver/stream_damage.h"
#include "format/ape_tag.h"
#include "format/byte_source.h"
#include "format/integrity_trailer.h"
#include "format/stream.h"
#include "platform/allocation.h"

namespace ruvo {

// What the end of the frames says about the stream as a whole.
enum class IntegrityStatus {
  kPending,         // the frames have not ended yet, or checking is off
  kVerified,        // a trailer matched every frame and every sample
  kNoTrailer,       // structure only: no trailer, and nothing says one was written
  kUnknownVersion,  // a trailer of a later version that this reader cannot check
  kDamaged,         // damage_kind() says what
  kUnchecked,       // a seek passed over frames that the checks need; nothing was checked
};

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
  // The kernels' instruction-set level (the processor's best by default, a
  // higher one than it has is lowered); the samples are the same at every level.
  void set_simd_level(SimdLevel level) { work_->simd_level = UsableSimdLevel(level); }
  // After Open, before the first frame: decodes frames on `threads` threads
  // (1 to kMaxDecoderThreads; the calling thread is one), a window of frames
  // at a time, with the same samples, damage and checks as one thread. A
  // thread the system does not start is done without. kInvalidArgument for a
  // count out of range or a call out of turn; kOutOfMemory leaves the
  // decoder on one thread.
  EngineResult SetThreads(unsigned threads);
  unsigned threads() const { return batch_ != nullptr ? batch_->threads() : 1; }
  // Before the first frame: a damaged frame gives silence in its place (its
  // own length when its first block says it, or the trailer's last length
  // for the last frame, else 2048) and decoding goes on at the next frame
  // that decodes whole, so that every later sample keeps its time. On a
  // source that can seek, a frame missing its sync word counts as damaged
  // too when a whole frame follows before the trailer. Concealing decodes on
  // the calling thread whatever SetThreads said. The silence is bounded by
  // the damaged bytes: once it would pass what the smallest whole frames of
  // them hold (and one frame more), the frames end with kCorruptStream and
  // damage_kind() kConcealLimit.
  void set_conceal(bool conceal) { conceal_ = conceal; }
  bool concealing() const { return conceal_; }
  // With concealment: whether the frame DecodeFrame gave last is silence for
  // a damaged one (damage_offset(), damage_frame(), damage_sample() and
  // damage_kind() then describe it), and how many frames were so far.
  bool frame_concealed() const { return frame_concealed_; }
  uint32_t concealed_frames() const { return concealed_frames_; }

  // Reads the magic, the header and the metadata block, and parses the tag.
  // kNotRuvo without the magic; kCorruptStream when the header is cut short or
  // describes no WAV file (0 channels, a width other than 16 bits, a rate of
  // 0 or less), or the metadata block runs past the end.
  EngineResult Open(ByteSource* source);

  const StreamHeader& header() const { return header_; }
  bool has_metadata() const { return has_metadata_; }
  const ApeTagItemList& tag_items() const { return items_; }
  // The metadata block did not parse whole (a header the parser rejects, a
  // flag or reserved byte set, items missing or bytes left over): tag_items()
  // holds what parsed, and writing them again would lose the rest.
  bool tag_damaged() const { return tag_damaged_; }
  // Where the first frame begins: the bytes of header and metadata block.
  uint64_t first_frame_offset() const { return first_frame_offset_; }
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
  const int16_t* frame() const { return shown_; }

  // Random access, on a source that can seek (kNotSeekable otherwise).
  // Positions the decoder so that the next DecodeFrame gives the frame that
  // holds `sample` (samples per channel from the start), and sets *skip to
  // that frame's samples in front of it. `sample` may equal the length: the
  // frames then end at the next DecodeFrame. Seeks go through the trailer's
  // seek table when it fits the stream, else through an index of skimmed
  // frames. kOutOfRange beyond the length, with the position unchanged;
  // kCorruptStream when the frames up to the target are damaged (the damage
  // is reported as reading would report it, and reading stays there).
  EngineResult Seek(uint64_t sample, uint32_t* skip);
  // The stream's exact samples per channel: from a trailer, by skimming the
  // frames, or once the frames ended. kLengthUnknown on a source that cannot
  // seek before its end; kCorruptStream when skimming meets damage.
  EngineResult Length(uint64_t* samples);
  // The first sample of the next frame DecodeFrame gives.
  uint64_t next_frame_sample() const { return next_frame_sample_; }
  // The first sample of the damaged frame, after kCorruptStream.
  uint64_t damage_sample() const { return damage_sample_; }
  uint16_t frame_length() const { return frame_length_; }  // samples per channel
  // Frames read, the damaged one included; after a seek, counted from the
  // stream's first frame.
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
  // On a source that can seek: the trailer at its end, read once (the
  // position stays). *trailer is null when there is no valid one;
  // *table_fits says whether its seek table leads to the frames.
  EngineResult EndTrailer(const TrailerAtEnd** trailer, bool* table_fits) {
    *trailer = nullptr;
    *table_fits = false;
    if (!opened_) return EngineResult::kInvalidArgument;
    if (!source_->CanSeek()) return EngineResult::kNotSeekable;
    const uint64_t resume = source_->position();
    const EngineResult read = ReadTrailerOnce();
    if (!source_->SeekTo(resume)) return EngineResult::kReadFailed;
    if (read != EngineResult::kOk) return read;
    if (trailer_state_ == TrailerState::kSeekTable || trailer_state_ == TrailerState::kFactsOnly) {
      *trailer = &trailer_;
      *table_fits = trailer_state_ == TrailerState::kSeekTable;
    }
    return EngineResult::kOk;
  }

 private:
  DecoderWork* work_;
  ByteSource* source_ = nullptr;
  StreamHeader header_{};
  bool has_metadata_ = false;
  bool tag_damaged_ = false;
  OwnedArray<uint8_t> metadata_block_;
  ApeTagWriter writer_{};
  ApeTagKeyTable keys_{};
  ApeTagHeader tag_header_{};
  ApeTagItemList items_{};
  int16_t* frame_ = nullptr;  // channel_count * 2048 samples, taken at the first frame
  const int16_t* shown_ = nullptr;  // the frame given out: frame_, or one of the batch's
  Owned<DecodeBatch> batch_;  // on several threads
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
  uint64_t next_frame_sample_ = 0;
  uint64_t damage_sample_ = 0;
  uint64_t first_frame_offset_ = 0;
  // Whether the ledger accounts the frames now: a seek between seek points
  // stops it until the next seek point (or the first frame).
  bool ledger_on_ = true;
  bool opened_ = false;
  bool decoding_started_ = false;  // a frame was asked for: the threads stay
  enum class TrailerState { kUnread, kSeekTable, kFactsOnly, kNone };
  TrailerState trailer_state_ = TrailerState::kUnread;
  TrailerAtEnd trailer_;
  SkimIndex index_;
  bool conceal_ = false;
  bool frame_concealed_ = false;
  uint32_t concealed_frames_ = 0;
  uint64_t concealed_bytes_ = 0;    // bytes the concealed frames stood on
  uint64_t concealed_samples_ = 0;  // silence given for them, per channel
  int16_t* held_ = nullptr;   // a frame found after damage, given by the next DecodeFrame
  bool has_held_ = false;
  uint16_t held_length_ = 0;
  uint64_t held_start_ = 0;

  // Decodes the blocks of the frame whose sync word was just read into out.
  // False when a block does not decode or the blocks disagree on their
  // counts (*blocks_read tells which); *first_count is the first block's.
  bool DecodeBlocks(int16_t* out, uint16_t* samples, bool* blocks_read, uint16_t* first_count);
  // Takes a frame of `samples` samples per channel, now in frame_, that
  // began at frame_start: counts it and accounts it in the ledger.
  EngineResult Accept(uint16_t samples, uint64_t frame_start);
  // Marks the frame at frame_start damaged and gives silence in its place,
  // after finding the next whole frame (which the next DecodeFrame gives).
  EngineResult Conceal(uint64_t frame_start, uint16_t known_length);
  // Where the frames end for a search: the trailer's start when the source
  // can seek and has a trailer, else the source's end. The position stays.
  uint64_t FramesLimit();
  // Moves on to the next sync word before limit from which a frame decodes
  // whole, and holds that frame. False when none does.
  bool Resync(uint64_t limit);

  // Reads the trailer at the end of the source once; the position moves.
  EngineResult ReadTrailerOnce();
  // Through the seek table: the frame holding sample, when the table leads
  // to it; false when it does not (the table is then not used again).
  bool SeekByTable(uint64_t sample, uint32_t* frame, uint64_t* offset, uint64_t* first_sample);
  // Frames must be whole from here: where a frame begins, the sync word and
  // blocks of `samples` samples each.
  bool SkimFrameOf(uint64_t samples);
  // Makes frame the next frame to decode, at offset, and restarts or pauses
  // the ledger there.
  void PositionAt(uint32_t frame, uint64_t first_sample);
  // Starts the ledger at the frame about to be decoded when it may.
  void ResumeLedger();

  // DecodeFrame on one thread, and through the batch.
  EngineResult DecodeOwnFrame();
  EngineResult DecodeBatchedFrame();
  // The frame given out now, of samples_per_channel instants, that began at
  // frame_start, is accounted: false when memory is short.
  bool AccountFrame(uint16_t samples_per_channel, uint64_t frame_start);
  // Marks damage found at the end of the frames, beginning at frame.
  EngineResult EndDamaged(DamageKind kind, uint32_t frame, EngineResult result);
  // Checks the trailer, or the header's estimate, where the frames ended.
  EngineResult FinishFrames();
};

}  // namespace ruvo

#endif  // RUVO_DRIVER_STREAM_DECODER_H_
