// The decoder on streams that are short or damaged: it never reads or writes
// outside its arrays, reports damage as -1, and leaves a valid WAV file
// holding every complete frame before the damage. (Inputs refused before any
// output, with their texts, are in export_outputs_test.cc.)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t U16At(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// A decoded WAV file is valid when its size fields describe its length.
void ExpectValidWav(const std::vector<uint8_t>& wav) {
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(U32At(wav, 4), wav.size() - 8);
  EXPECT_EQ(U32At(wav, 40), wav.size() - 44);
}

// Offsets of the fields of the first channel block behind the frame sync word
// at `sync`.
struct BlockLayout {
  size_t start, coefficient_parameter, coefficient_words, order, residual_parameter,
      residual_words, sample_count, end;
};
BlockLayout LayoutAt(const std::vector<uint8_t>& s, size_t sync) {
  BlockLayout l;
  l.start = sync + 4;
  l.coefficient_parameter = l.start + 1;
  l.coefficient_words = l.start + 2;
  l.order = l.start + 4;
  l.residual_parameter = l.start + 5 + 4 * U16At(s, l.coefficient_words);
  l.residual_words = l.residual_parameter + 1;
  l.sample_count = l.residual_parameter + 3;
  l.end = l.residual_parameter + 5 + 4 * U16At(s, l.residual_words);
  return l;
}

class DecoderTest : public testing::Test {
 protected:
  // A mono stream of three frames (2048, 2048 and 100 samples).
  void SetUp() override {
    samples_ = MakeSignal(Signal::kSpeechBursts, 1, 2 * 2048 + 100, 16000, 11);
    WriteFileBytes(dir_.File("in.wav"), MakeWav(samples_, 1, 16000));
    ASSERT_EQ(Encode(dir_.File("in.wav"), dir_.File("s.ruvo")).code, 999);
    stream_ = ReadFileBytes(dir_.File("s.ruvo"));
    first_ = LayoutAt(stream_, 15);
    second_ = LayoutAt(stream_, first_.end);
  }

  CallResult DecodeBytes(const std::vector<uint8_t>& stream) {
    WriteFileBytes(dir_.File("d.ruvo"), stream);
    return Decode(dir_.File("d.ruvo"), dir_.File("d.wav"));
  }
  std::vector<uint8_t> DecodedWav() { return ReadFileBytes(dir_.File("d.wav")); }

  TempDir dir_;
  std::vector<int16_t> samples_;
  std::vector<uint8_t> stream_;
  BlockLayout first_{}, second_{};
};

TEST_F(DecoderTest, EveryTruncationKeepsTheCompleteFramesInAValidWav) {
  const size_t frame_ends[] = {first_.end, second_.end, stream_.size()};
  // Every byte around the start and end of each frame and its block fields,
  // and a stride through the residual words in between.
  std::vector<size_t> cuts;
  for (size_t cut = 15; cut <= stream_.size(); ++cut) {
    bool near_edge = cut % 97 == 0;
    for (size_t edge : {size_t{15}, first_.end, second_.end, stream_.size()}) {
      if (cut + 8 >= edge && cut < edge + 48) near_edge = true;
    }
    if (near_edge) cuts.push_back(cut);
  }
  for (size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    std::vector<uint8_t> truncated(stream_.begin(), stream_.begin() + cut);
    const CallResult result = DecodeBytes(truncated);
    // Cutting at a frame boundary, or inside the next sync word, ends the stream
    // where it may end; a cut inside a channel block is damage.
    size_t complete = 0;
    bool at_boundary = cut < 15 + 4;
    for (size_t end : frame_ends) {
      if (cut >= end) ++complete;
      if (cut >= end && cut < end + 4) at_boundary = true;
    }
    EXPECT_EQ(result.code, at_boundary ? 999 : -1) << result.text;
    if (!at_boundary) {
      EXPECT_NE(result.text.find("Corrupt stream. Exiting.......\n"), std::string::npos);
    }
    const std::vector<uint8_t> wav = DecodedWav();
    ExpectValidWav(wav);
    const size_t kept = std::min(samples_.size(), complete * 2048);
    EXPECT_TRUE(WavSamples(wav) ==
                std::vector<int16_t>(samples_.begin(), samples_.begin() + kept));
  }
}

