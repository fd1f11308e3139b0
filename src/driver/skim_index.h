// Where a stream's frames begin and which samples they hold, found by reading
// only each block's counts (skimming), never decoding: how a decoder seeks in
// a stream without a seek table. It grows only as far as a seek needs, at 16
// bytes per frame.
#ifndef RUVO_DRIVER_SKIM_INDEX_H_
#define RUVO_DRIVER_SKIM_INDEX_H_

#include <cstdint>

#include "driver/engine_result.h"
#include "driver/stream_damage.h"
#include "format/byte_source.h"

namespace ruvo {

class SkimIndex {
 public:
  SkimIndex() = default;
  ~SkimIndex();
  SkimIndex(const SkimIndex&) = delete;
  SkimIndex& operator=(const SkimIndex&) = delete;

  // Forgets every frame; the first frame begins at first_frame_offset. With
  // expected_frames (0: unknown) the index takes room for that many frames
  // at its first growth, so that a stream of the expected length costs no
  // more than its frames' entries.
  void Reset(uint64_t first_frame_offset, uint32_t expected_frames);

  // Skims on from the last frame known until a frame holds `sample`, the
  // frames end or a frame is damaged. kOk (also at the end or at damage:
  // see complete() and damaged()), kReadFailed or kOutOfMemory. The source's
  // position is left anywhere.
  EngineResult ExtendTo(ByteSource* source, uint32_t channel_count, uint64_t sample);

  // The frames' end was found: end_offset() is where a trailer may begin and
  // known_samples() the stream's samples per channel.
  bool complete() const { return complete_; }
  uint64_t end_offset() const { return next_offset_; }
  // Samples per channel of the frames known.
  uint64_t known_samples() const { return next_sample_; }
  uint32_t frames() const { return count_; }

  // The frame where skimming found damage, what it was and its place.
  bool damaged() const { return damage_ != DamageKind::kNone; }
  DamageKind damage() const { return damage_; }

  // The last known frame whose first sample is at most `sample`; with
  // sample < known_samples() it holds that sample. count_ must be above 0.
  uint32_t FrameAtOrBefore(uint64_t sample) const;
  uint64_t frame_offset(uint32_t frame) const { return entries_[frame].offset; }
  uint64_t frame_first_sample(uint32_t frame) const { return entries_[frame].first_sample; }

 private:
  struct Entry {
    uint64_t offset;
    uint64_t first_sample;
  };
  bool Append(uint64_t offset, uint64_t first_sample);

  Entry* entries_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  uint32_t expected_frames_ = 0;
  uint64_t next_offset_ = 0;  // where the frame after the last known one begins
  uint64_t next_sample_ = 0;
  bool complete_ = false;
  DamageKind damage_ = DamageKind::kNone;  // at frame count_ (next_offset_), when damaged
};

}  // namespace ruvo

#endif  // RUVO_DRIVER_SKIM_INDEX_H_
