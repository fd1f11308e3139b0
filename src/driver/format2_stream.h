// Whole format 2 streams in memory: the writer (stream header, a metadata
// block as given, frames of the level's block size) and the reader, which
// checks every frame, places damage by the frames' first samples, resyncs at
// the next sound frame and fills what it could not decode with silence.
#ifndef RUVO_DRIVER_FORMAT2_STREAM_H_
#define RUVO_DRIVER_FORMAT2_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/format2_frame.h"
#include "format/format2_header.h"

namespace ruvo {

// The block size a level writes: 4096 samples per channel, fewer where many
// channels would pass the frame's sample limit.
uint16_t Format2BlockSize(Format2Level level, int channels);

// Appends a whole stream to *out: `header` (its block size and sample count
// set here), the metadata block bytes (may be empty: none), then the frames of
// sample_frames interleaved samples (float bit patterns for a float stream).
// REQUIRES: the header's fields are in range; every sample fits its bits.
void WriteFormat2Stream(Format2StreamHeader header, const int32_t* samples, uint64_t sample_frames,
                        Format2Level level, const std::vector<uint8_t>& metadata_block,
                        std::vector<uint8_t>* out, Format2FrameStatistics* statistics);

struct Format2ReadReport {
  uint64_t frames = 0;               // sound frames decoded
  uint64_t damaged_regions = 0;      // places where bytes were not a sound frame that follows on
  uint64_t first_damaged_sample = 0; // per channel; meaningful when damaged_regions > 0
  uint64_t concealed_samples = 0;    // per channel, filled with silence
  bool short_of_header = false;      // fewer samples than the header's sample count
  size_t end_offset = 0;             // where the frames end (a trailer may begin there)
};

// Takes the samples of a stream as they are read: `count` interleaved
// samples (whole sample frames); `samples` is null for `count` samples of
// silence standing for damage.
struct Format2SampleSink {
  void* user;
  void (*take)(void* user, const int32_t* samples, size_t count);
};

// Reads a stream. False when its header is unsound (nothing is decoded);
// otherwise the sink gets every sample per the frames, with silence for
// damaged stretches between sound frames.
bool ReadFormat2Stream(const uint8_t* data, size_t size, Format2StreamHeader* header,
                       const Format2SampleSink& sink, Format2ReadReport* report);

// The same into one array.
bool ReadFormat2Stream(const uint8_t* data, size_t size, Format2StreamHeader* header,
                       std::vector<int32_t>* samples, Format2ReadReport* report);

}  // namespace ruvo

#endif  // RUVO_DRIVER_FORMAT2_STREAM_H_
