// The 44-byte output header: its fields and bytes, and the size fields patched
// from the file length, including lengths beyond 2 and 4 GiB.
#include "format/wav_header.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

#include "format/byte_io.h"
#include "test_support.h"

namespace ruvo {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(WavHeaderTest, ByteRateAndBlockAlign) {
  struct Case {
    uint32_t channels;
    int32_t sample_rate;
    int16_t bits;
    uint32_t byte_rate;
    uint16_t block_align;
  };
  const Case kCases[] = {
      {2, 44100, 16, 176400, 4},
      {1, 8000, 16, 16000, 2},
      {255, 192000, 16, 97920000, 510},
      {1, 3, 12, 4, 1},                           // 36 / 8 truncates
      {1, -3, 12, 0xFFFFFFFCu, 1},                // -36 / 8 truncates toward zero: -4
      {2, 0x7FFFFFFF, 16, 0xFFFFFFFCu, 4},        // the product wraps to -32 in 32 bits
      {2, 44100, -16, static_cast<uint32_t>(-176400), 0xFFFCu},
  };
  for (const Case& c : kCases) {
    WavHeader header{};
    BuildWavHeader(&header, c.channels, c.sample_rate, c.bits);
    EXPECT_EQ(header.byte_rate, c.byte_rate) << c.channels << " x " << c.sample_rate;
    EXPECT_EQ(header.block_align, c.block_align) << c.channels << " x " << c.bits;
    EXPECT_EQ(header.riff_size, 0u);
    EXPECT_EQ(header.data_size, 0u);
  }
}

TEST(WavHeaderTest, BytesOfStereo44100) {
  WavHeader header{};
  BuildWavHeader(&header, 2, 44100, 16);
  header.riff_size = 0x11223344;
  header.data_size = 0x55667788;
  uint8_t bytes[kWavHeaderSize];
  SerializeWavHeader(header, bytes);
  const Bytes expected = {'R',  'I',  'F',  'F',  0x44, 0x33, 0x22, 0x11, 'W',  'A',  'V',
                          'E',  'f',  'm',  't',  ' ',  16,   0,    0,    0,    1,    0,
                          2,    0,    0x44, 0xAC, 0,    0,    0x10, 0xB1, 0x02, 0,    4,
                          0,    16,   0,    'd',  'a',  't',  'a',  0x88, 0x77, 0x66, 0x55};
  EXPECT_EQ(Bytes(bytes, bytes + kWavHeaderSize), expected);
}

class WavPatchTest : public testing::Test {
 protected:
  // Writes the header, data_bytes of samples, then moves to end_position when
  // it is not 0 (a length the file need not really have), and patches.
  Bytes WriteAndPatch(size_t data_bytes, int64_t end_position, long* position_after) {
    const std::string path = dir_.File("out.wav");
    FILE* file = std::fopen(path.c_str(), "wb");
    WavHeader header{};
    BuildWavHeader(&header, 2, 44100, 16);
    EXPECT_EQ(WriteWavHeader(file, header), 1u);
    for (size_t i = 0; i < data_bytes; ++i) std::fputc(0x5A, file);
    if (end_position != 0) fseeko(file, static_cast<off_t>(end_position), SEEK_SET);
    PatchWavSizes(file);
    *position_after = std::ftell(file);
    std::fclose(file);
    return ruvo_test::ReadFileBytes(path);
  }

  ruvo_test::TempDir dir_;
};

TEST_F(WavPatchTest, SizesFromTheFileLength) {
  struct Case {
    size_t data_bytes;
    size_t file_size;
    uint32_t riff_size;
    uint32_t data_size;
  };
  const Case kCases[] = {
      {0, 44, 36, 0},
      {8192, 8236, 8228, 8192},
  };
  for (const Case& c : kCases) {
    long position = 0;
    const Bytes bytes = WriteAndPatch(c.data_bytes, 0, &position);
    ASSERT_EQ(bytes.size(), c.file_size);
    EXPECT_EQ(LoadU32Le(&bytes[4]), c.riff_size);
    EXPECT_EQ(LoadU32Le(&bytes[40]), c.data_size);
    EXPECT_EQ(position, kWavHeaderSize);  // just behind the data size field
  }
}

// Positions past 2 GiB are taken in 64 bits; past 4 GiB the sizes saturate.
// The file is never extended: only the position moves before patching.
TEST_F(WavPatchTest, SizesOfFilesBeyond2And4GiB) {
  struct Case {
    int64_t length;
    uint32_t riff_size;
    uint32_t data_size;
  };
  const int64_t kGiB = int64_t{1} << 30;
  const Case kCases[] = {
      {2 * kGiB, 0x7FFFFFF8u, 0x7FFFFFD4u},
      {3 * kGiB, 0xBFFFFFF8u, 0xBFFFFFD4u},
      {4 * kGiB + 7, 0xFFFFFFFFu, 0xFFFFFFDBu},  // RIFF size exactly at its maximum
      {4 * kGiB + 44, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {5 * kGiB, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const Case& c : kCases) {
    long position = 0;
    const Bytes bytes = WriteAndPatch(0, c.length, &position);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kWavHeaderSize));
    EXPECT_EQ(LoadU32Le(&bytes[4]), c.riff_size) << c.length;
    EXPECT_EQ(LoadU32Le(&bytes[40]), c.data_size) << c.length;
  }
}

}  // namespace
}  // namespace ruvo
