// What the command guarantees to the other users of a shared folder and to
// whoever stops it: the permissions of temporaries and outputs under any
// umask and -j, an input's ACL carried over, every temporary gone after a
// signal with a line for every completed file, signals ignored by nohup left
// ignored, leftovers of killed runs cleaned up, and a stream whose tag claims
// far more than it holds read within a small address space.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using Names = std::vector<std::string>;

bool IsTemporary(const std::string& name) { return name.find(".ruvo-tmp-") != std::string::npos; }

Names Temporaries(const std::string& folder) {
  Names found;
  for (const std::string& name : ListFolder(folder)) {
    if (IsTemporary(name)) found.push_back(name);
  }
  return found;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

void Pause(long milliseconds) {
  const struct timespec step = {milliseconds / 1000, (milliseconds % 1000) * 1000000};
  ::nanosleep(&step, nullptr);
}

// Waits until a temporary file appears in `folder`; its name, or "".
std::string AwaitTemporary(const std::string& folder) {
  for (int i = 0; i < 3000; ++i) {
    const Names found = Temporaries(folder);
    if (!found.empty()) return found.front();
    Pause(10);
  }
  return "";
}

// `count` WAV files n0.wav, n1.wav, ... of `frames` samples each.
Names MakeWavs(const TempDir& dir, int count, int frames, mode_t mode) {
  Names names;
  for (int i = 0; i < count; ++i) {
    const std::string name = "n" + std::to_string(i) + ".wav";
    WriteFileBytes(dir.File(name),
                   MakeWav(MakeSignal(Signal::kMixedSines, 2, frames, 44100, 40 + i), 2, 44100));
    EXPECT_EQ(::chmod(dir.File(name).c_str(), mode), 0);
    names.push_back(name);
  }
  return names;
}

// The command under a given umask, through the shell.
std::string UnderUmask(const char* mask, const std::string& program,
                       const std::vector<std::string>& args) {
  std::string command = std::string("umask ") + mask + "; exec '" + program + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  return command;
}

// Outputs take the input's mode less the umask, whatever -j; temporaries are
// private while they are written.
TEST(CliEndToEndSafetyTest, ModesOfTemporariesAndOutputsFollowTheUmask) {
  const struct {
    const char* umask;
    mode_t input;
    mode_t output;
  } cases[] = {{"077", 0666, 0600}, {"022", 0666, 0644}, {"022", 0640, 0640}, {"027", 0664, 0640}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("umask ") + c.umask);
    for (int round = 0; round < 3; ++round) {
      TempDir dir;
      const Names wavs = MakeWavs(dir, 16, 3000, c.input);
      std::vector<std::string> args = {"encode", "-q", "-j", "8"};
      args.insert(args.end(), wavs.begin(), wavs.end());
      const ToolResult result =
          RunProgram("/bin/sh", {"-c", UnderUmask(c.umask, CliPath(), args)}, dir.path());
      ASSERT_EQ(result.exit_code, 0) << result.err;
      for (const std::string& wav : wavs) {
        const std::string stream = wav.substr(0, wav.size() - 4) + ".ruvo";
        EXPECT_EQ(ModeOf(dir.File(stream)), c.output) << stream;
      }
    }
    // A temporary, held open by the test build after the library call.
    TempDir dir;
    MakeWavs(dir, 1, 3000, c.input);
    ToolProcess tool("/bin/sh", {"-c", UnderUmask(c.umask, HookedCliPath(), {"encode", "n0.wav"})},
                     dir.path(), {"RUVO_CLI_TEST_HOOK=hold"});
    const std::string temporary = AwaitTemporary(dir.path());
    ASSERT_FALSE(temporary.empty());
    EXPECT_EQ(ModeOf(dir.File(temporary)), 0600u);
    EXPECT_EQ(temporary.rfind(".n0.ruvo.ruvo-tmp-", 0), 0u) << temporary;
    ::kill(tool.pid(), SIGTERM);
    EXPECT_EQ(tool.Wait(30).exit_code, 128 + SIGTERM);
    EXPECT_TRUE(Temporaries(dir.path()).empty());
  }
}

