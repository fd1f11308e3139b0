// Tests of the Windows path layer: a wide path becomes a name in the ANSI code
// page through WideCharToMultiByte, and _wfopen opens any wide path.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/wide_path.h"
#include "test_support.h"

namespace ruvo {
namespace {

// The expected names are those of code page 1252 (Western European), the ANSI
// code page of an English-language Windows and of Wine's default locale.
bool AnsiCodePageIs1252() { return GetACP() == 1252; }

TEST(WidePathWin32Test, WidePathsBecomeNamesOfTheAnsiCodePage) {
  if (!AnsiCodePageIs1252()) GTEST_SKIP() << "ANSI code page " << GetACP();
  const struct {
    std::wstring path;
    std::string name;
  } cases[] = {
      {L"", ""},
      {L"dir\\a/b.wav", "dir\\a/b.wav"},
      {L"caf\u00E9.wav", "caf\xE9.wav"},
      {L"\u00FC\u00DF\u00FF", "\xFC\xDF\xFF"},
      {L"\u20AC", "\x80"},  // euro sign, above U+00FF but in the code page
      // Outside the code page: the default character, which no file name may hold.
      {L"\u0416.wav", "?.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ruvo::OwnedArray<char> out;
    EXPECT_TRUE(WidePathToNarrow(c.path.c_str(), &out));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out.get()), c.name);
  }
  ruvo::OwnedArray<char> out;
  EXPECT_FALSE(WidePathToNarrow(nullptr, &out));
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out.get(), "");
}

// _wfopen needs no code page: the recorder's file may have any name.
TEST(WidePathWin32Test, OpensAnyWidePath) {
  ruvo_test::TempDir dir;
  for (const char* name : {"caf\xC3\xA9.wav", "\xD0\x96\xE2\x82\xAC.wav", "\xF0\x9D\x84\x9E.wav"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    FILE* file = OpenWidePath(ruvo_test::Wide(path).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("x", file);
    std::fclose(file);
    EXPECT_EQ(ruvo_test::ReadFileBytes(path), std::vector<uint8_t>{'x'});
  }
  EXPECT_EQ(OpenWidePath(nullptr, "wb"), nullptr);
  EXPECT_EQ(OpenWidePath(L"", "wb"), nullptr);
}

}  // namespace
}  // namespace ruvo
