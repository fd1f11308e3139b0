// The frame ledger's hashing and its doubling arrays.
#include "driver/frame_ledger.h"

#include <cstring>

#include "platform/allocation.h"

namespace ruvo {

FrameLedger::~FrameLedger() {
  Release(hashes_);
  Release(offsets_);
}

bool FrameLedger::Grow() {
  if (capacity_ == UINT32_MAX) return false;
  const uint32_t capacity =
      capacity_ == 0 ? 1024 : (capacity_ > UINT32_MAX / 2 ? UINT32_MAX : capacity_ * 2);
  // AllocateArray refuses a byte count that would overflow (32-bit targets).
  uint32_t* hashes = AllocateArray<uint32_t>(capacity).release();
  uint64_t* offsets = AllocateArray<uint64_t>(capacity).release();
  if (hashes == nullptr || offsets == nullptr) {
    Release(hashes);
    Release(offsets);
    return false;
  }
  if (frames_ > 0) {
    std::memcpy(hashes, hashes_, sizeof(uint32_t) * frames_);
    std::memcpy(offsets, offsets_, sizeof(uint64_t) * frames_);
  }
  Release(hashes_);
  Release(offsets_);
  hashes_ = hashes;
  offsets_ = offsets;
  capacity_ = capacity;
  return true;
}

bool FrameLedger::Add(const int16_t* interleaved, uint32_t channel_count,
                      uint16_t samples_per_channel, uint64_t offset) {
  if (frames_ == capacity_ && !Grow()) return false;
  pcm_.Add(interleaved, size_t{channel_count} * samples_per_channel);
  hashes_[frames_] = static_cast<uint32_t>(pcm_.Value());
  offsets_[frames_] = offset;
  ++frames_;
  samples_per_channel_ += samples_per_channel;
  return true;
}

}  // namespace ruvo
