// Names and tag values never act on a terminal: control characters (C0, DEL,
// C1) and bytes that are not UTF-8 are shown escaped in every message, in the
// -v report and in `info` on a terminal; `info` into a pipe keeps values as
// stored, a newline escaped so that each field stays on one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/wav_chunks.h"
#include "terminal_text.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using ruvo::cli::Escaped;
using ruvo::cli::OneLine;

struct EscapeCase {
  const char* what;
  std::string stored;
  std::string on_terminal;  // Escaped
  std::string one_line;     // OneLine
};

const std::vector<EscapeCase>& Cases() {
  static const std::vector<EscapeCase> cases = {
      {"plain UTF-8", "Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"title-setting escape", "x\x1B]0;owned\x07y", "x\\x1b]0;owned\\x07y",
       "x\x1B]0;owned\x07y"},
      {"C1 control as UTF-8", "a\xC2\x9B" "2Jb", "a\\u009b2Jb", "a\xC2\x9B" "2Jb"},
      {"byte that is no UTF-8", "a\xFF" "b", "a\\xffb", "a\xFF" "b"},
      {"DEL, tab and newline", "a\x7F\t\nb", "a\\x7f\\x09\\x0ab", "a\x7F\t\\nb"},
      {"backslash", "a\\b", "a\\\\b", "a\\\\b"},
  };
  return cases;
}

TEST(CliEscapingTest, EscapedForATerminalAndOnOneLine) {
  for (const EscapeCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Escaped(c.stored), c.on_terminal);
    EXPECT_EQ(OneLine(c.stored), c.one_line);
  }
  // A report keeps its line ends and the progress bar's carriage return.
  EXPECT_EQ(Escaped("[==]\r\n\x1B", "\t\n\r"), "[==]\r\n\\x1b");
}

// A WAV file whose comment is `comment`.
std::vector<uint8_t> WavWithComment(const std::string& comment) {
  return WavWithInfo({{"ICMT", comment}});
}

// `ruvo info FILE` with its standard output on a terminal; what it printed.
std::string InfoOnATerminal(const std::string& folder, const std::string& file) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no terminal";
  const std::string terminal = ::ptsname(master);
  const std::string program = CliPath();
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(terminal.c_str(), O_RDWR);
    const int none = ::open("/dev/null", O_RDWR);
    if (out < 0 || none < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::dup2(none, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(none, STDERR_FILENO);
    ::execl(program.c_str(), program.c_str(), "info", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (ssize_t got; (got = ::read(master, buffer, sizeof(buffer))) > 0;) shown.append(buffer, got);
  ::waitpid(child, nullptr, 0);
  ::close(master);
  std::string without_returns;
  for (char c : shown) {
    if (c != '\r') without_returns.push_back(c);
  }
  return without_returns;
}

// Each case as a comment and in a file's name, through the command.
TEST(CliEndToEndEscapingTest, NamesAndValuesReachATerminalEscaped) {
  for (const EscapeCase& c : Cases()) {
    if (c.stored.find('\n') != std::string::npos || c.stored.find('\\') != std::string::npos) {
      continue;  // the WAV chunk and the names below take these as they are; the table covers them
    }
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFileBytes(dir.File("a.wav"), WavWithComment(c.stored));
    const ToolResult encoded = RunCli({"encode", "-v", "a.wav"}, dir.path());
    ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
    // The -v report shows the comment, escaped.
    EXPECT_EQ(encoded.err.find('\x1B'), std::string::npos);
    EXPECT_EQ(encoded.err.find("\xC2\x9B"), std::string::npos);

    const ToolResult piped = RunCli({"info", "a.ruvo"}, dir.path());
    EXPECT_NE(piped.out.find("Metadata Comment: " + c.one_line + "\n"), std::string::npos)
        << piped.out;
    // Text that is not UTF-8 is read as Latin-1 on a terminal.
    const std::string latin1 = c.stored == "a\xFF" "b" ? "a\xC3\xBF" "b" : c.on_terminal;
    EXPECT_NE(InfoOnATerminal(dir.path(), "a.ruvo").find("Metadata Comment: " + latin1 + "\n"),
              std::string::npos);

    const std::string name = "n" + c.stored + ".ruvo";
    const ToolResult missing = RunCli({"test", name}, dir.path());
    EXPECT_EQ(missing.err, "ruvo: n" + c.on_terminal + ".ruvo: cannot open: No such file or "
                           "directory\n");
  }
}

// A value that is not UTF-8 is read as Latin-1 on a terminal; a C1 control
// that reading brings is escaped as well.
TEST(CliEndToEndEscapingTest, ALatin1ValueCannotCarryAC1Control) {
  TempDir dir;
  WriteFileBytes(dir.File("a.wav"), WavWithComment("x\x9B" "2Jy"));
  ASSERT_EQ(RunCli({"encode", "a.wav"}, dir.path()).exit_code, 0);
  EXPECT_NE(InfoOnATerminal(dir.path(), "a.ruvo").find("Metadata Comment: x\\u009b2Jy\n"),
            std::string::npos);
}

}  // namespace
}  // namespace ruvo_test
