// A running account of a stream's frames for its integrity trailer: the
// xxHash64 of every sample so far (over the interleaved little-endian samples
// as a WAV file's data holds them), its low 32 bits after each frame (the
// frame's prefix hash), each frame's byte offset and the samples per channel. The arrays grow by doubling, so a long stream costs
// a few reallocations and 12 bytes per 2048-sample frame.
#ifndef RUVO_DRIVER_FRAME_LEDGER_H_
#define RUVO_DRIVER_FRAME_LEDGER_H_

#include <cstddef>
#include <cstdint>

#include "format/sample_digest.h"

namespace ruvo {

class FrameLedger {
 public:
  FrameLedger() = default;
  ~FrameLedger();
  FrameLedger(const FrameLedger&) = delete;
  FrameLedger& operator=(const FrameLedger&) = delete;

  // Accounts one frame of samples_per_channel instants that began at offset.
  // False when memory is short (the frame is then not accounted).
  bool Add(const int16_t* interleaved, uint32_t channel_count, uint16_t samples_per_channel,
           uint64_t offset);

  uint32_t frames() const { return frames_; }
  const uint32_t* prefix_hashes() const { return hashes_; }
  uint64_t frame_offset(uint32_t frame) const { return offsets_[frame]; }
  uint64_t samples_per_channel() const { return samples_per_channel_; }
  uint64_t pcm_hash() const { return pcm_.Value(); }
  // The running hash itself, to be carried on over samples not accounted yet.
  const SampleDigest& pcm_digest() const { return pcm_; }

 private:
  bool Grow();

  uint32_t* hashes_ = nullptr;
  uint64_t* offsets_ = nullptr;
  uint32_t frames_ = 0;
  uint32_t capacity_ = 0;
  uint64_t samples_per_channel_ = 0;
  SampleDigest pcm_;
};

}  // namespace ruvo

#endif  // RUVO_DRIVER_FRAME_LEDGER_H_
