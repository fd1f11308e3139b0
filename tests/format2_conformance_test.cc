// The format 2 conformance streams in tests/data/format2: each decodes to
// samples whose WAV data bytes hash to the value in SAMPLES, and the encoder
// still writes each one byte for byte from its generated signal, so the
// stream bytes are pinned on every target. Setting RUVO_WRITE_FORMAT2_STREAMS
// to a folder writes the streams and the SAMPLES lines there instead.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/format2_stream.h"
#include "format/format2_header.h"
#include "format/xxhash.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using ruvo::Format2Level;
using ruvo::Format2StreamHeader;

// Selects the generator branch in SampleOf; kSpecialFloats yields raw float bit patterns instead
// of a waveform.
enum Signal { kSilence, kDc, kSquare, kNoise, kMusic, kSpecialFloats };

struct Case {
  const char* name;
  int bits;       // sample bits
  int container;  // bytes per sample in the WAV data
  int valid_bits;
  bool is_float;
  int channels;
  uint32_t channel_mask;  // nonzero: an extensible WAV
  Signal signal;
  // Samples per channel; Samples produces length times channels values.
  uint64_t length;
  // Encoder effort level; the stored bytes are pinned per level, so changing it changes the
  // stream.
  Format2Level level;
};

// Each name plus .rv2 is a file in the format2 data folder and a key in SAMPLES. A new case needs
// its stream and line written with RUVO_WRITE_FORMAT2_STREAMS set. The names mark the 4095, 4096
// and 4097 lengths as one block and its neighbours.
const Case kCases[] = {
    {"empty_16_stereo", 16, 2, 16, false, 2, 0, kMusic, 0, Format2Level::kDefault},
    {"one_sample_16_mono", 16, 2, 16, false, 1, 0, kMusic, 1, Format2Level::kDefault},
    {"block_minus_one_16_stereo", 16, 2, 16, false, 2, 0, kMusic, 4095, Format2Level::kDefault},
    {"block_16_stereo", 16, 2, 16, false, 2, 0, kMusic, 4096, Format2Level::kDefault},
    {"block_plus_one_16_stereo", 16, 2, 16, false, 2, 0, kMusic, 4097, Format2Level::kDefault},
    {"fast_16_stereo", 16, 2, 16, false, 2, 0, kMusic, 3000, Format2Level::kFast},
    {"best_16_stereo", 16, 2, 16, false, 2, 0, kMusic, 3000, Format2Level::kBest},
    {"music_8_mono", 8, 1, 8, false, 1, 0, kMusic, 2000, Format2Level::kDefault},
    {"music_4_in_8_mono", 4, 1, 4, false, 1, 0, kMusic, 700, Format2Level::kDefault},
    {"music_12_three", 12, 2, 12, false, 3, 0, kMusic, 1500, Format2Level::kDefault},
    {"music_20_in_24_six", 24, 3, 20, false, 6, 0x3F, kMusic, 1200, Format2Level::kDefault},
    {"music_24_stereo", 24, 3, 24, false, 2, 0, kMusic, 3000, Format2Level::kDefault},
    {"music_32_stereo", 32, 4, 32, false, 2, 0, kMusic, 2000, Format2Level::kDefault},
    {"noise_32_stereo", 32, 4, 32, false, 2, 0, kNoise, 600, Format2Level::kDefault},
    {"noise_16_mono", 16, 2, 16, false, 1, 0, kNoise, 600, Format2Level::kDefault},
    {"music_float_stereo", 32, 4, 32, true, 2, 0, kMusic, 2000, Format2Level::kDefault},
    {"special_float_mono", 32, 4, 32, true, 1, 0, kSpecialFloats, 64, Format2Level::kDefault},
    {"silence_24_stereo", 24, 3, 24, false, 2, 0, kSilence, 5000, Format2Level::kDefault},
    {"dc_16_mono", 16, 2, 16, false, 1, 0, kDc, 5000, Format2Level::kDefault},
    {"square_16_stereo", 16, 2, 16, false, 2, 0, kSquare, 5000, Format2Level::kDefault},
    {"music_16_255_channels", 16, 2, 16, false, 255, 0, kMusic, 40, Format2Level::kDefault},
};

