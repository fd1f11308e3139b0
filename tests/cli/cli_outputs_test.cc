// Where `ruvo encode` writes, for each kind of thing that can stand at the
// output's name, with and without --force; and the options that shape a batch's
// outputs: an output folder, --skip-existing, --delete-input, and the input's
// permission bits and times carried over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <atomic>
#include <memory>
#include <vector>

#include "cli/cli_runner.h"
#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

const Bytes& InputWav() {
  static const Bytes wav = MakeWav(MakeSignal(Signal::kChirp, 2, 5000, 22050, 9), 2, 22050);
  return wav;
}

// The stream the input encodes to.
const Bytes& InputStream() {
  static const Bytes stream = [] {
    TempDir dir;
    WriteFileBytes(dir.File("a.wav"), InputWav());
    EXPECT_EQ(RunCli({"encode", "a.wav"}, dir.path()).exit_code, 0);
    return ReadFileBytes(dir.File("a.ruvo"));
  }();
  return stream;
}

bool IsKind(const std::string& path, mode_t kind) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// A Unix socket file at `path`; nothing listens on it.
void MakeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
}

// The other user's file that links at an output's name lead to.
constexpr char kVictim[] = "victim.dat";
const Bytes& VictimBytes() {
  static const Bytes bytes = Text("the other user's recording");
  return bytes;
}

enum class Outcome {
  kRefused,      // nothing changes
  kReplaced,     // a new regular file with the stream stands at the name
  kWrittenInto,  // the FIFO or device at the name got the stream, and stays
};

struct OutputKindCase {
  const char* name;
  std::function<void(const TempDir&, const std::string& at)> setup;
  Outcome derived;  // at the name made from the input's, without --force
  Outcome derived_force;
  Outcome named;  // at the name -o gives
  Outcome named_force;
};

// What stands at an output's name decides what happens, never more: nothing
// is opened without --force but a FIFO or device -o names; --force replaces
// a file or a link by rename (the link's target is never touched), and a
// special file only when -o names it.
TEST(CliEndToEndOutputsTest, EachKindOfOutputWithAndWithoutForce) {
  using O = Outcome;
  const auto link_to = [](const char* target) {
    return [target](const TempDir& dir, const std::string& at) {
      ASSERT_EQ(::symlink(target, dir.File(at).c_str()), 0);
    };
  };
  const OutputKindCase cases[] = {
      {"nothing", [](const TempDir&, const std::string&) {}, O::kReplaced, O::kReplaced,
       O::kReplaced, O::kReplaced},
      {"regular file",
       [](const TempDir& dir, const std::string& at) { WriteFileBytes(dir.File(at), Text("old")); },
       O::kRefused, O::kReplaced, O::kRefused, O::kReplaced},
      {"link to another user's file", link_to(kVictim), O::kRefused, O::kReplaced, O::kRefused,
       O::kReplaced},
      {"link to a device", link_to("/dev/null"), O::kRefused, O::kReplaced, O::kWrittenInto,
       O::kWrittenInto},
      {"link that leads nowhere", link_to("nowhere.dat"), O::kRefused, O::kReplaced, O::kRefused,
       O::kReplaced},
      {"FIFO",
       [](const TempDir& dir, const std::string& at) {
         ASSERT_EQ(::mkfifo(dir.File(at).c_str(), 0644), 0);
       },
       O::kRefused, O::kRefused, O::kWrittenInto, O::kWrittenInto},
      {"socket", [](const TempDir& dir, const std::string& at) { MakeSocket(dir.File(at)); },
       O::kRefused, O::kRefused, O::kRefused, O::kReplaced},
      {"directory",
       [](const TempDir& dir, const std::string& at) {
         ASSERT_EQ(::mkdir(dir.File(at).c_str(), 0755), 0);
       },
       O::kRefused, O::kRefused, O::kRefused, O::kRefused},
  };
  for (const OutputKindCase& c : cases) {
    for (const bool named : {false, true}) {
      for (const bool force : {false, true}) {
        // -o naming a folder writes into it: that case is no output kind.
        if (named && std::string(c.name) == "directory") continue;
        SCOPED_TRACE(std::string(c.name) + (named ? ", -o" : ", derived name") +
                     (force ? ", --force" : ""));
        const Outcome expected =
            named ? (force ? c.named_force : c.named) : (force ? c.derived_force : c.derived);
        const std::string at = named ? "out.ruvo" : "a.ruvo";
        TempDir dir;
        WriteFileBytes(dir.File("a.wav"), InputWav());
        WriteFileBytes(dir.File(kVictim), VictimBytes());
        ASSERT_EQ(::chmod(dir.File(kVictim).c_str(), 0600), 0);
        c.setup(dir, at);
        const bool fifo = IsKind(dir.File(at), S_IFIFO);
        std::unique_ptr<ToolProcess> reader;
        if (fifo && expected == Outcome::kWrittenInto) {
          WriteFileBytes(dir.File("got.dat"), {});
          reader.reset(new ToolProcess("/bin/sh", {"-c", "cat " + at + " >> got.dat"}, dir.path()));
        }
        const std::vector<std::string> before = FolderSnapshot(dir.path());

        std::vector<std::string> args = {"encode", "a.wav"};
        if (named) args.insert(args.end(), {"-o", at});
        if (force) args.push_back("--force");
        const ToolResult result = RunCli(args, dir.path());
        if (reader != nullptr) EXPECT_EQ(reader->Wait(30).exit_code, 0);

        EXPECT_EQ(result.exit_code, expected == Outcome::kRefused ? 1 : 0) << result.err;
        EXPECT_EQ(ReadFileBytes(dir.File(kVictim)), VictimBytes());
        struct stat victim;
        ASSERT_EQ(::stat(dir.File(kVictim).c_str(), &victim), 0);
        EXPECT_EQ(victim.st_mode & 0777, 0600u);
        switch (expected) {
          case Outcome::kRefused: EXPECT_EQ(FolderSnapshot(dir.path()), before); break;
          case Outcome::kReplaced:
            EXPECT_TRUE(IsKind(dir.File(at), S_IFREG));
            EXPECT_EQ(ReadFileBytes(dir.File(at)), InputStream());
            break;
          case Outcome::kWrittenInto:
            EXPECT_EQ(FolderSnapshot(dir.path()).size(), before.size());
            if (fifo) EXPECT_EQ(ReadFileBytes(dir.File("got.dat")), InputStream());
            break;
        }
      }
    }
  }
}

