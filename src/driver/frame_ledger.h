// A running account of a stream's frames for its integrity trailer: the
// xxHash64 of every sample so far (over the interleaved little-endian samples
// as a WAV file's data holds them), its low 32 bits after each frame (the
// frame's prefix hash), each frame's byte offset and the samples per channel.
// The arrays grow by doubling, so a long stream costs a few reallocations and
// 12 bytes per 2048-sample frame.
//
// An account may begin in mid-stream, at a seek point whose hash lanes the
// trailer stores: it then covers the frames from there on, and the prefix
// hashes go on as if every earlier frame had been hashed. A writer can keep the
// lanes at every kSeekStateSpacing-th frame for the trailer's seek table.
#ifndef RUVO_DRIVER_FRAME_LEDGER_H_
#define RUVO_DRIVER_FRAME_LEDGER_H_

#include <cstddef>
#include <cstdint>

#include "format/sample_digest.h"
#include "format/xxhash.h"

namespace ruvo {

class FrameLedger {
 public:
  FrameLedger() = default;
  ~FrameLedger();
  FrameLedger(const FrameLedger&) = delete;
  FrameLedger& operator=(const FrameLedger&) = delete;

  // Keeps the hash lanes in front of every kSeekStateSpacing-th frame.
  void set_keep_seek_states(bool keep) { keep_states_ = keep; }

  // Starts the account afresh at the stream's first frame.
  void Restart();
  // Starts the account at `frame`, all of whose predecessors are full frames
  // of channel_count channels whose samples left the hash at `lanes`.
  void RestartAt(uint32_t frame, uint32_t channel_count, const Xxh64Lanes& lanes);

  // Accounts one frame of samples_per_channel instants that began at offset.
  // False when memory is short (the frame is then not accounted).
  bool Add(const int16_t* interleaved, uint32_t channel_count, uint16_t samples_per_channel,
           uint64_t offset);

  // The first frame accounted and one past the last.
  uint32_t first_frame() const { return first_frame_; }
  uint32_t end_frame() const { return first_frame_ + frames_; }
  // Prefix hashes of the frames accounted: [0] belongs to first_frame().
  const uint32_t* prefix_hashes() const { return hashes_; }
  // Offsets of the frames accounted: [0] belongs to first_frame().
  const uint64_t* frame_offsets() const { return offsets_; }
  // The offset of an accounted frame.
  uint64_t frame_offset(uint32_t frame) const { return offsets_[frame - first_frame_]; }
  // Lanes in front of frame k * kSeekStateSpacing, when kept (from the start).
  const Xxh64Lanes& seek_state(uint32_t k) const { return states_[k]; }
  // Samples per channel of every frame up to end_frame().
  uint64_t samples_per_channel() const { return samples_per_channel_; }
  uint64_t pcm_hash() const { return pcm_.Value(); }
  // The running hash itself, to be carried on over samples not accounted yet.
  const SampleDigest& pcm_digest() const { return pcm_; }

 private:
  bool Grow();

  uint32_t* hashes_ = nullptr;
  uint64_t* offsets_ = nullptr;
  Xxh64Lanes* states_ = nullptr;  // capacity_ / kSeekStateSpacing + 1, when kept
  uint32_t first_frame_ = 0;
  uint32_t frames_ = 0;
  uint32_t capacity_ = 0;
  bool keep_states_ = false;
  uint64_t samples_per_channel_ = 0;
  SampleDigest pcm_;
};

// Frames between two frames whose hash lanes a writer keeps; the trailer's seek
// points stand at multiples of it.
constexpr uint32_t kSeekStateSpacing = 4;

}  // namespace ruvo

#endif  // RUVO_DRIVER_FRAME_LEDGER_H_
