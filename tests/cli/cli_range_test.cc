// decode --skip and --until: positions in samples or time, from the start or
// the end, give exactly that range of samples, on a file and on a pipe; and
// the ranges that cannot be given fail without leaving an output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "position.h"
#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using ruvo::cli::ParsePosition;
using ruvo::cli::Position;
using ruvo::cli::ResolvePosition;

// Each case parses its text and resolves it in a stream of 10 × 60 × 44100 = 26,460,000 samples.
// Times round to the nearest sample: "1:30.5" is 90.5 × 44100 = 3,991,050. Positions from the end
// are taken from the length: "-1:00" gives 26,460,000 − 2,646,000 = 23,814,000.
TEST(CliPositionTest, PositionsParseAndResolveAtTheStreamsRate) {
  const struct {
    const char* text;
    bool from_end_allowed;
    bool parses;
    uint64_t at_44100;  // resolved in a stream of 10 minutes at 44100 Hz
  } cases[] = {
      {"0", false, true, 0},
      {"44100", false, true, 44100},
      {"1.5", false, true, 66150},
      {"90.5", false, true, 3991050},
      {"1:30.5", false, true, 3991050},
      {"0:00:01", false, true, 44100},
      {"0.00001", false, true, 0},       // 0.441 samples: the nearest is 0
      {"0.00002", false, true, 1},       // 0.882: 1
      {"-1:00", true, true, 9 * 60 * 44100ull},
      {"-0", true, true, 10 * 60 * 44100ull},
      {"-5", false, false, 0},           // --skip counts from the start only
      {"1:60", false, false, 0},         // seconds after minutes stay below 60
      {"1:60:00", false, false, 0},
      {"1:2:3:4", false, false, 0},
      {"1.", false, false, 0},
      {"x", false, false, 0},
      {"", false, false, 0},
      {"1e3", false, false, 0},
  };
  for (const auto& c : cases) {
    Position position;
    EXPECT_EQ(ParsePosition(c.text, c.from_end_allowed, &position), c.parses) << c.text;
    if (!c.parses) continue;
    // The 99 is not among the expected results, so a resolve that never writes the sample would
    // fail the check, even for the "0" case.
    uint64_t sample = 99;
    ASSERT_TRUE(ResolvePosition(position, 44100, 10 * 60 * 44100ull, &sample)) << c.text;
    EXPECT_EQ(sample, c.at_44100) << c.text;
  }
  // Text that parses can still fail to resolve: 10:00.001 is 44.1 samples past the
  // 26,460,000-sample end, so ResolvePosition returns false.
  Position beyond;
  ASSERT_TRUE(ParsePosition("10:00.001", false, &beyond));
  uint64_t sample = 0;
  EXPECT_FALSE(ResolvePosition(beyond, 44100, 10 * 60 * 44100ull, &sample));
}

class CliEndToEndRangeTest : public testing::Test {
 protected:
  void SetUp() override {
    // The fixture holds 40000 stereo frames at 8000 Hz, so one second is 8000 samples per channel;
    // encoding a.wav leaves the a.ruvo that every decode below reads.
    samples_ = MakeSignal(Signal::kMixedSines, 2, kLength, 8000, 5);
    WriteFileBytes(dir_.File("a.wav"), MakeWav(samples_, 2, 8000));
    ASSERT_EQ(RunCli({"encode", "-q", "a.wav"}, dir_.path()).exit_code, 0);
  }
  // The samples of [first, end) per channel.
  std::vector<int16_t> Range(uint64_t first, uint64_t end) const {
    // samples_ is interleaved stereo, so frame n starts at index 2n: Range(3000, 9000) copies
    // indices 6000 up to 18000.
    return std::vector<int16_t>(samples_.begin() + 2 * first, samples_.begin() + 2 * end);
  }

  static constexpr int kLength = 40000;  // 5 s at 8000 Hz, 20 frames
  TempDir dir_;
  std::vector<int16_t> samples_;
};

