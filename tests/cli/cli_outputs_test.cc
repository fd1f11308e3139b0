// Where `ruvo encode` writes, for each kind of thing that can stand at the
// output's name, with and without --force; and the options that shape a batch's
// outputs: an output folder, --skip-existing, --delete-input, and the input's
// permission bits and times carried over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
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

// Bytes that arrive on a Unix socket, read by a thread until the writer closes.
class SocketReader {
 public:
  explicit SocketReader(const std::string& path) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(listener_, 1), 0);
    thread_ = std::thread([this] {
      const int connection = ::accept(listener_, nullptr, nullptr);
      uint8_t buffer[65536];
      for (ssize_t got;
           connection >= 0 && (got = ::read(connection, buffer, sizeof(buffer))) > 0;) {
        bytes_.insert(bytes_.end(), buffer, buffer + got);
      }
      if (connection >= 0) ::close(connection);
    });
  }
  // Waits for the writer to close. A writer that never connected is stood in
  // for, so that the thread ends.
  Bytes Take(const std::string& path) {
    if (bytes_.empty()) {
      const int nudge = ::socket(AF_UNIX, SOCK_STREAM, 0);
      struct sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
      ::connect(nudge, reinterpret_cast<sockaddr*>(&address), sizeof(address));
      ::close(nudge);
    }
    thread_.join();
    ::close(listener_);
    return bytes_;
  }

 private:
  int listener_ = -1;
  std::thread thread_;
  Bytes bytes_;
};

struct OutputKindCase {
  const char* name;
  std::function<void(const TempDir&)> setup;
  std::string output;        // the -o value; "" for the default name
  bool written;              // without --force: the stream arrives (else nothing changes)
  bool written_with_force;   // the same with --force
  const char* holds_stream;  // the file that then holds the stream ("" for none to read)
  std::function<void(const TempDir&)> still;  // what must still hold after a write
};

