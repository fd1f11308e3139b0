// The WAV layouts DecodeToWav writes: the canonical 44-byte header, and the
// one with room for RF64, which stays RIFF below 4 GiB and becomes RF64 with
// its 64-bit sizes beyond; files beyond 4 GiB without writing them.
#include "driver/wav_transcode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/byte_io.h"
#include "format/wav_reader.h"
#include "counting_file.h"
#include "signals.h"
#include "test_support.h"

namespace ruvo {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kChannels = 2;
constexpr uint64_t kGiB = uint64_t{1} << 30;

// Three frames of stereo samples and their stream.
struct Material {
  std::vector<int16_t> samples;
  Bytes stream;
};

Material MakeMaterial() {
  Material m;
  m.samples = ruvo_test::MakeSignal(ruvo_test::Signal::kMixedSines, kChannels, 2 * 2048 + 700,
                                    44100, 51);
  const Bytes wav = ruvo_test::MakeWav(m.samples, kChannels, 44100);
  Owned<ByteSource> source = NewMemorySource(wav.data(), wav.size());
  Owned<MemorySink> sink = NewMemorySink();
  if (source == nullptr || sink == nullptr ||
      EncodeWav(source.get(), sink.get(), nullptr) != EngineResult::kOk) {
    ADD_FAILURE() << "cannot make the stream";
    return m;
  }
  m.stream.assign(sink->data(), sink->data() + sink->size());
  return m;
}

Bytes DecodeInMemory(const Bytes& stream, WavLayout layout) {
  Owned<ByteSource> source = NewMemorySource(stream.data(), stream.size());
  Owned<MemorySink> sink = NewMemorySink();
  if (source == nullptr || sink == nullptr) return Bytes();
  EXPECT_EQ(DecodeToWav(source.get(), sink.get(), nullptr, layout), EngineResult::kOk);
  return Bytes(sink->data(), sink->data() + sink->size());
}

TEST(DecodeToWavTest, RoomForRf64BelowFourGiBIsTheCanonicalFileWithAJunkChunk) {
  const Material m = MakeMaterial();
  const Bytes canonical = DecodeInMemory(m.stream, WavLayout::kCanonical);
  const Bytes roomy = DecodeInMemory(m.stream, WavLayout::kRf64WhenLarge);
  ASSERT_EQ(canonical.size(), 44 + m.samples.size() * 2);
  Bytes expected(canonical.begin(), canonical.begin() + 12);
  ruvo_test::PutText(&expected, "JUNK");
  ruvo_test::PutU32(&expected, 28);
  expected.resize(expected.size() + 28, 0);
  expected.insert(expected.end(), canonical.begin() + 12, canonical.end());
  StoreU32Le(&expected[4], static_cast<uint32_t>(expected.size() - 8));
  EXPECT_TRUE(roomy == expected);
}

// Stands in for a decode of more than 4 GiB: after the first frame it sends
// 5 GiB of silence to the sink, as if that many samples had been decoded.
class PaddingListener final : public EngineListener {
 public:
  explicit PaddingListener(ByteSink* sink) : sink_(sink) {}
  void OnProgress(int32_t frames_done, uint32_t /*estimated_frame_count*/) override {
    if (frames_done != 1) return;
    const Bytes silence(1 << 20, 0);
    for (uint64_t written = 0; written < 5 * kGiB; written += silence.size()) {
      ASSERT_TRUE(sink_->Write(silence.data(), silence.size()));
    }
  }

 private:
  ByteSink* sink_;
};

// What the WAV reader makes of the kept header, as if the file went on.
WavData ReadBack(const Bytes& kept) {
  struct Reader {
    const Bytes* bytes;
    size_t next;
  } reader{&kept, 0};
  const ReadFunction read = [](void* user, void* buffer, size_t size) -> size_t {
    Reader* r = static_cast<Reader*>(user);
    const size_t n = size < r->bytes->size() - r->next ? size : r->bytes->size() - r->next;
    std::memcpy(buffer, r->bytes->data() + r->next, n);
    r->next += n;
    return n;
  };
  Owned<ByteSource> source = NewCallbackSource(read, &reader);  // of unknown length
  WavFormat format{};
  WavData data{};
  InfoMetadata metadata;
  ClearInfoMetadata(&metadata);
  EXPECT_NE(source, nullptr);
  if (source != nullptr) {
    EXPECT_EQ(ParseWavHeader(source.get(), &format, &data, &metadata), WavPcm);
  }
  ReleaseInfoMetadata(&metadata);
  return data;
}

TEST(DecodeToWavTest, BeyondFourGiBTheCanonicalSizesSaturateAndRoomyBecomesRf64) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "needs a stdio stream that discards what is written";
#else
  const Material m = MakeMaterial();
  for (WavLayout layout : {WavLayout::kCanonical, WavLayout::kRf64WhenLarge}) {
    const bool rf64 = layout == WavLayout::kRf64WhenLarge;
    SCOPED_TRACE(rf64 ? "room for RF64" : "canonical");
    Owned<ByteSource> source = NewMemorySource(m.stream.data(), m.stream.size());
    ASSERT_NE(source, nullptr);
    ruvo_test::CountingFile counting(64 * 1024);
    FILE* file = ruvo_test::OpenCountingFile(&counting);
    ASSERT_NE(file, nullptr);
    {
      Owned<ByteSink> sink = NewFileSink(file);
      ASSERT_NE(sink, nullptr);
      PaddingListener padding(sink.get());
      EXPECT_EQ(DecodeToWav(source.get(), sink.get(), &padding, layout), EngineResult::kOk);
    }
    std::fclose(file);
    const uint64_t length = static_cast<uint64_t>(counting.length);
    const size_t header_size = rf64 ? 80 : 44;
    const uint64_t data_size = length - header_size;
    ASSERT_EQ(data_size, 5 * kGiB + m.samples.size() * 2);
    const Bytes& h = counting.kept;
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), rf64 ? "RF64" : "RIFF");
    EXPECT_EQ(LoadU32Le(&h[4]), 0xFFFFFFFFu);
    EXPECT_EQ(LoadU32Le(&h[header_size - 4]), 0xFFFFFFFFu);
    if (rf64) {
      EXPECT_EQ(std::string(h.begin() + 12, h.begin() + 16), "ds64");
      EXPECT_EQ(LoadU64Le(&h[20]), length - 8);
      EXPECT_EQ(LoadU64Le(&h[28]), data_size);
      EXPECT_EQ(LoadU64Le(&h[36]), data_size / (2 * kChannels));
    }
    // The first frame's samples stand right behind the header.
    Bytes first_frame;
    for (size_t i = 0; i < 2048 * kChannels; ++i) {
      ruvo_test::PutU16(&first_frame, static_cast<uint16_t>(m.samples[i]));
    }
    EXPECT_TRUE(Bytes(h.begin() + header_size, h.begin() + header_size + first_frame.size()) ==
                first_frame);
    // The reader finds the whole data size in ds64; without it, 32 bits
    // saturated.
    const WavData read = ReadBack(h);
    EXPECT_TRUE(read.data_found);
    EXPECT_EQ(read.data_size, 0xFFFFFFFFu);
    EXPECT_EQ(read.data_bytes, rf64 ? data_size : 0xFFFFFFFFu);
  }
#endif
}

}  // namespace
}  // namespace ruvo
