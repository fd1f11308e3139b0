// WAV chunk walk and sample comparison for --verify.
#include "wav_data.h"

#include <sys/types.h>

#include <cinttypes>
#include <cstring>
#include <vector>

namespace ruvo {
namespace cli {
namespace {

uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to 32 bits before shifting, so a top byte of 0x80 or more cannot push into
// the sign bit of an int.
uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Seeks, then needs exactly count bytes: a short read fails just as a failed seek does, so callers
// never see partial data.
bool ReadAt(FILE* file, uint64_t offset, uint8_t* out, size_t count) {
  return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
         std::fread(out, 1, count, file) == count;
}

}  // namespace

// Only the first 16 bytes of an fmt chunk are read, so longer fmt chunks pass, and a later fmt
// chunk overwrites an earlier one's fields. The walk stops at the first data chunk and looks at
// nothing after it.
bool FindWavData(FILE* file, uint64_t file_size, WavData* data, std::string* problem) {
  *data = WavData();
  uint8_t riff[12];
  if (file_size < sizeof(riff) || !ReadAt(file, 0, riff, sizeof(riff)) ||
      std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    *problem = "not a RIFF/WAVE file";
    return false;
  }
  bool have_format = false;
  uint64_t offset = sizeof(riff);
  while (file_size - offset >= 8) {
    uint8_t chunk[8];
    if (!ReadAt(file, offset, chunk, sizeof(chunk))) break;
    const uint32_t size = LoadU32(chunk + 4);
    const uint64_t body = offset + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t format[16];
      // Both the declared size and the bytes left in the file must cover the 16 bytes read: an fmt
      // chunk declaring 16 bytes whose body stops 10 bytes early fails here.
      if (size < sizeof(format) || file_size - body < sizeof(format) ||
          !ReadAt(file, body, format, sizeof(format))) {
        *problem = "its fmt chunk is too short";
        return false;
      }
      data->format_tag = LoadU16(format);
      data->channel_count = LoadU16(format + 2);
      data->sample_rate = LoadU32(format + 4);
      data->bits_per_sample = LoadU16(format + 14);
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format) {
        *problem = "its data chunk comes before any fmt chunk";
        return false;
      }
      data->data_offset = body;
      const uint64_t available = file_size - body;
      // A data chunk declaring 1000 bytes whose body starts 600 bytes before the end gets
      // data_bytes 600, so a cut file still compares over what it holds.
      data->data_bytes = size < available ? size : available;
      return true;
    }
    // Odd bodies carry one pad byte: a 9-byte chunk at offset 12 puts the next header at 12 + 8 +
    // 9 + 1 = 30. An offset past the end stops the walk, which also keeps the loop test from
    // wrapping.
    offset = body + size + (size & 1u);
    if (offset > file_size) break;
  }
  *problem = "no data chunk found";
  return false;
}

// Formats are compared first, then the bytes both data chunks share, then the lengths, so a
// differing sample is reported ahead of a differing length. format_tag is not compared.
bool CompareWavSamples(FILE* expected_file, const WavData& expected, FILE* actual_file,
                       const WavData& actual, std::string* difference) {
  char text[256];
  if (expected.channel_count != actual.channel_count ||
      expected.sample_rate != actual.sample_rate ||
      expected.bits_per_sample != actual.bits_per_sample) {
    std::snprintf(text, sizeof(text),
                  "the decoded file is %u Hz, %u bits, %u channels; the WAV file %u Hz, "
                  "%u bits, %u channels",
                  static_cast<unsigned>(actual.sample_rate),
                  static_cast<unsigned>(actual.bits_per_sample),
                  static_cast<unsigned>(actual.channel_count),
                  static_cast<unsigned>(expected.sample_rate),
                  static_cast<unsigned>(expected.bits_per_sample),
                  static_cast<unsigned>(expected.channel_count));
    *difference = text;
    return false;
  }
  // A channel count of 0 counts as 1 so the divisions below never divide by zero. Frames take 2
  // bytes per channel.
  const uint64_t channels = expected.channel_count == 0 ? 1 : expected.channel_count;
  const uint64_t frame_bytes = 2 * channels;
  // Example: stereo frames are 4 bytes, so 1003 expected bytes count as 1000; with 998 actual
  // bytes, common is 998.
  const uint64_t expected_bytes = expected.data_bytes - expected.data_bytes % frame_bytes;
  uint64_t common = expected_bytes < actual.data_bytes ? expected_bytes : actual.data_bytes;
  common -= common % 2;  // whole samples only

  // An even block size keeps every block boundary between samples, so the pairwise scan below
  // never splits one.
  constexpr size_t kChunk = 1 << 16;  // a multiple of 2
  std::vector<uint8_t> want(kChunk);
  std::vector<uint8_t> got(kChunk);
  if (::fseeko(expected_file, static_cast<off_t>(expected.data_offset), SEEK_SET) != 0 ||
      ::fseeko(actual_file, static_cast<off_t>(actual.data_offset), SEEK_SET) != 0) {
    *difference = "cannot read the files to compare";
    return false;
  }
  for (uint64_t done = 0; done < common;) {
    const size_t count = static_cast<size_t>(common - done < kChunk ? common - done : kChunk);
    if (std::fread(want.data(), 1, count, expected_file) != count ||
        std::fread(got.data(), 1, count, actual_file) != count) {
      *difference = "cannot read the files to compare";
      return false;
    }
    if (std::memcmp(want.data(), got.data(), count) != 0) {
      // memcmp found a difference in this block, so the scan stops at the first differing 2-byte
      // sample before reaching count, and at stays even.
      size_t at = 0;
      while (want[at] == got[at] && want[at + 1] == got[at + 1]) at += 2;
      // Example: in stereo, a difference at byte 10 is sample 5, reported as sample 2 of channel
      // 1.
      const uint64_t sample = (done + at) / 2;
      std::snprintf(text, sizeof(text),
                    "sample %" PRIu64 " of channel %" PRIu64 " is %d in the WAV file but %d "
                    "after decoding",
                    sample / channels, sample % channels,
                    static_cast<int16_t>(LoadU16(want.data() + at)),
                    static_cast<int16_t>(LoadU16(got.data() + at)));
      *difference = text;
      return false;
    }
    done += count;
  }
  // Reached only when every shared sample matches: 1000 expected bytes against 998 decoded report
  // 250 and 249 samples per channel.
  if (expected_bytes != actual.data_bytes) {
    std::snprintf(text, sizeof(text),
                  "the WAV file holds %" PRIu64 " samples per channel but the decoded stream %" PRIu64,
                  expected_bytes / frame_bytes, actual.data_bytes / frame_bytes);
    *difference = text;
    return false;
  }
  return true;
}

}  // namespace cli
}  // namespace ruvo
