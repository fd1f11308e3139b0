// The command line of `ruvo`: usage errors, help and version end to end, and
// the conversions behind it (UTF-8 names to wide paths, default output names).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "output_files.h"
#include "test_support.h"
#include "utf8.h"

namespace ruvo_test {
namespace {

// Each case gets a fresh folder holding only a.wav. A usage error must exit 2 with a single "ruvo:
// " line on standard error, print nothing on standard output and create no file. The cases cover
// unknown commands and options, a missing or doubled -o, options given to the wrong command or
// before it, standard input twice, -c with several files or with -o, options that exclude each
// other, -j outside its range, and --seconds that is missing, zero, fractional, negative or too
// large.
TEST(CliEndToEndUsageTest, UsageErrorsExitWithTwoAndTouchNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate", "a.wav"},
      {"encode"},
      {"encode", "--bogus", "a.wav"},
      {"encode", "a.wav", "b.wav", "-o", "x.ruvo"},
      {"encode", "a.wav", "-o"},
      {"encode", "-o", "x.ruvo", "-o", "y.ruvo", "a.wav"},
      {"encode", "-fx", "a.wav"},
      {"encode", "-qv", "a.wav"},
      {"encode", "-fo"},
      {"encode", "--force=yes", "a.wav"},
      {"encode", "--keep-partial", "a.wav"},
      {"decode", "--verify", "a.ruvo"},
      {"-f", "encode", "a.wav"},
      {"info", "-", "-"},
      {"encode", "a.wav", "b.wav", "-c"},
      {"encode", "-c", "-o", "x.ruvo", "a.wav"},
      {"record", "-"},
      {"encode", "-f", "--skip-existing", "a.wav"},
      {"encode", "--output-dir", "out", "-"},
      {"encode", "-o", "x.ruvo", "--output-dir", "out", "a.wav"},
      {"encode", "-j", "0", "a.wav"},
      {"encode", "--jobs=65", "a.wav"},
      {"record"},
      {"record", "a.wav", "b.wav"},
      {"record", "new.wav", "--seconds", "0"},
      {"record", "new.wav", "--seconds", "1.5"},
      {"record", "new.wav", "--seconds", "-3"},
      {"record", "new.wav", "--seconds", "259201"},
      {"record", "new.wav", "--seconds"},
  };
  for (const std::vector<std::string>& args : cases) {
    std::string joined;
    // The arguments joined for the trace, so a failure names its case.
    for (const std::string& arg : args) joined += arg + " ";
    SCOPED_TRACE(joined);
    TempDir dir;
    WriteFileBytes(dir.File("a.wav"), MakeWav({1, 2, 3}, 1, 8000));
    const ToolResult result = RunCli(args, dir.path());
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err.compare(0, 6, "ruvo: "), 0) << result.err;
    // Exactly one newline: the message is a single line.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"a.wav"});
  }
}

// --help or -h, and --version before or after a command, exit 0 with standard error empty and
// create nothing. Help wins even when a file that does not exist is named.
// RUVO_TEST_PROJECT_VERSION is joined to the literals at compile time.
TEST(CliEndToEndUsageTest, HelpAndVersionGoToStandardOutput) {
  const struct {
    std::vector<std::string> args;
    const char* first_line;
  } cases[] = {
      {{"--help"}, "Usage: ruvo COMMAND [OPTIONS] FILE...\n"},
      {{"-h"}, "Usage: ruvo COMMAND [OPTIONS] FILE...\n"},
      {{"encode", "--help"}, "Usage: ruvo encode [OPTIONS] FILE.wav...\n"},
      {{"decode", "-h", "x.ruvo"}, "Usage: ruvo decode [OPTIONS] FILE.ruvo...\n"},
      {{"record", "--help"}, "Usage: ruvo record [OPTIONS] FILE.ruvo|FILE.wav\n"},
      {{"info", "--help"}, "Usage: ruvo info FILE.ruvo...\n"},
      {{"test", "--help"}, "Usage: ruvo test [OPTIONS] FILE.ruvo...\n"},
      {{"--version"}, "ruvo " RUVO_TEST_PROJECT_VERSION "\n"},
      {{"info", "--version"}, "ruvo " RUVO_TEST_PROJECT_VERSION "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_line);
    TempDir dir;
    const ToolResult result = RunCli(c.args, dir.path());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    // Only the first line of the output is compared.
    EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1), c.first_line);
    EXPECT_TRUE(ListFolder(dir.path()).empty());
  }
}