// A name that turns from a link to another user's file into a FIFO and back
// while the command runs, as a hostile user of a shared folder could do: the
// command never writes through either (a FIFO it opened would hang it).
TEST(CliEndToEndOutputsTest, ANameSwappedDuringTheRunIsNeverWrittenThrough) {
  TempDir dir;
  WriteFileBytes(dir.File("a.wav"), InputWav());
  WriteFileBytes(dir.File(kVictim), VictimBytes());
  ASSERT_EQ(::symlink(kVictim, dir.File("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
  std::atomic<bool> stop(false);
  std::thread swapper([&] {
    // Hard links of the prepared link and FIFO, renamed over the name in turn.
    for (unsigned turn = 0; !stop; ++turn) {
      const std::string spare = dir.File(turn % 2 ? "spare_fifo" : "spare_link");
      if (::link(dir.File(turn % 2 ? "fifo" : "link").c_str(), spare.c_str()) != 0) continue;
      ::rename(spare.c_str(), dir.File("a.ruvo").c_str());
    }
  });
  for (int run = 0; run < 200; ++run) {
    ToolProcess tool(CliPath(), {"encode", "a.wav", "-q", run % 2 ? "--force" : "--skip-existing"},
                     dir.path());
    const ToolResult result = tool.Wait(20);
    ASSERT_NE(result.exit_code, -1) << "the command hung: it opened the FIFO";
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(ReadFileBytes(dir.File(kVictim)), VictimBytes());
  EXPECT_TRUE(IsKind(dir.File("fifo"), S_IFIFO));
}

// Options that shape where a batch's outputs go and what happens to the inputs.
TEST(CliEndToEndOutputsTest, BatchOutputOptions) {
  const auto two_wavs = [](const TempDir& dir) {
    WriteFileBytes(dir.File("a.wav"), InputWav());
    WriteFileBytes(dir.File("b.wav"), InputWav());
  };
  const struct {
    const char* name;
    std::function<void(const TempDir&)> setup;
    std::vector<std::string> args;
    bool hooked;  // run the test build with the flip-stream-bit fault
    int exit_code;
    Names names;          // the folder afterwards, subfolders as "dir/name"
    const char* message;  // in standard error
  } cases[] = {
      {"output folder",
       [&](const TempDir& dir) {
         two_wavs(dir);
         ASSERT_EQ(::mkdir(dir.File("out").c_str(), 0755), 0);
       },
       {"encode", "--output-dir", "out", "a.wav", "b.wav"},
       false,
       0,
       {"a.wav", "b.wav", "out", "out/a.ruvo", "out/b.ruvo"},
       "ruvo: b.wav: encoded to out/b.ruvo: "},
      {"output folders named by a trailing slash, missing, are made",
       two_wavs,
       {"encode", "-o", "new/deeper/", "a.wav"},
       false,
       0,
       {"a.wav", "b.wav", "new", "new/deeper", "new/deeper/a.ruvo"},
       "ruvo: a.wav: encoded to new/deeper/a.ruvo: "},
      {"one input named twice, with --delete-input: the second is refused, the file stays "
       "in its stream",
       two_wavs,
       {"encode", "-j1", "-f", "--delete-input", "a.wav", "./a.wav"},
       false,
       1,
       {"a.ruvo", "b.wav"},
       "ruvo: ./a.wav: refused: ./a.ruvo is the output of a.wav already"},
      {"one output spelled through a parent folder, with --delete-input",
       [&](const TempDir& dir) {
         two_wavs(dir);
         ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
       },
       {"encode", "-j4", "-f", "--delete-input", "a.wav", "sub/../a.wav"},
       false,
       1,
       {"a.ruvo", "b.wav", "sub"},
       "ruvo: sub/../a.wav: refused: sub/../a.ruvo is the output of a.wav already"},
      {"two inputs with one output name",
       [&](const TempDir& dir) {
         two_wavs(dir);
         ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
         WriteFileBytes(dir.File("sub/a.wav"), InputWav());
       },
       {"encode", "-o", "./", "a.wav", "sub/a.wav"},
       false,
       1,
       {"a.ruvo", "a.wav", "b.wav", "sub", "sub/a.wav"},
       "ruvo: sub/a.wav: refused: ./a.ruvo is the output of a.wav already"},
      {"--skip-existing",
       [&](const TempDir& dir) {
         two_wavs(dir);
         WriteFileBytes(dir.File("a.ruvo"), Text("old"));
       },
       {"encode", "--skip-existing", "a.wav", "b.wav"},
       false,
       0,
       {"a.ruvo", "a.wav", "b.ruvo", "b.wav"},
       "ruvo: a.wav: skipped: a.ruvo exists\n"},
      {"--delete-input after the output is in place",
       two_wavs,
       {"encode", "--delete-input", "--verify", "a.wav"},
       false,
       0,
       {"a.ruvo", "b.wav"},
       "; input deleted\n"},
      {"--delete-input keeps the input of a stream that fails to verify",
       two_wavs,
       {"encode", "--delete-input", "--verify", "a.wav"},
       true,
       1,
       {"a.wav", "b.wav"},
       "VERIFY FAILED"},
      {"--delete-input keeps the input of an output that is no file",
       two_wavs,
       {"encode", "--delete-input", "a.wav", "-o", "/dev/null"},
       false,
       0,
       {"a.wav", "b.wav"},
       "; input kept, as the output is no file\n"},
      {"--delete-input keeps a damaged stream",
       [](const TempDir& dir) {
         Bytes cut = ReadFileBytes(GoldenDir() + "/speech_8k_mono.ruvo");
         cut.resize(cut.size() - 7);
         WriteFileBytes(dir.File("cut.ruvo"), cut);
       },
       {"decode", "--delete-input", "--keep-partial", "cut.ruvo"},
       false,
       1,
       {"cut.ruvo", "cut.wav"},
       "are kept in cut.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.setup(dir);
    const ToolResult result = c.hooked ? RunProgram(HookedCliPath(), c.args, dir.path(),
                                                    {"RUVO_CLI_TEST_HOOK=flip-stream-bit"})
                                       : RunCli(c.args, dir.path());
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    Names names;
    for (const std::string& entry : FolderSnapshot(dir.path()))
      names.push_back(entry.substr(0, entry.find(' ')));
    EXPECT_EQ(names, c.names);
  }
}

// An output takes its input's permission bits (less the umask) and times.
TEST(CliEndToEndOutputsTest, OutputsKeepTheInputsModeAndTimes) {
  TempDir dir;
  WriteFileBytes(dir.File("a.wav"), InputWav());
  ASSERT_EQ(::chmod(dir.File("a.wav").c_str(), 0640), 0);
  const struct timespec times[2] = {{1000000000, 5}, {1200000000, 700}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.File("a.wav").c_str(), times, 0), 0);
  ASSERT_EQ(RunCli({"encode", "a.wav"}, dir.path()).exit_code, 0);
  ASSERT_EQ(RunCli({"decode", "a.ruvo", "-o", "b.wav"}, dir.path()).exit_code, 0);
  for (const char* output : {"a.ruvo", "b.wav"}) {
    SCOPED_TRACE(output);
    struct stat st;
    ASSERT_EQ(::stat(dir.File(output).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);
  }
}

// The sizes in a line are the bytes that went out, whatever the output: a
// file, a pipe, or a device that keeps nothing. -o /dev/stdout is standard
// output, here a file.
TEST(CliEndToEndOutputsTest, SizesCountTheBytesWritten) {
  TempDir dir;
  WriteFileBytes(dir.File("a.ruvo"), InputStream());
  ASSERT_EQ(RunCli({"decode", "a.ruvo", "-o", "b.wav"}, dir.path()).exit_code, 0);
  const std::string sizes = std::to_string(InputStream().size()) + " -> " +
                            std::to_string(ReadFileBytes(dir.File("b.wav")).size()) + " bytes";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"decode", "a.ruvo", "-o", "/dev/null"},
        std::vector<std::string>{"decode", "a.ruvo", "-c"},
        std::vector<std::string>{"decode", "a.ruvo", "-o", "/dev/stdout"}}) {
    SCOPED_TRACE(args.back());
    const ToolResult result = RunCli(args, dir.path());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find(sizes), std::string::npos) << result.err << " wanted " << sizes;
    if (args.back() == "/dev/stdout") {
      EXPECT_EQ(Bytes(result.out.begin(), result.out.end()), ReadFileBytes(dir.File("b.wav")));
    }
  }
}

}  // namespace
}  // namespace ruvo_test