// Integer-only signals, the same on every target.
int64_t SampleOf(const Case& c, uint64_t i, int channel, uint64_t* noise) {
  // full is the largest positive value of c.bits, 32767 for 16 bits. The noise state below
  // advances on every call, whatever the signal, so the noise follows the channel-interleaved call
  // order in Samples.
  const int64_t full = (int64_t{1} << (c.bits - 1)) - 1;
  *noise = *noise * 6364136223846793005u + 1442695040888963407u;
  switch (c.signal) {
    case kSilence: return 0;
    case kDc: return full / 3;
    // Flips sign every 37 samples at full minus a tenth: for 16 bits that is ±(32767 − 3276) =
    // ±29491.
    case kSquare: return (i / 37) % 2 ? full - full / 10 : -(full - full / 10);
    // Keeps the top c.bits bits of the 64-bit state.
    case kNoise: return static_cast<int64_t>(*noise) >> (64 - c.bits);
    case kSpecialFloats: {
      static const uint32_t kPatterns[] = {0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu,
                                           0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x7FA5A5A5u,
                                           0xFFFFFFFFu, 0x3F800000u, 0xBF7FFFFFu, 0x00800000u};
      // Cycles the twelve patterns, offset by channel; the int32_t cast keeps the bits unchanged
      // as the sample.
      return static_cast<int32_t>(kPatterns[(i + channel) % 12]);
    }
    case kMusic: break;
  }
  // Two triangle partials per channel and a little noise, at 60% of full scale.
  const int64_t p1 = static_cast<int64_t>((i * (211 + channel * 13)) % 4000);
  const int64_t p2 = static_cast<int64_t>((i * (1543 + channel * 7)) % 3000);
  const int64_t tri1 = (p1 < 2000 ? p1 : 4000 - p1) - 1000;   // -1000..1000
  const int64_t tri2 = (p2 < 1500 ? p2 : 3000 - p2) - 750;    // -750..750
  // Bounded by 6 * 1000 + 2 * 750 + 10 = 7510 either way.
  const int64_t mix = tri1 * 6 + tri2 * 2 + static_cast<int64_t>((*noise >> 40) % 21) - 10;  // about ±7510
  if (c.is_float) {
    // A float of the same waveform: an integer over a power of two is exact.
    const float f = static_cast<float>(mix) / 8192.0f;
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return static_cast<int32_t>(bits);
  }
  // Integer division truncates: for 16 bits a mix of 1000 gives 1000 * 32767 / 8192 = 3999.
  const int64_t v = mix * full / 8192;
  const int low = c.bits - c.valid_bits;  // bits below the valid ones stay zero
  // Clears the bits below valid_bits; with 20 valid of 24 bits, low is 4. The shifts run on
  // uint64_t, so no negative value is shifted.
  return static_cast<int64_t>(static_cast<uint64_t>(v) >> low << low);
}

std::vector<int32_t> Samples(const Case& c) {
  std::vector<int32_t> s(c.length * c.channels);
  // A fixed starting state, so every run on every target makes the same samples.
  uint64_t noise = 0x9E3779B97F4A7C15u;
  for (uint64_t i = 0; i < c.length; ++i) {
    // Interleaved: channel ch of PCM frame i sits at i * channels + ch.
    for (int ch = 0; ch < c.channels; ++ch) s[i * c.channels + ch] = static_cast<int32_t>(SampleOf(c, i, ch, &noise));
  }
  return s;
}

Format2StreamHeader HeaderOf(const Case& c) {
  Format2StreamHeader h;
  // Widths of 24 bits and more are written at 96000 Hz, narrower ones at 44100; the rate is part
  // of the pinned bytes.
  h.sample_rate = c.bits >= 24 ? 96000 : 44100;
  h.channels = static_cast<uint8_t>(c.channels);
  h.sample_bits = static_cast<uint8_t>(c.bits);
  h.is_float = c.is_float;
  h.container_bytes = static_cast<uint8_t>(c.container);
  h.valid_bits = static_cast<uint8_t>(c.valid_bits);
  // The WAV format tags for extensible, IEEE float and integer PCM.
  h.wav_format_tag = c.channel_mask != 0 ? 0xFFFE : (c.is_float ? 3 : 1);
  h.channel_mask = c.channel_mask;
  return h;
}

