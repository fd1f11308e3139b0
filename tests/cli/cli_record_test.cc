// `ruvo record` through real ALSA without sound hardware: ALSA's configuration,
// pointed at a file in the test's folder, names a virtual microphone (the
// "file" plugin reading a raw fixture over the "null" plugin, which keeps no
// clock, so samples arrive as fast as they are read). What is recorded is
// counted in samples, .ruvo and .wav outputs hold the fixture, Ctrl-C at any
// moment leaves a complete output, and a missing device says ALSA's reason.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using Bytes = std::vector<uint8_t>;

#if defined(RUVO_HAVE_ALSA)

uint32_t U32At(const Bytes& bytes, size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
         (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

Bytes Noise(size_t size, uint32_t seed) {
  Bytes noise(size);
  for (uint8_t& byte : noise) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(seed >> 24);
  }
  return noise;
}

class CliEndToEndRecordTest : public testing::Test {
 protected:
  void SetUp() override {
    // Ten seconds of 8 kHz mono: past its end the plugin repeats stale data.
    fixture_ = Noise(10 * 16000, 20261214u);
    WriteFileBytes(dir_.File("mic.raw"), fixture_);
    std::ofstream(dir_.File("asound.conf"))
        << "pcm.ruvo_test_mic {\n"
           "    type file\n"
           "    slave.pcm \"ruvo_test_clockless\"\n"
           "    file \"/dev/null\"\n"
           "    infile \"" << dir_.File("mic.raw") << "\"\n"
           "    format \"raw\"\n"
           "}\n"
           "pcm.ruvo_test_clockless {\n"
           "    type null\n"
           "}\n";
    env_ = {"ALSA_CONFIG_PATH=" + dir_.File("asound.conf")};
  }
  ToolResult Record(const std::vector<std::string>& args, const std::string& program = CliPath()) {
    std::vector<std::string> all = {"record", "--device=ruvo_test_mic"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(program, all, dir_.path(), env_);
  }
  // The samples of a .wav output, or of a .ruvo output decoded; checks that
  // a WAV file's header states its length.
  Bytes RecordedBytes(const std::string& name) {
    std::string wav = name;
    if (name.size() > 5 && name.substr(name.size() - 5) == ".ruvo") {
      const ToolResult tested = RunCli({"test", name}, dir_.path());
      EXPECT_EQ(tested.exit_code, 0) << tested.err;
      EXPECT_NE(tested.err.find(": verified: "), std::string::npos) << tested.err;
      wav = name + ".wav";
      EXPECT_EQ(RunCli({"decode", name, "-o", wav}, dir_.path()).exit_code, 0);
    }
    const Bytes file = ReadFileBytes(dir_.File(wav));
    if (file.size() < 44) return {};
    EXPECT_EQ(U32At(file, 40), file.size() - 44);
    EXPECT_EQ(U32At(file, 4), file.size() - 8);
    return Bytes(file.begin() + 44, file.end());
  }

  TempDir dir_;
  Bytes fixture_;
  std::vector<std::string> env_;
};

// --seconds counts captured samples: the clockless device delivers seconds
// far faster than real time, and each output holds exactly N seconds.
TEST_F(CliEndToEndRecordTest, SecondsAreCountedInSamples) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    size_t bytes;  // of samples
    const char* line;
  } cases[] = {
      {"m.wav", {"--seconds", "2", "m.wav"}, 2 * 16000, "recorded 2.000 s (16000 samples per channel)"},
      {"m.ruvo", {"--seconds=3", "m.ruvo"}, 3 * 16000, "recorded 3.000 s (24000 samples per channel)"},
      {"s.ruvo", {"--rate=4000", "--channels=2", "--seconds", "2", "s.ruvo"}, 2 * 16000,
       "recorded 2.000 s (8000 samples per channel)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult result = Record(c.args);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, std::string("ruvo: ") + c.name + ": " + c.line + "\n");
    EXPECT_EQ(RecordedBytes(c.name), Bytes(fixture_.begin(), fixture_.begin() + c.bytes));
  }
}

// Ctrl-C at a moment chosen at random: the output is complete (a stream that
// verifies, a WAV file whose header states its length), holds the fixture
// from its start, and the command exits 0.
TEST_F(CliEndToEndRecordTest, CtrlCKeepsACompleteRecording) {
  uint32_t random = static_cast<uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  for (const std::string name : {"a.ruvo", "b.wav", "c.ruvo"}) {
    random = random * 1664525u + 1013904223u;
    const int delay_ms = 50 + static_cast<int>((random >> 8) % 250);
    SCOPED_TRACE(name + " after " + std::to_string(delay_ms) + " ms");
    ToolProcess tool(CliPath(), {"record", "--device=ruvo_test_mic", name}, dir_.path(), env_);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ASSERT_EQ(::kill(tool.pid(), SIGINT), 0);
    const ToolResult result = tool.Wait(60);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("ruvo: " + name + ": recorded "), std::string::npos) << result.err;
    const Bytes samples = RecordedBytes(name);
    const size_t compared = std::min(samples.size(), fixture_.size());
    EXPECT_EQ(Bytes(samples.begin(), samples.begin() + compared),
              Bytes(fixture_.begin(), fixture_.begin() + compared));
  }
}

// A WAV output stops at the most its 32-bit sizes hold, with a valid file
// (the test build lowers that limit to one second).
TEST_F(CliEndToEndRecordTest, WavStopsAtItsSizeLimit) {
  const ToolResult result =
      RunProgram(HookedCliPath(), {"record", "--device=ruvo_test_mic", "--seconds", "3", "l.wav"},
                 dir_.path(), [&] {
                   std::vector<std::string> env = env_;
                   env.push_back("RUVO_CLI_TEST_HOOK=small-wav-limit");
                   return env;
                 }());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.err.find("ruvo: l.wav: recorded 1.000 s (8000 samples per channel); stopped "
                            "at the most a WAV file holds"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(RecordedBytes("l.wav"), Bytes(fixture_.begin(), fixture_.begin() + 16000));
}

TEST_F(CliEndToEndRecordTest, MissingDeviceSaysWhyAndLeavesNothing) {
  const ToolResult result =
      RunCli({"record", "--device=ruvo_no_such_device", "--seconds", "1", "x.ruvo"}, dir_.path(),
             env_);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "ruvo: x.ruvo: not recorded: cannot open capture device ruvo_no_such_device: "
            "No such file or directory\n");
  EXPECT_FALSE(FileExists(dir_.File("x.ruvo")));
}

#endif  // RUVO_HAVE_ALSA

// Whether or not this machine has a capture device, a recording from the
// default device either ends with a complete WAV file of exactly the seconds
// asked for or leaves nothing behind.
TEST(CliEndToEndRecordDefaultTest, LeavesACompleteFileOrNothing) {
  TempDir dir;
  const ToolResult result = RunCli({"record", "take.wav", "--seconds", "1"}, dir.path());
  if (result.exit_code != 0) {
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("ruvo: take.wav: not recorded: "), std::string::npos) << result.err;
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{});
    return;
  }
  const Bytes wav = ReadFileBytes(dir.File("take.wav"));
  ASSERT_EQ(wav.size(), 44u + 16000u);
  EXPECT_EQ(result.err, "ruvo: take.wav: recorded 1.000 s (8000 samples per channel)\n");
}

}  // namespace
}  // namespace ruvo_test
