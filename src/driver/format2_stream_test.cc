// Whole format 2 streams: a round trip with a metadata block and bytes after
// the frames, damage placed and concealed with the length kept, and a stream
// cut short told from a whole one.
#include "driver/format2_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace ruvo {
namespace {

constexpr int kChannels = 2;
constexpr uint64_t kLength = 5 * 4096 + 100;

Format2StreamHeader Stereo24() {
  Format2StreamHeader h;
  h.sample_rate = 48000;
  h.channels = kChannels;
  h.sample_bits = 24;
  h.container_bytes = 3;
  h.valid_bits = 24;
  h.wav_format_tag = 1;
  return h;
}

std::vector<int32_t> Samples() {
  std::vector<int32_t> s(kLength * kChannels);
  for (uint64_t i = 0; i < kLength; ++i) {
    const int32_t saw = static_cast<int32_t>((i * 977) % 20000) * 300 - 3000000;
    s[i * 2] = saw;
    s[i * 2 + 1] = saw / 2 + static_cast<int32_t>(i % 7);
  }
  return s;
}

std::vector<uint8_t> Stream(const std::vector<int32_t>& samples) {
  // A metadata block (an empty tag body stands in for one) and bytes after
  // the frames where a trailer would stand.
  const std::vector<uint8_t> metadata = {0xFF, 0x00, 0x55, 0xAA, 3, 0, 0, 0, 'a', 'b', 'c'};
  std::vector<uint8_t> out;
  WriteFormat2Stream(Stereo24(), samples.data(), kLength, Format2Level::kDefault, metadata, &out, nullptr);
  const char trailer[] = "RuvoTrlr and the rest";
  out.insert(out.end(), trailer, trailer + sizeof trailer);
  return out;
}

TEST(Format2StreamTest, RoundTripsWithMetadataAndStopsAtTheTrailer) {
  const std::vector<int32_t> samples = Samples();
  const std::vector<uint8_t> stream = Stream(samples);
  Format2StreamHeader header;
  std::vector<int32_t> back;
  Format2ReadReport report;
  ASSERT_TRUE(ReadFormat2Stream(stream.data(), stream.size(), &header, &back, &report));
  EXPECT_EQ(back, samples);
  EXPECT_EQ(report.frames, 6u);
  EXPECT_EQ(report.damaged_regions, 0u);
  EXPECT_FALSE(report.short_of_header);
  EXPECT_EQ(header.total_samples, kLength);
  EXPECT_EQ(std::memcmp(stream.data() + report.end_offset, "RuvoTrlr", 8), 0);
}

TEST(Format2StreamTest, DamageIsPlacedAndConcealedWithTheLengthKept) {
  const std::vector<int32_t> samples = Samples();
  std::vector<uint8_t> stream = Stream(samples);
  // Find the third frame and break a byte in its payload.
  size_t third = 0;
  for (int k = 0; k < 3; ++k) third = FindFormat2Frame(stream.data(), stream.size(), third + 1);
  stream[third + 100] ^= 0x40;
  Format2StreamHeader header;
  std::vector<int32_t> back;
  Format2ReadReport report;
  ASSERT_TRUE(ReadFormat2Stream(stream.data(), stream.size(), &header, &back, &report));
  ASSERT_EQ(back.size(), samples.size());
  EXPECT_EQ(report.damaged_regions, 1u);
  EXPECT_EQ(report.first_damaged_sample, 2u * 4096);
  EXPECT_EQ(report.concealed_samples, 4096u);
  for (uint64_t i = 0; i < kLength * kChannels; ++i) {
    const bool in_damage = i / kChannels >= 2 * 4096 && i / kChannels < 3 * 4096;
    ASSERT_EQ(back[i], in_damage ? 0 : samples[i]) << i;
  }
}

TEST(Format2StreamTest, AStreamCutShortIsToldFromAWholeOne) {
  const std::vector<int32_t> samples = Samples();
  const std::vector<uint8_t> stream = Stream(samples);
  const size_t fourth = [&] {
    size_t at = 0;
    for (int k = 0; k < 4; ++k) at = FindFormat2Frame(stream.data(), stream.size(), at + 1);
    return at;
  }();
  for (size_t cut : {fourth, fourth + 50}) {
    Format2StreamHeader header;
    std::vector<int32_t> back;
    Format2ReadReport report;
    ASSERT_TRUE(ReadFormat2Stream(stream.data(), cut, &header, &back, &report));
    EXPECT_TRUE(report.short_of_header) << cut;
    EXPECT_EQ(back.size(), 3u * 4096 * kChannels) << cut;
    EXPECT_EQ(report.damaged_regions, cut == fourth ? 0u : 1u) << cut;
  }
}

}  // namespace
}  // namespace ruvo
