// An encoder object: interleaved 16-bit PCM in pieces of any length in, a
// complete stream out through a sink. It owns its work arrays and one frame of
// samples, taken once when it is made; the frame loop allocates nothing.
#ifndef RUVO_DRIVER_STREAM_ENCODER_H_
#define RUVO_DRIVER_STREAM_ENCODER_H_

#include <cstddef>
#include <cstdint>

#include "driver/block_search.h"
#include "driver/channel_encoder.h"
#include "driver/engine_result.h"
#include "driver/frame_ledger.h"
#include "format/byte_sink.h"
#include "format/stream.h"
#include "format/wav_reader.h"
#include "platform/allocation.h"

namespace ruvo {

// How hard the encoder works at each block. Every effort writes standard
// streams; kDefault writes the bytes the file functions always have.
enum class EncoderEffort {
  kDefault,  // the analysis's own predictor for every block
  kBest,     // a search over predictors for the smallest block
};

class StreamEncoder {
 public:
  // Null when memory is short. REQUIRES: 1 <= channel_count <= 255.
  static Owned<StreamEncoder> Create(uint32_t channel_count);
  // Takes ownership of the three (from Allocate and New); Create is the way in.
  StreamEncoder(uint32_t channel_count, EncoderWork* work, SearchWork* search, int16_t* pending);
  ~StreamEncoder();
  StreamEncoder(const StreamEncoder&) = delete;
  StreamEncoder& operator=(const StreamEncoder&) = delete;

  // Writes the stream header and, when tag_fields is given and holds a field,
  // the metadata block. tag_fields must stay valid for the call only.
  EngineResult Begin(ByteSink* sink, const StreamHeader& header, const InfoMetadata* tag_fields,
                     EngineListener* listener);
  // Adds pcm_frames instants of interleaved samples; every frame that fills up
  // is coded and written at once.
  EngineResult Write(const int16_t* interleaved, size_t pcm_frames);
  // Writes the last frame with what is buffered (an empty frame when the
  // samples filled whole frames) and flushes the sink.
  EngineResult Finish();

  int32_t frames_written() const { return frames_written_; }
  // Before Begin.
  void set_effort(EncoderEffort effort) { effort_ = effort; }
  // Before Begin: the stream gets the trailer's mark in its tag and an
  // integrity trailer after its last frame.
  void set_trailer(bool trailer) { trailer_ = trailer; }

 private:
  // Codes and writes one frame of samples_per_channel instants.
  void EncodeFrame(const int16_t* interleaved, uint16_t samples_per_channel);
  void WriteIntegrityTrailer();
  // kOk, or what went wrong so far (memory, then the sink).
  EngineResult Status() const;

  uint32_t channel_count_;
  EncoderWork* work_;
  SearchWork* search_;  // the search's arrays; its pages are touched only by kBest
  int16_t* pending_;  // one frame of interleaved samples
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
};

}  // namespace ruvo

#endif  // RUVO_DRIVER_STREAM_ENCODER_H_
