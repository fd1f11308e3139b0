// Whole-file conversions between 16-bit PCM WAV and Ruvo streams, through the
// library's WAV helpers, and the rewrite of a stream's tag items, with the GIL
// released while they run.
#ifndef RUVO_PYTHON_WAV_CONVERSIONS_H_
#define RUVO_PYTHON_WAV_CONVERSIONS_H_

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "byte_input.h"
#include "byte_output.h"

// Returns {"frames", "input_bytes", "output_bytes", "data_truncated",
// "samples_digest"}; the digest (xxHash64 of the samples) is None unless asked for.
// tags: (key, text) items set after the WAV file's fields; an empty text removes
// the key's item.
pybind11::dict EncodeWav(std::unique_ptr<ByteInput> wav, std::unique_ptr<ByteOutput> out,
                         int effort, bool trailer, unsigned threads, bool streamed_sizes,
                         bool digest,
                         const std::vector<std::pair<std::string, std::string>>& tags);
// Returns {"frames", "integrity", "samples_digest"}; raises on damage, after the WAV file
// received every complete frame before it.
pybind11::dict DecodeWav(std::unique_ptr<ByteInput> in, std::unique_ptr<ByteOutput> wav,
                         bool write_tags, uint64_t first_frame, uint64_t end_frame);

// Copies the stream with its tag items of these keys set to these texts (an
// empty text removes the key's item); the input must seek.
void RewriteTags(std::unique_ptr<ByteInput> in, std::unique_ptr<ByteOutput> out,
                 const std::vector<std::pair<std::string, std::string>>& tags);

#endif  // RUVO_PYTHON_WAV_CONVERSIONS_H_