// xxHash64 of the samples laid out as a WAV file's data chunk.
uint64_t WavDataHash(const Format2StreamHeader& h, const std::vector<int32_t>& samples) {
  // Each sample takes container_bytes, as StoreWavSample packs it.
  std::vector<uint8_t> bytes(samples.size() * h.container_bytes);
  for (size_t i = 0; i < samples.size(); ++i) ruvo::StoreWavSample(h, samples[i], bytes.data() + i * h.container_bytes);
  return ruvo::HashXxh64(bytes.data(), bytes.size());
}

std::string Hex(uint64_t v) {
  // 16 hex digits plus the terminator; zero padding keeps every hash the same width.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

std::string Folder() { return TestDataDir() + "/format2"; }

TEST(Format2ConformanceTest, EveryStreamDecodesToItsHashAndIsWrittenAgainByteForByte) {
  // When set, nothing is compared: each stream, and a SAMPLES file listing them all, is written to
  // that folder.
  const char* write_to = std::getenv("RUVO_WRITE_FORMAT2_STREAMS");
  std::map<std::string, std::string> manifest;
  if (write_to == nullptr) {
    std::ifstream in(Folder() + "/SAMPLES");
    ASSERT_TRUE(in.good()) << "missing " << Folder() << "/SAMPLES";
    std::string line;
    while (std::getline(in, line)) {
      // Skips blank and # lines. Each other line gives a name and a hash; the length field after
      // them is not read.
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string name, hash;
      fields >> name >> hash;
      manifest[name] = hash;
    }
  }
  std::string lines;
  for (const Case& c : kCases) {
    const std::vector<int32_t> samples = Samples(c);
    std::vector<uint8_t> stream;
    // The same encoder call serves both writing and checking, so the stored file is exactly what
    // this call produced when it was written.
    ruvo::WriteFormat2Stream(HeaderOf(c), samples.data(), c.length, c.level, {}, &stream, nullptr);
    Format2StreamHeader header;
    const std::string file = std::string(c.name) + ".rv2";
    if (write_to != nullptr) {
      WriteFileBytes(std::string(write_to) + "/" + file, stream);
      lines += file + " " + Hex(WavDataHash(HeaderOf(c), samples)) + " " + std::to_string(c.length) + "\n";
      continue;
    }
    const std::vector<uint8_t> stored = ReadFileBytes(Folder() + "/" + file);
    // Compared as whole vectors, so a drift in the encoder's output does not print every byte.
    EXPECT_TRUE(stored == stream) << file << ": the encoder no longer writes this stream";
    std::vector<int32_t> decoded;
    ruvo::Format2ReadReport report;
    // Decodes the stored file, not the fresh stream, so decoding is still checked when the
    // encoder's output has drifted.
    ASSERT_TRUE(ruvo::ReadFormat2Stream(stored.data(), stored.size(), &header, &decoded, &report)) << file;
    EXPECT_EQ(report.damaged_regions, 0u) << file;
    EXPECT_FALSE(report.short_of_header) << file;
    EXPECT_EQ(decoded, samples) << file;
    // Hashes with the header read back from the stream, so a wrong container size also changes the
    // hash. A name missing from SAMPLES fails here.
    EXPECT_EQ(Hex(WavDataHash(header, decoded)), manifest[file]) << file;
  }
  if (write_to != nullptr) {
    // Written after all cases, so SAMPLES lists them in kCases order.
    std::ofstream out(std::string(write_to) + "/SAMPLES");
    out << "# stream, xxHash64 (seed 0) of its samples as WAV data bytes, samples per channel\n" << lines;
  }
}

}  // namespace
}  // namespace ruvo_test
