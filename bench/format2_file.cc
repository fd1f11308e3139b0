// `ruvo_format2_file encode fast|default|best IN.wav OUT` and
// `ruvo_format2_file decode IN OUT.wav`: one whole-file conversion through
// the format 2 stream code, for comparing sizes and CPU time with other
// codecs' commands. Reads PCM (8 to 32 bits), IEEE float and extensible WAV
// files held in memory; decoding writes the input's layout back. Prints the
// pair modes and mean LPC order chosen to standard error when encoding.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/format2_stream.h"
#include "format/byte_io.h"
#include "format/format2_header.h"

namespace {

// The size comes from seeking to the end; a failed ftell gives an empty buffer. An empty file
// reads zero bytes and still succeeds.
bool ReadAll(const char* path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  out->resize(size > 0 ? static_cast<size_t>(size) : 0);
  const bool ok = std::fread(out->data(), 1, out->size(), f) == out->size();
  std::fclose(f);
  return ok;
}

// Fails when the file can't be opened, the write is short or closing fails; the file is closed in
// every case after opening.
bool WriteAll(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The fmt and data chunks of a RIFF/WAVE file.
bool ParseWav(const std::vector<uint8_t>& wav, ruvo::Format2StreamHeader* h, size_t* data_at,
              size_t* data_size) {
  // A RIFF/WAVE file needs at least its 12-byte head.
  if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0) {
    return false;
  }
  bool have_format = false;
  // Walks the chunks in order, stopping once fewer than 8 bytes remain for a chunk head.
  for (size_t at = 12; at + 8 <= wav.size();) {
    const uint8_t* chunk = wav.data() + at;
    const size_t size = ruvo::LoadU32Le(chunk + 4);
    // An fmt chunk shorter than 16 bytes or running past the end is skipped like any unknown
    // chunk.
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && at + 8 + size <= wav.size()) {
      uint16_t tag = ruvo::LoadU16Le(chunk + 8);
      h->wav_format_tag = tag;
      h->channels = static_cast<uint8_t>(ruvo::LoadU16Le(chunk + 10));
      h->sample_rate = ruvo::LoadU32Le(chunk + 12);
      const int bits = ruvo::LoadU16Le(chunk + 22);
      // The container is the bit depth rounded up to whole bytes: 24 bits give 3, 12 bits give 2.
      h->container_bytes = static_cast<uint8_t>((bits + 7) / 8);
      h->valid_bits = static_cast<uint8_t>(bits);
      // For extensible files with the full 40-byte fmt, the valid bits, channel mask and real
      // format code come from the extension, while the container still follows the bits field.
      if (tag == 0xFFFE && size >= 40) {
        h->valid_bits = static_cast<uint8_t>(ruvo::LoadU16Le(chunk + 26));
        h->channel_mask = ruvo::LoadU32Le(chunk + 28);
        tag = ruvo::LoadU16Le(chunk + 32);  // the sub-format's first two bytes
      }
      h->is_float = tag == 3;
      // sample_bits is the container width, so 12 valid bits in a 2-byte container give
      // sample_bits 16 and valid_bits 12.
      h->sample_bits = static_cast<uint8_t>(8 * h->container_bytes);
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      *data_at = at + 8;
      *data_size = std::min(size, wav.size() - at - 8);
      // Parsing ends at the first data chunk and succeeds only if an fmt chunk came before it; the
      // size is cut to the bytes present, so a truncated file still parses.
      return have_format;
    }
    // Chunks are padded to even length: a 7-byte chunk at 12 moves the cursor to 28.
    at += 8 + size + (size & 1);
  }
  return false;
}

void PutU16(std::vector<uint8_t>* out, uint16_t v) { out->push_back(v & 0xFF); out->push_back(v >> 8); }
void PutU32(std::vector<uint8_t>* out, uint32_t v) { PutU16(out, v & 0xFFFF); PutU16(out, v >> 16); }

// Builds the head from the same header fields ParseWav fills, 44 bytes plain or 68 extensible.
std::vector<uint8_t> WavHead(const ruvo::Format2StreamHeader& h, uint32_t data_size) {
  const bool extensible = h.wav_format_tag == 0xFFFE;
  const uint32_t format_size = extensible ? 40 : 16;
  std::vector<uint8_t> out;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts from "WAVE": for 1000 data bytes in a plain file, 4 + 8 + 16 + 8 + 1000 =
  // 1036.
  PutU32(&out, 4 + 8 + format_size + 8 + data_size + (data_size & 1));
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutU32(&out, format_size);
  PutU16(&out, h.wav_format_tag);
  PutU16(&out, h.channels);
  PutU32(&out, h.sample_rate);
  // Byte rate: 44100 Hz stereo in 2-byte containers gives 176400.
  PutU32(&out, h.sample_rate * h.channels * h.container_bytes);
  PutU16(&out, static_cast<uint16_t>(h.channels * h.container_bytes));
  PutU16(&out, static_cast<uint16_t>(8 * h.container_bytes));
  if (extensible) {
    // These 14 bytes follow the two-byte sub-format code to fill the 16-byte sub-format field.
    static const uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // The extension size, 22 = 2 valid-bits bytes + 4 mask bytes + 16 sub-format bytes.
    PutU16(&out, 22);
    PutU16(&out, h.valid_bits);
    PutU32(&out, h.channel_mask);
    // Sub-format code 3 marks float, matching the tag == 3 test in ParseWav; anything else is
    // written as 1.
    PutU16(&out, h.is_float ? 3 : 1);
    out.insert(out.end(), kGuidTail, kGuidTail + 14);
  }
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutU32(&out, data_size);
  return out;
}

