// Tests of path conversion and of opening an encode's or decode's file pair.
#include "api/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace ruvo {
namespace {

using ruvo_test::FileExists;
using ruvo_test::ReadFileBytes;
using ruvo_test::TempDir;
using ruvo_test::Wide;
using ruvo_test::WriteFileBytes;

// The text of Message::kOpenFailed: every failing open prints exactly this and nothing more.
const char kOpenFailed[] = "Error open input or output file. Exiting.......\n";

// A null path gives a null name, and an empty path gives an empty, non-null name. A wide path with
// non-ASCII letters and a code point above U+FFFF converts to the UTF-8 bytes expected below.
TEST(PathsTest, ConvertPathToAnsi) {
  EXPECT_EQ(ConvertPathToAnsi(nullptr), nullptr);

  const auto empty = ConvertPathToAnsi(L"");
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty.get(), "");

  const std::wstring wide = L"dir/\u00FC\u20AC" + std::wstring(1, wchar_t(0x1D11E)) + L".wav";
  const auto name = ConvertPathToAnsi(wide.c_str());
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name.get(), "dir/\xC3\xBC\xE2\x82\xAC\xF0\x9D\x84\x9E.wav");

  // No UTF-8 form: the name is empty (and so fails to open), never null.
  for (wchar_t bad : {wchar_t(0xD800), wchar_t(0x110000)}) {
    const std::wstring path = L"a" + std::wstring(1, bad) + L"b";
    const auto failed = ConvertPathToAnsi(path.c_str());
    ASSERT_NE(failed, nullptr);
    EXPECT_STREQ(failed.get(), "");
  }
}

// Runs OpenFilePair and returns what it printed; the pair is closed afterwards.
std::string OpenPair(const wchar_t* input, const wchar_t* output, bool* opened) {
  // Each outcome is all or nothing: on failure OpenFilePair has already closed and nulled both
  // files, and on success both are open. Closing here lets the next case use the same names again.
  FilePair files;
  testing::internal::CaptureStderr();
  *opened = OpenFilePair(input, output, &files);
  const std::string printed = testing::internal::GetCapturedStderr();
  if (*opened) {
    EXPECT_NE(files.input, nullptr);
    EXPECT_NE(files.output, nullptr);
  } else {
    EXPECT_EQ(files.input, nullptr);
    EXPECT_EQ(files.output, nullptr);
  }
  CloseFilePair(&files);
  return printed;
}

// The input is only read and the output only opened: neither file's bytes change, and nothing is
// printed.
TEST(PathsTest, OpensNonAsciiPair) {
  TempDir dir;
  const std::string input = dir.File("in-\xC3\xBC\xE2\x82\xAC\xF0\x9D\x84\x9E.wav");
  const std::string output = dir.File("out-\xF0\x9D\x84\x9E.ruvo");
  WriteFileBytes(input, {1, 2, 3});
  WriteFileBytes(output, {9, 9});
  bool opened = false;
  EXPECT_EQ(OpenPair(Wide(input).c_str(), Wide(output).c_str(), &opened), "");
  EXPECT_TRUE(opened);
  EXPECT_EQ(ReadFileBytes(input), std::vector<uint8_t>({1, 2, 3}));
  // Opening does not empty the output; the first byte of a result does.
  EXPECT_EQ(ReadFileBytes(output), std::vector<uint8_t>({9, 9}));
}

// The output is opened before the input's failure leads to a verdict. So a missing output is
// created empty, and an existing one still holds its four bytes.
TEST(PathsTest, MissingInputCreatesOutputOrKeepsItsBytes) {
  TempDir dir;
  const std::string output = dir.File("out.ruvo");
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "output existed" : "no output before");
    if (existed) WriteFileBytes(output, {1, 2, 3, 4});
    bool opened = true;
    EXPECT_EQ(OpenPair(Wide(dir.File("missing.wav")).c_str(), Wide(output).c_str(), &opened),
              kOpenFailed);
    EXPECT_FALSE(opened);
    ASSERT_TRUE(FileExists(output));
    EXPECT_EQ(ReadFileBytes(output), existed ? std::vector<uint8_t>({1, 2, 3, 4})
                                             : std::vector<uint8_t>());
  }
}

// Each way a name can fail, on either side, prints the message and leaves the real input
// untouched: null, empty, unconvertible, or in a missing folder.
TEST(PathsTest, UnopenablePathsFail) {
  TempDir dir;
  const std::string input = dir.File("in.wav");
  WriteFileBytes(input, {1, 2});
  const std::wstring wide_input = Wide(input);
  const std::wstring output = Wide(dir.File("out.ruvo"));
  const std::wstring no_folder = Wide(dir.File("no/such/folder.ruvo"));
  const std::wstring surrogate = Wide(dir.File("s")) + wchar_t(0xD800);
  const std::wstring too_high = Wide(dir.File("h")) + wchar_t(0x110000);
  const struct {
    const char* name;
    const wchar_t* input;
    const wchar_t* output;
  } cases[] = {
      {"null input", nullptr, output.c_str()},
      {"null output", wide_input.c_str(), nullptr},
      {"empty input", L"", output.c_str()},
      {"output in a missing folder", wide_input.c_str(), no_folder.c_str()},
      {"surrogate in output", wide_input.c_str(), surrogate.c_str()},
      {"above U+10FFFF in input", too_high.c_str(), output.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool opened = true;
    EXPECT_EQ(OpenPair(c.input, c.output, &opened), kOpenFailed);
    EXPECT_FALSE(opened);
    EXPECT_EQ(ReadFileBytes(input), std::vector<uint8_t>({1, 2}));
  }
}

// The hard link and the symbolic link stat to the input's device and inode, just as the ./ and ../
// spellings do. So every spelling is refused before the output is opened, and the input keeps its
// eight bytes.
TEST(PathsTest, RefusesToOverwriteTheInput) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0700), 0);
  const std::string input = dir.File("sub/in.wav");
  const std::vector<uint8_t> content = {'R', 'I', 'F', 'F', 0, 1, 2, 3};
  WriteFileBytes(input, content);
  ASSERT_EQ(::link(input.c_str(), dir.File("hard.wav").c_str()), 0);
  ASSERT_EQ(::symlink(input.c_str(), dir.File("soft.wav").c_str()), 0);
  const char* const spellings[] = {"sub/in.wav", "sub/./in.wav", "sub/../sub/in.wav", "hard.wav",
                                   "soft.wav"};
  for (const char* spelling : spellings) {
    SCOPED_TRACE(spelling);
    bool opened = true;
    EXPECT_EQ(OpenPair(Wide(input).c_str(), Wide(dir.File(spelling)).c_str(), &opened),
              kOpenFailed);
    EXPECT_FALSE(opened);
    EXPECT_EQ(ReadFileBytes(input), content);
  }
}

}  // namespace
}  // namespace ruvo
