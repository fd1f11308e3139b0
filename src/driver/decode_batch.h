// Frames decoded together on a team of threads. The decoder's calling thread
// reads a window of frames ahead, block by block exactly as it would decode
// them (the words of each block are copied, nothing is decoded), and the
// team decodes the window's frames while the calling thread gives out the
// window before; when that one is given out, the calling thread joins in.
// Two windows of a fixed number of frames take turns, so memory does not
// grow with the stream. Everything is allocated when the batch is made; a
// round allocates nothing.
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

  // Whether every frame of the window being given out was given out.
  bool drained() const { return next_ == windows_[current_].count; }
  // Makes the next window of frames, decoded, the one given out, and starts
  // the team on the window after it, read from source now. Reading stops
  // after a frame that ends the frames: one without a sync word, one whose
  // reading failed or found damage. REQUIRES: drained().
  void Fill(ByteSource* source);
  // The next frame, in stream order. REQUIRES: !drained().
  const BatchedFrame& Next() { return frames_[windows_[current_].first + next_++]; }
  // Forgets every frame read ahead (after a seek), once the team has stopped.
  void Clear();
  unsigned threads() const { return threads_; }

 private:
  // What reading one block found, for judging the frame as decoding it in
  // turn would have.
  struct BlockRead {
    bool read;           // the block was read whole
    bool input_ended;    // no byte followed it
    bool source_failed;
  };

  // Frames first .. first + count - 1 of the arrays.
  struct Window {
    size_t first = 0;
    size_t count = 0;
    bool ends_reading = false;  // its last frame ends the frames
    std::atomic<size_t> next_to_decode{0};
  };

  size_t block_words() const { return kMaxCoefficientWords + kMaxResidualWords; }
  // Reads frame `index` of the arrays; false when reading ends with it.
  bool ReadFrame(ByteSource* source, size_t index);
  // Reads window w's frames.
  void ReadWindow(ByteSource* source, int w);
  // Decodes frame `index` with `work`: its damage, or its samples.
  void DecodeFrame(DecoderWork* work, size_t index);
  // One thread's part of decoding window decoding_: frames until none is left.
  static void DecodeOnThread(void* batch, unsigned worker);

  const uint32_t channel_count_;
  OwnedWorkerTeam team_;
  unsigned threads_ = 1;
  DecoderWork* works_[kMaxDecoderThreads] = {};
  size_t capacity_ = 0;  // frames in a window
  Window windows_[2];
  int current_ = 0;      // the window given out
  size_t next_ = 0;      // its next frame to give out
  int decoding_ = 0;     // the window the team decodes
  bool ahead_ = false;   // the helpers are decoding the other window
  OwnedArray<BatchedFrame> frames_;   // two windows
  OwnedArray<ChannelBlock> blocks_;   // channel_count_ per frame
  OwnedArray<BlockRead> reads_;       // channel_count_ per frame
  OwnedArray<uint32_t> words_;        // block_words() per block
  OwnedArray<int16_t> pcm_;           // channel_count_ * 2048 per frame
  OwnedArray<uint32_t> blocks_read_;  // blocks read of each frame
};

}  // namespace ruvo

#endif  // RUVO_DRIVER_DECODE_BATCH_H_