TEST(CliEndToEndOutputsTest, EachKindOfOutputWithAndWithoutForce) {
  const bool root = ::geteuid() == 0;
  // A device node of the test's own when it may make one (as root, where a
  // fault could otherwise replace the system's /dev/null); else /dev/null.
  std::string device = "/dev/null";
  {
    TempDir probe;
    if (::mknod(probe.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
      device = "null.ruvo";
  }
  const auto make_device = [&](const TempDir& dir) {
    if (device == "null.ruvo") {
      ASSERT_EQ(::mknod(dir.File("null.ruvo").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
  };
  const auto old_file = [](const TempDir& dir) {
    WriteFileBytes(dir.File("out.ruvo"), Text("old"));
  };
  const OutputKindCase cases[] = {
      {"regular file", old_file, "out.ruvo", false, true, "out.ruvo", nullptr},
      {"missing file", [](const TempDir&) {}, "out.ruvo", true, true, "out.ruvo", nullptr},
      {"symbolic link to a file: written through, the link stays",
       [](const TempDir& dir) {
         WriteFileBytes(dir.File("target.ruvo"), Text("old"));
         ASSERT_EQ(::symlink("target.ruvo", dir.File("link.ruvo").c_str()), 0);
       },
       "link.ruvo", false, true, "target.ruvo",
       [](const TempDir& dir) { EXPECT_TRUE(IsKind(dir.File("link.ruvo"), S_IFLNK)); }},
      {"symbolic link that leads nowhere",
       [](const TempDir& dir) {
         ASSERT_EQ(::symlink("nowhere.ruvo", dir.File("link.ruvo").c_str()), 0);
       },
       "link.ruvo", false, false, "", nullptr},
      {"FIFO: written into, never replaced",
       [](const TempDir& dir) { ASSERT_EQ(::mkfifo(dir.File("pipe.ruvo").c_str(), 0644), 0); },
       "pipe.ruvo", true, true, "got.ruvo",
       [](const TempDir& dir) { EXPECT_TRUE(IsKind(dir.File("pipe.ruvo"), S_IFIFO)); }},
      {"socket: written into, never replaced", [](const TempDir&) {}, "sock.ruvo", true, true, "",
       [](const TempDir& dir) { EXPECT_TRUE(IsKind(dir.File("sock.ruvo"), S_IFSOCK)); }},
      {"device", make_device, device, true, true, "",
       [&](const TempDir& dir) {
         const std::string path = device == "null.ruvo" ? dir.File(device) : device;
         EXPECT_TRUE(IsKind(path, S_IFCHR));
       }},
      {"directory under the default name",
       [](const TempDir& dir) { ASSERT_EQ(::mkdir(dir.File("a.ruvo").c_str(), 0755), 0); }, "",
       false, false, "", nullptr},
      {"folder named by -o",
       [](const TempDir& dir) { ASSERT_EQ(::mkdir(dir.File("out").c_str(), 0755), 0); }, "out",
       true, true, "out/a.ruvo", nullptr},
      {"file in a read-only folder",
       [](const TempDir& dir) {
         ASSERT_EQ(::mkdir(dir.File("ro").c_str(), 0755), 0);
         WriteFileBytes(dir.File("ro/out.ruvo"), Text("old"));
         ASSERT_EQ(::chmod(dir.File("ro").c_str(), 0555), 0);
       },
       "ro/out.ruvo", false, false, "", nullptr},
  };
  for (const OutputKindCase& c : cases) {
    for (const bool force : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (force ? " with --force" : ""));
      if (root && std::string(c.name) == "file in a read-only folder")
        continue;  // root writes anyway
      TempDir dir;
      WriteFileBytes(dir.File("a.wav"), InputWav());
      c.setup(dir);
      const bool fifo = IsKind(dir.File("pipe.ruvo"), S_IFIFO);
      std::unique_ptr<SocketReader> socket_reader;
      if (c.output == "sock.ruvo") socket_reader.reset(new SocketReader(dir.File("sock.ruvo")));
      std::unique_ptr<ToolProcess> fifo_reader;
      if (fifo) {
        fifo_reader.reset(
            new ToolProcess("/bin/sh", {"-c", "cat pipe.ruvo > got.ruvo"}, dir.path()));
      }
      const std::vector<std::string> before = FolderSnapshot(dir.path());

      std::vector<std::string> args = {"encode", "a.wav"};
      if (!c.output.empty()) args.insert(args.end(), {"-o", c.output});
      if (force) args.push_back("--force");
      const ToolResult result = RunCli(args, dir.path());
      if (fifo_reader != nullptr) {
        if (result.exit_code != 0)
          ::close(::open(dir.File("pipe.ruvo").c_str(), O_WRONLY | O_NONBLOCK));
        EXPECT_EQ(fifo_reader->Wait(30).exit_code, 0);
      }
      const Bytes on_socket = socket_reader ? socket_reader->Take(dir.File("sock.ruvo")) : Bytes();

      const bool written = force ? c.written_with_force : c.written;
      EXPECT_EQ(result.exit_code, written ? 0 : 1) << result.err;
      if (!written) {
        EXPECT_EQ(FolderSnapshot(dir.path()), before);
        continue;
      }
      if (std::string(c.holds_stream) != "")
        EXPECT_EQ(ReadFileBytes(dir.File(c.holds_stream)), InputStream());
      if (socket_reader != nullptr) EXPECT_EQ(on_socket, InputStream());
      if (c.still) c.still(dir);
    }
  }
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
      {"output folder named by a trailing slash, missing",
       two_wavs,
       {"encode", "-o", "new/", "a.wav"},
       false,
       1,
       {"a.wav", "b.wav"},
       "ruvo: a.wav: cannot create a file beside new/a.ruvo: "},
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

// An output takes its input's permission bits and times, whatever the umask.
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

}  // namespace
}  // namespace ruvo_test
