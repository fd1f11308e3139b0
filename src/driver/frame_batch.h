// Frames coded together, on one thread or several. The encoder queues the
// samples of a batch of frames, has them coded together (the calling thread
// takes part) and then writes each frame's bytes in order itself. On one
// thread the batch is one frame, coded as soon as it fills up. Everything is
// allocated when the batch is made; coding allocates nothing.
#ifndef RUVO_DRIVER_FRAME_BATCH_H_
#define RUVO_DRIVER_FRAME_BATCH_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "driver/batch_team.h"
#include "driver/frame_coder.h"
#include "platform/allocation.h"
#include "platform/worker_threads.h"

namespace ruvo {

// Most threads an encoder codes on.
constexpr unsigned kMaxEncoderThreads = kMaxBatchThreads;

class FrameBatch {
 public:
  // A batch for `threads` threads (1 to kMaxEncoderThreads); the calling
  // thread codes with `own`, which stays the caller's. A helper thread the
  // system does not start is left out: the batch codes on fewer threads, with
  // the same bytes. Null when memory is short.
  static Owned<FrameBatch> Create(uint32_t channel_count, unsigned threads, const FrameCoder& own);
  FrameBatch(uint32_t channel_count, const FrameCoder& own);
  ~FrameBatch();
  FrameBatch(const FrameBatch&) = delete;
  FrameBatch& operator=(const FrameBatch&) = delete;

  // Where the samples of the next frame go: 2048 interleaved instants.
  int16_t* next_samples() { return samples_.get() + count_ * frame_values(); }
  // Adds the frame in next_samples(), of samples_per_channel instants.
  void Queue(uint16_t samples_per_channel) { lengths_[count_++] = samples_per_channel; }
  bool full() const { return count_ == capacity_; }
  size_t count() const { return count_; }

  // Codes every queued frame, spread over the threads.
  void Code(EncoderEffort effort);

  // After Code: the index-th queued frame's samples, their number per channel,
  // and its coded bytes.
  const int16_t* samples(size_t index) const { return samples_.get() + index * frame_values(); }
  uint16_t samples_per_channel(size_t index) const { return lengths_[index]; }
  const uint8_t* bytes(size_t index) const { return bytes_.get() + index * max_frame_size_; }
  size_t size(size_t index) const { return sizes_[index]; }

  // Empties the batch for the next frames.
  void Clear() { count_ = 0; }

 private:
  size_t frame_values() const { return static_cast<size_t>(channel_count_) * kFrameLength; }
  // One thread's part of Code: queued frames, one at a time, until none is left.
  static void CodeOnThread(void* batch, unsigned worker);

  const uint32_t channel_count_;
  const size_t max_frame_size_;
  OwnedWorkerTeam team_;
  unsigned threads_ = 1;
  FrameCoder coders_[kMaxEncoderThreads];  // [0] is the caller's
  size_t capacity_ = 0;
  size_t count_ = 0;
  OwnedArray<int16_t> samples_;   // capacity_ frames of 2048 instants
  OwnedArray<uint16_t> lengths_;  // instants per channel of each frame
  OwnedArray<uint8_t> bytes_;     // capacity_ frames of max_frame_size_ bytes
  OwnedArray<size_t> sizes_;      // the coded bytes of each frame
  // What the threads of one Code share.
  EncoderEffort effort_ = EncoderEffort::kDefault;
  std::atomic<size_t> next_{0};
};

}  // namespace ruvo

#endif  // RUVO_DRIVER_FRAME_BATCH_H_
