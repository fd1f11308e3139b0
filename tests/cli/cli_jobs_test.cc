// -j/--jobs: a batch with failures run on one worker and on four gives the
// same lines in the same order, the same exit status and the same files; one
// file encoded or decoded with four jobs (its frames on four threads) gives
// the same stream, WAV file and text as with one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

// Eight inputs: a long file first, so that later ones finish before it, short
// files of several shapes, a file that is no WAV file, one whose output
// exists already and one that is missing.
void MakeBatch(const TempDir& dir) {
  WriteFileBytes(dir.File("a_long.wav"),
                 MakeWav(MakeSignal(Signal::kMixedSines, 2, 20 * 44100, 44100, 1), 2, 44100));
  WriteFileBytes(dir.File("b_speech.wav"),
                 MakeWav(MakeSignal(Signal::kSpeechBursts, 1, 9000, 8000, 2), 1, 8000));
  WriteFileBytes(dir.File("c_noise.wav"),
                 MakeWav(MakeSignal(Signal::kWhiteNoise, 3, 5000, 22050, 3), 3, 22050));
  WriteFileBytes(dir.File("d_silence.wav"),
                 MakeWav(MakeSignal(Signal::kSilence, 1, 2048, 16000, 4), 1, 16000));
  WriteFileBytes(dir.File("e_notes.wav"), {'n', 'o', 't', 'e', 's'});
  WriteFileBytes(dir.File("f_exists.wav"),
                 MakeWav(MakeSignal(Signal::kChirp, 1, 3000, 8000, 5), 1, 8000));
  WriteFileBytes(dir.File("f_exists.ruvo"), {'o', 'l', 'd'});
  WriteFileBytes(dir.File("g_square.wav"),
                 MakeWav(MakeSignal(Signal::kSquare, 2, 7000, 48000, 6), 2, 48000));
}

TEST(CliEndToEndJobsTest, FourJobsGiveWhatOneGives) {
  const std::vector<std::string> wavs = {"a_long.wav",    "b_speech.wav", "c_noise.wav",
                                         "d_silence.wav", "e_notes.wav",  "f_exists.wav",
                                         "g_square.wav",  "h_missing.wav"};
  std::vector<std::string> streams;
  for (const std::string& wav : wavs) streams.push_back(wav.substr(0, wav.size() - 4) + ".ruvo");
  const struct {
    std::vector<std::string> command;
    const std::vector<std::string>* files;
  } cases[] = {
      {{"encode"}, &wavs},
      {{"encode", "-f", "-v", "--verify"}, &wavs},
      {{"decode", "-o", "decoded/"}, &streams},
      {{"test"}, &streams},
      {{"info"}, &streams},
  };
  TempDir one;
  TempDir four;
  MakeBatch(one);
  MakeBatch(four);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command[0] + " " + (c.command.size() > 1 ? c.command[1] : ""));
    std::vector<std::string> args = c.command;
    args.insert(args.end(), c.files->begin(), c.files->end());
    if (c.command[0] == "decode") {
      ASSERT_EQ(::mkdir(one.File("decoded").c_str(), 0755), 0);
      ASSERT_EQ(::mkdir(four.File("decoded").c_str(), 0755), 0);
    }
    std::vector<std::string> serial = args;
    serial.insert(serial.begin() + 1, "-j1");
    std::vector<std::string> parallel = args;
    parallel.insert(parallel.begin() + 1, {"--jobs", "4"});
    const ToolResult by_one = RunCli(serial, one.path());
    const ToolResult by_four = RunCli(parallel, four.path());
    EXPECT_EQ(by_one.exit_code, 1);
    EXPECT_EQ(by_four.exit_code, by_one.exit_code);
    EXPECT_EQ(by_four.err, by_one.err);
    EXPECT_EQ(by_four.out, by_one.out);
    EXPECT_EQ(FolderSnapshot(four.path()), FolderSnapshot(one.path()));
  }
}

TEST(CliEndToEndJobsTest, OneFileOnFourJobsGivesWhatOneGives) {
  TempDir dir;
  WriteFileBytes(dir.File("long.wav"),
                 MakeWav(MakeSignal(Signal::kMixedSines, 2, 30 * 44100, 44100, 7), 2, 44100));
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--best", "--verify"}}) {
    SCOPED_TRACE(options.empty() ? "default" : options[0]);
    std::vector<std::string> serial = {"encode", "-f", "-j1", "-o", "one.ruvo", "long.wav"};
    std::vector<std::string> parallel = {"encode", "-f", "-j4", "-o", "four.ruvo", "long.wav"};
    serial.insert(serial.begin() + 1, options.begin(), options.end());
    parallel.insert(parallel.begin() + 1, options.begin(), options.end());
    const ToolResult by_one = RunCli(serial, dir.path());
    const ToolResult by_four = RunCli(parallel, dir.path());
    EXPECT_EQ(by_one.exit_code, 0) << by_one.err;
    EXPECT_EQ(by_four.exit_code, 0) << by_four.err;
    const std::vector<uint8_t> stream = ReadFileBytes(dir.File("one.ruvo"));
    EXPECT_FALSE(stream.empty());
    EXPECT_EQ(ReadFileBytes(dir.File("four.ruvo")), stream);
  }
}

// text with every `from` replaced by `to`.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Decoding one file on four jobs (its frames on four threads) writes the WAV
// file and the text of one job, for a sound stream and for one cut short in
// mid-frame.
TEST(CliEndToEndJobsTest, OneFileDecodedOnFourJobsGivesWhatOneGives) {
  TempDir dir;
  WriteFileBytes(dir.File("long.wav"),
                 MakeWav(MakeSignal(Signal::kMixedSines, 2, 30 * 44100, 44100, 7), 2, 44100));
  ASSERT_EQ(RunCli({"encode", "-f", "-o", "sound.ruvo", "long.wav"}, dir.path()).exit_code, 0);
  const std::vector<uint8_t> stream = ReadFileBytes(dir.File("sound.ruvo"));
  WriteFileBytes(dir.File("cut.ruvo"),
                 std::vector<uint8_t>(stream.begin(), stream.begin() + stream.size() / 2));
  for (const std::string& name : {std::string("sound"), std::string("cut")}) {
    SCOPED_TRACE(name);
    const ToolResult by_one = RunCli(
        {"decode", "-f", "--keep-partial", "-j1", "-o", "one.wav", name + ".ruvo"}, dir.path());
    const ToolResult by_four = RunCli(
        {"decode", "-f", "--keep-partial", "-j4", "-o", "four.wav", name + ".ruvo"}, dir.path());
    EXPECT_EQ(by_four.exit_code, by_one.exit_code);
    EXPECT_EQ(by_four.out, by_one.out);
    EXPECT_EQ(by_four.err, ReplaceAll(by_one.err, "one.wav", "four.wav"));
    EXPECT_EQ(ReadFileBytes(dir.File("four.wav")), ReadFileBytes(dir.File("one.wav")));
  }
}

}  // namespace
}  // namespace ruvo_test
