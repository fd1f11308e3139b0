// Finds the sample data of a WAV file by walking its chunks, and compares the
// samples of two WAV files: the check behind `ruvo encode --verify`. The walk
// is the tool's own, independent of the encoder's reader, so that a file the
// encoder reads differently shows up as a difference.
#ifndef RUVO_TOOLS_RUVO_WAV_DATA_H_
#define RUVO_TOOLS_RUVO_WAV_DATA_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace ruvo {
namespace cli {

struct WavData {
  uint16_t format_tag = 0;
  uint16_t channel_count = 0;
  uint32_t sample_rate = 0;
  uint16_t bits_per_sample = 0;
  uint64_t data_offset = 0;  // first byte of the "data" chunk's body
  uint64_t data_bytes = 0;   // its declared size, cut to what the file holds
};

// Walks RIFF/WAVE chunks (each body padded to an even length) up to the first
// "data" chunk, which must follow a "fmt " chunk of at least 16 bytes. False
// with *problem set when the file is not laid out so.
bool FindWavData(FILE* file, uint64_t file_size, WavData* data, std::string* problem);

// Compares the samples of `expected` (the input WAV file) with those of
// `actual` (the decode of the stream written from it). Only whole sample frames
// of the expected data count: a last frame cut short is no audio. True when
// both hold the same format and exactly the same samples; otherwise false with
// *difference saying where they first differ.
bool CompareWavSamples(FILE* expected_file, const WavData& expected, FILE* actual_file,
                       const WavData& actual, std::string* difference);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_WAV_DATA_H_