TEST_F(CliEndToEndRangeTest, SkipAndUntilDecodeExactlyThatRange) {
  const struct {
    std::vector<std::string> options;
    uint64_t first;
    uint64_t end;
  } cases[] = {
      {{"--skip=2049"}, 2049, kLength},
      {{"--until=2048"}, 0, 2048},
      {{"--skip=1.5", "--until=2:00.0"}, 12000, kLength},  // beyond the end: refused below
      {{"--skip=0:01.25", "--until=-1.0"}, 10000, kLength - 8000},
      {{"--until=-1"}, 0, kLength - 1},
      {{"--skip=39999"}, 39999, kLength},
      {{"--until=-39999"}, 0, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"decode", "-q", "-f", "a.ruvo", "-o", "out.wav"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolResult result = RunCli(args, dir_.path());
    // The label joins at most the first two options, so a failing case can be named in the
    // message.
    const std::string label = c.options.front() + (c.options.size() > 1 ? " " + c.options[1] : "");
    // The 2:00.0 case is picked out by its option, not by first and end: 120 s is 960000 samples,
    // far past the 40000 in the stream, so the decode must refuse it.
    if (c.end == kLength && c.options.size() > 1 && c.options[1] == "--until=2:00.0") {
      EXPECT_EQ(result.exit_code, 1) << label;
      EXPECT_NE(result.err.find("beyond the stream's end"), std::string::npos) << result.err;
      continue;
    }
    // Expected ranges for the other cases: --skip=0:01.25 is 1.25 × 8000 = 10000, and --until=-1.0
    // is 40000 − 8000 = 32000. Likewise --until=-39999 leaves only frame 0.
    ASSERT_EQ(result.exit_code, 0) << label << ": " << result.err;
    EXPECT_TRUE(WavSamples(ReadFileBytes(dir_.File("out.wav"))) == Range(c.first, c.end)) << label;
  }
}

// From a pipe the stream's length is unknown until its end. Skipping forward still works, but an
// --until counted from the end cannot be resolved and must fail.
TEST_F(CliEndToEndRangeTest, APipeSkipsForwardAndCannotCountFromItsEnd) {
  const ToolResult piped = RunProgram(
      "/bin/sh", {"-c", "cat a.ruvo | " + CliPath() + " decode -q --skip=3000 --until=9000 -c - > out.wav"},
      dir_.path());
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_TRUE(WavSamples(ReadFileBytes(dir_.File("out.wav"))) == Range(3000, 9000));

  const ToolResult from_end = RunProgram(
      "/bin/sh", {"-c", "cat a.ruvo | " + CliPath() + " decode -q --until=-100 -c - > out.wav"},
      dir_.path());
  EXPECT_EQ(from_end.exit_code, 1);
  EXPECT_NE(from_end.err.find("--until=-POS needs the stream's length"), std::string::npos)
      << from_end.err;
}

// Each case must exit nonzero, print its reason and leave no out.wav. --skip=40001 and
// --until=-40001 fall outside the 40000 frames. An equal --skip and --until give an empty range.
// "-5" is refused because --skip cannot count from the end, and "1:75" because its seconds reach
// 60.
TEST_F(CliEndToEndRangeTest, RangesThatCannotBeGivenFailAndLeaveNoOutput) {
  const struct {
    std::vector<std::string> options;
    const char* says;
  } cases[] = {
      {{"--skip=40001"}, "beyond the stream's end"},
      {{"--skip=100", "--until=100"}, "--until must lie after --skip"},
      {{"--until=-40001"}, "beyond the stream's end"},
      {{"--skip=-5"}, "--skip needs one position"},
      {{"--until=1:75"}, "--until needs one position"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"decode", "-q", "a.ruvo", "-o", "out.wav"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolResult result = RunCli(args, dir_.path());
    EXPECT_NE(result.exit_code, 0) << c.options.front();
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_FALSE(FileExists(dir_.File("out.wav"))) << c.options.front();
  }
}

}  // namespace
}  // namespace ruvo_test
