// `ruvo decode -F` and `--keep-partial` on the same damaged streams: -F writes
// each damaged frame as silence of its own length and every good frame
// exactly, so that everything after the damage keeps its time, lists the
// damaged frames and fails; --keep-partial keeps exactly the samples before
// the damage, never padded.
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

constexpr int kChannels = 2;
constexpr int kFrames = 5;                             // stream frames
constexpr int kLastLength = 1000;                      // samples per channel of the last
constexpr int kLength = (kFrames - 1) * 2048 + kLastLength;

TEST(CliEndToEndThroughErrorsTest, DamagedFramesBecomeSilenceOrEndTheKeptPart) {
  const std::vector<int16_t> samples = MakeSignal(Signal::kMixedSines, kChannels, kLength, 44100, 9);
  TempDir made;
  WriteFileBytes(made.File("a.wav"), MakeWav(samples, kChannels, 44100));
  ASSERT_EQ(RunCli({"encode", "a.wav"}, made.path()).exit_code, 0);
  const Bytes stream = ReadFileBytes(made.File("a.ruvo"));
  const std::vector<size_t> offsets = StreamFrameOffsets(stream);
  ASSERT_EQ(offsets.size(), static_cast<size_t>(kFrames));
  // The end of the frames: the trailer follows.
  StreamDamage none;
  ASSERT_FALSE(FindDamage(stream, &none));

  const struct {
    const char* name;
    uint32_t frame;  // the damaged frame
    Bytes damaged;
    bool pipe;       // read from standard input, which cannot seek
  } cases[] = {
      {"a changed byte in the first frame", 0, BreakFrame(stream, 0), false},
      {"a changed byte in a middle frame", 2, BreakFrame(stream, 2), false},
      {"a changed byte in a middle frame, from a pipe", 2, BreakFrame(stream, 2), true},
      {"a changed byte in the last frame", kFrames - 1, BreakFrame(stream, kFrames - 1), false},
      // Without its sync word the frame before seems to end the frames; a
      // file is searched on for the next one.
      {"a middle frame's sync word changed", 2,
       [&] {
         Bytes changed = stream;
         changed[offsets[2] + 1] = 0x7F;
         return changed;
       }(),
       false},
      // Seven bytes before the last frame's end lie in its second block: the
      // first block still says the frame's length.
      {"a cut inside the last frame", kFrames - 1,
       Bytes(stream.begin(),
             stream.begin() + static_cast<long>(offsets.back()) +
                 (static_cast<long>(stream.size()) - static_cast<long>(offsets.back())) / 2),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileBytes(dir.File("d.ruvo"), c.damaged);
    const size_t frame_start = c.frame * 2048u * kChannels;
    const size_t frame_end =
        std::min(samples.size(), static_cast<size_t>(c.frame + 1) * 2048u * kChannels);

    const ToolResult through =
        c.pipe ? RunProgram("/bin/sh", {"-c", "cat d.ruvo | \"$RUVO\" decode -F - -o f.wav"},
                            dir.path(), {"RUVO=" + CliPath()})
               : RunCli({"decode", "-F", "d.ruvo", "-o", "f.wav"}, dir.path());
    EXPECT_EQ(through.exit_code, 1);
    const std::string label = c.pipe ? "-" : "d.ruvo";
    EXPECT_NE(through.err.find("ruvo: " + label + ": damaged frame " + std::to_string(c.frame) +
                               " at sample " + std::to_string(c.frame * 2048) + " (byte " +
                               std::to_string(offsets[c.frame]) + "): "),
              std::string::npos)
        << through.err;
    EXPECT_NE(through.err.find("1 damaged frame written as silence, " + std::to_string(kLength) +
                               " samples per channel in all"),
              std::string::npos)
        << through.err;
    std::vector<int16_t> expected = samples;
    std::fill(expected.begin() + static_cast<long>(frame_start),
              expected.begin() + static_cast<long>(frame_end), 0);
    EXPECT_EQ(WavSamples(ReadFileBytes(dir.File("f.wav"))), expected);

    const ToolResult kept = RunCli({"decode", "--keep-partial", "d.ruvo", "-o", "k.wav"}, dir.path());
    EXPECT_EQ(kept.exit_code, 1);
    EXPECT_EQ(WavSamples(ReadFileBytes(dir.File("k.wav"))),
              std::vector<int16_t>(samples.begin(), samples.begin() + static_cast<long>(frame_start)));
  }

  // Junk between false sync words: the silence stays within what the
  // damaged bytes can stand for, and a line says the output ended early.
  {
    TempDir dir;
    Bytes junk = {'R', 'u', 'V', 'o'};
    PutU32(&junk, 44100);
    PutU16(&junk, 16);
    junk.push_back(static_cast<uint8_t>(kChannels));
    PutU32(&junk, 0);
    for (int i = 0; i < 200; ++i) {
      junk.insert(junk.end(), {0x00, 0xFF, 0x55, 0xAA, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0});
      junk.insert(junk.end(), {0x00, 0xFF, 0x55, 0xAA});
      for (uint8_t channel = 0; channel < kChannels; ++channel) {
        junk.push_back(channel);
        junk.insert(junk.end(), 9, 0);
      }
    }
    WriteFileBytes(dir.File("j.ruvo"), junk);
    const ToolResult result = RunCli({"decode", "-F", "j.ruvo", "-o", "j.wav"}, dir.path());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("the output ends early, at byte "), std::string::npos) << result.err;
    // Against 200 frames of silence without the bound.
    EXPECT_LE(ReadFileBytes(dir.File("j.wav")).size(), 44u + 2 * 2048 * kChannels * 2);
  }

  // The two exclude each other.
  TempDir dir;
  EXPECT_EQ(RunCli({"decode", "-F", "--keep-partial", "x.ruvo"}, dir.path()).exit_code, 2);
}

}  // namespace
}  // namespace ruvo_test
