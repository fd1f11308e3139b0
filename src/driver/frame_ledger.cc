// The frame ledger's hashing and its doubling arrays.
#include "driver/frame_ledger.h"

#include <cstring>

#include "codec/limits.h"
#include "platform/allocation.h"

namespace ruvo {

FrameLedger::~FrameLedger() {
  Release(hashes_);
  Release(offsets_);
  Release(states_);
}

// The arrays and their capacity stay allocated; only the counts and the running hash start over,
// so the next Add writes from index 0.
void FrameLedger::Restart() {
  first_frame_ = 0;
  frames_ = 0;
  samples_per_channel_ = 0;
  pcm_ = SampleDigest();
}

void FrameLedger::RestartAt(uint32_t frame, uint32_t channel_count, const Xxh64Lanes& lanes) {
  first_frame_ = frame;
  frames_ = 0;
  // Every earlier frame is full, so frame 3 starts 3 * 2048 = 6144 instants in; with 2 channels
  // the digest resumes as if 6144 * 2 * 2 = 24576 bytes had been hashed.
  samples_per_channel_ = uint64_t{frame} * kFrameLength;
  pcm_ = SampleDigest(lanes, samples_per_channel_ * channel_count * sizeof(int16_t));
}

bool FrameLedger::Grow() {
  if (capacity_ == UINT32_MAX) return false;
  // Starts at 1024 entries and doubles; past UINT32_MAX / 2 it jumps to UINT32_MAX, where the
  // check above stops any further growth.
  const uint32_t capacity =
      capacity_ == 0 ? 1024 : (capacity_ > UINT32_MAX / 2 ? UINT32_MAX : capacity_ * 2);
  // AllocateArray refuses a byte count that would overflow (32-bit targets).
  uint32_t* hashes = AllocateArray<uint32_t>(capacity).release();
  uint64_t* offsets = AllocateArray<uint64_t>(capacity).release();
  // One slot per kSeekStateSpacing frames plus one: 1024 frames need 1024 / 4 + 1 = 257 slots.
  Xxh64Lanes* states =
      keep_states_ ? AllocateArray<Xxh64Lanes>(capacity / kSeekStateSpacing + 1).release()
                   : nullptr;
  if (hashes == nullptr || offsets == nullptr || (keep_states_ && states == nullptr)) {
    Release(hashes);
    Release(offsets);
    Release(states);
    return false;
  }
  if (frames_ > 0) {
    std::memcpy(hashes, hashes_, sizeof(uint32_t) * frames_);
    std::memcpy(offsets, offsets_, sizeof(uint64_t) * frames_);
    if (keep_states_) {
      // Copies only the slots written so far: with frames_ = 5, (5 - 1) / 4 + 1 = 2 slots, for
      // frames 0 and 4.
      std::memcpy(states, states_, sizeof(Xxh64Lanes) * ((frames_ - 1) / kSeekStateSpacing + 1));
    }
  }
  Release(hashes_);
  Release(offsets_);
  Release(states_);
  hashes_ = hashes;
  offsets_ = offsets;
  states_ = states;
  capacity_ = capacity;
  return true;
}

bool FrameLedger::Add(const int16_t* interleaved, uint32_t channel_count,
                      uint16_t samples_per_channel, uint64_t offset) {
  if (frames_ == capacity_ && !Grow()) return false;
  // States are kept by writers only, whose accounts begin at the first frame.
  if (keep_states_ && frames_ % kSeekStateSpacing == 0) {
    // Stored before this frame is hashed, so slot k holds the lanes in front of frame k *
    // kSeekStateSpacing; frames_ / kSeekStateSpacing stays within the capacity_ /
    // kSeekStateSpacing + 1 slots.
    states_[frames_ / kSeekStateSpacing] = pcm_.Lanes();
  }
  pcm_.Add(interleaved, size_t{channel_count} * samples_per_channel);
  // The prefix hash is the low 32 bits of the 64-bit running hash after this frame.
  hashes_[frames_] = static_cast<uint32_t>(pcm_.Value());
  offsets_[frames_] = offset;
  ++frames_;
  samples_per_channel_ += samples_per_channel;
  return true;
}

}  // namespace ruvo
