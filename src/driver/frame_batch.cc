// A batch of frames coded by a team of threads.
#include "driver/frame_batch.h"

#include "codec/limits.h"
#include "driver/batch_team.h"
#include "format/stream.h"

namespace ruvo {

Owned<FrameBatch> FrameBatch::Create(uint32_t channel_count, unsigned threads,
                                     const FrameCoder& own) {
  Owned<FrameBatch> batch(New<FrameBatch>(channel_count, own));
  if (batch == nullptr) return batch;
  if (!StartBatchTeam(threads, &batch->team_, &batch->threads_)) return Owned<FrameBatch>();
  for (unsigned t = 1; t < batch->threads_; ++t) {
    if (!AllocateFrameCoder(&batch->coders_[t])) return Owned<FrameBatch>();
  }
  const size_t per_thread =
      FramesPerThread(batch->frame_values() * sizeof(int16_t) + batch->max_frame_size_);
  // Alone, the calling thread codes each frame as it fills up.
  const size_t capacity = threads > 1 ? per_thread * batch->threads_ : 1;
  batch->samples_ = AllocateArray<int16_t>(capacity * batch->frame_values());
  batch->lengths_ = AllocateArray<uint16_t>(capacity);
  batch->bytes_ = AllocateArray<uint8_t>(capacity * batch->max_frame_size_);
  batch->sizes_ = AllocateArray<size_t>(capacity);
  if (batch->samples_ == nullptr || batch->lengths_ == nullptr || batch->bytes_ == nullptr ||
      batch->sizes_ == nullptr) {
    return Owned<FrameBatch>();
  }
  batch->capacity_ = capacity;
  return batch;
}

FrameBatch::FrameBatch(uint32_t channel_count, const FrameCoder& own)
    : channel_count_(channel_count), max_frame_size_(MaxFrameSize(channel_count)) {
  coders_[0] = own;
}

FrameBatch::~FrameBatch() {
  // The helpers end before the arrays they code with go.
  team_.reset();
  for (unsigned t = 1; t < kMaxEncoderThreads; ++t) ReleaseFrameCoder(&coders_[t]);
}

void FrameBatch::Code(EncoderEffort effort) {
  effort_ = effort;
  next_.store(0, std::memory_order_relaxed);
  if (team_ == nullptr) {
    CodeOnThread(this, 0);
    return;
  }
  // The helpers code at the calling thread's coder's level: a level set on the
  // encoder (tests, benchmarks) holds for every frame.
  for (unsigned t = 1; t < threads_; ++t) coders_[t].work->simd_level = coders_[0].work->simd_level;
  RunOnWorkerTeam(team_.get(), &FrameBatch::CodeOnThread, this);
}

void FrameBatch::CodeOnThread(void* context, unsigned worker) {
  FrameBatch* batch = static_cast<FrameBatch*>(context);
  const FrameCoder& coder = batch->coders_[worker];
  for (size_t index; (index = batch->next_.fetch_add(1, std::memory_order_relaxed)) <
                     batch->count_;) {
    batch->sizes_[index] =
        CodeFrame(coder, batch->effort_, batch->samples(index), batch->channel_count_,
                  batch->lengths_[index], batch->bytes_.get() + index * batch->max_frame_size_);
  }
}

}  // namespace ruvo
