// The canonical 44-byte header of the WAV files the library writes: RIFF/WAVE,
// one 16-byte "fmt " chunk for integer PCM and one "data" chunk; and, when
// asked for, the same with room to become RF64 beyond 4 GiB.
#ifndef RUVO_FORMAT_WAV_HEADER_H_
#define RUVO_FORMAT_WAV_HEADER_H_

#include <cstddef>
#include <cstdint>

#include "format/byte_sink.h"

namespace ruvo {

constexpr int kWavHeaderSize = 44;

struct WavHeader {
  char riff_id[4];           // "RIFF"
  uint32_t riff_size;        // file length - 8; 0 until patched
  char wave_id[4];           // "WAVE"
  char fmt_id[4];            // "fmt "
  uint32_t fmt_size;         // 16
  uint16_t audio_format;     // 1, integer PCM
  uint16_t channel_count;
  uint32_t sample_rate;
  uint32_t byte_rate;        // channels * rate * bits / 8
  uint16_t block_align;      // channels * bits / 8
  uint16_t bits_per_sample;
  char data_id[4];           // "data"
  uint32_t data_size;        // file length - 44; 0 until patched
};

// Fills every field; both sizes 0.
void BuildWavHeader(WavHeader* header, uint32_t channel_count, int32_t sample_rate,
                    int16_t bits_per_sample);
// The 44 bytes of the header in file order.
void SerializeWavHeader(const WavHeader& header, uint8_t bytes[kWavHeaderSize]);
// Size fields of a WAV file written where they cannot be completed.
constexpr uint32_t kUnknownWavSize = 0xFFFFFFFF;

// How a written WAV file describes a length that 32 bits cannot hold.
enum class WavLayout {
  // The 44 bytes of WavHeader; beyond 4 GiB the sizes saturate at 0xFFFFFFFF.
  kCanonical,
  // 80 bytes: a 28-byte "JUNK" chunk is reserved between "WAVE" and "fmt ".
  // A file that ends up beyond 4 GiB becomes RF64, the JUNK chunk its ds64
  // chunk with the 64-bit sizes; a smaller one stays RIFF with the JUNK chunk.
  kRf64WhenLarge,
};
constexpr int kRf64ReadyHeaderSize = 80;
// Bytes before the first sample.
inline int WavHeaderSize(WavLayout layout) {
  return layout == WavLayout::kCanonical ? kWavHeaderSize : kRf64ReadyHeaderSize;
}

// Writes the header at the sink's position, which is the file's start, with
// the text chunk before "data" when one is given. On a sink that cannot seek
// both sizes are written as kUnknownWavSize.
// A whole chunk (a LIST/INFO chunk of text fields) written between "fmt "
// and "data"; none when size is 0.
struct WavTextChunk {
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;  // even, header included
};

// With sizes_final the header's sizes are written as they are, also on a
// sink that cannot seek (a caller that knows the length beforehand).
bool WriteWavHeader(ByteSink* sink, const WavHeader& header,
                    WavLayout layout = WavLayout::kCanonical,
                    const WavTextChunk& text = WavTextChunk(), bool sizes_final = false);
// Completes the header written with `header`, `layout` and a text chunk of
// text_size bytes once the data is written: bytes written - 8 at offset 4 and bytes written - header size in
// the data chunk's size, from a 64-bit length, saturating at 0xFFFFFFFF for
// files a RIFF header cannot describe. kRf64WhenLarge turns such a file into
// RF64 instead: "RF64", both 32-bit sizes 0xFFFFFFFF, and the ds64 chunk with
// the RIFF size, the data size and the sample count (data size / block
// align). Nothing on a sink that cannot seek. False when the sink failed.
bool PatchWavSizes(ByteSink* sink, const WavHeader& header,
                   WavLayout layout = WavLayout::kCanonical, uint32_t text_size = 0);

}  // namespace ruvo

#endif  // RUVO_FORMAT_WAV_HEADER_H_
