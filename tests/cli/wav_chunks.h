// The data chunk of a WAV file as the command writes it: after "RIFF", the
// size and "WAVE", chunks follow (fmt, JUNK, LIST, data), each an id, a size
// and a body padded to an even length.
#ifndef RUVO_TESTS_CLI_WAV_CHUNKS_H_
#define RUVO_TESTS_CLI_WAV_CHUNKS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ruvo_test {

// The offset of the data chunk's size field; wav.size() when there is none.
size_t DataSizeAt(const std::vector<uint8_t>& wav);

// The data chunk's samples, up to the end of the file.
std::vector<int16_t> DataSamples(const std::vector<uint8_t>& wav);

// A short 8000 Hz mono WAV file with a LIST/INFO chunk of `fields` (chunk id,
// stored bytes; each gets a zero byte after it).
std::vector<uint8_t> WavWithInfo(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace ruvo_test

#endif  // RUVO_TESTS_CLI_WAV_CHUNKS_H_
