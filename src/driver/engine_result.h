// What an engine operation ends with, and what it reports while it runs.
#ifndef RUVO_DRIVER_ENGINE_RESULT_H_
#define RUVO_DRIVER_ENGINE_RESULT_H_

#include <cstdint>

#include "format/ape_tag.h"
#include "format/byte_sink.h"
#include "format/wav_reader.h"

namespace ruvo {

enum class EngineResult {
  kOk,
  kEndOfStream,      // the stream ended where it may end
  kNoRiff,           // the WAV input does not begin with "RIFF"
  kNoWave,           // its form type is not "WAVE"
  kNoFormat,         // its first chunk is not "fmt "
  kNotPcm,           // its format is not integer PCM
  kNot16Bits,        // samples of another width than 16 bits
  kBadChannelCount,  // 0 or more than 255 channels
  kBadSampleRate,    // a rate of 0 or less
  kNoDataChunk,      // no "data" chunk
  kNotRuvo,          // the input does not begin with the stream magic
  kCorruptStream,    // the stream's header, metadata block or a frame is damaged
  kStreamCutShort,   // the frames end well before the header's estimate, without a trailer
  kIntegrityFailed,  // the integrity trailer disagrees with the frames, is damaged or missing
  kOutOfMemory,
  kReadFailed,       // the input reported an error
  kWriteFailed,      // the output refused bytes
  kInvalidArgument,  // a call the object's state or the arguments do not allow
  kNotSeekable,      // a seek backwards on a source that only reads forward
  kOutOfRange,       // a seek beyond the stream's length
  kLengthUnknown,    // the length of a stream that cannot seek, before its end
  kWavIncomplete,    // the WAV data holds less than it declares, or ends inside a sample
  kNeedInput,        // a fed decoder holds too few bytes to go on; feed more
};

// What a failed sink ends an operation with.
inline EngineResult SinkFailure(const ByteSink& sink) {
  return sink.out_of_memory() ? EngineResult::kOutOfMemory : EngineResult::kWriteFailed;
}

// Everything an encode or decode tells while it runs, in the order it
// happens. The default ignores all of it; the console and the C API's
// progress callback listen to what they need.
class EngineListener {
 public:
  EngineListener() = default;
  // The WAV input is integer PCM; its other properties are checked next.
  virtual void OnWavAccepted() {}
  virtual void OnStreamProperties(int32_t /*sample_rate*/, int16_t /*bits_per_sample*/,
                                  int /*channel_count*/) {}
  // Encoder: the WAV input's text fields; has_info_chunk false when it had none.
  virtual void OnWavMetadata(const InfoMetadata& /*metadata*/, bool /*has_info_chunk*/) {}
  // Decoder: one listed tag item, or that the stream has no metadata block.
  virtual void OnTagLine(TagLine /*line*/, const uint8_t* /*text*/, uint32_t /*length*/) {}
  virtual void OnNoMetadata() {}
  // After every frame written or decoded.
  virtual void OnProgress(int32_t /*frames_done*/, uint32_t /*estimated_frame_count*/) {}
  // Once after the last frame, also when there was none.
  virtual void OnFramesEnd() {}
  // Where the damage begins: the offset of the damaged frame's sync word, its
  // index (the first frame is 0), and what was wrong, in a few words.
  virtual void OnDamage(uint64_t /*offset*/, int32_t /*frame_index*/, const char* /*what*/) {}
  // With concealment: a damaged frame given as silence, with the first
  // sample it stands for.
  virtual void OnConcealed(uint64_t /*offset*/, uint32_t /*frame_index*/, uint64_t /*first_sample*/,
                           const char* /*what*/) {}
  virtual void OnEncodeStatistics(int32_t /*frames*/, int32_t /*sample_rate*/,
                                  uint64_t /*input_bytes*/, uint64_t /*output_bytes*/) {}
  virtual void OnDecodeStatistics(int32_t /*frames*/, int32_t /*sample_rate*/) {}

 protected:
  // Listeners live where they are made and are never deleted through this
  // class.
  ~EngineListener() = default;
};

}  // namespace ruvo

#endif  // RUVO_DRIVER_ENGINE_RESULT_H_
