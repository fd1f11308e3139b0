// The stream details that depend on the WAV file: metadata blocks, bytes after
// the data chunk, an output that is the input, failed writes. (The refusals
// and their texts are in export_outputs_test.cc.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

TEST(EncoderTest, RefusesToWriteOverItsOwnInput) {
  TempDir dir;
  const std::vector<uint8_t> wav = MakeWav(MakeSignal(Signal::kChirp, 1, 3000, 8000, 1), 1, 8000);
  WriteFileBytes(dir.File("in.wav"), wav);
  // The extra "/./" spells the input's path another way, so this passes only if the command
  // recognises the same file under a different path string.
  const CallResult result = Encode(dir.File("in.wav"), dir.path() + "/./in.wav");
  EXPECT_EQ(result.code, -1);
  // The input must come out byte for byte as it was, neither truncated nor partly overwritten
  // before the refusal.
  EXPECT_TRUE(ReadFileBytes(dir.File("in.wav")) == wav);
}

TEST(EncoderTest, FailedWriteIsReportedAsFailure) {
  TempDir dir;
  WriteFileBytes(dir.File("in.wav"),
                 MakeWav(MakeSignal(Signal::kWhiteNoise, 2, 20000, 44100, 5), 2, 44100));
  // On Linux, /dev/full opens for writing but every write to it fails, so the error comes from the
  // write itself, not from opening the output.
  const CallResult result = Encode(dir.File("in.wav"), "/dev/full");
  EXPECT_EQ(result.code, -1);
  EXPECT_NE(result.text.find("Error writing output file. Exiting.......\n"), std::string::npos);
}

// A WAV file with a LIST/INFO chunk of the given sub-chunks before its data.
std::vector<uint8_t> WavWithInfo(const std::vector<std::pair<std::string, std::string>>& items,
                                 const std::vector<int16_t>& samples) {
  // The LIST body: "INFO", then each sub-chunk as id, size and text with its zero byte.
  std::vector<uint8_t> list;
  PutText(&list, "INFO");
  for (const auto& item : items) {
    PutText(&list, item.first);
    // The size counts the terminating zero: "Lavf" has 4 bytes and stores size 5.
    PutU32(&list, static_cast<uint32_t>(item.second.size() + 1));
    PutText(&list, item.second);
    list.push_back(0);
    // Pads the body to an even length: "Lavf" gives 5 bytes of text and zero plus one pad byte, 6
    // in all.
    if ((item.second.size() + 1) % 2 != 0) list.push_back(0);
  }
  std::vector<uint8_t> canonical = MakeWav(samples, 1, 8000);
  // The canonical header's first 36 bytes are the RIFF header and the fmt chunk, so LIST goes in
  // right before "data".
  std::vector<uint8_t> wav(canonical.begin(), canonical.begin() + 36);
  PutText(&wav, "LIST");
  PutU32(&wav, static_cast<uint32_t>(list.size()));
  wav.insert(wav.end(), list.begin(), list.end());
  wav.insert(wav.end(), canonical.begin() + 36, canonical.end());
  return wav;
}

TEST(EncoderTest, InfoChunkWithoutKnownFieldsWritesNoMetadataBlock) {
  TempDir dir;
  WriteFileBytes(dir.File("in.wav"), WavWithInfo({{"ISFT", "Lavf"}}, {5, 6, 7}));
  const CallResult result = Encode(dir.File("in.wav"), dir.File("out.ruvo"));
  ASSERT_EQ(result.code, 999);
  EXPECT_NE(result.text.find("\nMetadata\n--------\n\r["), std::string::npos) << result.text;
  const std::vector<uint8_t> stream = ReadFileBytes(dir.File("out.ruvo"));
  ASSERT_GE(stream.size(), 19u);
  // With no metadata block, the 15-byte stream header is followed directly by the frame sync word,
  // not the metadata one (FF 00 55 AA).
  EXPECT_EQ(std::vector<uint8_t>(stream.begin() + 15, stream.begin() + 19),
            (std::vector<uint8_t>{0x00, 0xFF, 0x55, 0xAA}));
}

TEST(EncoderTest, TitleGivesMetadataBlockThatDecodesAndLists) {
  TempDir dir;
  WriteFileBytes(dir.File("in.wav"),
                 WavWithInfo({{"INAM", "Song"}, {"ICRD", "2015"}}, {5, 6, 7}));
  const CallResult encoded = Encode(dir.File("in.wav"), dir.File("out.ruvo"));
  ASSERT_EQ(encoded.code, 999);
  EXPECT_NE(encoded.text.find("--------\nTitle : Song\nYear : 2015\n\r["), std::string::npos);
  const std::vector<uint8_t> stream = ReadFileBytes(dir.File("out.ruvo"));
  // 15 header bytes, 8 bytes of metadata sync word and size, then the 69-byte block.
  ASSERT_GE(stream.size(), 15u + 8u + 69u);
  // Metadata sync word, block size 69, then the tag block.
  EXPECT_EQ(std::vector<uint8_t>(stream.begin() + 15, stream.begin() + 23),
            (std::vector<uint8_t>{0xFF, 0x00, 0x55, 0xAA, 69, 0, 0, 0}));
  EXPECT_EQ(std::string(stream.begin() + 23, stream.begin() + 31), "APETAGEX");
  const CallResult decoded = Decode(dir.File("out.ruvo"), dir.File("out.wav"));
  EXPECT_EQ(decoded.code, 999);
  EXPECT_NE(decoded.text.find("--------\nTitle : Song\nYear : 2015\n\r["), std::string::npos);
  EXPECT_EQ(WavSamples(ReadFileBytes(dir.File("out.wav"))), (std::vector<int16_t>{5, 6, 7}));
}

TEST(EncoderTest, BytesAfterTheDataChunkAreNotEncoded) {
  TempDir dir;
  const std::vector<int16_t> samples = MakeSignal(Signal::kMixedSines, 2, 3000, 44100, 9);
  std::vector<uint8_t> wav = MakeWav(samples, 2, 44100);
  PutText(&wav, "LIST");
  // The size 4 covers only "INFO", a list with no sub-chunks; none of these 12 bytes may reach the
  // decoded samples.
  PutU32(&wav, 4);
  PutText(&wav, "INFO");
  WriteFileBytes(dir.File("in.wav"), wav);
  ASSERT_EQ(Encode(dir.File("in.wav"), dir.File("s.ruvo")).code, 999);
  ASSERT_EQ(Decode(dir.File("s.ruvo"), dir.File("out.wav")).code, 999);
  EXPECT_TRUE(WavSamples(ReadFileBytes(dir.File("out.wav"))) == samples);
}

}  // namespace
}  // namespace ruvo_test
