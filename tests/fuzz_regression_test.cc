// Replays every seed in fuzz/corpus/<target>/ and every kept finding in
// fuzz/regressions/<target>/ through the checks the libFuzzer targets run, so
// the ordinary test suite (and its sanitizer build) holds each fault fixed
// without clang or libFuzzer. The library prints its console text while
// decoding and encoding; it is left on standard error so that a sanitizer
// report in the middle of it stays visible.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../fuzz/fuzz_checks.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

fs::path FuzzDir() { return fs::path(RUVO_SOURCE_DIR) / "fuzz"; }

// The files of one folder in name order; none when it does not exist.
std::vector<fs::path> FilesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzReplayTest : public testing::TestWithParam<ruvo_fuzz::Target> {};

TEST_P(FuzzReplayTest, EverySeedAndRegressionKeepsItsProperties) {
  const ruvo_fuzz::Target& target = GetParam();
  const std::vector<fs::path> seeds = FilesIn(FuzzDir() / "corpus" / target.name);
  EXPECT_FALSE(seeds.empty()) << "no seed corpus for " << target.name;
  std::vector<fs::path> files = seeds;
  const std::vector<fs::path> regressions = FilesIn(FuzzDir() / "regressions" / target.name);
  files.insert(files.end(), regressions.begin(), regressions.end());
  for (const fs::path& file : files) {
    const std::vector<uint8_t> bytes = ruvo_test::ReadFileBytes(file.string());
    EXPECT_EQ(target.check(bytes.data(), bytes.size()), "") << file.string();
  }
}

INSTANTIATE_TEST_SUITE_P(FuzzReplay, FuzzReplayTest, testing::ValuesIn(ruvo_fuzz::kTargets),
                         [](const testing::TestParamInfo<ruvo_fuzz::Target>& info) {
                           return std::string(info.param.name);
                         });

// A folder whose name is no target would never be replayed.
TEST(FuzzReplayFoldersTest, EveryFolderNamesATarget) {
  for (const char* kind : {"corpus", "regressions"}) {
    const fs::path root = FuzzDir() / kind;
    if (!fs::is_directory(root)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
      if (!entry.is_directory()) continue;
      const std::string name = entry.path().filename().string();
      const bool known = std::any_of(
          std::begin(ruvo_fuzz::kTargets), std::end(ruvo_fuzz::kTargets),
          [&](const ruvo_fuzz::Target& t) { return name == t.name; });
      EXPECT_TRUE(known) << entry.path().string() << " belongs to no fuzz target";
    }
  }
}

// The reference models behind the checks on cases whose outcome is known, so
// that a check cannot pass by expecting whatever the library does.
TEST(FuzzReplayFoldersTest, ReferenceModelsSeeKnownCases) {
  // A 15-byte stream header and one frame of one block whose order 1 claims a
  // coefficient code but carries no coefficient word: damage, so the decoder
  // must say -1. The WAV file it leaves holds no frame.
  std::vector<uint8_t> stream = {'R', 'u', 'V', 'o', 0x40, 0x1F, 0, 0, 16, 0, 1, 0, 0, 0, 0,
                                 0x00, 0xFF, 0x55, 0xAA, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(ruvo_fuzz::CheckDecodeStream(stream.data(), stream.size()), "");
  const ruvo_fuzz::DecodeExpectation e = ruvo_fuzz::ExpectDecode(stream.data(), stream.size());
  EXPECT_EQ(e.result, -1);
  EXPECT_EQ(e.frames, 0u);
  stream[23] = 0;  // order 0: a valid empty frame
  EXPECT_EQ(ruvo_fuzz::ExpectDecode(stream.data(), stream.size()).result, 999);

  // A WAV header the encoder must refuse (8 bits per sample) and one it must take.
  std::vector<uint8_t> wav = ruvo_test::MakeWav({1, -2, 3}, 1, 8000, 8);
  EXPECT_FALSE(ruvo_fuzz::ExpectWav(wav.data(), wav.size()).accepted);
  EXPECT_EQ(ruvo_fuzz::CheckEncodeWav(wav.data(), wav.size()), "");
  wav = ruvo_test::MakeWav({1, -2, 3}, 2, 8000);
  const ruvo_fuzz::WavExpectation w = ruvo_fuzz::ExpectWav(wav.data(), wav.size());
  EXPECT_TRUE(w.accepted);
  EXPECT_EQ(w.data_offset, 44u);
  EXPECT_EQ(w.data_bytes, 6u);
  EXPECT_EQ(ruvo_fuzz::CheckEncodeWav(wav.data(), wav.size()), "");

  // Rice: codes 0, 1, 2, 3, 4 at parameter 1 are the 14 bits of 0xE98; one word
  // too few is an overrun the reference reader sees too.
  const uint8_t rice[] = {1, 5, 0, 0x98, 0x0E, 0, 0};
  EXPECT_EQ(ruvo_fuzz::CheckUnpackRice(rice, sizeof(rice)), "");
  const ruvo_fuzz::ReferenceUnpack ref = ruvo_fuzz::UnpackReference(1, rice + 3, 1, 5);
  EXPECT_EQ(ref.codes, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(ref.bits_consumed, 14u);
  EXPECT_TRUE(ruvo_fuzz::UnpackReference(1, rice + 3, 0, 5).overrun);
}

}  // namespace