TEST_F(DecoderTest, FieldsBeyondTheirLimitsAreDamage) {
  struct FieldCase {
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
  };
  const FieldCase cases[] = {
      {"order 101", second_.order, {101}},
      {"order 255", second_.order, {255}},
      {"coefficient words 101", second_.coefficient_words, {101, 0}},
      {"coefficient parameter 20", second_.coefficient_parameter, {20}},
      {"residual parameter 20", second_.residual_parameter, {20}},
      {"residual words 2049", second_.residual_words, {0x01, 0x08}},
      {"sample count 2049", second_.sample_count, {0x01, 0x08}},
      {"residual words too few", second_.residual_words, {1, 0}},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> damaged = stream_;
    std::copy(c.bytes.begin(), c.bytes.end(), damaged.begin() + c.offset);
    const CallResult result = DecodeBytes(damaged);
    EXPECT_EQ(result.code, -1);
    EXPECT_NE(result.text.find("Corrupt stream. Exiting.......\n"), std::string::npos);
    const std::vector<uint8_t> wav = DecodedWav();
    ExpectValidWav(wav);
    EXPECT_TRUE(WavSamples(wav) == std::vector<int16_t>(samples_.begin(), samples_.begin() + 2048));
  }
}

TEST_F(DecoderTest, QuantisedValueOutsideTheTableIsDamage) {
  // The second frame's block becomes order 2 whose coefficient 0 is the value
  // 320 (code 640, table index 384) and coefficient 1 the value 0, both at
  // parameter 10: each code is a 0 bit ending the quotient, then its 10 low
  // bits most significant first.
  uint32_t packed = 0;
  int bit = 1;
  for (int b = 9; b >= 0; --b, ++bit) packed |= ((640u >> b) & 1u) << bit;
  std::vector<uint8_t> damaged(stream_.begin(), stream_.begin() + second_.start);
  damaged.insert(damaged.end(), {0, 10, 1, 0, 2});
  PutU32(&damaged, packed);
  damaged.insert(damaged.end(), {0, 0, 0, 0, 0});
  const CallResult result = DecodeBytes(damaged);
  EXPECT_EQ(result.code, -1);
  const std::vector<uint8_t> wav = DecodedWav();
  ExpectValidWav(wav);
  EXPECT_TRUE(WavSamples(wav) == std::vector<int16_t>(samples_.begin(), samples_.begin() + 2048));
}

TEST_F(DecoderTest, MetadataBlockLargerThanTheFileIsDamage) {
  std::vector<uint8_t> damaged(stream_.begin(), stream_.begin() + 15);
  PutU32(&damaged, 0xAA5500FF);
  PutU32(&damaged, 0xFFFFFFF0u);
  damaged.insert(damaged.end(), 40, 0);
  const CallResult result = DecodeBytes(damaged);
  EXPECT_EQ(result.code, -1);
  EXPECT_EQ(result.text, "Ruvo Decoder\nCorrupt stream. Exiting.......\n");
}

TEST_F(DecoderTest, HeaderOnlyStreamGivesAnEmptyValidWav) {
  const CallResult result = DecodeBytes(std::vector<uint8_t>(stream_.begin(), stream_.begin() + 15));
  EXPECT_EQ(result.code, 999);
  EXPECT_NE(result.text.find("No metadata found\n\n\nStatistics\n----------\n"
                             "0 frames decoded. 0min 0sec of audio\n"),
            std::string::npos)
      << result.text;
  const std::vector<uint8_t> wav = DecodedWav();
  EXPECT_EQ(wav.size(), 44u);
  ExpectValidWav(wav);
  EXPECT_EQ(U16At(wav, 22), 1);
  EXPECT_EQ(U32At(wav, 24), 16000u);
}

TEST_F(DecoderTest, StrayBytesAfterTheLastFrameEndTheStream) {
  std::vector<uint8_t> extended = stream_;
  PutText(&extended, "TAG!junk");
  const CallResult result = DecodeBytes(extended);
  EXPECT_EQ(result.code, 999);
  EXPECT_TRUE(WavSamples(DecodedWav()) == samples_);
}

TEST_F(DecoderTest, RejectedTagLeavesTheHeadingAlone) {
  std::vector<uint8_t> stream(stream_.begin(), stream_.begin() + 15);
  PutU32(&stream, 0xAA5500FF);
  PutU32(&stream, 40);
  PutText(&stream, "APETAGEX");
  PutU32(&stream, 2000);
  PutU32(&stream, 10);  // the size field must be 40 - 32
  stream.insert(stream.end(), 24, 0);
  stream.insert(stream.end(), stream_.begin() + 15, stream_.end());
  const CallResult result = DecodeBytes(stream);
  EXPECT_EQ(result.code, 999);
  EXPECT_NE(result.text.find("\nMetadata\n--------\n\r["), std::string::npos) << result.text;
  EXPECT_TRUE(WavSamples(DecodedWav()) == samples_);
}

TEST_F(DecoderTest, FailedWriteIsReportedAsFailure) {
  const CallResult result = Decode(dir_.File("s.ruvo"), "/dev/full");
  EXPECT_EQ(result.code, -1);
  EXPECT_NE(result.text.find("Error writing output file. Exiting.......\n"), std::string::npos);
}

}  // namespace
}  // namespace ruvo_test