// Short options combine: flags, then at most one that takes a value, from the
// rest of the argument or the next one.
TEST(CliEndToEndUsageTest, CombinedShortOptions) {
  // -qfo takes the value from the next argument, -fqoout.ruvo from the rest of its own, and -qj1
  // takes 1 as the value of -j.
  const std::vector<std::vector<std::string>> cases = {
      {"encode", "-qfo", "out.ruvo", "a.wav"},
      {"encode", "-fqoout.ruvo", "a.wav"},
      {"encode", "-qj1", "-fo", "out.ruvo", "a.wav"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[1]);
    TempDir dir;
    WriteFileBytes(dir.File("a.wav"), MakeWav({1, 2, 3}, 1, 8000));
    // A file already in place, so the stream written over it shows that -f took effect.
    WriteFileBytes(dir.File("out.ruvo"), {'o', 'l', 'd'});
    const ToolResult result = RunCli(args, dir.path());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");  // quiet
    const std::vector<uint8_t> stream = ReadFileBytes(dir.File("out.ruvo"));  // forced
    EXPECT_EQ(std::string(stream.begin(), stream.begin() + 4), "RuVo");
  }
}

TEST(CliUtf8Test, DecodesCodePointsAndRejectsWhatIsNotUtf8) {
  const struct {
    const char* name;
    std::string utf8;
    bool ok;
    std::wstring wide;
  } cases[] = {
      {"ascii", "a.wav", true, L"a.wav"},
      {"two bytes", "\xC3\x9F", true, std::wstring(1, wchar_t{0xDF})},
      {"three bytes", "\xE9\x9F\xB3", true, std::wstring(1, wchar_t{0x97F3})},
      {"four bytes", "\xF0\x9F\x8E\xB5", true, std::wstring(1, wchar_t{0x1F3B5})},
      {"highest code point", "\xF4\x8F\xBF\xBF", true, std::wstring(1, wchar_t{0x10FFFF})},
      {"stray continuation byte", "a\x80", false, L""},
      {"sequence cut short", "a\xE9\x9F", false, L""},
      {"overlong slash", "\xC0\xAF", false, L""},
      {"overlong three bytes", "\xE0\x80\xAF", false, L""},
      {"surrogate", "\xED\xA0\x80", false, L""},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, L""},
      {"Latin-1 byte", "caf\xE9.wav", false, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts non-empty to show that a success overwrites it and a failure leaves it empty.
    std::wstring wide = L"old";
    EXPECT_EQ(ruvo::cli::Utf8ToWide(c.utf8, &wide), c.ok);
    EXPECT_EQ(wide, c.wide);
  }
}

// The extension is matched without regard to case, and only at the end of the last component.
// Otherwise the new one is appended, as with "song.wave" and "a.wav/song". A bare ".wav" counts as
// a name, giving ".wav.ruvo".
TEST(CliOutputNameTest, SwapsTheExtensionOfTheLastComponent) {
  const struct {
    const char* input;
    const char* from;
    const char* to;
    const char* output;
  } cases[] = {
      {"song.wav", ".wav", ".ruvo", "song.ruvo"},
      {"dir/Song.WAV", ".wav", ".ruvo", "dir/Song.ruvo"},
      {"song.wave", ".wav", ".ruvo", "song.wave.ruvo"},
      {"song", ".wav", ".ruvo", "song.ruvo"},
      {".wav", ".wav", ".ruvo", ".wav.ruvo"},
      {"a.wav/song", ".wav", ".ruvo", "a.wav/song.ruvo"},
      {"take.ruvo", ".ruvo", ".wav", "take.wav"},
      {"take.RuVo", ".ruvo", ".wav", "take.wav"},
      {"take.wav", ".ruvo", ".wav", "take.wav.wav"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ruvo::cli::DefaultOutputName(c.input, c.from, c.to), c.output) << c.input;
  }
}

}  // namespace
}  // namespace ruvo_test
