// The format 2 stream header and the WAV sample layout: fields come back, a
// changed byte or an impossible field is refused, and each container holds
// its extreme samples in WAV's byte order (8-bit offset form included).
#include "format/format2_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ruvo {
namespace {

// Twenty valid bits in a 24-bit extensible container, with a total above 2^32 so the upper half of
// the 64-bit field is used.
Format2StreamHeader TwentyIn24() {
  Format2StreamHeader h;
  h.sample_rate = 96000;
  h.channels = 6;
  h.sample_bits = 24;
  h.container_bytes = 3;
  h.valid_bits = 20;
  h.wav_format_tag = 0xFFFE;
  h.channel_mask = 0x3F;
  h.block_size = 4096;
  h.total_samples = 123456789012ull;
  return h;
}

TEST(Format2HeaderTest, FieldsComeBackAndEveryChangedByteIsRefused) {
  uint8_t bytes[kFormat2HeaderSize];
  StoreFormat2StreamHeader(TwentyIn24(), bytes);
  Format2StreamHeader back;
  size_t size = 0;
  ASSERT_TRUE(ParseFormat2StreamHeader(bytes, sizeof bytes, &back, &size));
  EXPECT_EQ(size, kFormat2HeaderSize);
  EXPECT_EQ(back.sample_rate, 96000u);
  EXPECT_EQ(back.valid_bits, 20);
  EXPECT_EQ(back.channel_mask, 0x3Fu);
  EXPECT_EQ(back.total_samples, 123456789012ull);
  for (size_t at = 0; at < sizeof bytes; ++at) {
    uint8_t changed[kFormat2HeaderSize];
    std::copy(bytes, bytes + sizeof bytes, changed);
    // Flipping bit 5 of each byte trips the magic, the size (0x24 becomes 0x04, below 36) or the
    // CRC-32.
    changed[at] ^= 0x20;
    EXPECT_FALSE(ParseFormat2StreamHeader(changed, sizeof changed, &back, &size)) << at;
  }
  // A format 1 stream's magic is not this one.
  const uint8_t format1[] = {'R', 'u', 'V', 'o'};
  // Only the fourth byte differs from the format 2 magic.
  EXPECT_FALSE(IsFormat2Stream(format1, 4));
}

TEST(Format2HeaderTest, RefusesImpossibleFieldsEvenWhenChecked) {
  struct Case {
    const char* what;
    void (*spoil)(Format2StreamHeader*);
  };
  const Case kCases[] = {
      {"no channels", [](Format2StreamHeader* h) { h->channels = 0; }},
      {"3 bits", [](Format2StreamHeader* h) { h->sample_bits = 3; }},
      {"bits beyond the container", [](Format2StreamHeader* h) { h->container_bytes = 2; }},
      {"float of 24 bits", [](Format2StreamHeader* h) { h->is_float = true; }},
      {"no block", [](Format2StreamHeader* h) { h->block_size = 0; }},
      {"frames of more than 2^20 samples", [](Format2StreamHeader* h) { h->channels = 255; h->block_size = 65535; }},
  };
  for (const Case& c : kCases) {
    Format2StreamHeader h = TwentyIn24();
    // Store writes a fresh CRC over the spoiled fields, so only the range checks can refuse these
    // headers.
    c.spoil(&h);
    uint8_t bytes[kFormat2HeaderSize];
    StoreFormat2StreamHeader(h, bytes);
    Format2StreamHeader back;
    size_t size = 0;
    EXPECT_FALSE(ParseFormat2StreamHeader(bytes, sizeof bytes, &back, &size)) << c.what;
  }
}

TEST(Format2HeaderTest, WavSamplesTakeTheirContainersLayout) {
  struct Case {
    int bits, bytes;
    bool is_float;
    int32_t sample;
    std::vector<uint8_t> wav;
  };
  // Each case is stored then loaded; a 4-bit -1 shifts to 0xF0 and gains the 0x80 offset to give
  // 0x70, and the float case, a NaN pattern, passes unchanged.
  const Case kCases[] = {
      {8, 1, false, -128, {0x00}},
      {8, 1, false, 127, {0xFF}},
      {8, 1, false, 0, {0x80}},
      {4, 1, false, -1, {0x70}},
      {16, 2, false, -2, {0xFE, 0xFF}},
      {20, 3, false, -1, {0xF0, 0xFF, 0xFF}},
      {24, 3, false, 0x123456, {0x56, 0x34, 0x12}},
      {32, 4, false, INT32_MIN, {0x00, 0x00, 0x00, 0x80}},
      {32, 4, true, static_cast<int32_t>(0xFFC00001u), {0x01, 0x00, 0xC0, 0xFF}},
  };
  for (const Case& c : kCases) {
    Format2StreamHeader h;
    h.sample_bits = static_cast<uint8_t>(c.bits);
    h.container_bytes = static_cast<uint8_t>(c.bytes);
    h.is_float = c.is_float;
    uint8_t out[4] = {};
    StoreWavSample(h, c.sample, out);
    // Only the container's bytes are compared; out holds four so the widest case fits.
    EXPECT_EQ(std::vector<uint8_t>(out, out + c.bytes), c.wav) << c.bits << " " << c.sample;
    EXPECT_EQ(LoadWavSample(h, c.wav.data()), c.sample) << c.bits << " " << c.sample;
  }
}

}  // namespace
}  // namespace ruvo
