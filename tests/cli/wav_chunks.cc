/*
 * Reads and builds RIFF WAVE bytes for the tests. DataSizeAt walks the chunks to the data chunk's
 * size field, DataSamples reads little-endian 16-bit values after it, and WavWithInfo builds a
 * mono 8000 Hz file with a LIST/INFO chunk from name and value pairs.
 */
#include "cli/wav_chunks.h"

#include <string>

#include "test_support.h"

namespace ruvo_test {
namespace {

// Little-endian. The top byte is cast so its shift by 24 is done unsigned.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
         (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

}  // namespace

size_t DataSizeAt(const std::vector<uint8_t>& wav) {
  // 12 skips "RIFF", the RIFF size and "WAVE".
  size_t at = 12;
  while (at + 8 <= wav.size()) {
    if (std::string(wav.begin() + at, wav.begin() + at + 4) == "data") return at + 4;
    const uint32_t size = U32At(wav, at + 4);
    // Odd sizes are padded to even: a 5-byte chunk moves on 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size & 1);
  }
  return wav.size();
}

std::vector<int16_t> DataSamples(const std::vector<uint8_t>& wav) {
  std::vector<int16_t> samples;
  // A lone trailing byte is not read as a sample.
  for (size_t at = DataSizeAt(wav) + 4; at + 1 < wav.size(); at += 2) {
    samples.push_back(static_cast<int16_t>(wav[at] | (wav[at + 1] << 8)));
  }
  return samples;
}

std::vector<uint8_t> WavWithInfo(const std::vector<std::pair<std::string, std::string>>& fields) {
  const auto text = [](const std::string& value) {
    return std::vector<uint8_t>(value.begin(), value.end());
  };
  std::vector<uint8_t> format;
  // PCM, one channel, 8000 Hz, 16000 bytes per second, 2-byte blocks, 16 bits.
  PutU16(&format, 1);
  PutU16(&format, 1);
  PutU32(&format, 8000);
  PutU32(&format, 16000);
  PutU16(&format, 2);
  PutU16(&format, 16);
  std::vector<uint8_t> info = text("INFO");
  for (const auto& field : fields) {
    const std::vector<uint8_t> chunk = Chunk(field.first, text(field.second + '\0'));
    info.insert(info.end(), chunk.begin(), chunk.end());
  }
  const std::vector<uint8_t> body = Cat({text("WAVE"), Chunk("fmt ", format), Chunk("LIST", info),
                                         Chunk("data", std::vector<uint8_t>(4000, 1))});
  std::vector<uint8_t> size;
  PutU32(&size, static_cast<uint32_t>(body.size()));
  return Cat({text("RIFF"), size, body});
}

}  // namespace ruvo_test
