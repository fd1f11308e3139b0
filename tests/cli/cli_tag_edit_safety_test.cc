// `ruvo tag` edits as a hostile neighbour would meet them: a link swapped
// back and forth while edits run, a name changed between the write and the
// rename, the rights of the edited file (owner, group, ACL, mode) kept or
// narrowed, a hard-linked file, a damaged tag header, and the leftover of a
// killed edit.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

// An unused user and group for files that belong to someone else.
constexpr uid_t kOther = 54321;
constexpr uid_t kEditor = 54322;

struct stat StatusOf(const std::string& path) {
  struct stat status = {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

Names Temporaries(const std::string& folder) {
  Names found;
  for (const std::string& name : ListFolder(folder)) {
    if (name.find(".ruvo-tmp-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// name.ruvo in dir, with a title and a comment.
void MakeStream(const TempDir& dir, const std::string& name, const std::string& comment) {
  WriteFileBytes(dir.File(name + ".wav"),
                 MakeWav(MakeSignal(Signal::kMixedSines, 1, 6000, 16000, 9), 1, 16000));
  const ToolResult made = RunCli({"encode", "-f", "-T", "Title=Take", "-T", "Comment=" + comment,
                                  name + ".wav", "-o", name + ".ruvo"},
                                 dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  ::unlink(dir.File(name + ".wav").c_str());
}

std::string Tags(const TempDir& dir, const std::string& name) {
  return RunCli({"tag", name}, dir.path()).out;
}

// Whether the process has stopped (state T in /proc).
bool IsStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

// A link in a folder of the attacker's swapped between a stream and a file of
// the editing user's while edits run: the user's file is never touched.
TEST(CliEndToEndTagEditSafetyTest, ALinkSwappedDuringEditsNeverReplacesAnotherFile) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("m").c_str(), 0777), 0);
  MakeStream(dir, "m/real", "the attacker's text");
  const Bytes victim = {'k', 'e', 'y', '\n'};
  WriteFileBytes(dir.File("victim"), victim);
  ASSERT_EQ(::chmod(dir.File("victim").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("real.ruvo", dir.File("m/song.ruvo").c_str()), 0);

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string link = dir.File("m/t");
    const std::string song = dir.File("m/song.ruvo");
    const std::string victim_path = dir.File("victim");
    for (long i = 0; i < 2000000 && !stop.load(); ++i) {
      ::symlink(i % 2 == 0 ? "real.ruvo" : victim_path.c_str(), link.c_str());
      ::rename(link.c_str(), song.c_str());
    }
  });
  for (int run = 0; run < 60; ++run) {
    RunCli({"tag", "--set=Album=Party", "m/song.ruvo"}, dir.path());
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(ReadFileBytes(dir.File("victim")), victim);
  EXPECT_EQ(StatusOf(dir.File("victim")).st_mode & 07777, 0600u);
  EXPECT_TRUE(S_ISREG(StatusOf(dir.File("m/real.ruvo")).st_mode));
  EXPECT_EQ(Temporaries(dir.File("m")), Names());
  EXPECT_EQ(Temporaries(dir.path()), Names());
}

// The name is changed after the edited file was written and before it takes
// its place: nothing is replaced, and both files stay as they were.
TEST(CliEndToEndTagEditSafetyTest, ANameChangedBeforeTheRenameIsLeftAlone) {
  TempDir dir;
  MakeStream(dir, "song", "first");
  MakeStream(dir, "decoy", "second");
  const Bytes song = ReadFileBytes(dir.File("song.ruvo"));
  const Bytes decoy = ReadFileBytes(dir.File("decoy.ruvo"));
  ToolProcess tool(HookedCliPath(), {"tag", "--set=Album=Party", "song.ruvo"}, dir.path(),
                   {"RUVO_CLI_TEST_HOOK=stop-before-replace"});
  bool stopped = false;
  for (int i = 0; i < 3000 && !(stopped = IsStopped(tool.pid())); ++i) {
    const struct timespec step = {0, 10000000};
    ::nanosleep(&step, nullptr);
  }
  ASSERT_TRUE(stopped);
  ASSERT_EQ(::rename(dir.File("song.ruvo").c_str(), dir.File("moved.ruvo").c_str()), 0);
  ASSERT_EQ(::rename(dir.File("decoy.ruvo").c_str(), dir.File("song.ruvo").c_str()), 0);
  ::kill(tool.pid(), SIGCONT);
  const ToolResult result = tool.Wait(60);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "ruvo: song.ruvo: tags not changed: its name no longer leads to the file that was "
            "read; nothing replaced\n");
  EXPECT_EQ(ReadFileBytes(dir.File("song.ruvo")), decoy);
  EXPECT_EQ(ReadFileBytes(dir.File("moved.ruvo")), song);
  EXPECT_EQ(Temporaries(dir.path()), Names());
}

// A POSIX access ACL: a named user, the mask rw-, others none.
Bytes AccessAcl() {
  Bytes acl;
  const auto put = [&](uint32_t value) {
    for (int i = 0; i < 4; ++i) acl.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  const auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
    put(tag | (uint32_t{perm} << 16));
    put(id);
  };
  put(2);                          // the version
  entry(0x01, 6, 0xFFFFFFFF);      // owner rw-
  entry(0x02, 6, kOther);          // user kOther rw-
  entry(0x04, 0, 0xFFFFFFFF);      // group ---
  entry(0x10, 6, 0xFFFFFFFF);      // mask rw-
  entry(0x20, 0, 0xFFFFFFFF);      // others ---
  return acl;
}

Bytes AclOf(const std::string& path) {
  Bytes acl(256);
  const ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size());
  acl.resize(size > 0 ? static_cast<size_t>(size) : 0);
  return acl;
}

// The edited file's rights: what the original had, where the editor may set
// it; never a setuid or setgid bit on a file whose owner changed.
TEST(CliEndToEndTagEditSafetyTest, TheEditedFileKeepsItsRightsOrNarrowsThem) {
  const bool root = ::geteuid() == 0;
  const struct {
    const char* name;
    bool needs_root;
    mode_t mode;
    bool acl;
    uid_t owner;       // of the file; the editor's own when 0 and not root
    const char* as;    // run as kEditor through setpriv, or as this process
    mode_t expected_mode;
    bool owner_kept;
  } cases[] = {
      {"0640 under umask 077", false, 0640, false, 0, "", 0640, true},
      {"0600 with a named user in its ACL", false, 0600, true, 0, "", 0660, true},
      {"06755 of another user, edited by root", true, 06755, false, kOther, "", 06755, true},
      {"06775 of another user, edited by a third", true, 06775, false, kOther, "editor", 0775,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !root) continue;
    TempDir dir;
    MakeStream(dir, "song", "x");
    const std::string song = dir.File("song.ruvo");
    if (c.owner != 0) {
      // Group kEditor may write the file; the folder is open to all.
      ASSERT_EQ(::chown(song.c_str(), c.owner, kEditor), 0);
      ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    }
    ASSERT_EQ(::chmod(song.c_str(), c.mode), 0);
    if (c.acl) {
      const Bytes acl = AccessAcl();
      if (::setxattr(song.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "the temporary folder's file system takes no ACL: " << std::strerror(errno);
      }
    }
    const struct stat before = StatusOf(song);
    std::string command = "umask 077; exec ";
    if (std::string(c.as) == "editor") {
      command += "setpriv --reuid=" + std::to_string(kEditor) +
                 " --regid=" + std::to_string(kEditor) + " --clear-groups ";
      // The build's folders may be closed to other users.
      if (RunProgram("/bin/sh", {"-c", command + "'" + CliPath() + "' --version"}, dir.path())
              .exit_code != 0) {
        continue;
      }
    }
    command += "'" + CliPath() + "' tag --set=Album=Party song.ruvo";
    const ToolResult result = RunProgram("/bin/sh", {"-c", command}, dir.path());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const struct stat after = StatusOf(song);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, c.expected_mode);
    EXPECT_EQ(after.st_uid == before.st_uid, c.owner_kept);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (c.acl) EXPECT_EQ(AclOf(song), AccessAcl());
    EXPECT_NE(Tags(dir, "song.ruvo").find("Album=Party\n"), std::string::npos);
  }
}

// A file with a second name is refused; --force edits this name alone.
TEST(CliEndToEndTagEditSafetyTest, AHardLinkedFileIsRefusedUnlessForced) {
  TempDir dir;
  MakeStream(dir, "song", "x");
  ASSERT_EQ(::link(dir.File("song.ruvo").c_str(), dir.File("other.ruvo").c_str()), 0);
  const Bytes original = ReadFileBytes(dir.File("song.ruvo"));
  const ToolResult refused = RunCli({"tag", "--set=Album=Party", "song.ruvo"}, dir.path());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err,
            "ruvo: song.ruvo: refused: the file has 2 names (hard links), which an edit would "
            "part; --force edits it under this name alone\n");
  EXPECT_EQ(ReadFileBytes(dir.File("song.ruvo")), original);
  const ToolResult forced = RunCli({"tag", "-f", "--set=Album=Party", "song.ruvo"}, dir.path());
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(ReadFileBytes(dir.File("other.ruvo")), original);
  EXPECT_EQ(StatusOf(dir.File("other.ruvo")).st_nlink, 1u);
  EXPECT_NE(Tags(dir, "song.ruvo").find("Album=Party\n"), std::string::npos);
}

// One byte of the tag's header changed: the edit refuses (it would drop what
// does not parse), and `test` and `info` report the damage.
TEST(CliEndToEndTagEditSafetyTest, ADamagedTagHeaderIsNeitherRewrittenNorVerified) {
  TempDir dir;
  MakeStream(dir, "song", "x");
  const Bytes stream = ReadFileBytes(dir.File("song.ruvo"));
  const Bytes preamble = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
  const size_t tag =
      std::search(stream.begin(), stream.end(), preamble.begin(), preamble.end()) - stream.begin();
  ASSERT_LT(tag, stream.size());
  const struct {
    const char* name;
    size_t at;  // in the tag's header
  } cases[] = {{"item count", 16}, {"flags", 20}, {"first reserved byte", 24},
               {"another reserved byte", 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = stream;
    damaged[tag + c.at] ^= 1;
    WriteFileBytes(dir.File("damaged.ruvo"), damaged);
    const ToolResult edit = RunCli({"tag", "--set=Genre=Rock", "damaged.ruvo"}, dir.path());
    EXPECT_EQ(edit.exit_code, 1);
    EXPECT_EQ(edit.err,
              "ruvo: damaged.ruvo: tags not changed: the stream's header or metadata block is "
              "damaged\n");
    EXPECT_EQ(ReadFileBytes(dir.File("damaged.ruvo")), damaged);
    for (const char* command : {"test", "info"}) {
      const ToolResult checked = RunCli({command, "damaged.ruvo"}, dir.path());
      EXPECT_EQ(checked.exit_code, 1) << command;
      EXPECT_NE(checked.err.find("ruvo: damaged.ruvo: the metadata block is damaged"),
                std::string::npos)
          << checked.err;
    }
  }
  EXPECT_EQ(Temporaries(dir.path()), Names());
}

// The leftover of an edit killed with SIGKILL goes at the next edit.
TEST(CliEndToEndTagEditSafetyTest, TheLeftoverOfAKilledEditIsRemoved) {
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  TempDir dir;
  MakeStream(dir, "song", "x");
  WriteFileBytes(dir.File(".song.ruvo.ruvo-tmp-" + std::to_string(dead) + "-AbC123"), {1});
  const ToolResult edited = RunCli({"tag", "--set=Album=Party", "song.ruvo"}, dir.path());
  EXPECT_EQ(edited.exit_code, 0) << edited.err;
  EXPECT_EQ(Temporaries(dir.path()), Names());
}

}  // namespace
}  // namespace ruvo_test
