// Frames decoded together on a team of threads. The decoder's calling thread
// reads a window of frames ahead, block by block exactly as it would decode
// them (the words of each block are copied, nothing is decoded), the team
// reconstructs the window's frames at once (the calling thread takes part),
// and the calling thread then gives them out in order. The window is a fixed
// number of frames, so memory does not grow with the stream. Everything is
// allocated when the batch is made; a round allocates nothing.
#ifndef RUVO_DRIVER_DECODE_BATCH_H_
#define RUVO_DRIVER_DECODE_BATCH_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "codec/simd.h"
#include "driver/batch_team.h"
#include "driver/channel_decoder.h"
#include "driver/stream_damage.h"
#include "format/byte_source.h"
#include "platform/allocation.h"
#include "platform/worker_threads.h"

namespace ruvo {

// Most threads a decoder decodes on.
constexpr unsigned kMaxDecoderThreads = kMaxBatchThreads;

// One frame of the window as reading found it, and once decoded, its samples.
struct BatchedFrame {
  uint64_t start;  // the source's position where the frame began
  // No sync word stood there: the frames end (or the read failed) here.
  bool no_sync;
  // The source had failed when the frame's reading or its damage ended.
  bool source_failed;
  // After decoding: the frame is damaged (damage says how), or holds
  // samples_per_channel instants in pcm.
  bool damaged;
  DamageKind damage;
  uint16_t samples_per_channel;
  const int16_t* pcm;
};

class DecodeBatch {
 public:
  // A batch for `threads` threads (2 to kMaxDecoderThreads), each decoding at
  // `level`. A helper the system does not start is left out: the batch
  // decodes on fewer threads, with the same samples. Null when memory is
  // short.
  static Owned<DecodeBatch> Create(uint32_t channel_count, unsigned threads, SimdLevel level);
  explicit DecodeBatch(uint32_t channel_count) : channel_count_(channel_count) {}
  ~DecodeBatch();
  DecodeBatch(const DecodeBatch&) = delete;
  DecodeBatch& operator=(const DecodeBatch&) = delete;

  // Whether every frame of the window was given out.
  bool drained() const { return next_ == count_; }
  // Reads the next window of frames from source and decodes it. Reading
  // stops after a frame that ends the frames: one without a sync word, one
  // whose reading failed or found damage. REQUIRES: drained().
  void Fill(ByteSource* source);
  // The next frame of the window, in stream order. REQUIRES: !drained().
  const BatchedFrame& Next() { return frames_[next_++]; }
  // Forgets the window (after a seek).
  void Clear() { count_ = next_ = 0; }
  unsigned threads() const { return threads_; }

 private:
  // What reading one block found, for judging the frame as decoding it in
  // turn would have.
  struct BlockRead {
    bool read;           // the block was read whole
    bool input_ended;    // no byte followed it
    bool source_failed;
  };

  size_t block_words() const { return kMaxCoefficientWords + kMaxResidualWords; }
  // Reads frame `index` of the window; false when reading ends with it.
  bool ReadFrame(ByteSource* source, size_t index);
  // Decodes frame `index` with `work`: its damage, or its samples.
  void DecodeFrame(DecoderWork* work, size_t index);
  static void DecodeOnThread(void* batch, unsigned worker);

  const uint32_t channel_count_;
  OwnedWorkerTeam team_;
  unsigned threads_ = 1;
  DecoderWork* works_[kMaxDecoderThreads] = {};
  size_t capacity_ = 0;  // frames in the window
  size_t count_ = 0;     // frames read into it
  size_t next_ = 0;      // the next one to give out
  OwnedArray<BatchedFrame> frames_;
  OwnedArray<ChannelBlock> blocks_;   // channel_count_ per frame
  OwnedArray<BlockRead> reads_;       // channel_count_ per frame
  OwnedArray<uint32_t> words_;        // block_words() per block
  OwnedArray<int16_t> pcm_;           // channel_count_ * 2048 per frame
  OwnedArray<uint32_t> blocks_read_;  // blocks read of each frame
  std::atomic<size_t> next_to_decode_{0};
};

}  // namespace ruvo

#endif  // RUVO_DRIVER_DECODE_BATCH_H_
