// The compressed stream's records byte for byte, the reader's walk through a
// stream, and damaged streams: every cut point and every field beyond its limit.
#include "format/stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codec/limits.h"
#include "format/ape_tag.h"
#include "format/byte_sink.h"
#include "format/byte_source.h"
#include "test_support.h"

namespace ruvo {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes that write() puts into a fresh memory sink.
Bytes Written(const std::function<void(ByteSink*)>& write) {
  Owned<MemorySink> sink = NewMemorySink();
  EXPECT_NE(sink, nullptr);
  write(sink.get());
  EXPECT_FALSE(sink->failed());
  return Bytes(sink->data(), sink->data() + sink->size());
}

// A pipe that delivers one byte per read call.
struct Trickle {
  const Bytes* bytes;
  size_t next;
};
size_t ReadOneByte(void* user, void* buffer, size_t size) {
  Trickle* trickle = static_cast<Trickle*>(user);
  if (size == 0 || trickle->next == trickle->bytes->size()) return 0;
  *static_cast<uint8_t*>(buffer) = (*trickle->bytes)[trickle->next++];
  return 1;
}

enum class Feed { kMemory, kOneBytePerCall };

// A source over its own copy of bytes, from memory (length known) or through a
// callback that hands out one byte per call (length unknown).
class Input {
 public:
  explicit Input(Bytes bytes, Feed feed = Feed::kMemory)
      : bytes_(std::move(bytes)), trickle_{&bytes_, 0} {
    source_ = feed == Feed::kMemory ? NewMemorySource(bytes_.data(), bytes_.size())
                                    : NewCallbackSource(ReadOneByte, &trickle_);
    EXPECT_NE(source_, nullptr);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ByteSource* get() const { return source_.get(); }

 private:
  Bytes bytes_;
  Trickle trickle_;
  Owned<ByteSource> source_;
};

// Word arrays of exactly the capacity the reader may fill, on the heap so that
// AddressSanitizer sees any word written past them.
struct BlockBuffers {
  std::vector<uint32_t> coefficients = std::vector<uint32_t>(kMaxCoefficientWords);
  std::vector<uint32_t> residuals = std::vector<uint32_t>(kMaxResidualWords);
  ChannelBlock block{};
  BlockBuffers() {
    block.coefficient_words = coefficients.data();
    block.residual_words = residuals.data();
  }
};

enum class Outcome { kNotStream, kDamaged, kEnded };

struct Walk {
  Outcome outcome;
  int frames;
  bool metadata;
  // The header fields, the metadata block and every field and word of every
  // channel block read, in reading order.
  std::vector<uint32_t> read;
};

void Record(std::vector<uint32_t>* read, const ChannelBlock& block) {
  read->insert(read->end(), {block.channel_index, block.coefficient_parameter,
                             block.coefficient_word_count, block.order});
  read->insert(read->end(), block.coefficient_words,
               block.coefficient_words + block.coefficient_word_count);
  read->insert(read->end(),
               {block.residual_parameter, block.residual_word_count, block.sample_count});
  read->insert(read->end(), block.residual_words,
               block.residual_words + block.residual_word_count);
}

// Reads a whole stream the way the decoder does: magic, header, optional
// metadata block, then frames until a word that is not the frame sync word.
Walk WalkStream(ByteSource* source) {
  Walk walk{Outcome::kNotStream, 0, false, {}};
  if (!ReadStreamMagic(source)) return walk;
  walk.outcome = Outcome::kDamaged;
  StreamHeader header{};
  if (ReadStreamHeader(source, &header) != ReadResult::kOk) return walk;
  walk.read.insert(walk.read.end(),
                   {static_cast<uint32_t>(header.sample_rate),
                    static_cast<uint32_t>(header.bits_per_sample), header.channel_count,
                    header.estimated_frame_count});
  OwnedArray<uint8_t> block;
  uint32_t block_size = 0;
  if (ReadMetadataBlock(source, &walk.metadata, &block, &block_size) != ReadResult::kOk) {
    return walk;
  }
  walk.read.push_back(block_size);
  if (block != nullptr) walk.read.insert(walk.read.end(), block.get(), block.get() + block_size);
  BlockBuffers buffers;
  while (ReadFrameSync(source) == ReadResult::kOk) {
    ++walk.frames;
    for (int c = 0; c < header.channel_count; ++c) {
      if (ReadChannelBlock(source, &buffers.block) != ReadResult::kOk) return walk;
      Record(&walk.read, buffers.block);
    }
  }
  walk.outcome = Outcome::kEnded;
  return walk;
}

void WriteBlock(ByteSink* sink, uint8_t channel, std::vector<uint32_t> coefficients,
                uint8_t order, std::vector<uint32_t> residuals, uint16_t samples) {
  ChannelBlock block{};
  block.channel_index = channel;
  block.coefficient_parameter = 3;
  block.coefficient_word_count = static_cast<uint16_t>(coefficients.size());
  block.order = order;
  block.coefficient_words = coefficients.data();
  block.residual_parameter = 7;
  block.residual_word_count = static_cast<uint16_t>(residuals.size());
  block.sample_count = samples;
  block.residual_words = residuals.data();
  EXPECT_TRUE(WriteChannelBlock(sink, block));
}

TEST(EstimateFrameCountTest, RoundsInSinglePrecision) {
  struct Case {
    uint32_t data_size;
    uint32_t channels;
    uint32_t expected;
  };
  const Case kCases[] = {
      {1000000, 2, 123},
      {4096, 1, 1},
      {4098, 1, 2},
      {0, 1, 0},
      {441000, 2, 54},
      {33554434, 1, 8192},  // rounds to 2^25 as a float: one frame short
      {0xFFFFFFFFu, 1, 1048576},
      {4096, 0, 0},        // no channels: no division by zero
      {4096, 1u << 20, 0},  // the frame size wraps to 0 in 32 bits
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(EstimateFrameCount(c.data_size, c.channels), c.expected)
        << c.data_size << " bytes, " << c.channels << " channels";
  }
}

TEST(StreamTest, HeaderBytesOfStereo44100) {
  const StreamHeader header{44100, 16, 2, 123};
  const Bytes bytes = Written([&](ByteSink* s) { EXPECT_TRUE(WriteStreamHeader(s, header)); });
  const Bytes expected = {'R', 'u', 'V', 'o', 0x44, 0xAC, 0x00, 0x00, 0x10,
                          0x00, 0x02, 0x7B, 0x00, 0x00, 0x00};
  ASSERT_EQ(bytes, expected);

  const Input input(bytes);
  ASSERT_TRUE(ReadStreamMagic(input.get()));
  StreamHeader read{};
  ASSERT_EQ(ReadStreamHeader(input.get(), &read), ReadResult::kOk);
  EXPECT_EQ(read.sample_rate, 44100);
  EXPECT_EQ(read.bits_per_sample, 16);
  EXPECT_EQ(read.channel_count, 2);
  EXPECT_EQ(read.estimated_frame_count, 123u);
}

TEST(StreamTest, SyncWordsOnDisk) {
  EXPECT_EQ(Written([](ByteSink* s) { EXPECT_TRUE(WriteFrameSync(s)); }),
            (Bytes{0x00, 0xFF, 0x55, 0xAA}));
  EXPECT_EQ(Written([](ByteSink* s) { EXPECT_TRUE(WriteMetadataBlockStart(s, 69)); }),
            (Bytes{0xFF, 0x00, 0x55, 0xAA, 69, 0, 0, 0}));
}

TEST(StreamTest, RejectsWrongMagicAndShortFiles) {
  for (const Bytes& bytes : {Bytes{}, Bytes{'R', 'u', 'V'}, Bytes{'R', 'u', 'v', 'o', 0, 0},
                             Bytes{'r', 'u', 'V', 'o'}}) {
    const Input input(bytes);
    EXPECT_FALSE(ReadStreamMagic(input.get())) << bytes.size() << " bytes";
  }
}

TEST(StreamTest, RejectsZeroChannels) {
  const Input input({'R', 'u', 'V', 'o', 0x44, 0xAC, 0, 0, 16, 0, 0, 1, 0, 0, 0});
  ASSERT_TRUE(ReadStreamMagic(input.get()));
  StreamHeader header{};
  EXPECT_EQ(ReadStreamHeader(input.get(), &header), ReadResult::kDamaged);
}

// A tag whose only member is present with length 0 has no items: the metadata
// block is the sync word, block size 32 and the bare 32-byte tag header.
TEST(StreamTest, EmptyTagMetadataBlockIs40Bytes) {
  uint8_t empty_value[1] = {0};
  InfoMetadata metadata{};
  metadata.title.value = empty_value;
  metadata.title.present = 1;
  metadata.title.length = 0;
  const Bytes bytes = Written([&](ByteSink* s) {
    ApeTagWriter writer{};
    ApeTagKeyTable keys{};
    ApeTagHeader header{};
    ApeTagItemList list{};
    InitApeTag(&writer);
    BuildApeTagKeys(&writer, &keys);
    InitApeTagHeader(&writer, &header);
    InitApeTagItemList(&writer, &list);
    ASSERT_EQ(AddApeTagItems(&writer, &metadata, &list, &keys), kApeTagItemsAdded);
    ASSERT_EQ(ComputeApeTagHeader(&writer, &header, &list), kApeTagSizesComputed);
    WriteMetadataBlockStart(s, header.size + kApeTagHeaderSize);
    EXPECT_EQ(WriteApeTag(&writer, s, &header, &list), kApeTagWritten);
    ReleaseApeTag(&writer, &list);
  });
  Bytes expected = {0xFF, 0x00, 0x55, 0xAA, 32, 0, 0, 0, 'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X',
                    0xD0, 0x07, 0, 0};
  expected.resize(40, 0);
  ASSERT_EQ(bytes, expected);

  const Input input(bytes);
  bool present = false;
  OwnedArray<uint8_t> block;
  uint32_t block_size = 0;
  ASSERT_EQ(ReadMetadataBlock(input.get(), &present, &block, &block_size), ReadResult::kOk);
  EXPECT_TRUE(present);
  ASSERT_EQ(block_size, 32u);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Bytes(block.get(), block.get() + 32), Bytes(expected.begin() + 8, expected.end()));
  EXPECT_EQ(ReadFrameSync(input.get()), ReadResult::kEndOfStream);
}

TEST(StreamTest, EmptyChannelBlockIs10Bytes) {
  const Bytes bytes = Written([](ByteSink* s) {
    ChannelBlock block{};
    EXPECT_TRUE(WriteChannelBlock(s, block));
  });
  EXPECT_EQ(bytes, Bytes(10, 0));
  const Input input(bytes);
  BlockBuffers buffers;
  EXPECT_EQ(ReadChannelBlock(input.get(), &buffers.block), ReadResult::kOk);
  EXPECT_EQ(buffers.block.sample_count, 0);
}

TEST(StreamTest, FullBlockIs2814BytesAndReadsBack) {
  std::vector<uint32_t> residuals(700);
  for (size_t i = 0; i < residuals.size(); ++i) residuals[i] = 0x01020304u * (uint32_t(i) + 1);
  const Bytes bytes =
      Written([&](ByteSink* s) { WriteBlock(s, 1, {0xDEADBEEF}, 2, residuals, 2048); });
  ASSERT_EQ(bytes.size(), 2814u);
  const Bytes head = {1, 3, 1, 0, 2, 0xEF, 0xBE, 0xAD, 0xDE, 7, 0xBC, 0x02, 0x00, 0x08};
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 14), head);
  // The last residual word, least significant byte first.
  const uint32_t last = residuals.back();
  EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()),
            (Bytes{uint8_t(last), uint8_t(last >> 8), uint8_t(last >> 16), uint8_t(last >> 24)}));

  const Input input(bytes);
  BlockBuffers buffers;
  ASSERT_EQ(ReadChannelBlock(input.get(), &buffers.block), ReadResult::kOk);
  const ChannelBlock& block = buffers.block;
  EXPECT_EQ(block.channel_index, 1);
  EXPECT_EQ(block.coefficient_parameter, 3);
  EXPECT_EQ(block.coefficient_word_count, 1);
  EXPECT_EQ(block.order, 2);
  EXPECT_EQ(buffers.coefficients[0], 0xDEADBEEFu);
  EXPECT_EQ(block.residual_parameter, 7);
  EXPECT_EQ(block.residual_word_count, 700);
  EXPECT_EQ(block.sample_count, 2048);
  EXPECT_EQ(std::vector<uint32_t>(buffers.residuals.begin(), buffers.residuals.begin() + 700),
            residuals);
}

