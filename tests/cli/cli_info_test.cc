// `ruvo info`: the tool's own walk over a stream (fed with streams built byte by
// byte, each breaking one thing) and the command run end to end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "stream_walk.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using ruvo::cli::StreamWalk;
using ruvo::cli::TagStatus;
using Bytes = std::vector<uint8_t>;

Bytes Header(int32_t rate, uint8_t channels) {
  Bytes out;
  PutText(&out, "RuVo");
  PutU32(&out, static_cast<uint32_t>(rate));
  PutU16(&out, 16);
  out.push_back(channels);
  PutU32(&out, 1);
  return out;
}

struct BlockFields {
  uint8_t coefficient_parameter = 3;
  uint16_t coefficient_words = 1;
  uint8_t order = 4;
  uint8_t residual_parameter = 5;
  uint16_t residual_words = 2;
  uint16_t samples = 17;
};

// A channel block with the given fields and zero words.
void PutBlock(Bytes* out, uint8_t index, const BlockFields& f) {
  out->push_back(index);
  out->push_back(f.coefficient_parameter);
  PutU16(out, f.coefficient_words);
  out->push_back(f.order);
  for (int i = 0; i < f.coefficient_words; ++i) PutU32(out, 0);
  out->push_back(f.residual_parameter);
  PutU16(out, f.residual_words);
  PutU16(out, f.samples);
  for (int i = 0; i < f.residual_words; ++i) PutU32(out, 0);
}

void PutFrame(Bytes* out, int channels, const BlockFields& fields) {
  PutU32(out, 0xAA55FF00);
  for (int c = 0; c < channels; ++c) PutBlock(out, static_cast<uint8_t>(c), fields);
}

// The tag of a title "Song" and a year "2015", each with its zero byte: 69 bytes.
Bytes SongTag() {
  Bytes tag;
  PutText(&tag, "APETAGEX");
  PutU32(&tag, 2000);
  PutU32(&tag, 37);
  PutU32(&tag, 2);
  PutU32(&tag, 0);
  tag.insert(tag.end(), 8, 0);
  PutU32(&tag, 5);
  PutU32(&tag, 0);
  PutText(&tag, std::string("Title\0Song\0", 11));
  PutU32(&tag, 5);
  PutU32(&tag, 0);
  PutText(&tag, std::string("Year\0" "2015\0", 10));
  return tag;
}

void PutMetadata(Bytes* out, const Bytes& tag) {
  PutU32(out, 0xAA5500FF);
  PutU32(out, static_cast<uint32_t>(tag.size()));
  out->insert(out->end(), tag.begin(), tag.end());
}

StreamWalk Walk(Bytes bytes) {
  StreamWalk walk;
  bytes.push_back(0);  // fmemopen needs a buffer of at least one byte
  FILE* file = ::fmemopen(bytes.data(), bytes.size(), "rb");
  EXPECT_NE(file, nullptr);
  EXPECT_TRUE(ruvo::cli::WalkStream(file, bytes.size() - 1, &walk));
  std::fclose(file);
  return walk;
}