// An access ACL in the kernel's xattr form: version 2, then (tag, permissions,
// id) entries in tag order.
std::vector<uint8_t> AccessAcl(uint16_t mask_permissions) {
  std::vector<uint8_t> acl;
  const auto put32 = [&](uint32_t value) {
    for (int i = 0; i < 4; ++i) acl.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  const auto entry = [&](uint16_t tag, uint16_t permissions, uint32_t id) {
    acl.push_back(static_cast<uint8_t>(tag));
    acl.push_back(static_cast<uint8_t>(tag >> 8));
    acl.push_back(static_cast<uint8_t>(permissions));
    acl.push_back(static_cast<uint8_t>(permissions >> 8));
    put32(id);
  };
  put32(2);
  entry(0x01, 6, 0xFFFFFFFF);             // owner rw-
  entry(0x02, 6, 4242);                   // user 4242 rw-
  entry(0x04, 4, 0xFFFFFFFF);             // group r--
  entry(0x10, mask_permissions, 0xFFFFFFFF);  // mask
  entry(0x20, 0, 0xFFFFFFFF);             // others ---
  return acl;
}

// The input's ACL travels to the output, narrowed by the umask and never
// wider than the input's.
TEST(CliEndToEndSafetyTest, TheInputsAclIsCopied) {
  TempDir dir;
  MakeWavs(dir, 1, 3000, 0640);
  const std::vector<uint8_t> acl = AccessAcl(6);
  if (::setxattr(dir.File("n0.wav").c_str(), "system.posix_acl_access", acl.data(), acl.size(),
                 0) != 0) {
    GTEST_SKIP() << "the temporary folder's file system takes no ACL: " << std::strerror(errno);
  }
  for (const char* mask : {"022", "077"}) {
    SCOPED_TRACE(std::string("umask ") + mask);
    const ToolResult result = RunProgram(
        "/bin/sh", {"-c", UnderUmask(mask, CliPath(), {"encode", "-f", "n0.wav"})}, dir.path());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<uint8_t> copied(256);
    const ssize_t size = ::getxattr(dir.File("n0.ruvo").c_str(), "system.posix_acl_access",
                                    copied.data(), copied.size());
    ASSERT_GT(size, 0);
    copied.resize(static_cast<size_t>(size));
    // The named user stays; the mask (the group class) is the input's less the umask.
    EXPECT_EQ(copied, AccessAcl(std::string(mask) == "077" ? 0 : 4));
    EXPECT_EQ(ModeOf(dir.File("n0.ruvo")), std::string(mask) == "077" ? 0600u : 0640u);
  }
}

// Ctrl-C at any moment of a run with eight jobs: no temporary stays, every
// output in place has its line, and no line claims an output that is not.
TEST(CliEndToEndSafetyTest, CtrlCWithEightJobsLeavesNoTemporaryAndTellsEveryFile) {
  std::mt19937 random(20261214);
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TempDir dir;
    const Names wavs = MakeWavs(dir, 24, 20000, 0644);
    std::vector<std::string> args = {"encode", "-j", "8", "--verify"};
    args.insert(args.end(), wavs.begin(), wavs.end());
    ToolProcess tool(CliPath(), args, dir.path());
    Pause(std::uniform_int_distribution<long>(0, 250)(random));
    ::kill(tool.pid(), SIGINT);
    const ToolResult result = tool.Wait(60);
    // A signal before the command set up its watcher ends it by default,
    // before it made anything.
    EXPECT_TRUE(result.exit_code == 130 || result.exit_code == 0 || result.signal == SIGINT)
        << result.exit_code << " " << result.signal << "\n" << result.err;
    EXPECT_EQ(Temporaries(dir.path()), Names());
    for (const std::string& wav : wavs) {
      const std::string stream = wav.substr(0, wav.size() - 4) + ".ruvo";
      const bool told = result.err.find("ruvo: " + wav + ": encoded to " + stream) !=
                        std::string::npos;
      EXPECT_EQ(FileExists(dir.File(stream)), told) << wav << "\n" << result.err;
      if (result.err.find("ruvo: " + wav + ": interrupted, nothing written") != std::string::npos) {
        EXPECT_FALSE(FileExists(dir.File(stream))) << wav;
      }
    }
  }
}

