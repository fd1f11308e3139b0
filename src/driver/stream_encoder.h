// An encoder object: interleaved 16-bit PCM in pieces of any length in, a
// complete stream out through a sink. Its frames go through one pipeline, a
// batch: on one thread a batch of one frame (its samples and its coded bytes),
// taken when the encoder is made; on several threads a batch of frames per
// thread, taken when that is set. The frame loop allocates nothing.
#ifndef RUVO_DRIVER_STREAM_ENCODER_H_
#define RUVO_DRIVER_STREAM_ENCODER_H_

#include <cstddef>
#include <cstdint>

#include "driver/engine_result.h"
#include "driver/frame_batch.h"
#include "driver/frame_coder.h"
#include "driver/frame_ledger.h"
#include "format/byte_sink.h"
#include "format/stream.h"
#include "format/tag_edit.h"
#include "format/wav_reader.h"
#include "platform/allocation.h"

namespace ruvo {

// Tag items an encode adds to the WAV file's text fields; the pointers must
// stay valid until Begin.
struct TagAdditions {
  const uint8_t* wav_chunks = nullptr;  // the value of the WAV chunks item
  uint32_t wav_chunks_size = 0;         // 0: no such item
  const TagEdit* edits = nullptr;       // applied after the fields and the chunks
  size_t edit_count = 0;
};

class StreamEncoder {
 public:
  // Null when memory is short. REQUIRES: 1 <= channel_count <= 255.
  static Owned<StreamEncoder> Create(uint32_t channel_count);
  // Takes ownership of the coder's arrays and the batch; Create is the way in.
  StreamEncoder(uint32_t channel_count, const FrameCoder& coder, Owned<FrameBatch> batch);
  ~StreamEncoder();
  StreamEncoder(const StreamEncoder&) = delete;
  StreamEncoder& operator=(const StreamEncoder&) = delete;

  // Writes the stream header and, when tag_fields is given and holds a field
  // (or additions or the trailer's mark ask for a tag), the metadata block.
  // tag_fields must stay valid for the call only.
  EngineResult Begin(ByteSink* sink, const StreamHeader& header, const InfoMetadata* tag_fields,
                     EngineListener* listener);
  // Adds pcm_frames instants of interleaved samples; every frame that fills up
  // is coded and written at once, or on several threads when a batch of them
  // has filled up. After the sink refuses bytes (or memory runs out) nothing
  // more is coded: this and every later call return that failure.
  EngineResult Write(const int16_t* interleaved, size_t pcm_frames);
  // Writes the frames still queued and the last frame with what is buffered
  // (an empty frame when the samples filled whole frames), and flushes the
  // sink.
  EngineResult Finish();

  int32_t frames_written() const { return frames_written_; }
  // Before Begin.
  void set_effort(EncoderEffort effort) { effort_ = effort; }
  // The kernels' instruction-set level (the processor's best by default, a
  // higher one than it has is lowered); the bytes are the same at every level.
  void set_simd_level(SimdLevel level) { coder_.work->simd_level = UsableSimdLevel(level); }
  // Before Begin: the stream gets the trailer's mark in its tag and an
  // integrity trailer after its last frame.
  void set_trailer(bool trailer) {
    trailer_ = trailer;
    ledger_.set_keep_seek_states(trailer);
  }
  // Before Begin: items added to the tag (see TagAdditions).
  void set_tag_additions(const TagAdditions& additions) { additions_ = additions; }
  // Before Begin: codes frames on `threads` threads (1 to kMaxEncoderThreads;
  // the calling thread is one), with the same bytes as one. 1 codes each
  // frame as it fills up. kOutOfMemory leaves the encoder on one thread;
  // kInvalidArgument for a count out of range or a call after Begin.
  EngineResult SetThreads(unsigned threads);

 private:
  // Queues the frame whose samples_per_channel instants are in the batch's
  // next samples, and codes and writes the batch when it is full.
  void QueueFrame(uint16_t samples_per_channel);
  // Codes the queued frames together and writes them.
  void EncodeBatch();
  // The one place where a coded frame goes out, in stream order and on the
  // calling thread, with the samples it was coded from (the trailer's ledger
  // takes them here).
  void EmitFrame(const uint8_t* bytes, size_t size, const int16_t* interleaved,
                 uint16_t samples_per_channel);
  void WriteIntegrityTrailer();
  // kOk, or what went wrong so far (memory, then the sink).
  EngineResult Status() const;

  uint32_t channel_count_;
  FrameCoder coder_;  // the calling thread's work arrays
  Owned<FrameBatch> batch_;  // always there; its next samples fill up with pending_frames_
  size_t pending_frames_ = 0;
  ByteSink* sink_ = nullptr;
  EngineListener* listener_ = nullptr;
  uint32_t estimated_frame_count_ = 0;
  int32_t frames_written_ = 0;
  bool finished_ = false;
  EncoderEffort effort_ = EncoderEffort::kDefault;
  bool trailer_ = false;
  bool out_of_memory_ = false;
  uint64_t stream_start_ = 0;  // the sink's position at the stream's first byte
  FrameLedger ledger_;  // only with the trailer
  TagAdditions additions_;
};

}  // namespace ruvo

#endif  // RUVO_DRIVER_STREAM_ENCODER_H_
