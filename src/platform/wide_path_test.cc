// Tests of the wide-path to UTF-8 conversion that stands in for the platform's
// wide-character file calls.
#include "platform/wide_path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "test_support.h"

namespace ruvo {
namespace {

// The cases sit at the edges of the UTF-8 lengths: 0x7F and 0x80 (one to two bytes), 0x7FF and
// 0x800 (two to three), 0xD7FF and 0xE000 around the surrogates, 0xFFFF and 0x10000 (three to
// four), and 0x10FFFF, the last code point; the four-byte cases need a wchar_t that holds a whole
// code point.
TEST(WidePathTest, CodePointsBecomeUtf8) {
  const struct {
    std::wstring path;
    std::string utf8;
  } cases[] = {
      {L"", ""},
      {L"a/b.wav", "a/b.wav"},
      {std::wstring(1, wchar_t(0x7F)), "\x7F"},
      {std::wstring(1, wchar_t(0x80)), "\xC2\x80"},
      {std::wstring(1, wchar_t(0xFC)), "\xC3\xBC"},  // u with diaeresis
      {std::wstring(1, wchar_t(0x7FF)), "\xDF\xBF"},
      {std::wstring(1, wchar_t(0x800)), "\xE0\xA0\x80"},
      {std::wstring(1, wchar_t(0x20AC)), "\xE2\x82\xAC"},  // euro sign
      {std::wstring(1, wchar_t(0xD7FF)), "\xED\x9F\xBF"},
      {std::wstring(1, wchar_t(0xE000)), "\xEE\x80\x80"},
      {std::wstring(1, wchar_t(0xFFFF)), "\xEF\xBF\xBF"},
      {std::wstring(1, wchar_t(0x10000)), "\xF0\x90\x80\x80"},
      {std::wstring(1, wchar_t(0x1D11E)), "\xF0\x9D\x84\x9E"},  // G clef
      {std::wstring(1, wchar_t(0x10FFFF)), "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    // Labels any failure with the expected bytes of the case.
    SCOPED_TRACE(c.utf8);
    ruvo::OwnedArray<char> out;
    EXPECT_TRUE(WidePathToNarrow(c.path.c_str(), &out));
    // ASSERT rather than EXPECT, so that out.get() is not read when allocation failed.
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out.get()), c.utf8);
  }
}

// Both ends of the high and the low surrogate ranges, the first value past U+10FFFF, and -1, which
// the conversion's cast turns into a value above that range.
TEST(WidePathTest, CodePointsWithoutUtf8FormFail) {
  const wchar_t bad[] = {wchar_t(0xD800), wchar_t(0xDBFF), wchar_t(0xDC00), wchar_t(0xDFFF),
                         wchar_t(0x110000), wchar_t(-1)};
  for (wchar_t c : bad) {
    SCOPED_TRACE(static_cast<long>(c));
    // Valid characters before the bad one show that a failure midway still empties the output.
    const std::wstring path = L"ok" + std::wstring(1, c) + L"ok";
    ruvo::OwnedArray<char> out;
    EXPECT_FALSE(WidePathToNarrow(path.c_str(), &out));
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out.get(), "");
  }
  ruvo::OwnedArray<char> out;
  // A null path still allocates an empty name and reports false.
  EXPECT_FALSE(WidePathToNarrow(nullptr, &out));
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out.get(), "");
}

TEST(WidePathTest, OpensNonAsciiNamesAndRefusesBadOnes) {
  ruvo_test::TempDir dir;
  // One two-byte, one three-byte and one four-byte UTF-8 sequence, so each longer branch of the
  // conversion must reproduce its bytes for FileExists to find the file.
  const std::string name = dir.File("\xC3\xBC\xE2\x82\xAC\xF0\x9D\x84\x9E.wav");
  FILE* file = OpenWidePath(ruvo_test::Wide(name).c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  EXPECT_TRUE(ruvo_test::FileExists(name));

  EXPECT_EQ(OpenWidePath(nullptr, "rb"), nullptr);
  // An empty wide path becomes an empty name, which OpenWidePath refuses.
  EXPECT_EQ(OpenWidePath(L"", "wb"), nullptr);
  // The surrogate follows an otherwise valid path in the test's folder, so the refusal comes from
  // the conversion and not from the folder.
  const std::wstring surrogate = ruvo_test::Wide(dir.File("x")) + wchar_t(0xD800);
  EXPECT_EQ(OpenWidePath(surrogate.c_str(), "wb"), nullptr);
}

}  // namespace
}  // namespace ruvo
