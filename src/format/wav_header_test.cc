// The output header: its fields and bytes, the size fields patched from the
// length written (in memory, in a file, beyond 2 and 4 GiB, and as RF64 when
// asked for), and the unknown sizes of a header sent where it cannot be
// completed.
#include "format/wav_header.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "format/byte_io.h"
#include "format/byte_sink.h"
#include "counting_file.h"
#include "test_support.h"

namespace ruvo {
namespace {

using ruvo_test::CountingFile;
using ruvo_test::OpenCountingFile;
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

// Writes the header to sink, data_bytes of samples after it, and patches.
void WriteAndPatch(ByteSink* sink, size_t data_bytes) {
  WavHeader header{};
  BuildWavHeader(&header, 2, 44100, 16);
  EXPECT_TRUE(WriteWavHeader(sink, header));
  const Bytes samples(data_bytes, 0x5A);
  EXPECT_TRUE(sink->Write(samples.data(), samples.size()));
  EXPECT_TRUE(PatchWavSizes(sink, header));
  EXPECT_TRUE(sink->Flush());
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

TEST(WavPatchTest, SizesFromTheLengthWritten) {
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
  ruvo_test::TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.data_bytes);
    Owned<MemorySink> memory = NewMemorySink();
    ASSERT_NE(memory, nullptr);
    WriteAndPatch(memory.get(), c.data_bytes);
    EXPECT_EQ(memory->position(), c.file_size);  // patching appends nothing
    const Bytes in_memory(memory->data(), memory->data() + memory->size());

    // A file: the sizes are written in place and the file position goes back
    // to the end, so that later writes append.
    const std::string path = dir.File("out" + std::to_string(c.data_bytes) + ".wav");
    long position_after = -1;
    {
      std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
      ASSERT_NE(file, nullptr);
      Owned<ByteSink> sink = NewFileSink(file.get());
      ASSERT_NE(sink, nullptr);
      EXPECT_TRUE(sink->CanSeek());
      WriteAndPatch(sink.get(), c.data_bytes);
      position_after = std::ftell(file.get());
    }
    const Bytes in_file = ruvo_test::ReadFileBytes(path);
    EXPECT_EQ(position_after, static_cast<long>(c.file_size));

    for (const Bytes& bytes : {in_memory, in_file}) {
      ASSERT_EQ(bytes.size(), c.file_size);
      EXPECT_EQ(LoadU32Le(&bytes[4]), c.riff_size);
      EXPECT_EQ(LoadU32Le(&bytes[40]), c.data_size);
      EXPECT_EQ(Bytes(bytes.begin() + kWavHeaderSize, bytes.end()), Bytes(c.data_bytes, 0x5A));
    }
  }
}

// Writes a stereo 16-bit header in `layout`, samples up to `length` bytes in
// all and the completed sizes through a counting stream; checks that the
// patch wrote nothing past the end and went back there.
void WriteCounted(int64_t length, WavLayout layout, CountingFile* counting) {
  std::unique_ptr<FILE, FileCloser> file(OpenCountingFile(counting));
  ASSERT_NE(file, nullptr);
  Owned<ByteSink> sink = NewFileSink(file.get());
  ASSERT_NE(sink, nullptr);
  ASSERT_TRUE(sink->CanSeek());
  WavHeader header{};
  BuildWavHeader(&header, 2, 44100, 16);
  ASSERT_TRUE(WriteWavHeader(sink.get(), header, layout));
  const Bytes piece(1 << 20, 0x5A);
  while (sink->position() < static_cast<uint64_t>(length)) {
    const uint64_t left = static_cast<uint64_t>(length) - sink->position();
    ASSERT_TRUE(sink->Write(piece.data(), left < piece.size() ? static_cast<size_t>(left)
                                                              : piece.size()));
  }
  ASSERT_TRUE(PatchWavSizes(sink.get(), header, layout));
  ASSERT_TRUE(sink->Flush());
  EXPECT_EQ(counting->length, length);
  EXPECT_EQ(counting->position, length);
}

// Lengths past 2 GiB are taken in 64 bits; past 4 GiB the sizes saturate.
TEST(WavPatchTest, SizesOfFilesBeyond2And4GiB) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "needs a stdio stream that discards what is written";
#else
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
    SCOPED_TRACE(c.length);
    CountingFile counting(kWavHeaderSize);
    WriteCounted(c.length, WavLayout::kCanonical, &counting);
    EXPECT_EQ(LoadU32Le(&counting.kept[4]), c.riff_size);
    EXPECT_EQ(LoadU32Le(&counting.kept[40]), c.data_size);
  }
