// Raw PCM in and out: `encode --raw --rate=R --channels=C` reads 16-bit
// little-endian interleaved samples, `decode --raw` writes them, from files
// and through pipes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Each int16 is cast to its uint16 bit pattern, so negative samples keep their bits. At two bytes
// per sample, 250 stereo frames make 1000 bytes.
Bytes RawBytes(const std::vector<int16_t>& samples) {
  Bytes raw;
  for (int16_t s : samples) PutU16(&raw, static_cast<uint16_t>(s));
  return raw;
}

// Each case encodes in.raw and checks the stream through a WAV decode. It then deletes in.raw and
// decodes back to raw, which must give the same bytes. In the first case, decoding in.ruvo without
// -o writes in.raw, which the mv renames to out.raw. The "no samples" case starts from an empty
// in.raw.
TEST(CliEndToEndRawTest, RawSamplesMakeTheRoundTrip) {
  const struct {
    const char* name;
    int channels;
    int rate;
    int frames;
    const char* encode;  // $RUVO is the command under test; in.raw holds the samples
    const char* decode;  // leaves out.raw
  } cases[] = {
      {"mono files, names derived", 1, 8000, 3 * 2048 + 5,
       "\"$RUVO\" encode --raw --rate=8000 --channels=1 in.raw",
       "\"$RUVO\" decode --raw in.ruvo && mv in.raw out.raw"},
      {"stereo through pipes", 2, 44100, 5 * 2048,
       "cat in.raw | \"$RUVO\" encode --raw --rate 44100 --channels 2 - > in.ruvo",
       "cat in.ruvo | \"$RUVO\" decode --raw - > out.raw"},
      {"three channels, -c", 3, 22050, 777,
       "\"$RUVO\" encode --raw --rate=22050 --channels=3 -c in.raw > in.ruvo",
       "\"$RUVO\" decode --raw -c in.ruvo > out.raw"},
      {"no samples", 2, 48000, 0, "\"$RUVO\" encode --raw --rate=48000 --channels=2 in.raw",
       "\"$RUVO\" decode --raw in.ruvo -o out.raw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::vector<int16_t> samples =
        MakeSignal(Signal::kMixedSines, c.channels, c.frames, c.rate, 3);
    const Bytes raw = RawBytes(samples);
    WriteFileBytes(dir.File("in.raw"), raw);
    const ToolResult encoded =
        RunProgram("/bin/sh", {"-c", std::string("set -e; ") + c.encode}, dir.path(),
                   {"RUVO=" + CliPath()});
    ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
    // The stream holds the samples at the rate and channel count given.
    ASSERT_EQ(RunCli({"decode", "in.ruvo", "-o", "check.wav"}, dir.path()).exit_code, 0);
    const Bytes check = ReadFileBytes(dir.File("check.wav"));
    EXPECT_EQ(WavSamples(check), samples);
    // A WAV built with no samples gives the expected header for this channel count and rate. In a
    // canonical header, bytes 20 to 35 hold the format, channels, rate, byte rate, block align and
    // bits per sample.
    const Bytes format = MakeWav({}, c.channels, c.rate);
    ASSERT_GE(check.size(), 36u);
    EXPECT_EQ(Bytes(check.begin() + 20, check.begin() + 36),
              Bytes(format.begin() + 20, format.begin() + 36));
    // Deleting in.raw before the raw decode means the in.raw that the first case renames can only
    // have come from the decoder.
    std::remove(dir.File("in.raw").c_str());
    const ToolResult decoded = RunProgram("/bin/sh", {"-c", std::string("set -e; ") + c.decode},
                                          dir.path(), {"RUVO=" + CliPath()});
    ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
    EXPECT_EQ(ReadFileBytes(dir.File("out.raw")), raw);
  }
}

// Every case here is a usage error with exit code 2. Afterwards the folder must still hold nothing
// but in.raw: no output may be started.
TEST(CliEndToEndRawTest, RawInputNeedsItsFormat) {
  TempDir dir;
  WriteFileBytes(dir.File("in.raw"), Bytes(100, 1));
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"encode", "--raw", "in.raw"}, "--raw input needs --rate and --channels"},
      {{"encode", "--raw", "--rate=8000", "in.raw"}, "--raw input needs --rate and --channels"},
      {{"encode", "--rate=8000", "--channels=1", "in.raw"}, "--rate and --channels describe"},
      {{"encode", "--raw", "--rate=8000", "--channels=256", "in.raw"}, "--channels needs"},
      {{"decode", "--raw", "--rate=8000", "in.ruvo"}, "unknown option '--rate'"},
  };
  for (const auto& c : cases) {
    const ToolResult result = RunCli(c.args, dir.path());
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
  }
  EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"in.raw"}));
}

// Raw input that ends inside a sample fails unless --allow-truncated, which
// names what it leaves out; a WAV file given as raw input is refused, since
// its header would become samples.
TEST(CliEndToEndRawTest, PartialSamplesAndWavFilesAreNotTakenSilently) {
  // 250 stereo frames are 500 samples, or 1000 bytes. The three extra bytes make 1003, which is 3
  // bytes past the last whole 4-byte frame.
  const std::vector<int16_t> samples = MakeSignal(Signal::kMixedSines, 2, 250, 8000, 3);
  Bytes partial = RawBytes(samples);
  partial.insert(partial.end(), {1, 2, 3});
  const struct {
    const char* name;
    Bytes input;
    std::vector<std::string> options;
    int exit_code;
    const char* message;
  } cases[] = {
      {"1003 bytes of stereo", partial, {}, 1,
       "the raw input ends inside a sample: 3 bytes after the last whole sample per channel; "
       "nothing written (--allow-truncated encodes the whole samples)"},
      {"1003 bytes of stereo, allowed", partial, {"--allow-truncated"}, 0,
       "3 bytes at the end make no whole sample per channel and were left out"},
      {"a WAV file", MakeWav(samples, 2, 8000), {}, 1,
       "the input is a WAV file (it begins with RIFF and WAVE), not raw samples; encode it "
       "without --raw; nothing written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileBytes(dir.File("in.raw"), c.input);
    std::vector<std::string> args = {"encode", "--raw", "--rate=8000", "--channels=2", "in.raw"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolResult result = RunCli(args, dir.path());
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // Both refusals must leave the folder with in.raw only, so no partial in.ruvo is written.
    if (c.exit_code != 0) {
      EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"in.raw"});
      continue;
    }
    // The allowed case must decode to exactly the original 500 samples, with the 3 trailing bytes
    // dropped.
    ASSERT_EQ(RunCli({"decode", "in.ruvo", "-o", "back.wav"}, dir.path()).exit_code, 0);
    EXPECT_EQ(WavSamples(ReadFileBytes(dir.File("back.wav"))), samples);
  }
}

}  // namespace
}  // namespace ruvo_test
