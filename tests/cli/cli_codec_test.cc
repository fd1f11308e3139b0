// End-to-end runs of `ruvo encode`, `ruvo decode` and `ruvo record` in a
// temporary folder: round trips, the refusals that protect files, --verify
// against a corrupted stream, Ctrl-C, and what is left in the folder after each.
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/stream_damage.h"
#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using Names = std::vector<std::string>;

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

bool HasTempFile(const Names& names) {
  for (const std::string& name : names) {
    if (name.find(".ruvo-tmp-") != std::string::npos) return true;
  }
  return false;
}

// The last line of a text.
std::string LastLine(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  return trimmed.substr(trimmed.rfind('\n') == std::string::npos ? 0 : trimmed.rfind('\n') + 1);
}

struct RoundTripFile {
  const char* wav_name;
  const char* ruvo_name;
  Signal signal;
  int channels;
  int frames;
  int sample_rate;
};

// Several shapes in one batch: a single sample, frames that end one sample past
// a frame boundary, three channels, an exact frame of silence, an upper-case
// extension, and a name far from ASCII.
const RoundTripFile kRoundTripFiles[] = {
    {"one.wav", "one.ruvo", Signal::kWhiteNoise, 1, 1, 8000},
    {"stereo.wav", "stereo.ruvo", Signal::kMixedSines, 2, 4097, 44100},
    {"three.wav", "three.ruvo", Signal::kChirp, 3, 2049, 22050},
    {"SILENCE.WAV", "SILENCE.ruvo", Signal::kSilence, 1, 2048, 16000},
    {"Grüße – Ünïcødé 音楽 🎵.wav", "Grüße – Ünïcødé 音楽 🎵.ruvo", Signal::kSpeechBursts, 1, 5000,
     8000},
};

TEST(CliEndToEndCodecTest, EncodesWithVerifyAndDecodesABatch) {
  TempDir dir;
  std::vector<std::string> args = {"encode", "--verify"};
  std::vector<std::vector<int16_t>> originals;
  for (const RoundTripFile& file : kRoundTripFiles) {
    originals.push_back(MakeSignal(file.signal, file.channels, file.frames, file.sample_rate, 7));
    WriteFileBytes(dir.File(file.wav_name),
                   MakeWav(originals.back(), file.channels, file.sample_rate));
    args.push_back(file.wav_name);
  }
  const ToolResult encoded = RunCli(args, dir.path());
  ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
  EXPECT_EQ(encoded.out, "");
  for (const RoundTripFile& file : kRoundTripFiles) {
    EXPECT_NE(encoded.err.find(std::string("ruvo: ") + file.wav_name + ": encoded to " +
                               file.ruvo_name + ", verified: "),
              std::string::npos)
        << encoded.err;
    // The inputs are removed so that decoding writes the default names again.
    ASSERT_EQ(::unlink(dir.File(file.wav_name).c_str()), 0);
  }

  args = {"decode"};
  for (const RoundTripFile& file : kRoundTripFiles) args.push_back(file.ruvo_name);
  const ToolResult decoded = RunCli(args, dir.path());
  ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
  for (size_t i = 0; i < originals.size(); ++i) {
    const RoundTripFile& file = kRoundTripFiles[i];
    // SILENCE.WAV decodes to SILENCE.wav: the extension swap keeps the stem.
    const std::string wav = std::string(file.ruvo_name, std::strlen(file.ruvo_name) - 5) + ".wav";
    EXPECT_EQ(WavSamples(ReadFileBytes(dir.File(wav))), originals[i]) << wav;
  }
  EXPECT_FALSE(HasTempFile(ListFolder(dir.path())));
}

TEST(CliEndToEndCodecTest, ForceReplacesAnExistingOutput) {
  TempDir dir;
  WriteFileBytes(dir.File("a.wav"), MakeWav(MakeSignal(Signal::kChirp, 2, 3000, 8000, 3), 2, 8000));
  WriteFileBytes(dir.File("a.ruvo"), Bytes("older content"));
  const ToolResult result = RunCli({"encode", "-f", "a.wav"}, dir.path());
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::vector<uint8_t> stream = ReadFileBytes(dir.File("a.ruvo"));
  ASSERT_GE(stream.size(), 4u);
  EXPECT_EQ(std::string(stream.begin(), stream.begin() + 4), "RuVo");
  EXPECT_EQ(ListFolder(dir.path()), (Names{"a.ruvo", "a.wav"}));
}

TEST(CliEndToEndCodecTest, DecodesAReferenceStreamExactly) {
  TempDir dir;
  const ToolResult result = RunCli(
      {"decode", GoldenDir() + "/three_channels_22k.ruvo", "-o", "three.wav"}, dir.path());
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadFileBytes(dir.File("three.wav")),
            ReadFileBytes(GoldenDir() + "/three_channels_22k.decoded.wav"));
}

