// `ruvo test` and `ruvo info` on a table of damaged streams, each made from a
// reference stream by breaking one thing: both find the damage with its frame
// and byte offset, fail the file, and agree with the library's decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/stream_damage.h"
#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Golden(const std::string& name) { return ReadFileBytes(GoldenDir() + "/" + name + ".ruvo"); }

Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

Bytes WithU16(Bytes bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
  return bytes;
}

Bytes WithU32(Bytes bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  return bytes;
}

uint16_t U16At(const Bytes& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// In a stream without a tag, the first frame's sync word stands at byte 15
// and its first channel block at byte 19: index, coefficient parameter,
// coefficient word count (2 bytes), predictor order, the coefficient words,
// residual parameter, residual word count (2 bytes), sample count (2 bytes).
constexpr size_t kFirstBlock = 19;
constexpr size_t kOrderByte = kFirstBlock + 4;

// The first block of the three-channel stream says one sample less than the
// blocks after it.
Bytes ChannelBlocksDisagree() {
  const Bytes stream = Golden("three_channels_22k");
  const size_t residual_parameter = kFirstBlock + 5 + 4 * U16At(stream, kFirstBlock + 2);
  const size_t samples = residual_parameter + 3;
  return WithU16(stream, samples, static_cast<uint16_t>(U16At(stream, samples) - 1));
}

TEST(CliEndToEndDamageTest, TestAndInfoFindTheFirstDamage) {
  const Bytes speech = Golden("speech_8k_mono");
  Bytes bad_order = speech;
  bad_order[kOrderByte] = 101;
  const std::string head_damage = "the stream's header or metadata block is damaged";
  const struct {
    const char* name;
    Bytes stream;
    int frame;            // the damaged frame (15 in all), or -1 for damage before the frames
    const char* message;  // the failure when it is not in a frame
  } cases[] = {
      {"cut inside its last frame", Cut(speech, speech.size() - 7), 14, ""},
      {"predictor order above 100", bad_order, 0, ""},
      {"channel blocks of different lengths", ChannelBlocksDisagree(), 0, ""},
      {"header cut short", Cut(speech, 10), -1, head_damage.c_str()},
      // The metadata block's size field claims more than the file holds.
      {"metadata block beyond the end", WithU32(Golden("stereo_metadata"), 19, 10000000), -1,
       head_damage.c_str()},
      {"empty file", Bytes(), -1, "not a Ruvo stream"},
      {"a WAV file", ReadFileBytes(GoldenDir() + "/speech_8k_mono.wav"), -1, "not a Ruvo stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileBytes(dir.File("s.ruvo"), c.stream);
    std::string failure = c.message;
    StreamDamage damage;
    const bool in_frame = c.frame >= 0;
    if (in_frame) {
      // The library's decoder places the damage; the first frame follows
      // the header at byte 15.
      ASSERT_TRUE(FindDamage(c.stream, &damage));
      ASSERT_EQ(damage.frame_index, static_cast<uint32_t>(c.frame));
      if (c.frame == 0) ASSERT_EQ(damage.offset, 15u);
      failure = DamageLine(damage);
    }

    const ToolResult tested = RunCli({"test", "s.ruvo"}, dir.path());
    EXPECT_EQ(tested.exit_code, 1);
    EXPECT_EQ(tested.err, "ruvo: s.ruvo: " + failure + "\n");

    const ToolResult described = RunCli({"info", "s.ruvo"}, dir.path());
    EXPECT_EQ(described.exit_code, 1);
    EXPECT_EQ(described.err, "ruvo: s.ruvo: " + failure + "\n");
    if (in_frame) {
      EXPECT_NE(described.out.find("Frames: " + std::to_string(damage.frame_index) +
                                   "\n"),
                std::string::npos)
          << described.out;
      EXPECT_NE(described.out.find("Damage: " + DamagePlace(damage) + "\n"), std::string::npos)
          << described.out;
    } else {
      EXPECT_EQ(described.out, "");
    }
  }
}

TEST(CliEndToEndDamageTest, SoundStreamsPass) {
  TempDir dir;
  Bytes trailing = Golden("speech_8k_mono");
  trailing.insert(trailing.end(), {1, 2, 3, 4, 5});  // bytes after the last frame end the stream
  WriteFileBytes(dir.File("trailing.ruvo"), trailing);
  const std::string golden = GoldenDir() + "/";
  WriteFileBytes(dir.File("speech.wav"), ReadFileBytes(golden + "speech_8k_mono.wav"));
  ASSERT_EQ(RunCli({"encode", "speech.wav", "-o", "trailed.ruvo"}, dir.path()).exit_code, 0);
  const ToolResult result =
      RunCli({"test", golden + "stereo_metadata.ruvo", golden + "exactly_2048_mono.ruvo",
              "trailing.ruvo", "trailed.ruvo"},
             dir.path());
  EXPECT_EQ(result.exit_code, 0);
  const std::string unverifiable = "; no trailer (not verifiable beyond structure)\n";
  EXPECT_EQ(result.err,
            "ruvo: " + golden + "stereo_metadata.ruvo: ok: 65 frames, 132300 samples per channel "
            "(3.000 s)" + unverifiable +
            "ruvo: " + golden + "exactly_2048_mono.ruvo: ok: 2 frames, 2048 samples per channel "
            "(0.128 s)" + unverifiable +
            "ruvo: trailing.ruvo: ok: 15 frames, 28893 samples per channel (3.612 s)" +
            unverifiable +
            "ruvo: trailed.ruvo: verified: 15 frames, 28893 samples per channel (3.612 s)\n");
  EXPECT_EQ(result.out, "");
}

// The damage a user meets on a kept recording, at frame 12 of 31: with the
// integrity trailer `test`, `info` and `decode` find each kind and name the
// frame; without it only what shortens the stream is found, through the
// header's estimate. decode --keep-partial keeps the frames before the damage.
TEST(CliEndToEndDamageTest, TrailerFindsWhatTheFormatCannotShow) {
  constexpr uint32_t kFrame = 12;
  const std::vector<int16_t> samples = MakeSignal(Signal::kMixedSines, 2, 30 * 2048 + 77, 44100, 5);
  TempDir made;
  WriteFileBytes(made.File("a.wav"), MakeWav(samples, 2, 44100));
  ASSERT_EQ(RunCli({"encode", "a.wav", "-o", "with.ruvo"}, made.path()).exit_code, 0);
  ASSERT_EQ(RunCli({"encode", "--no-trailer", "a.wav", "-o", "without.ruvo"}, made.path()).exit_code,
            0);
  const Bytes with = ReadFileBytes(made.File("with.ruvo"));
  const Bytes without = ReadFileBytes(made.File("without.ruvo"));

  const ToolResult sound = RunCli({"info", "with.ruvo"}, made.path());
  EXPECT_NE(sound.out.find("Integrity: verified\nSamples hash (xxHash64): "), std::string::npos)
      << sound.out;
  EXPECT_EQ(sound.out.find("RuvoTrailer"), std::string::npos) << sound.out;

  // A bit whose flip leaves frame 12 decodable, to other samples.
  const auto flip = [](Bytes* s, size_t frame_at) {
    for (size_t at = frame_at + 300;; ++at) {
      (*s)[at] ^= 0x10;
      StreamDamage structural;
      if (!FindDamage(*s, &structural)) return;
      (*s)[at] ^= 0x10;
    }
  };
  const std::string short_of_estimate = "ends 19 frames before its header's estimate";
  const struct {
    const char* name;
    void (*damage)(Bytes*, size_t);
    const char* found_with;     // in the failure of `test` with the trailer
    const char* found_without;  // without it; "" when nothing is found
  } cases[] = {
      {"cut at the frame", [](Bytes* s, size_t at) { s->resize(at); },
       "the stream ends without the integrity trailer its tag announces",
       short_of_estimate.c_str()},
      {"sync word changed", [](Bytes* s, size_t at) { (*s)[at + 1] = 0x7F; },
       "the stream ends without the integrity trailer its tag announces",
       short_of_estimate.c_str()},
      {"4 KB zeroed", [](Bytes* s, size_t at) { std::fill(s->begin() + at, s->begin() + at + 4096, 0); },
       "the stream ends without the integrity trailer its tag announces",
       short_of_estimate.c_str()},
      {"one bit flipped", flip, "the samples differ from the trailer's check", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Bytes damaged_with = with;
    c.damage(&damaged_with, StreamFrameOffsets(with)[kFrame]);
    Bytes damaged_without = without;
    c.damage(&damaged_without, StreamFrameOffsets(without)[kFrame]);
    WriteFileBytes(dir.File("with.ruvo"), damaged_with);
    WriteFileBytes(dir.File("without.ruvo"), damaged_without);

    const ToolResult tested = RunCli({"test", "with.ruvo"}, dir.path());
    EXPECT_EQ(tested.exit_code, 1);
    EXPECT_NE(tested.err.find("ruvo: with.ruvo: damaged at frame 12 (byte "), std::string::npos)
        << tested.err;
    EXPECT_NE(tested.err.find(c.found_with), std::string::npos) << tested.err;
    const ToolResult described = RunCli({"info", "with.ruvo"}, dir.path());
    EXPECT_EQ(described.exit_code, 1);
    EXPECT_NE(described.out.find("Integrity: damaged\nDamage: frame 12 (byte "), std::string::npos)
        << described.out;

    const ToolResult plain = RunCli({"test", "without.ruvo"}, dir.path());
    EXPECT_EQ(plain.exit_code, c.found_without[0] != '\0' ? 1 : 0);
    EXPECT_NE(plain.err.find(c.found_without[0] != '\0' ? c.found_without : "ok: 31 frames"),
              std::string::npos)
        << plain.err;

    const ToolResult decoded = RunCli({"decode", "with.ruvo", "-o", "out.wav"}, dir.path());
    EXPECT_EQ(decoded.exit_code, 1);
    EXPECT_FALSE(FileExists(dir.File("out.wav")));
    const ToolResult kept =
        RunCli({"decode", "--keep-partial", "with.ruvo", "-o", "out.wav"}, dir.path());
    EXPECT_EQ(kept.exit_code, 1);
    EXPECT_NE(kept.err.find("the 12 frames before the damage are kept in out.wav"),
              std::string::npos)
        << kept.err;
    EXPECT_EQ(WavSamples(ReadFileBytes(dir.File("out.wav"))),
              std::vector<int16_t>(samples.begin(), samples.begin() + 2 * 2048 * kFrame));
    // A pipe has had every frame before the damage showed.
    const ToolResult piped = RunCli({"decode", "-c", "with.ruvo"}, dir.path());
    EXPECT_EQ(piped.exit_code, 1);
    EXPECT_NE(piped.err.find("frames went to standard output, the first 12 of them sound"),
              std::string::npos)
        << piped.err;
  }
}

}  // namespace
}  // namespace ruvo_test