// The word behind the header is only looked at as a candidate metadata sync
// word; when it is not one it stays unread, and ReadFrameSync reads it next.
TEST(StreamTest, LeavesTheWordUnreadWhenThereIsNoMetadataBlock) {
  const Bytes header = {'R', 'u', 'V', 'o', 0x40, 0x1F, 0, 0, 16, 0, 1, 1, 0, 0, 0};
  struct Case {
    Bytes tail;
    ReadResult first_frame;
  };
  const Case kCases[] = {
      {{0x00, 0xFF, 0x55, 0xAA}, ReadResult::kOk},
      {{}, ReadResult::kEndOfStream},                        // only a header: complete
      {{0xFF, 0x00}, ReadResult::kEndOfStream},              // half a sync word
      {{0xFF, 0x00, 0x55}, ReadResult::kEndOfStream},        // a metadata sync word cut short
      {{0x01, 0x02, 0x03, 0x04}, ReadResult::kEndOfStream},  // stray bytes
  };
  for (const Case& c : kCases) {
    Bytes bytes = header;
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    const Input input(bytes);
    ASSERT_TRUE(ReadStreamMagic(input.get()));
    StreamHeader stream_header{};
    ASSERT_EQ(ReadStreamHeader(input.get(), &stream_header), ReadResult::kOk);
    bool present = true;
    OwnedArray<uint8_t> block;
    uint32_t block_size = 1;
    ASSERT_EQ(ReadMetadataBlock(input.get(), &present, &block, &block_size), ReadResult::kOk);
    EXPECT_FALSE(present);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(block_size, 0u);
    EXPECT_EQ(input.get()->position(), static_cast<uint64_t>(kStreamHeaderSize))
        << c.tail.size() << " tail bytes";
    EXPECT_EQ(ReadFrameSync(input.get()), c.first_frame) << c.tail.size() << " tail bytes";
  }
}

