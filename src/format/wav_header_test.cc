// The 44-byte output header: its fields and bytes, the size fields patched from
// the length written (in memory, in a file, beyond 2 and 4 GiB), and the
// unknown sizes of a header sent where it cannot be completed.
#include "format/wav_header.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "format/byte_io.h"
#include "format/byte_sink.h"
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

// Writes the header to sink, data_bytes of samples after it, and patches.
void WriteAndPatch(ByteSink* sink, size_t data_bytes) {
  WavHeader header{};
  BuildWavHeader(&header, 2, 44100, 16);
  EXPECT_TRUE(WriteWavHeader(sink, header));
  const Bytes samples(data_bytes, 0x5A);
  EXPECT_TRUE(sink->Write(samples.data(), samples.size()));
  EXPECT_TRUE(PatchWavSizes(sink));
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

#if defined(__GLIBC__)
// A stdio stream that keeps the first 44 bytes written and only counts the
// rest, so that files of several GiB cost no memory or disk; it seeks like a
// regular file.
struct CountingFile {
  uint8_t header[kWavHeaderSize];
  int64_t position;
  int64_t length;
};

ssize_t CountingWrite(void* cookie, const char* data, size_t n) {
  CountingFile* file = static_cast<CountingFile*>(cookie);
  if (file->position < kWavHeaderSize) {
    const size_t room = static_cast<size_t>(kWavHeaderSize - file->position);
    std::memcpy(file->header + file->position, data, n < room ? n : room);
  }
  file->position += static_cast<int64_t>(n);
  if (file->position > file->length) file->length = file->position;
  return static_cast<ssize_t>(n);
}

int CountingSeek(void* cookie, off64_t* offset, int whence) {
  CountingFile* file = static_cast<CountingFile*>(cookie);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : file->length;
  const int64_t target = base + *offset;
  if (target < 0) return -1;
  file->position = target;
  *offset = target;
  return 0;
}
#endif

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
  const Bytes piece(1 << 20, 0x5A);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.length);
    CountingFile counting{};
    const cookie_io_functions_t functions = {nullptr, CountingWrite, CountingSeek, nullptr};
    std::unique_ptr<FILE, FileCloser> file(fopencookie(&counting, "w", functions));
    ASSERT_NE(file, nullptr);
    Owned<ByteSink> sink = NewFileSink(file.get());
    ASSERT_NE(sink, nullptr);
    ASSERT_TRUE(sink->CanSeek());
    WavHeader header{};
    BuildWavHeader(&header, 2, 44100, 16);
    ASSERT_TRUE(WriteWavHeader(sink.get(), header));
    while (sink->position() < static_cast<uint64_t>(c.length)) {
      const uint64_t left = static_cast<uint64_t>(c.length) - sink->position();
      ASSERT_TRUE(sink->Write(piece.data(), left < piece.size() ? static_cast<size_t>(left)
                                                                : piece.size()));
    }
    ASSERT_TRUE(PatchWavSizes(sink.get()));
    ASSERT_TRUE(sink->Flush());
    EXPECT_EQ(counting.length, c.length);    // patching wrote nothing past the end
    EXPECT_EQ(counting.position, c.length);  // and went back there
    EXPECT_EQ(LoadU32Le(counting.header + 4), c.riff_size);
    EXPECT_EQ(LoadU32Le(counting.header + 40), c.data_size);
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
