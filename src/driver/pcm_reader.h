// A decoder's samples handed out in pieces of any length, and the account of
// what was handed out: the one summary that the decoder object and the WAV
// writer both report, so that the two cannot disagree.
#ifndef RUVO_DRIVER_PCM_READER_H_
#define RUVO_DRIVER_PCM_READER_H_

#include <cstddef>
#include <cstdint>

#include "driver/engine_result.h"
#include "driver/stream_decoder.h"
#include "format/sample_digest.h"

namespace ruvo {

// What a decode gave out.
struct DecodeSummary {
  uint64_t pcm_frames = 0;      // samples per channel given out
  // With verification on: the SampleDigest of the samples given out.
  uint64_t samples_digest = 0;
  int32_t frames = 0;           // stream frames decoded whole and given out
  // After kCorruptStream, kStreamCutShort or kIntegrityFailed: where the
  // damage begins (the damaged frame's offset and index) and what was wrong.
  uint64_t damage_offset = 0;
  uint32_t damage_frame = 0;
  const char* damage = nullptr;
  // With verification on: what the end of the frames said, and the frame
  // count the trailer (or the header's estimate for a cut stream) states.
  IntegrityStatus integrity = IntegrityStatus::kPending;
  uint32_t stated_frames = 0;
  // The WAV file was cut back to the frames before damage found at the end.
  bool cut_to_sound_frames = false;
  // With concealment: damaged frames given as silence; the damage fields
  // above then describe the first of them.
  uint32_t concealed_frames = 0;
  // With concealment: the damage was too dense for the input's size to stand
  // for more silence, and the output ended at the frame at this offset.
  bool conceal_stopped = false;
  uint64_t conceal_stop_offset = 0;
  // A WAV chunks item that does not describe the stream's samples, left out
  // of the WAV file: what does not fit (null when none was dropped).
  const char* wav_chunks_dropped = nullptr;
};

// Asked before each frame is decoded, by a decoder that is fed its bytes:
// kOk when the bytes the frame needs have arrived, kNeedInput when not yet
// (nothing is decoded then, and the same frame is asked for again).
class FrameGate {
 public:
  virtual EngineResult BeforeFrame() = 0;

 protected:
  ~FrameGate() = default;
};

class PcmReader {
 public:
  // Reads from `decoder`, which must be open and outlive the reader; no frame
  // of it may have been decoded yet.
  explicit PcmReader(StreamDecoder* decoder) : decoder_(decoder) {}
  PcmReader(const PcmReader&) = delete;
  PcmReader& operator=(const PcmReader&) = delete;

  // Told of every frame decoded, once its samples have been used: at the
  // next call after the last of them was given out (may be null).
  void set_listener(EngineListener* listener) { listener_ = listener; }
  // Asked before each frame (may be null): a fed decoder's.
  void set_gate(FrameGate* gate) { gate_ = gate; }
  StreamDecoder& decoder() const { return *decoder_; }

  // Up to max_pcm_frames instants not given out yet, in place: *samples stays
  // valid until the next call. kOk with *pcm_frames > 0 while there are
  // samples; then what ended the frames (kEndOfStream or an error), again on
  // every later call. After frames given as silence (the decoder's
  // concealment) the end is kCorruptStream.
  EngineResult Next(size_t max_pcm_frames, const int16_t** samples, size_t* pcm_frames);
  // The same, copied into interleaved.
  EngineResult Read(int16_t* interleaved, size_t max_pcm_frames, size_t* pcm_frames);

  // Makes `target` (PCM frames from the start) the next PCM frame given out:
  // through the decoder's Seek where the source can seek, else by decoding
  // and dropping the samples in between (kNotSeekable backwards; kOutOfRange
  // when the frames end first, the position then at their end). kOutOfRange
  // beyond the length leaves the position; after kCorruptStream the position
  // is the damaged frame's first PCM frame, where reading stops too. A successful
  // seek clears what ended the frames and starts a new account: the summary
  // then tells what was given out since, without a digest.
  EngineResult Seek(uint64_t target);
  // The PCM frame that the next Next or Read gives.
  uint64_t position() const { return position_; }

  // Whether a frame has been asked for yet.
  bool started() const { return started_; }
  // kOk until the frames end; then what ended them.
  EngineResult ended_with() const { return ended_with_; }
  uint64_t pcm_frames_given() const { return pcm_frames_given_; }
  // Samples per channel in the frames before `frame`, when they are known:
  // for a frame decoded whole and every frame before the first short one.
  bool PcmFramesBefore(uint32_t frame, uint64_t* pcm_frames) const;

  // What was given out so far, and what the end of the frames said once
  // they ended. cut_to_sound_frames is left false.
  void Summarize(DecodeSummary* summary) const;

 private:
  // Counts the damaged frame just given as silence and tells the listener.
  void NoteConcealed();
  // The samples of the current frame not given out yet.
  size_t held() const { return decoder_->frame_length() - frame_offset_; }

  StreamDecoder* decoder_;
  EngineListener* listener_ = nullptr;
  FrameGate* gate_ = nullptr;
  bool started_ = false;
  bool progress_pending_ = false;  // the current frame is not told yet
  EngineResult ended_with_ = EngineResult::kOk;
  size_t frame_offset_ = 0;       // samples per channel of the current frame given out
  uint64_t pcm_frames_given_ = 0;
  int32_t frames_decoded_ = 0;    // frames decoded whole
  uint64_t pcm_frames_decoded_ = 0;
  uint32_t leading_full_frames_ = 0;  // frames of 2048 samples before any shorter one
  SampleDigest before_frame_;     // the ledger's hash before the current frame
  uint64_t position_ = 0;
  uint32_t pending_skip_ = 0;     // samples of the next frame in front of a seek's target
  bool sought_ = false;           // a seek moved the position: no digest of what was given
  uint32_t concealed_frames_ = 0;  // damaged frames given as silence
  uint64_t first_concealed_offset_ = 0;
  uint32_t first_concealed_frame_ = 0;
  const char* first_concealed_what_ = nullptr;
};

}  // namespace ruvo

#endif  // RUVO_DRIVER_PCM_READER_H_