// nohup ignores SIGHUP: the command keeps it ignored and runs on; a signal it
// handles still removes the temporary.
TEST(CliEndToEndSafetyTest, ASignalIgnoredAtStartStaysIgnored) {
  TempDir dir;
  MakeWavs(dir, 1, 3000, 0644);
  ToolProcess tool("/bin/sh", {"-c", "trap '' HUP; exec '" + HookedCliPath() + "' encode n0.wav"},
                   dir.path(), {"RUVO_CLI_TEST_HOOK=hold"});
  ASSERT_FALSE(AwaitTemporary(dir.path()).empty());
  ::kill(tool.pid(), SIGHUP);
  Pause(300);
  EXPECT_FALSE(Temporaries(dir.path()).empty()) << "SIGHUP ended the run";
  ::kill(tool.pid(), SIGTERM);
  const ToolResult result = tool.Wait(30);
  EXPECT_EQ(result.exit_code, 128 + SIGTERM);
  EXPECT_EQ(Temporaries(dir.path()), Names());
  EXPECT_NE(result.err.find("ruvo: n0.wav: interrupted, nothing written"), std::string::npos)
      << result.err;
}

// A later run over the same output removes a leftover whose process is gone,
// and keeps one whose process still runs.
TEST(CliEndToEndSafetyTest, StaleTemporariesOfDeadProcessesAreRemoved) {
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  TempDir dir;
  MakeWavs(dir, 1, 3000, 0644);
  const std::string of_dead = ".n0.ruvo.ruvo-tmp-" + std::to_string(dead) + "-AbC123";
  const std::string of_live = ".n0.ruvo.ruvo-tmp-" + std::to_string(::getpid()) + "-AbC123";
  const std::string of_other = ".n1.ruvo.ruvo-tmp-" + std::to_string(dead) + "-AbC123";
  for (const std::string& name : {of_dead, of_live, of_other}) WriteFileBytes(dir.File(name), {1});
  const ToolResult result = RunCli({"encode", "n0.wav"}, dir.path());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  Names kept = {of_live, of_other};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Temporaries(dir.path()), kept);
}

// A tag that claims 1 GiB with 1 MiB behind it, piped in: the command fails
// cleanly within a 256 MiB address space, as it reads only what arrives.
TEST(CliEndToEndSafetyTest, ATagClaimingMoreThanArrivesIsReadWithinLittleMemory) {
  TempDir dir;
  std::vector<uint8_t> stream = ReadFileBytes(GoldenDir() + "/speech_8k_mono.ruvo");
  stream.resize(15);  // the magic and the header's fields
  for (uint8_t byte : {0xFF, 0x00, 0x55, 0xAA, 0x00, 0x00, 0x00, 0x40}) stream.push_back(byte);
  stream.resize(stream.size() + (1 << 20), 0);
  WriteFileBytes(dir.File("claims.ruvo"), stream);
  // A sanitizer's shadow memory needs a large address space of its own: there
  // the run goes without the limit, checked for clean failure alone.
  const std::string limit =
      std::string(RUVO_TEST_SANITIZE_FLAGS).empty() ? "ulimit -v 262144; " : "";
  for (const char* command : {"test", "info"}) {
    SCOPED_TRACE(command);
    const ToolResult result = RunProgram(
        "/bin/sh", {"-c", limit + "cat claims.ruvo | exec '" + CliPath() + "' " + command + " -"},
        dir.path());
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_NE(result.err.find("ruvo: -: "), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace ruvo_test