// Returns 1 when reading, parsing or writing fails, else 0.
int Encode(const char* level_name, const char* in, const char* out_path) {
  std::vector<uint8_t> wav;
  ruvo::Format2StreamHeader h;
  size_t data_at = 0, data_size = 0;
  if (!ReadAll(in, &wav) || !ParseWav(wav, &h, &data_at, &data_size)) return 1;
  const size_t frame_bytes = static_cast<size_t>(h.channels) * h.container_bytes;
  // A trailing partial frame is left out.
  const uint64_t frames = data_size / frame_bytes;
  std::vector<int32_t> samples(frames * h.channels);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Each sample is widened to int32 in interleaved order, one container width apart.
    samples[i] = ruvo::LoadWavSample(h, wav.data() + data_at + i * h.container_bytes);
  }
  const std::string level(level_name);
  // Any name other than "fast" or "best", misspellings included, selects the default level.
  const ruvo::Format2Level l = level == "fast" ? ruvo::Format2Level::kFast
                               : level == "best" ? ruvo::Format2Level::kBest
                                                 : ruvo::Format2Level::kDefault;
  std::vector<uint8_t> stream;
  ruvo::Format2FrameStatistics s;
  ruvo::WriteFormat2Stream(h, samples.data(), frames, l, {}, &stream, &s);
  std::fprintf(stderr, "modes %d/%d/%d/%d (independent/left-side/side-right/mid-side), mean LPC order %.1f\n",
               s.pair_mode_count[0], s.pair_mode_count[1], s.pair_mode_count[2], s.pair_mode_count[3],
               s.lpc_subframes ? static_cast<double>(s.lpc_order_sum) / s.lpc_subframes : 0.0);
  return WriteAll(out_path, stream) ? 0 : 1;
}

// Writes each frame's samples as WAV bytes as they come, as a streaming
// decoder would.
struct WavWriter {
  // The WAV file being written, already past its head.
  FILE* file;
  // Gives the container width and sample layout for StoreWavSample.
  const ruvo::Format2StreamHeader* header;
  // Scratch buffer reused across calls, resized to each batch.
  std::vector<uint8_t> bytes;
  // Running count of data bytes passed to fwrite, used for the final head.
  uint64_t data_size;
};

// Sink callback: a null samples pointer writes count zero samples.
void TakeSamples(void* user, const int32_t* samples, size_t count) {
  auto* w = static_cast<WavWriter*>(user);
  const int k = w->header->container_bytes;
  w->bytes.resize(count * k);
  for (size_t i = 0; i < count; ++i) ruvo::StoreWavSample(*w->header, samples ? samples[i] : 0, w->bytes.data() + i * k);
  std::fwrite(w->bytes.data(), 1, w->bytes.size(), w->file);
  w->data_size += w->bytes.size();
}

// Exits 0 on success, 2 when the stream reports damaged regions, and 1 on a read, header, open or
// close failure.
int Decode(const char* in, const char* out_path) {
  std::vector<uint8_t> stream;
  if (!ReadAll(in, &stream)) return 1;
  ruvo::Format2StreamHeader h;
  size_t header_size = 0;
  if (!ruvo::ParseFormat2StreamHeader(stream.data(), stream.size(), &h, &header_size)) return 1;
  FILE* f = std::fopen(out_path, "wb");
  if (f == nullptr) return 1;
  // The head with the stated size, rewritten at the end with the real one.
  std::vector<uint8_t> head = WavHead(h, static_cast<uint32_t>(h.total_samples * h.channels * h.container_bytes));
  std::fwrite(head.data(), 1, head.size(), f);
  WavWriter writer = {f, &h, {}, 0};
  ruvo::Format2ReadReport report;
  // ReadFormat2Stream hands decoded samples to TakeSamples, which writes them straight after the
  // head.
  ruvo::ReadFormat2Stream(stream.data(), stream.size(), &h, ruvo::Format2SampleSink{&writer, TakeSamples}, &report);
  // An odd data size gets one pad byte that data_size does not count.
  if (writer.data_size & 1) std::fputc(0, f);
  // WavHead's length depends only on whether the tag is extensible, so with the same tag the
  // rewrite at offset 0 covers just the first head.
  head = WavHead(h, static_cast<uint32_t>(writer.data_size));
  std::fseek(f, 0, SEEK_SET);
  std::fwrite(head.data(), 1, head.size(), f);
  if (report.damaged_regions > 0) {
    std::fprintf(stderr, "damaged from sample %llu\n", static_cast<unsigned long long>(report.first_damaged_sample));
  }
  return std::fclose(f) == 0 ? (report.damaged_regions > 0 ? 2 : 0) : 1;
}

}  // namespace

// Any other argument count or command prints usage and exits 2.
int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "encode") == 0) return Encode(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "decode") == 0) return Decode(argv[2], argv[3]);
  std::fprintf(stderr, "usage: ruvo_format2_file encode fast|default|best IN.wav OUT | decode IN OUT.wav\n");
  return 2;
}
