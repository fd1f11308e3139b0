#include "cli/wav_chunks.h"

#include <string>

namespace ruvo_test {
namespace {

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
         (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

}  // namespace

size_t DataSizeAt(const std::vector<uint8_t>& wav) {
  size_t at = 12;
  while (at + 8 <= wav.size()) {
    if (std::string(wav.begin() + at, wav.begin() + at + 4) == "data") return at + 4;
    const uint32_t size = U32At(wav, at + 4);
    at += 8 + size + (size & 1);
  }
  return wav.size();
}

std::vector<int16_t> DataSamples(const std::vector<uint8_t>& wav) {
  std::vector<int16_t> samples;
  for (size_t at = DataSizeAt(wav) + 4; at + 1 < wav.size(); at += 2) {
    samples.push_back(static_cast<int16_t>(wav[at] | (wav[at + 1] << 8)));
  }
  return samples;
}

}  // namespace ruvo_test
