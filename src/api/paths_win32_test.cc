// Tests of opening an encode's or decode's file pair on Windows: names in the
// ANSI code page, names outside it, and the same file under another spelling
// (Windows has no inode numbers; files are told apart by volume and index).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/paths.h"
#include "test_support.h"

namespace ruvo {
namespace {

using ruvo_test::FileExists;
using ruvo_test::ReadFileBytes;
using ruvo_test::TempDir;
using ruvo_test::Wide;
using ruvo_test::WriteFileBytes;

const char kOpenFailed[] = "Error open input or output file. Exiting.......\n";

// Runs OpenFilePair and returns what it printed; the pair is closed afterwards.
std::string OpenPair(const std::string& input, const std::string& output, bool* opened) {
  FilePair files;
  testing::internal::CaptureStderr();
  *opened = OpenFilePair(Wide(input).c_str(), Wide(output).c_str(), &files);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(files.input != nullptr && files.output != nullptr, *opened);
  CloseFilePair(&files);
  return printed;
}

TEST(PathsWin32Test, NamesOfTheCodePageOpen) {
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
  TempDir dir;
  const std::string input = dir.File("in-caf\xC3\xA9-\xE2\x82\xAC.wav");
  const std::string output = dir.File("out-\xC3\xBC.ruvo");
  WriteFileBytes(input, {1, 2, 3});
  WriteFileBytes(output, {9, 9});
  bool opened = false;
  EXPECT_EQ(OpenPair(input, output, &opened), "");
  EXPECT_TRUE(opened);
  EXPECT_EQ(ReadFileBytes(input), std::vector<uint8_t>({1, 2, 3}));
  // Opening does not empty the output; the first byte of a result does.
  EXPECT_EQ(ReadFileBytes(output), std::vector<uint8_t>({9, 9}));
}

TEST(PathsWin32Test, NamesOutsideTheCodePageFailToOpen) {
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
  TempDir dir;
  const std::string input = dir.File("in.wav");
  WriteFileBytes(input, {1, 2});
  const std::string cyrillic = dir.File("\xD0\x96.ruvo");
  bool opened = true;
  EXPECT_EQ(OpenPair(input, cyrillic, &opened), kOpenFailed);
  EXPECT_FALSE(opened);
  EXPECT_FALSE(FileExists(cyrillic));
  EXPECT_EQ(OpenPair(cyrillic, dir.File("out.ruvo"), &opened), kOpenFailed);
  EXPECT_FALSE(opened);
  EXPECT_TRUE(FileExists(dir.File("out.ruvo")));  // created before the verdict
  EXPECT_EQ(ReadFileBytes(input), std::vector<uint8_t>({1, 2}));
}

TEST(PathsWin32Test, RefusesToOverwriteTheInput) {
  TempDir dir;
  ASSERT_TRUE(CreateDirectoryW(Wide(dir.File("sub")).c_str(), nullptr));
  const std::string input = dir.File("sub/in.wav");
  const std::vector<uint8_t> content = {'R', 'I', 'F', 'F', 0, 1, 2, 3};
  WriteFileBytes(input, content);
  ASSERT_TRUE(CreateHardLinkW(Wide(dir.File("hard.wav")).c_str(), Wide(input).c_str(), nullptr));
  const char* const spellings[] = {"sub/in.wav", "sub\\in.wav", "sub/./in.wav",
                                   "sub/../sub/in.wav", "SUB/IN.WAV", "hard.wav"};
  for (const char* spelling : spellings) {
    SCOPED_TRACE(spelling);
    bool opened = true;
    EXPECT_EQ(OpenPair(input, dir.File(spelling), &opened), kOpenFailed);
    EXPECT_FALSE(opened);
    EXPECT_EQ(ReadFileBytes(input), content);
  }
  // A different file in the same folder is not the input.
  bool opened = false;
  EXPECT_EQ(OpenPair(input, dir.File("sub/other.wav"), &opened), "");
  EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace ruvo
