// Building, writing and completing the header of the WAV files the library
// writes: the canonical 44 bytes, or 80 with room for an RF64 ds64 chunk.
#include "format/wav_header.h"

#include <cstring>

#include "format/byte_io.h"

namespace ruvo {
namespace {

constexpr int64_t kMaxChunkSize = 0xFFFFFFFF;

// value / 8 truncated toward zero, value read as a signed 32-bit number. The
// products before it are formed in uint32_t so that they wrap like 32-bit
// signed arithmetic on every machine without undefined overflow.
int32_t SignedDivideBy8(uint32_t product) {
  const int32_t value = static_cast<int32_t>(product);
  return value / 8;
}

// A chunk size taken from a 64-bit file length, clamped to what 32 bits can
// say: a WAV file beyond 4 GiB cannot describe itself, so its sizes saturate.
uint32_t ChunkSize(int64_t length, int64_t overhead) {
  const int64_t size = length - overhead;
  if (size < 0) return 0;
  if (size > kMaxChunkSize) return static_cast<uint32_t>(kMaxChunkSize);
  return static_cast<uint32_t>(size);
}

constexpr int kChunkHeaderSize = 8;
// "RIFF", its size and "WAVE": where the first chunk starts.
constexpr int kFormChunkEnd = 12;
// The ds64 body: RIFF size, data size and sample count (64 bits each) and the
// length of a table of other chunk sizes, which is left empty.
constexpr uint32_t kDs64BodySize = 28;

// Rewrites a kRf64WhenLarge header for a file of `length` bytes: the 32-bit
// sizes become 0xFFFFFFFF ("see ds64") and the reserved JUNK chunk the ds64
// chunk holding the real ones.
bool WriteRf64Sizes(ByteSink* sink, const WavHeader& header, int64_t length, int header_size) {
  const uint64_t data_size = static_cast<uint64_t>(length - header_size);
  uint8_t form[kChunkHeaderSize] = {'R', 'F', '6', '4'};
  StoreU32Le(form + 4, kUnknownWavSize);
  uint8_t ds64[kChunkHeaderSize + kDs64BodySize] = {'d', 's', '6', '4'};
  StoreU32Le(ds64 + 4, kDs64BodySize);
  StoreU64Le(ds64 + 8, static_cast<uint64_t>(length - 8));
  StoreU64Le(ds64 + 16, data_size);
  StoreU64Le(ds64 + 24, header.block_align == 0 ? 0 : data_size / header.block_align);
  StoreU32Le(ds64 + 32, 0);
  uint8_t data_chunk_size[4];
  StoreU32Le(data_chunk_size, kUnknownWavSize);
  return sink->Overwrite(0, form, sizeof(form)) &&
         sink->Overwrite(kFormChunkEnd, ds64, sizeof(ds64)) &&
         sink->Overwrite(static_cast<uint64_t>(header_size - 4), data_chunk_size,
                         sizeof(data_chunk_size));
}

}  // namespace

void BuildWavHeader(WavHeader* header, uint32_t channel_count, int32_t sample_rate,
                    int16_t bits_per_sample) {
  std::memcpy(header->riff_id, "RIFF", 4);
  header->riff_size = 0;
  std::memcpy(header->wave_id, "WAVE", 4);
  std::memcpy(header->fmt_id, "fmt ", 4);
  header->fmt_size = 16;
  header->audio_format = 1;
  header->channel_count = static_cast<uint16_t>(channel_count);
  header->sample_rate = static_cast<uint32_t>(sample_rate);
  header->bits_per_sample = static_cast<uint16_t>(bits_per_sample);

  // The channel count is the 16-bit value the header stores; bits per sample
  // keep their sign, so a negative width gives the same bytes as a signed
  // 32-bit product would.
  const uint32_t channels = header->channel_count;
  const uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(bits_per_sample));
  const uint32_t rate = static_cast<uint32_t>(sample_rate);
  header->byte_rate = static_cast<uint32_t>(SignedDivideBy8(channels * rate * bits));
  header->block_align = static_cast<uint16_t>(SignedDivideBy8(channels * bits));
  std::memcpy(header->data_id, "data", 4);
  header->data_size = 0;
}

void SerializeWavHeader(const WavHeader& header, uint8_t bytes[kWavHeaderSize]) {
  std::memcpy(bytes, header.riff_id, 4);
  StoreU32Le(bytes + 4, header.riff_size);
  std::memcpy(bytes + 8, header.wave_id, 4);
  std::memcpy(bytes + 12, header.fmt_id, 4);
  StoreU32Le(bytes + 16, header.fmt_size);
  StoreU16Le(bytes + 20, header.audio_format);
  StoreU16Le(bytes + 22, header.channel_count);
  StoreU32Le(bytes + 24, header.sample_rate);
  StoreU32Le(bytes + 28, header.byte_rate);
  StoreU16Le(bytes + 32, header.block_align);
  StoreU16Le(bytes + 34, header.bits_per_sample);
  std::memcpy(bytes + 36, header.data_id, 4);
  StoreU32Le(bytes + 40, header.data_size);
}

bool WriteWavHeader(ByteSink* sink, const WavHeader& header, WavLayout layout,
                    const WavTextChunk& text, bool sizes_final) {
  WavHeader written = header;
  if (!sink->CanSeek() && !sizes_final) {
    // The sizes can never be completed: the largest values say "to the end
    // of the stream", which is how audio tools read a WAV file from a pipe.
    written.riff_size = kUnknownWavSize;
    written.data_size = kUnknownWavSize;
  }
  uint8_t bytes[kWavHeaderSize];
  SerializeWavHeader(written, bytes);
  // "RIFF", size, "WAVE"; for kRf64WhenLarge the JUNK chunk that can become
  // ds64; "fmt "; the text chunk, if any; "data".
  bool ok = sink->Write(bytes, kFormChunkEnd);
  if (layout == WavLayout::kRf64WhenLarge) {
    uint8_t junk[kChunkHeaderSize + kDs64BodySize] = {'J', 'U', 'N', 'K'};
    StoreU32Le(junk + 4, kDs64BodySize);
    ok = sink->Write(junk, sizeof(junk)) && ok;
  }
  constexpr int kDataChunkStart = kWavHeaderSize - kChunkHeaderSize;
  ok = sink->Write(bytes + kFormChunkEnd, kDataChunkStart - kFormChunkEnd) && ok;
  if (text.size > 0) ok = sink->Write(text.bytes, text.size) && ok;
  return sink->Write(bytes + kDataChunkStart, kChunkHeaderSize) && ok;
}

bool PatchWavSizes(ByteSink* sink, const WavHeader& header, WavLayout layout,
                   uint32_t text_size) {
  if (!sink->CanSeek()) return true;
  // The length is taken in 64 bits; a 32-bit length would give wrong sizes
  // from 2 GiB on.
  const int64_t length = static_cast<int64_t>(sink->position());
  const int header_size = WavHeaderSize(layout) + static_cast<int>(text_size);
  if (layout == WavLayout::kRf64WhenLarge && length - 8 > kMaxChunkSize) {
    return WriteRf64Sizes(sink, header, length, header_size);
  }
  uint8_t size[4];
  StoreU32Le(size, ChunkSize(length, 8));
  const bool riff = sink->Overwrite(4, size, 4);
  StoreU32Le(size, ChunkSize(length, header_size));
  return sink->Overwrite(static_cast<uint64_t>(header_size - 4), size, 4) && riff;
}

}  // namespace ruvo
