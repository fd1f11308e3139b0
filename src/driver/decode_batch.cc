// A window of frames read ahead and decoded by a team of threads.
#include "driver/decode_batch.h"

#include "codec/limits.h"
#include "format/stream.h"

namespace ruvo {

Owned<DecodeBatch> DecodeBatch::Create(uint32_t channel_count, unsigned threads,
                                       SimdLevel level) {
  Owned<DecodeBatch> batch(New<DecodeBatch>(channel_count));
  if (batch == nullptr) return batch;
  if (!StartBatchTeam(threads, &batch->team_, &batch->threads_)) return Owned<DecodeBatch>();
  for (unsigned t = 0; t < batch->threads_; ++t) {
    batch->works_[t] = static_cast<DecoderWork*>(Allocate(sizeof(DecoderWork)));
    if (batch->works_[t] == nullptr) return Owned<DecodeBatch>();
    batch->works_[t]->simd_level = level;
  }
  const size_t per_thread = FramesPerThread(
      channel_count * (batch->block_words() * sizeof(uint32_t) + kFrameLength * sizeof(int16_t)));
  const size_t capacity = per_thread * batch->threads_;
  const size_t blocks = 2 * capacity * channel_count;
  batch->frames_ = AllocateArray<BatchedFrame>(2 * capacity);
  batch->blocks_ = AllocateArray<ChannelBlock>(blocks);
  batch->reads_ = AllocateArray<BlockRead>(blocks);
  batch->words_ = AllocateArray<uint32_t>(blocks * batch->block_words());
  batch->pcm_ = AllocateArray<int16_t>(blocks * kFrameLength);
  batch->blocks_read_ = AllocateArray<uint32_t>(2 * capacity);
  if (batch->frames_ == nullptr || batch->blocks_ == nullptr || batch->reads_ == nullptr ||
      batch->words_ == nullptr || batch->pcm_ == nullptr || batch->blocks_read_ == nullptr) {
    return Owned<DecodeBatch>();
  }
  batch->capacity_ = capacity;
  batch->windows_[1].first = capacity;
  return batch;
}

DecodeBatch::~DecodeBatch() {
  // The helpers end before the arrays they decode with go.
  Clear();
  team_.reset();
  for (DecoderWork* work : works_) Release(work);
}

bool DecodeBatch::ReadFrame(ByteSource* source, size_t index) {
  BatchedFrame& frame = frames_[index];
  frame.start = source->position();
  frame.no_sync = false;
  frame.source_failed = false;
  frame.damaged = false;
  frame.damage = DamageKind::kNone;
  frame.samples_per_channel = 0;
  frame.pcm = pcm_.get() + index * channel_count_ * kFrameLength;
  blocks_read_[index] = 0;
  if (ReadFrameSync(source) != ReadResult::kOk) {
    frame.no_sync = true;
    frame.source_failed = source->failed();
    return false;
  }
  // Block by block as decoding reads them, up to the first that breaks off
  // the frame: one not read whole, or one whose count differs from the first.
  for (uint32_t channel = 0; channel < channel_count_; ++channel) {
    const size_t at = index * channel_count_ + channel;
    ChannelBlock& block = blocks_[at];
    block.coefficient_words = words_.get() + at * block_words();
    block.residual_words = block.coefficient_words + kMaxCoefficientWords;
    BlockRead& read = reads_[at];
    read.read = ReadChannelBlock(source, &block) == ReadResult::kOk;
    read.source_failed = source->failed();
    // Whether the input ended here tells a cut frame from a bad block, should
    // decoding find this block damaged; decoding in turn would look now.
    const uint8_t* next = nullptr;
    read.input_ended = !read.source_failed && source->Peek(1, &next) == 0;
    blocks_read_[index] = channel + 1;
    if (!read.read || (channel > 0 && block.sample_count != blocks_[at - channel].sample_count)) {
      return false;
    }
  }
  return true;
}

void DecodeBatch::DecodeFrame(DecoderWork* work, size_t index) {
  BatchedFrame& frame = frames_[index];
  if (frame.no_sync) return;
  int16_t* pcm = pcm_.get() + index * channel_count_ * kFrameLength;
  // The first block that does not decode, or whose count differs from the
  // first block's, damages the frame, as decoding block after block finds.
  for (uint32_t channel = 0; channel < blocks_read_[index]; ++channel) {
    const size_t at = index * channel_count_ + channel;
    const ChannelBlock& block = blocks_[at];
    const BlockRead& read = reads_[at];
    const bool decoded =
        read.read &&
        ReconstructChannelBlock(work, block, pcm, channel_count_, channel) == ReadResult::kOk;
    if (!decoded || (channel > 0 && block.sample_count != frame.samples_per_channel)) {
      frame.damaged = true;
      frame.source_failed = read.source_failed;
      frame.damage = decoded ? DamageKind::kLengthMismatch
                             : (read.input_ended ? DamageKind::kCutShort : DamageKind::kBadBlock);
      return;
    }
    frame.samples_per_channel = block.sample_count;
  }
}

void DecodeBatch::ReadWindow(ByteSource* source, int w) {
  Window& window = windows_[w];
  window.count = 0;
  window.ends_reading = false;
  window.next_to_decode.store(0, std::memory_order_relaxed);
  while (window.count < capacity_ && !window.ends_reading) {
    window.ends_reading = !ReadFrame(source, window.first + window.count);
    ++window.count;
  }
}

void DecodeBatch::Fill(ByteSource* source) {
  if (ahead_) {
    // The helpers have been decoding the next window: the calling thread
    // joins them for what is left of it.
    current_ = decoding_;
    DecodeOnThread(this, 0);
    EndWorkerTeamRound(team_.get());
    ahead_ = false;
  } else {
    // Nothing was read ahead (the first frames, or after a seek): this window
    // is read and decoded now, on every thread.
    ReadWindow(source, current_);
    decoding_ = current_;
    RunOnWorkerTeam(team_.get(), &DecodeBatch::DecodeOnThread, this);
  }
  next_ = 0;
  if (windows_[current_].ends_reading) return;
  // The window after it is read now and decoded by the helpers while this
  // one is given out.
  decoding_ = current_ ^ 1;
  ReadWindow(source, decoding_);
  BeginWorkerTeamRound(team_.get(), &DecodeBatch::DecodeOnThread, this);
  ahead_ = true;
}

void DecodeBatch::Clear() {
  if (ahead_) {
    // No helper takes another frame; those taken are finished.
    windows_[decoding_].next_to_decode.store(capacity_, std::memory_order_relaxed);
    EndWorkerTeamRound(team_.get());
    ahead_ = false;
  }
  windows_[current_].count = 0;
  next_ = 0;
}

void DecodeBatch::DecodeOnThread(void* context, unsigned worker) {
  DecodeBatch* batch = static_cast<DecodeBatch*>(context);
  DecoderWork* work = batch->works_[worker];
  Window& window = batch->windows_[batch->decoding_];
  for (size_t index; (index = window.next_to_decode.fetch_add(1, std::memory_order_relaxed)) <
                     window.count;) {
    batch->DecodeFrame(work, window.first + index);
  }
}

}  // namespace ruvo