TEST(StreamTest, RejectsMetadataBlockLargerThanTheFile) {
  for (uint32_t size : {33u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    Bytes bytes = {0xFF, 0x00, 0x55, 0xAA};
    ruvo_test::PutU32(&bytes, size);
    bytes.resize(bytes.size() + 32, 0);  // 32 bytes where size are claimed
    const Input input(bytes);
    bool present = false;
    OwnedArray<uint8_t> block;
    uint32_t block_size = 0;
    EXPECT_EQ(ReadMetadataBlock(input.get(), &present, &block, &block_size),
              ReadResult::kDamaged)
        << size;
    EXPECT_EQ(block, nullptr);
  }
}

// Stereo stream: header, the 69-byte tag block, a frame of two blocks with
// words, and a trailing frame of two empty blocks.
class StreamDamageTest : public testing::Test {
 protected:
  static constexpr long kMetadataStart = 15;
  static constexpr long kFrame1Start = 15 + 8 + 69;

  void SetUp() override {
    stream_ = Written([&](ByteSink* s) {
      WriteStreamHeader(s, StreamHeader{44100, 16, 2, 1});
      WriteMetadataBlockStart(s, 69);
      Bytes tag(69, 0);
      const char preamble[] = "APETAGEX";
      std::copy(preamble, preamble + 8, tag.begin());
      tag[8] = 0xD0;
      tag[9] = 0x07;
      tag[12] = 37;
      s->Write(tag.data(), tag.size());
      WriteFrameSync(s);
      WriteBlock(s, 0, {0x11111111}, 1, {0x22222222, 0x33333333}, 40);
      WriteBlock(s, 1, {0x44444444}, 1, {0x55555555}, 40);
      frame1_end_ = static_cast<long>(s->position());
      WriteFrameSync(s);
      WriteBlock(s, 0, {}, 0, {}, 0);
      WriteBlock(s, 1, {}, 0, {}, 0);
    });
  }

  Bytes stream_;
  long frame1_end_ = 0;
};

TEST_F(StreamDamageTest, EveryCutPointIsDamageOrACleanEnd) {
  const long size = static_cast<long>(stream_.size());
  ASSERT_EQ(frame1_end_, kFrame1Start + 4 + 14 + 8 + 14 + 4);
  ASSERT_EQ(size, frame1_end_ + 4 + 20);
  struct Range {
    long begin, end;  // cut lengths [begin, end)
    Outcome outcome;
    int frames;
  };
  const Range kRanges[] = {
      {0, 4, Outcome::kNotStream, 0},
      {4, kMetadataStart, Outcome::kDamaged, 0},           // inside the header
      {kMetadataStart, kMetadataStart + 4, Outcome::kEnded, 0},  // partial word: no block
      {kMetadataStart + 4, kFrame1Start, Outcome::kDamaged, 0},  // inside the block
      {kFrame1Start, kFrame1Start + 4, Outcome::kEnded, 0},      // partial frame sync
      {kFrame1Start + 4, frame1_end_, Outcome::kDamaged, 1},     // inside frame 1
      {frame1_end_, frame1_end_ + 4, Outcome::kEnded, 1},
      {frame1_end_ + 4, size, Outcome::kDamaged, 2},
      {size, size + 1, Outcome::kEnded, 2},
  };
  for (const Range& range : kRanges) {
    for (long cut = range.begin; cut < range.end; ++cut) {
      const Input input(Bytes(stream_.begin(), stream_.begin() + cut));
      const Walk walk = WalkStream(input.get());
      EXPECT_EQ(walk.outcome, range.outcome) << "cut at " << cut;
      EXPECT_EQ(walk.frames, range.frames) << "cut at " << cut;
      if (walk.outcome == Outcome::kEnded && cut >= kFrame1Start) {
        EXPECT_TRUE(walk.metadata) << "cut at " << cut;
      }
    }
  }
}

TEST_F(StreamDamageTest, StopsAtStrayTrailingBytes) {
  for (const Bytes& tail : {Bytes{0xAB}, Bytes{0x00, 0xFF, 0x55}, Bytes{0x00, 0xFF, 0x55, 0xAB},
                            Bytes{0xFF, 0x00, 0x55, 0xAA, 0, 0, 0, 0}}) {
    Bytes bytes = stream_;
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    const Input input(bytes);
    const Walk walk = WalkStream(input.get());
    EXPECT_EQ(walk.outcome, Outcome::kEnded) << tail.size() << " stray bytes";
    EXPECT_EQ(walk.frames, 2);
  }
}

// A pipe delivers its bytes in small pieces and never says how many are left.
// Read through a callback that hands out one byte per call, every stream walks
// exactly as it does from memory: same outcome, same frames, same fields.
TEST_F(StreamDamageTest, OneBytePerReadWalksAsMemoryDoes) {
  const auto cut = [&](long length) { return Bytes(stream_.begin(), stream_.begin() + length); };
  const auto with_tail = [&](const Bytes& tail) {
    Bytes bytes = stream_;
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  Bytes oversized_metadata = cut(kMetadataStart);
  ruvo_test::PutU32(&oversized_metadata, kMetadataSyncWord);
  ruvo_test::PutU32(&oversized_metadata, 0xFFFFFFFFu);
  oversized_metadata.resize(oversized_metadata.size() + 32, 0);
  Bytes breaks_limit = stream_;
  breaks_limit[kFrame1Start + 4 + 1] = 20;  // coefficient parameter of the first block
  struct Case {
    const char* name;
    Bytes bytes;
    Outcome outcome;
    int frames;
  };
  const Case kCases[] = {
      {"whole stream", stream_, Outcome::kEnded, 2},
      {"not a stream", cut(3), Outcome::kNotStream, 0},
      {"cut inside the header", cut(kMetadataStart - 1), Outcome::kDamaged, 0},
      {"only a header", cut(kMetadataStart), Outcome::kEnded, 0},
      {"half a metadata sync word", cut(kMetadataStart + 2), Outcome::kEnded, 0},
      {"cut inside the metadata block", cut(kFrame1Start - 1), Outcome::kDamaged, 0},
      {"metadata block larger than the input", oversized_metadata, Outcome::kDamaged, 0},
      {"half a frame sync word", cut(kFrame1Start + 3), Outcome::kEnded, 0},
      {"cut inside frame 1", cut(frame1_end_ - 1), Outcome::kDamaged, 1},
      {"field beyond its limit", breaks_limit, Outcome::kDamaged, 1},
      {"stray trailing bytes", with_tail({0x00, 0xFF, 0x55, 0xAB}), Outcome::kEnded, 2},
      {"trailing metadata sync word", with_tail({0xFF, 0x00, 0x55, 0xAA, 0, 0, 0, 0}),
       Outcome::kEnded, 2},
      {"reference stream with a tag",
       ruvo_test::ReadFileBytes(ruvo_test::GoldenDir() + "/stereo_metadata.ruvo"),
       Outcome::kEnded, 65},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Input memory(c.bytes, Feed::kMemory);
    const Input trickle(c.bytes, Feed::kOneBytePerCall);
    const Walk from_memory = WalkStream(memory.get());
    const Walk from_trickle = WalkStream(trickle.get());
    EXPECT_EQ(from_memory.outcome, c.outcome);
    EXPECT_EQ(from_memory.frames, c.frames);
    EXPECT_EQ(from_trickle.outcome, from_memory.outcome);
    EXPECT_EQ(from_trickle.frames, from_memory.frames);
    EXPECT_EQ(from_trickle.metadata, from_memory.metadata);
    EXPECT_EQ(from_trickle.read, from_memory.read);
    EXPECT_FALSE(trickle.get()->failed());
  }
}

// One block at every limit, then one field at a time pushed one past it. The
// input goes on far enough that only the limit can stop the reader.
TEST(StreamTest, RejectsFieldsBeyondTheirLimits) {
  const Bytes valid = Written([](ByteSink* s) {
    WriteBlock(s, 0, std::vector<uint32_t>(kMaxCoefficientWords, 0xA5A5A5A5), kMaxOrder,
               std::vector<uint32_t>(kMaxResidualWords, 0x5A5A5A5A), kFrameLength);
  });
  const size_t mid = 5 + 4 * kMaxCoefficientWords;  // residual parameter
  ASSERT_EQ(valid.size(), 10u + 4 * (kMaxCoefficientWords + kMaxResidualWords));
  ASSERT_EQ(valid[mid], 7);
  struct Case {
    const char* name;
    size_t offset;
    Bytes value;
  };
  const Case kCases[] = {
      {"coefficient parameter 20", 1, {20}},
      {"coefficient parameter 255", 1, {255}},
      {"coefficient word count 101", 2, {101, 0}},
      {"coefficient word count 65535", 2, {0xFF, 0xFF}},
      {"order 101", 4, {101}},
      {"order 255", 4, {255}},
      {"residual parameter 20", mid, {20}},
      {"residual word count 2049", mid + 1, {0x01, 0x08}},
      {"residual word count 65535", mid + 1, {0xFF, 0xFF}},
      {"sample count 2049", mid + 3, {0x01, 0x08}},
      {"sample count 65535", mid + 3, {0xFF, 0xFF}},
  };
  {
    const Input input(valid);
    BlockBuffers buffers;
    ASSERT_EQ(ReadChannelBlock(input.get(), &buffers.block), ReadResult::kOk);
    EXPECT_EQ(buffers.block.residual_parameter, 7);
    EXPECT_EQ(buffers.residuals.back(), 0x5A5A5A5Au);
  }
  for (const Case& c : kCases) {
    Bytes bytes = valid;
    std::copy(c.value.begin(), c.value.end(), bytes.begin() + static_cast<long>(c.offset));
    bytes.resize(bytes.size() + 4 * 65536, 0x77);
    const Input input(bytes);
    BlockBuffers buffers;
    EXPECT_EQ(ReadChannelBlock(input.get(), &buffers.block), ReadResult::kDamaged) << c.name;
  }
}

// The reference streams, read from their files, walk to a clean end through
// the frame count their decoder listing states.
TEST(StreamTest, WalksReferenceStreams) {
  struct Case {
    const char* name;
    int frames;
    bool metadata;
  };
  const Case kCases[] = {
      {"stereo_metadata", 65, true},
      {"speech_8k_mono", 15, false},
      {"three_channels_22k", 4, false},
      {"exactly_2048_mono", 2, false},
  };
  for (const Case& c : kCases) {
    const std::string path = ruvo_test::GoldenDir() + "/" + c.name + ".ruvo";
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    ASSERT_NE(file, nullptr) << path;
    Owned<ByteSource> source = NewFileSource(file.get());
    ASSERT_NE(source, nullptr);
    const Walk walk = WalkStream(source.get());
    EXPECT_EQ(walk.outcome, Outcome::kEnded) << c.name;
    EXPECT_EQ(walk.frames, c.frames) << c.name;
    EXPECT_EQ(walk.metadata, c.metadata) << c.name;
    EXPECT_FALSE(source->failed()) << c.name;
  }
}

}  // namespace
}  // namespace ruvo
