// Skimming frames into the index.
#include "driver/skim_index.h"

#include <cstring>

#include "format/stream.h"
#include "platform/allocation.h"

namespace ruvo {

SkimIndex::~SkimIndex() { Release(entries_); }

// Keeps entries_ and capacity_, so the array is reused; expected_frames only takes effect at a
// later growth, and only while capacity_ is below expected_frames + 2.
void SkimIndex::Reset(uint64_t first_frame_offset, uint32_t expected_frames) {
  count_ = 0;
  expected_frames_ = expected_frames;
  next_offset_ = first_frame_offset;
  next_sample_ = 0;
  complete_ = false;
  damage_ = DamageKind::kNone;
}

bool SkimIndex::Append(uint64_t offset, uint64_t first_sample) {
  if (count_ == capacity_) {
    if (capacity_ == UINT32_MAX) return false;
    // The expected count first (an estimate may fall one or two short), then
    // doubling.
    const uint32_t first = expected_frames_ > UINT32_MAX - 2 ? UINT32_MAX : expected_frames_ + 2;
    // With expected_frames 1000, the first growth takes 1002 entries and the next 2004. With 0
    // (unknown), first is 2 and the floor of 256 applies.
    const uint32_t capacity =
        capacity_ < first ? (first > 256 ? first : 256)
                          : (capacity_ > UINT32_MAX / 2 ? UINT32_MAX : capacity_ * 2);
    Entry* entries = AllocateArray<Entry>(capacity).release();
    if (entries == nullptr) return false;
    if (count_ > 0) std::memcpy(entries, entries_, sizeof(Entry) * count_);
    Release(entries_);
    entries_ = entries;
    capacity_ = capacity;
  }
  entries_[count_++] = Entry{offset, first_sample};
  return true;
}

EngineResult SkimIndex::ExtendTo(ByteSource* source, uint32_t channel_count, uint64_t sample) {
  // When the known frames already reach past `sample`, the source is not touched. After the end or
  // damage, nothing more is skimmed.
  if (complete_ || damaged() || (count_ > 0 && next_sample_ > sample)) return EngineResult::kOk;
  if (!source->SeekTo(next_offset_)) return EngineResult::kReadFailed;
  // Stops right after appending the frame that holds `sample`. With 2048-sample frames and sample
  // 4096, the frames at 0, 2048 and 4096 are appended, leaving next_sample_ at 6144.
  while (next_sample_ <= sample) {
    uint16_t samples = 0;
    bool blocks_read = false;
    const ReadResult skimmed = SkimFrame(source, channel_count, &samples, &blocks_read);
    if (source->failed()) return EngineResult::kReadFailed;
    if (skimmed == ReadResult::kEndOfStream) {
      complete_ = true;
      return EngineResult::kOk;
    }
    if (skimmed == ReadResult::kDamaged) {
      // next_offset_ stays at the damaged frame's start, which is where end_offset() then reports
      // the damage.
      damage_ = FrameDamage(source, blocks_read);
      return EngineResult::kOk;
    }
    // On failure next_offset_ is unchanged, so a later call skims this frame again.
    if (!Append(next_offset_, next_sample_)) return EngineResult::kOutOfMemory;
    next_offset_ = source->position();
    next_sample_ += samples;
  }
  return EngineResult::kOk;
}

uint32_t SkimIndex::FrameAtOrBefore(uint64_t sample) const {
  uint32_t low = 0;
  uint32_t high = count_;  // the answer lies in [low, high)
  // Relies on first_sample rising with each entry. For entries at 0, 2048 and 4096, sample 3000
  // ends with low 1.
  while (high - low > 1) {
    const uint32_t middle = low + (high - low) / 2;
    if (entries_[middle].first_sample <= sample) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace ruvo
