// Raw PCM (16-bit little-endian interleaved samples, no header) through the
// library's WAV helpers: a raw input is read as a WAV file whose header is
// made here, and a raw output is the WAV file the library writes without
// its header.
#ifndef RUVO_TOOLS_RUVO_RAW_PCM_H_
#define RUVO_TOOLS_RUVO_RAW_PCM_H_

#include <cstddef>
#include <cstdint>

#include "input_file.h"
#include "output_target.h"
#include "ruvo/ruvo.h"

namespace ruvo {
namespace cli {

// Bytes of the canonical WAV header the library writes without text fields
// and without room for RF64.
constexpr size_t kPlainWavHeaderBytes = 44;

// The canonical 44-byte header of a 16-bit PCM WAV file whose data chunk
// declares data_size bytes (0xFFFFFFFF: unknown, and so the RIFF size).
void MakePlainWavHeader(uint32_t rate, unsigned channels, uint32_t data_size,
                        uint8_t header[kPlainWavHeaderBytes]);

// A source that gives a 16-bit PCM WAV header for `rate` and `channels`,
// then the bytes of `input`. The header declares the input's length when it
// is a regular file that fits, else an unknown length (0xFFFFFFFF).
class RawInputSource {
 public:
  RawInputSource(InputFile* input, uint32_t rate, unsigned channels);
  ~RawInputSource() { ruvo_source_destroy(source_); }
  RawInputSource(const RawInputSource&) = delete;
  RawInputSource& operator=(const RawInputSource&) = delete;
  ruvo_source* source() const { return source_; }
  // The input begins as a WAV file does ("RIFF", a size, "WAVE"): its header
  // would be encoded as samples.
  bool begins_as_wav() const;

 private:
  static size_t Read(void* user, void* buffer, size_t size);

  InputFile* input_;
  uint8_t header_[kPlainWavHeaderBytes];
  size_t header_given_ = 0;
  // The input's first bytes, read ahead to be looked at (also from a pipe),
  // and given out after the header.
  uint8_t lead_[12];
  size_t lead_size_ = 0;
  size_t lead_given_ = 0;
  bool lead_failed_ = false;
  ruvo_source* source_;
};

// A sink that drops the first kPlainWavHeaderBytes bytes written to it and
// passes the rest on to `writer`.
class RawOutputSink {
 public:
  explicit RawOutputSink(OutputWriter* writer);
  ~RawOutputSink() { ruvo_sink_destroy(sink_); }
  RawOutputSink(const RawOutputSink&) = delete;
  RawOutputSink& operator=(const RawOutputSink&) = delete;
  ruvo_sink* sink() const { return sink_; }

 private:
  static int Write(void* user, const void* data, size_t size);

  OutputWriter* writer_;
  size_t header_dropped_ = 0;
  ruvo_sink* sink_;
};

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_RAW_PCM_H_