#endif
}

// The layout with room for RF64 stays RIFF, its JUNK chunk in place, while
// the RIFF size fits in 32 bits; one byte more and it is RF64, whose ds64
// chunk holds the 64-bit sizes.
TEST(WavPatchTest, Rf64BeyondFourGiBWhenAskedFor) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "needs a stdio stream that discards what is written";
#else
  const int64_t kGiB = int64_t{1} << 30;
  for (const int64_t length : {3 * kGiB, 4 * kGiB + 7, 4 * kGiB + 8, 5 * kGiB + 80}) {
    SCOPED_TRACE(length);
    CountingFile counting(kRf64ReadyHeaderSize);
    WriteCounted(length, WavLayout::kRf64WhenLarge, &counting);
    const uint8_t* h = counting.kept.data();
    const uint64_t data_size = static_cast<uint64_t>(length) - kRf64ReadyHeaderSize;
    const bool rf64 = length - 8 > 0xFFFFFFFF;
    EXPECT_EQ(std::string(h, h + 4), rf64 ? "RF64" : "RIFF");
    EXPECT_EQ(LoadU32Le(h + 4), rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(length - 8));
    EXPECT_EQ(std::string(h + 8, h + 16), rf64 ? "WAVEds64" : "WAVEJUNK");
    EXPECT_EQ(LoadU32Le(h + 16), 28u);
    if (rf64) {
      EXPECT_EQ(LoadU64Le(h + 20), static_cast<uint64_t>(length) - 8);
      EXPECT_EQ(LoadU64Le(h + 28), data_size);
      EXPECT_EQ(LoadU64Le(h + 36), data_size / 4);  // stereo 16-bit sample frames
      EXPECT_EQ(LoadU32Le(h + 44), 0u);             // no table
    } else {
      EXPECT_EQ(Bytes(h + 20, h + 48), Bytes(28, 0));
    }
    EXPECT_EQ(std::string(h + 48, h + 52), "fmt ");
    EXPECT_EQ(std::string(h + 72, h + 76), "data");
    EXPECT_EQ(LoadU32Le(h + 76), rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(data_size));
  }
#endif
}

// What a caller's write function receives.
int Collect(void* user, const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  static_cast<Bytes*>(user)->insert(static_cast<Bytes*>(user)->end(), bytes, bytes + size);
  return 0;
}

// A sink that cannot seek (a pipe, a caller's write function) never gets its
// sizes completed, so the header says "to the end of the stream" from the
// start and patching leaves every byte as it was sent.
TEST(WavPatchTest, SinkThatCannotSeekGetsUnknownSizes) {
  Bytes received;
  Owned<ByteSink> sink = NewCallbackSink(Collect, &received);
  ASSERT_NE(sink, nullptr);
  EXPECT_FALSE(sink->CanSeek());
  WriteAndPatch(sink.get(), 8192);
  ASSERT_EQ(received.size(), 8236u);
  EXPECT_EQ(LoadU32Le(&received[4]), kUnknownWavSize);
  EXPECT_EQ(LoadU32Le(&received[40]), kUnknownWavSize);
  // Every other field is the header that was built.
  WavHeader header{};
  BuildWavHeader(&header, 2, 44100, 16);
  header.riff_size = kUnknownWavSize;
  header.data_size = kUnknownWavSize;
  uint8_t expected[kWavHeaderSize];
  SerializeWavHeader(header, expected);
  EXPECT_EQ(Bytes(received.begin(), received.begin() + kWavHeaderSize),
            Bytes(expected, expected + kWavHeaderSize));
  EXPECT_EQ(received.back(), 0x5A);
}

}  // namespace
}  // namespace ruvo