struct WalkCase {
  const char* name;
  Bytes stream;
  bool is_stream;
  uint64_t frames;
  uint64_t samples;
  const char* damage;  // expected within the damage text; "" for none
  uint64_t trailing;
  TagStatus tag;
  size_t items;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Frames(int count, int channels, BlockFields fields = BlockFields()) {
  Bytes out;
  for (int i = 0; i < count; ++i) PutFrame(&out, channels, fields);
  return out;
}

Bytes Cut(Bytes bytes, size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

Bytes WithTagField(size_t offset, uint32_t value) {
  Bytes tag = SongTag();
  Bytes field;
  PutU32(&field, value);
  std::copy(field.begin(), field.end(), tag.begin() + static_cast<long>(offset));
  return tag;
}

BlockFields With(uint8_t BlockFields::*member, uint8_t value) {
  BlockFields f;
  f.*member = value;
  return f;
}
BlockFields With(uint16_t BlockFields::*member, uint16_t value) {
  BlockFields f;
  f.*member = value;
  return f;
}

TEST(CliStreamWalkTest, WalksStreamsAndFindsTheFirstDamage) {
  BlockFields full;  // 2048 samples, Nc = 1, Nr = 700: 2814 bytes
  full.residual_words = 700;
  full.samples = 2048;
  Bytes mismatch = Header(8000, 2);
  PutU32(&mismatch, 0xAA55FF00);
  PutBlock(&mismatch, 0, BlockFields());
  PutBlock(&mismatch, 1, With(&BlockFields::samples, uint16_t{16}));
  Bytes empty_tag;
  PutText(&empty_tag, "APETAGEX");
  PutU32(&empty_tag, 2000);
  for (int i = 0; i < 3; ++i) PutU32(&empty_tag, 0);
  empty_tag.insert(empty_tag.end(), 8, 0);

  const WalkCase cases[] = {
      {"header only is complete", Header(44100, 2), true, 0, 0, "", 0, TagStatus::kAbsent, 0},
      {"frame sync at offset 15", Concat({Header(8000, 1), Frames(2, 1)}), true, 2, 34, "", 0,
       TagStatus::kAbsent, 0},
      {"full frames of 2814-byte blocks", Concat({Header(8000, 2), Frames(3, 2, full)}), true, 3,
       3 * 2048, "", 0, TagStatus::kAbsent, 0},
      {"empty 40-byte metadata block",
       [&] {
         Bytes s = Header(8000, 1);
         PutMetadata(&s, empty_tag);
         return Concat({s, Frames(1, 1)});
       }(),
       true, 1, 17, "", 0, TagStatus::kOk, 0},
      {"title and year tag",
       [] {
         Bytes s = Header(8000, 1);
         PutMetadata(&s, SongTag());
         return Concat({s, Frames(1, 1)});
       }(),
       true, 1, 17, "", 0, TagStatus::kOk, 2},
      {"tag of another version is rejected, the stream is fine",
       [] {
         Bytes s = Header(8000, 1);
         PutMetadata(&s, WithTagField(8, 1000));
         return Concat({s, Frames(1, 1)});
       }(),
       true, 1, 17, "", 0, TagStatus::kRejected, 0},
      {"tag size field that does not match the block",
       [] {
         Bytes s = Header(8000, 1);
         PutMetadata(&s, WithTagField(12, 10));
         return s;
       }(),
       true, 0, 0, "", 0, TagStatus::kRejected, 0},
      {"tag item count beyond the block",
       [] {
         Bytes s = Header(8000, 1);
         PutMetadata(&s, WithTagField(16, 1000000));
         return s;
       }(),
       true, 0, 0, "", 0, TagStatus::kCut, 2},
      {"tag item value beyond the block",
       [] {
         Bytes s = Header(8000, 1);
         PutMetadata(&s, WithTagField(51, 50));  // the year's value length
         return s;
       }(),
       true, 0, 0, "", 0, TagStatus::kCut, 1},
      {"four stray bytes end the stream",
       Concat({Header(8000, 1), Frames(1, 1), Bytes{1, 2, 3, 4}}), true, 1, 17, "", 4,
       TagStatus::kAbsent, 0},
      {"three stray bytes end the stream", Concat({Header(8000, 1), Frames(1, 1), Bytes{0, 0xFF, 0x55}}),
       true, 1, 17, "", 3, TagStatus::kAbsent, 0},
      {"file cut inside a channel block", Cut(Concat({Header(8000, 2), Frames(3, 2)}), 5), true, 2,
       34, "frame 3, channel 1: the file ends inside the channel block", 0, TagStatus::kAbsent, 0},
      {"frame sync word and nothing after it", Concat({Header(8000, 1), Frames(1, 1),
                                                       Bytes{0x00, 0xFF, 0x55, 0xAA}}),
       true, 1, 17, "frame 2, channel 0: the file ends", 0, TagStatus::kAbsent, 0},
      {"predictor order 101", Concat({Header(8000, 1), Frames(1, 1, With(&BlockFields::order, uint8_t{101}))}),
       true, 0, 0, "predictor order 101 is above 100", 0, TagStatus::kAbsent, 0},
      {"101 coefficient words",
       Concat({Header(8000, 1), Frames(1, 1, With(&BlockFields::coefficient_words, uint16_t{101}))}),
       true, 0, 0, "coefficient word count 101 is above 100", 0, TagStatus::kAbsent, 0},
      {"2049 residual words",
       Concat({Header(8000, 1), Frames(1, 1, With(&BlockFields::residual_words, uint16_t{2049}))}),
       true, 0, 0, "residual word count 2049 is above 2048", 0, TagStatus::kAbsent, 0},
      {"2049 samples", Concat({Header(8000, 1), Frames(1, 1, With(&BlockFields::samples, uint16_t{2049}))}),
       true, 0, 0, "sample count 2049 is above 2048", 0, TagStatus::kAbsent, 0},
      {"coefficient parameter 20",
       Concat({Header(8000, 1), Frames(1, 1, With(&BlockFields::coefficient_parameter, uint8_t{20}))}),
       true, 0, 0, "coefficient Rice parameter 20 is above 19", 0, TagStatus::kAbsent, 0},
      {"residual parameter 20",
       Concat({Header(8000, 1), Frames(1, 1, With(&BlockFields::residual_parameter, uint8_t{20}))}),
       true, 0, 0, "residual Rice parameter 20 is above 19", 0, TagStatus::kAbsent, 0},
      {"channel blocks that disagree on the sample count", mismatch, true, 0, 0,
       "frame 1: its channel blocks disagree on the sample count (17 and 16)", 0,
       TagStatus::kAbsent, 0},
      {"metadata block larger than the file",
       [] {
         Bytes s = Header(8000, 1);
         PutU32(&s, 0xAA5500FF);
         PutU32(&s, 100000);
         return Concat({s, Bytes(50, 0)});
       }(),
       true, 0, 0, "the metadata block claims 100000 bytes but only 50 follow", 0,
       TagStatus::kAbsent, 0},
      {"header cut short", Bytes{'R', 'u', 'V', 'o', 1, 2, 3}, true, 0, 0,
       "the file ends inside the stream header", 0, TagStatus::kAbsent, 0},
      {"zero channels", Concat({Header(8000, 0), Frames(2, 0)}), true, 0, 0,
       "the stream header gives 0 channels", 0, TagStatus::kAbsent, 0},
      {"not a stream", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}, false, 0, 0, "", 0,
       TagStatus::kAbsent, 0},
      {"three bytes of the magic", Bytes{'R', 'u', 'V'}, false, 0, 0, "", 0, TagStatus::kAbsent,
       0},
      {"empty file", Bytes{}, false, 0, 0, "", 0, TagStatus::kAbsent, 0},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const StreamWalk walk = Walk(c.stream);
    EXPECT_EQ(walk.is_stream, c.is_stream);
    EXPECT_EQ(walk.frames, c.frames);
    EXPECT_EQ(walk.samples_per_channel, c.samples);
    EXPECT_EQ(walk.damaged, std::string(c.damage) != "");
    EXPECT_NE(walk.damage.find(c.damage), std::string::npos) << walk.damage;
    EXPECT_EQ(walk.trailing_bytes, c.trailing);
    EXPECT_EQ(walk.tag_status, c.tag);
    EXPECT_EQ(walk.tag_items.size(), c.items);
  }
}

TEST(CliStreamWalkTest, ReadsTheTagItemsAndTheHeaderFields) {
  Bytes stream = Header(44100, 2);
  stream[11] = 123;  // estimated frame count
  PutMetadata(&stream, SongTag());
  const StreamWalk walk = Walk(stream);
  EXPECT_EQ(walk.sample_rate, 44100);
  EXPECT_EQ(walk.bits_per_sample, 16);
  EXPECT_EQ(walk.channel_count, 2);
  EXPECT_EQ(walk.estimated_frame_count, 123u);
  EXPECT_EQ(walk.metadata_block_size, 69u);
  ASSERT_EQ(walk.tag_items.size(), 2u);
  EXPECT_EQ(walk.tag_items[0].key, "Title");
  EXPECT_EQ(walk.tag_items[0].value, std::string("Song\0", 5));
  EXPECT_EQ(walk.tag_items[1].key, "Year");
  EXPECT_EQ(walk.tag_items[1].value, std::string("2015\0", 5));
}

TEST(CliEndToEndInfoTest, DescribesTheReferenceStreams) {
  TempDir dir;
  const std::string golden = GoldenDir() + "/";
  const ToolResult result = RunCli({"info", golden + "stereo_metadata.ruvo",
                                    golden + "three_channels_22k.ruvo",
                                    golden + "exactly_2048_mono.ruvo"},
                                   dir.path());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string expected =
      "File: " + golden + "stereo_metadata.ruvo\n"
      "Sample rate: 44100 Hz\n"
      "Bits per sample: 16\n"
      "Channels: 2\n"
      "Metadata: 6 items\n"
      "Metadata Title: Golden Hour\n"
      "Metadata Artist: The Reference Players\n"
      "Metadata Album: Vectors\n"
      "Metadata Genre: Ambient\n"
      "Metadata Year: 2026\n"
      "Metadata Comment: made for round trips\n"
      "Frames: 65\n"
      "Samples per channel: 132300\n"
      "Duration: 3.000 s\n"
      "Stream size: 404297 bytes\n"
      "Compression ratio: 76.39%\n"
      "Damage: none\n"
      "\n"
      "File: " + golden + "three_channels_22k.ruvo\n"
      "Sample rate: 22050 Hz\n"
      "Bits per sample: 16\n"
      "Channels: 3\n"
      "Metadata: none\n"
      "Frames: 4\n"
      "Samples per channel: 6145\n"
      "Duration: 0.279 s\n"
      "Stream size: 25651 bytes\n"
      "Compression ratio: 69.49%\n"
      "Damage: none\n"
      "\n"
      "File: " + golden + "exactly_2048_mono.ruvo\n"
      "Sample rate: 16000 Hz\n"
      "Bits per sample: 16\n"
      "Channels: 1\n"
      "Metadata: none\n"
      "Frames: 2\n"
      "Samples per channel: 2048\n"
      "Duration: 0.128 s\n"
      "Stream size: 2143 bytes\n"
      "Compression ratio: 51.76%\n"
      "Damage: none\n";
  EXPECT_EQ(result.out, expected);
}

// A batch of a good stream under a non-ASCII name, a stream cut inside a frame,
// a missing file and a file that is no stream.
TEST(CliEndToEndInfoTest, ReportsDamageAndFailuresInABatch) {
  TempDir dir;
  const std::string unicode_name = "ßtrëam – 音 🎵.ruvo";
  WriteFileBytes(dir.File(unicode_name), ReadFileBytes(GoldenDir() + "/exactly_2048_mono.ruvo"));
  Bytes speech = ReadFileBytes(GoldenDir() + "/speech_8k_mono.ruvo");
  speech.resize(speech.size() - 7);  // inside the last frame
  WriteFileBytes(dir.File("cut.ruvo"), speech);
  WriteFileBytes(dir.File("notes.txt"), Bytes{'h', 'e', 'l', 'l', 'o'});

  const ToolResult result =
      RunCli({"info", unicode_name, "cut.ruvo", "missing.ruvo", "notes.txt"}, dir.path());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.out.find("File: " + unicode_name + "\nSample rate: 16000 Hz\n"),
            std::string::npos)
      << result.out;
  const size_t cut_at = result.out.find("\n\nFile: cut.ruvo\n");
  ASSERT_NE(cut_at, std::string::npos) << result.out;
  const std::string cut_text = result.out.substr(cut_at);
  EXPECT_NE(cut_text.find("Frames: 14\nSamples per channel: 28672\n"), std::string::npos)
      << cut_text;
  EXPECT_NE(cut_text.find("Damage: frame 15, channel 0: the file ends inside the channel block"),
            std::string::npos)
      << cut_text;
  EXPECT_EQ(result.err,
            "ruvo: cut.ruvo: damaged stream: frame 15, channel 0: the file ends inside the "
            "channel block\n"
            "ruvo: missing.ruvo: cannot open: No such file or directory\n"
            "ruvo: notes.txt: not a Ruvo stream\n"
            "ruvo: 3 of 4 files failed\n");
}

}  // namespace
}  // namespace ruvo_test
