// What the command says on standard error: one line per file by default, only
// failures with -q, the library's whole report with -v, and never a progress
// display on a stream that is not a terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(CliEndToEndMessagesTest, EachVerbositySaysWhatItShould) {
  const std::string golden = GoldenDir() + "/stereo_metadata";
  const std::string encoded_line =
      "ruvo: song.wav: encoded to song.ruvo: 529382 -> 404802 bytes, ratio 76.47%\n";
  const std::string plain_encoded_line =
      "ruvo: song.wav: encoded to song.ruvo: 529382 -> 404297 bytes, ratio 76.37%\n";
  const std::string decoded_line =
      "ruvo: song.ruvo: decoded to song.wav: 404297 -> 529382 bytes, ratio 76.37%\n";
  const std::string refused =
      "ruvo: notes.wav: encoding failed: not a WAV file: no RIFF header; nothing written\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
    int exit_code;
  } cases[] = {
      {{"encode", "song.wav"}, encoded_line, 0},
      {{"decode", "song.ruvo"}, decoded_line, 0},
      {{"encode", "-q", "song.wav"}, "", 0},
      {{"decode", "--quiet", "song.ruvo"}, "", 0},
      {{"encode", "-q", "notes.wav"}, refused, 1},
      // Without the trailer, the library's report is that of the reference.
      {{"encode", "-v", "--no-trailer", "song.wav"},
       Text(ReadFileBytes(golden + ".encode.txt")) + plain_encoded_line,
       0},
      {{"decode", "--verbose", "song.ruvo"},
       Text(ReadFileBytes(golden + ".decode.txt")) + decoded_line,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    TempDir dir;
    const bool decoding = c.args[0] == "decode";
    if (decoding) {
      WriteFileBytes(dir.File("song.ruvo"), ReadFileBytes(golden + ".ruvo"));
    } else {
      WriteFileBytes(dir.File("song.wav"), ReadFileBytes(golden + ".wav"));
    }
    WriteFileBytes(dir.File("notes.wav"), {'n', 'o', 't', 'e', 's'});
    const ToolResult result = RunCli(c.args, dir.path());
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
}

// A minute of audio, written to a file as a log would be: the default says one
// line per file, -q nothing; no progress is drawn.
TEST(CliEndToEndMessagesTest, LogsStaySmallForLongFiles) {
  TempDir dir;
  const int rate = 44100;
  WriteFileBytes(dir.File("long.wav"),
                 MakeWav(MakeSignal(Signal::kMixedSines, 2, 60 * rate, rate, 3), 2, rate));
  const struct {
    std::vector<std::string> args;
    size_t most_bytes;
  } cases[] = {
      {{"encode", "long.wav"}, 100},
      {{"encode", "-f", "--verify", "long.wav"}, 100},
      {{"decode", "-f", "long.ruvo", "-o", "back.wav"}, 100},
      {{"encode", "-f", "-q", "long.wav"}, 0},
      {{"decode", "-f", "-q", "long.ruvo", "-o", "back.wav"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const ToolResult result = RunCli(c.args, dir.path());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_LE(result.err.size(), c.most_bytes) << result.err;
    EXPECT_EQ(result.err.find('\r'), std::string::npos);
  }
}

}  // namespace
}  // namespace ruvo_test
