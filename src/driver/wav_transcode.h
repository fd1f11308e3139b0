// Whole conversions: a WAV input to a stream, and a stream to a WAV file, with
// the checks, the order of events and the results the exported functions give.
#ifndef RUVO_DRIVER_WAV_TRANSCODE_H_
#define RUVO_DRIVER_WAV_TRANSCODE_H_

#include "driver/engine_result.h"
#include "driver/pcm_reader.h"
#include "driver/stream_decoder.h"
#include "driver/stream_encoder.h"
#include "format/byte_sink.h"
#include "format/byte_source.h"
#include "format/tag_edit.h"
#include "format/wav_header.h"
#include "format/wav_reader.h"

namespace ruvo {

// How EncodeWav reads and encodes. The defaults are the file functions' rules.
struct WavEncodeOptions {
  WavEncodeOptions(EncoderEffort effort_level = EncoderEffort::kDefault)  // NOLINT: an effort alone is enough
      : effort(effort_level) {}
  EncoderEffort effort;
  // A data chunk that declares 0 or 0xFFFFFFFF bytes, as writers that cannot
  // go back to complete their header leave it, runs to the end of the input.
  bool unknown_sizes_run_to_end = false;
  // Fills EncodeSummary::samples_digest (it costs a few percent of the time).
  bool digest_samples = false;
  // Marks the tag and writes an integrity trailer after the last frame.
  bool trailer = false;
  // Threads the frames are coded on (StreamEncoder::SetThreads); the bytes
  // are the same for every count.
  unsigned threads = 1;
  // The kernels' instruction-set level; the bytes are the same at every level.
  SimdLevel simd_level = SupportedSimdLevel();
  // LIST/INFO chunks are read wherever they stand (after the data too, on an
  // input that can seek), every INFO field travels (beyond the six, under its
  // own id), and EncodeSummary::not_carried lists the chunks that do not.
  bool all_info = false;
  // Every chunk besides the samples travels in the WAV chunks item, so that
  // a decode can restore the file byte for byte. Implies all_info.
  bool keep_wav_chunks = false;
  // A WAV file whose data chunk holds fewer bytes than it declares, or ends
  // inside a sample (a last group of fewer bytes than one sample per
  // channel), ends the call with kWavIncomplete: before anything is written
  // when the input's length shows it, else after the frames (the stream
  // written is then of the whole samples only, and the caller drops it).
  bool refuse_incomplete = false;
  // Applied to the tag after the WAV file's fields (must outlive the call).
  const TagEdit* tag_edits = nullptr;
  size_t tag_edit_count = 0;
};

// What an encode read and wrote.
struct EncodeSummary {
  uint64_t pcm_frames = 0;      // samples per channel encoded
  uint64_t input_bytes = 0;     // bytes of the WAV input read (its length, when known)
  uint64_t output_bytes = 0;    // bytes of stream written
  uint64_t samples_digest = 0;  // SampleDigest of the samples encoded, when asked for
  // The data chunk held fewer bytes than it declared (a size of 0 or
  // 0xFFFFFFFF read to the end is not counted as cut).
  bool data_truncated = false;
  // Bytes at the end of the data that make no whole sample per channel (an
  // odd byte, or part of a last group of samples), not encoded.
  uint32_t partial_sample_bytes = 0;
  // With all_info or keep_wav_chunks: the chunks the stream does not carry.
  ChunkIdList not_carried{};
  // An extensible fmt chunk of integer PCM refused for its depth: the depth.
  int bits_refused = 0;
};

// Reads a 16-bit PCM WAV file from wav and writes its stream to out, with the
// WAV file's LIST/INFO text fields as the tag. listener and summary may be null.
EngineResult EncodeWav(ByteSource* wav, ByteSink* out, EngineListener* listener,
                       const WavEncodeOptions& options = WavEncodeOptions(),
                       EncodeSummary* summary = nullptr);

// How DecodeToWav writes. The defaults are the file functions' rules.
struct WavDecodeOptions {
  WavDecodeOptions(WavLayout wav_layout = WavLayout::kCanonical)  // NOLINT: a layout alone is enough
      : layout(wav_layout) {}
  WavLayout layout;
  // The stream's text fields go back into the WAV file as a LIST/INFO chunk
  // before "data", so that a round trip keeps them.
  bool write_tags = false;
  // A stream whose header estimates more than 4 GiB of samples is written with
  // kRf64WhenLarge whatever `layout` says.
  bool rf64_when_estimate_large = false;
  // Checks the integrity trailer, or without one the header's estimate, at
  // the end of the frames; damage found there ends the call with
  // kIntegrityFailed or kStreamCutShort after every frame was written. It
  // also fills DecodeSummary::samples_digest.
  bool verify = false;
  // With verify: damage found at the end of the frames cuts the WAV file back
  // to the frames before the damaged one, on a sink that can be cut (a
  // regular file or memory; DecodeSummary::cut_to_sound_frames tells).
  bool keep_sound_frames_only = false;
  // Only the samples per channel from first_pcm_frame up to, not including,
  // end_pcm_frame (0: to the end), reached by a seek. A range that runs past
  // the stream's end is kOutOfRange. The cut above is not made for a range
  // that does not begin at the start.
  uint64_t first_pcm_frame = 0;
  uint64_t end_pcm_frame = 0;
  // DecodeToWav's kernels' instruction-set level (WriteDecodedWav keeps its
  // decoder's); the samples are the same at every level.
  SimdLevel simd_level = SupportedSimdLevel();
  // A stream that carries its WAV file's chunks (the WAV chunks item) is
  // written as that file: its chunks around the samples, in place of the
  // layout's header and write_tags' chunk (a tag whose INFO fields were
  // edited, or write_tags off, replaces the LIST/INFO chunks). On a sink that
  // can seek, a RIFF file's sizes are set to what was written.
  bool restore_wav_chunks = false;
  // Damaged frames become silence and decoding goes on after them
  // (StreamDecoder::set_conceal); the listener hears each one
  // (OnConcealed), and the call ends with kCorruptStream when there was any
  // (PcmReader ends so). A decoder that conceals already keeps doing so.
  bool conceal_damage = false;
  // On a sink that cannot seek, from a source that can: the stream's length
  // is counted first (StreamDecoder::Length) and the header states the real
  // sizes in place of "unknown", when they fit the canonical header.
  bool exact_sizes = false;
};

// Decodes the stream in input into a WAV file with the header of `layout`:
// the canonical 44 bytes (the exported functions' files), or room to become
// RF64 when the file passes 4 GiB. Every complete frame before damage is
// written and the header completed, so a damaged stream still gives a valid
// WAV file. On a sink that cannot seek, the header's sizes say "unknown"
// (0xFFFFFFFF). listener and summary may be null.
EngineResult DecodeToWav(ByteSource* input, ByteSink* wav, EngineListener* listener,
                         const WavDecodeOptions& options = WavDecodeOptions(),
                         DecodeSummary* summary = nullptr);
// The same from a decoder already open (its verification as set), read
// through `reader`, which must not have started: kInvalidArgument if it has.
// The listener hears the stream's properties and tag first.
EngineResult WriteDecodedWav(PcmReader* reader, ByteSink* wav, EngineListener* listener,
                             const WavDecodeOptions& options = WavDecodeOptions(),
                             DecodeSummary* summary = nullptr);

}  // namespace ruvo

#endif  // RUVO_DRIVER_WAV_TRANSCODE_H_