// A stream cut in the middle: without --keep-partial nothing is written; with
// it the WAV file of the complete frames before the cut stays, and the file
// still counts as failed.
TEST(CliEndToEndCodecTest, KeepPartialKeepsTheFramesBeforeTheDamage) {
  TempDir dir;
  const std::vector<uint8_t> stream = ReadFileBytes(GoldenDir() + "/speech_8k_mono.ruvo");
  const std::vector<int16_t> samples =
      WavSamples(ReadFileBytes(GoldenDir() + "/speech_8k_mono.decoded.wav"));
  std::vector<uint8_t> cut(stream.begin(), stream.begin() + stream.size() / 2);
  WriteFileBytes(dir.File("cut.ruvo"), cut);
  // The library's decoder says how many frames stand complete before the cut.
  StreamDamage damage;
  ASSERT_TRUE(FindDamage(cut, &damage));
  ASSERT_GT(damage.frame_index, 0u);
  const size_t kept_samples = damage.frame_index * 2048;
  const std::string where = DamageLine(damage);

  ToolResult result = RunCli({"decode", "cut.ruvo"}, dir.path());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("ruvo: cut.ruvo: decoding failed: " + where + "; nothing written"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(ListFolder(dir.path()), (Names{"cut.ruvo"}));

  result = RunCli({"decode", "--keep-partial", "cut.ruvo"}, dir.path());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("ruvo: cut.ruvo: decoding failed: " + where + "; the " +
                            std::to_string(damage.frame_index) +
                            " frames before the damage are kept in cut.wav"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(WavSamples(ReadFileBytes(dir.File("cut.wav"))),
            std::vector<int16_t>(samples.begin(), samples.begin() + kept_samples));
  EXPECT_EQ(ListFolder(dir.path()), (Names{"cut.ruvo", "cut.wav"}));
}

// One refusal: the folder before, the command, and what must hold after.
struct RefusalCase {
  const char* name;
  std::function<void(const TempDir&)> setup;
  std::vector<std::string> args;
  const char* message;  // expected in standard error
};

const std::vector<uint8_t>& SmallWav() {
  static const std::vector<uint8_t> wav =
      MakeWav(MakeSignal(Signal::kMixedSines, 1, 2500, 8000, 5), 1, 8000);
  return wav;
}

void WriteSmallWav(const TempDir& dir) { WriteFileBytes(dir.File("a.wav"), SmallWav()); }

TEST(CliEndToEndCodecTest, RefusalsWriteAndLoseNothing) {
  const RefusalCase cases[] = {
      {"existing output without --force",
       [](const TempDir& dir) {
         WriteSmallWav(dir);
         WriteFileBytes(dir.File("a.ruvo"), Bytes("keep me"));
       },
       {"encode", "a.wav"}, "ruvo: a.wav: refused: a.ruvo exists (use --force to overwrite it)"},
      {"output named as the input", WriteSmallWav, {"encode", "a.wav", "-o", "a.wav", "--force"},
       "ruvo: a.wav: refused: the output a.wav is the input file"},
      {"output that is the input by another spelling", WriteSmallWav,
       {"encode", "a.wav", "--output=./a.wav", "-f"}, "is the input file"},
      {"output that is a hard link to the input",
       [](const TempDir& dir) {
         WriteSmallWav(dir);
         ASSERT_EQ(::link(dir.File("a.wav").c_str(), dir.File("b.ruvo").c_str()), 0);
       },
       {"encode", "a.wav", "-o", "b.ruvo", "-f"}, "is the input file"},
      {"output that is a symbolic link to the input",
       [](const TempDir& dir) {
         WriteSmallWav(dir);
         ASSERT_EQ(::symlink("a.wav", dir.File("a.ruvo").c_str()), 0);
       },
       {"encode", "a.wav", "-f"}, "is the input file"},
      {"output that is a folder",
       [](const TempDir& dir) {
         WriteSmallWav(dir);
         ASSERT_EQ(::mkdir(dir.File("a.ruvo").c_str(), 0755), 0);
       },
       {"encode", "a.wav", "-f"}, "ruvo: a.wav: refused: the output a.ruvo is a directory"},
      {"missing input", [](const TempDir&) {}, {"encode", "missing.wav"},
       "ruvo: missing.wav: cannot open: No such file or directory"},
      {"input that is a folder",
       [](const TempDir& dir) { ASSERT_EQ(::mkdir(dir.File("d.wav").c_str(), 0755), 0); },
       {"encode", "d.wav"}, "ruvo: d.wav: is a directory"},
      {"input that is not a WAV file",
       [](const TempDir& dir) { WriteFileBytes(dir.File("notes.wav"), Bytes("just some text\n")); },
       {"encode", "notes.wav"},
       "ruvo: notes.wav: encoding failed: not a WAV file: no RIFF header; nothing written"},
      {"stream that is not a stream",
       [](const TempDir& dir) { WriteFileBytes(dir.File("x.ruvo"), Bytes("RIFF....WAVE")); },
       {"decode", "x.ruvo"}, "ruvo: x.ruvo: decoding failed: not a Ruvo stream; nothing written"},
      {"--keep-partial keeps nothing of a file that is no stream",
       [](const TempDir& dir) { WriteFileBytes(dir.File("x.ruvo"), Bytes("not a stream")); },
       {"decode", "--keep-partial", "x.ruvo"},
       "ruvo: x.ruvo: decoding failed: not a Ruvo stream; nothing written"},
      {"a batch of failures ends with the count",
       [](const TempDir& dir) { WriteFileBytes(dir.File("notes.wav"), Bytes("text")); },
       {"encode", "missing.wav", "notes.wav"}, "\nruvo: 2 of 2 files failed\n"},
      {"existing recording without --force",
       [](const TempDir& dir) { WriteSmallWav(dir); },
       {"record", "a.wav", "--seconds", "1"},
       "ruvo: a.wav: refused: a.wav exists (use --force to overwrite it)"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.setup(dir);
    const std::vector<std::string> before = FolderSnapshot(dir.path());
    const ToolResult result = RunCli(c.args, dir.path());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(FolderSnapshot(dir.path()), before);
  }
}

// --verify decodes the stream it wrote; a stream corrupted between the encode
// and that decode (by a hook of the test build) must fail the file loudly and
// leave no stream behind.
TEST(CliEndToEndCodecTest, VerifyCatchesACorruptedStream) {
  const struct {
    const char* hook;
    bool trailer;
    const char* finding;
  } cases[] = {
      // One flipped bit that still decodes, to other samples: the integrity
      // trailer names the frame; without it the comparison of the samples'
      // digests catches it.
      {"flip-stream-bit", false, "the stream just written decodes to other samples"},
      {"flip-stream-bit", true, "the stream just written does not decode: damaged at frame "},
      // A stream cut inside its last frame fails to decode.
      {"truncate-stream", true, "the stream just written does not decode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hook);
    TempDir dir;
    WriteFileBytes(dir.File("a.wav"),
                   MakeWav(MakeSignal(Signal::kMixedSines, 2, 6000, 44100, 11), 2, 44100));
    std::vector<std::string> args = {"encode", "--verify", "a.wav"};
    if (!c.trailer) args.insert(args.begin() + 1, "--no-trailer");
    const ToolResult result =
        RunProgram(HookedCliPath(), args, dir.path(),
                   {std::string("RUVO_CLI_TEST_HOOK=") + c.hook});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find(std::string("ruvo: a.wav: VERIFY FAILED: ") + c.finding),
              std::string::npos)
        << result.err;
    EXPECT_NE(LastLine(result.err).find("nothing written"), std::string::npos) << result.err;
    EXPECT_EQ(ListFolder(dir.path()), (Names{"a.wav"}));
  }
}

// Ctrl-C while a file is being written: the temporary output goes, nothing
// else changes, and the exit status is 130. The test build holds after the
// library call so that the signal surely arrives while the file is open.
TEST(CliEndToEndCodecTest, InterruptRemovesTheTemporaryOutput) {
  const struct {
    std::vector<std::string> args;
    const char* input;
  } cases[] = {{{"encode", "a.wav"}, "a.wav"},
               {{"decode", "s.ruvo"}, "s.ruvo"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    WriteSmallWav(dir);
    WriteFileBytes(dir.File("s.ruvo"), ReadFileBytes(GoldenDir() + "/speech_8k_mono.ruvo"));
    const Names before = ListFolder(dir.path());
    ToolProcess tool(HookedCliPath(), c.args, dir.path(), {"RUVO_CLI_TEST_HOOK=hold"});
    bool saw_temp = false;
    const struct timespec step = {0, 10 * 1000 * 1000};
    for (int i = 0; i < 3000 && !saw_temp; ++i) {
      saw_temp = HasTempFile(ListFolder(dir.path()));
      if (!saw_temp) ::nanosleep(&step, nullptr);
    }
    ASSERT_TRUE(saw_temp);
    ASSERT_EQ(::kill(tool.pid(), SIGINT), 0);
    const ToolResult result = tool.Wait();
    EXPECT_EQ(result.exit_code, 130);
    EXPECT_NE(result.err.find(std::string("ruvo: ") + c.input + ": interrupted, nothing written"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(ListFolder(dir.path()), before);
  }
}

}  // namespace
}  // namespace ruvo_test
