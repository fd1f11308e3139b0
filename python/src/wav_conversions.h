// Whole-file conversions between 16-bit PCM WAV and Ruvo streams, through the
// library's WAV helpers, with the GIL released while they run.
#ifndef RUVO_PYTHON_WAV_CONVERSIONS_H_
#define RUVO_PYTHON_WAV_CONVERSIONS_H_

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>

#include "byte_input.h"
#include "byte_output.h"

// Returns {"frames", "input_bytes", "output_bytes", "data_truncated",
// "samples_digest"}; the digest (xxHash64 of the samples) is None unless asked for.
pybind11::dict EncodeWav(std::unique_ptr<ByteInput> wav, std::unique_ptr<ByteOutput> out,
                         int effort, bool trailer, unsigned threads, bool streamed_sizes,
                         bool digest);
// Returns {"frames", "integrity", "samples_digest"}; raises on damage, after the WAV file
// received every complete frame before it.
pybind11::dict DecodeWav(std::unique_ptr<ByteInput> in, std::unique_ptr<ByteOutput> wav,
                         bool write_tags, uint64_t first_frame, uint64_t end_frame);

#endif  // RUVO_PYTHON_WAV_CONVERSIONS_H_
