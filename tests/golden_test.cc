// The reference vectors: each WAV encodes to exactly its stream and text, and
// each stream decodes to exactly its WAV and text.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace ruvo_test {
namespace {

// Each test parameter names one reference vector, whose files in GoldenDir() all start with that
// name.
class GoldenVectorTest : public testing::TestWithParam<const char*> {
 protected:
  // Builds the path of the vector's file with the given suffix; for example "speech_8k_mono" with
  // ".ruvo" gives GoldenDir()/speech_8k_mono.ruvo.
  std::string Golden(const std::string& suffix) const {
    return GoldenDir() + "/" + GetParam() + suffix;
  }
  // Reads the whole file unchanged, so the expected console text is compared byte for byte, line
  // endings included.
  static std::string Text(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }
  TempDir dir_;
};

TEST_P(GoldenVectorTest, EncodesToTheReferenceStream) {
  const std::string out = dir_.File("out.ruvo");
  const CallResult result = Encode(Golden(".wav"), out);
  EXPECT_EQ(result.code, 999);
  EXPECT_EQ(result.text, Text(Golden(".encode.txt")));
  EXPECT_TRUE(ReadFileBytes(out) == ReadFileBytes(Golden(".ruvo"))) << "stream bytes differ";
}

TEST_P(GoldenVectorTest, DecodesToTheReferenceWav) {
  const std::string out = dir_.File("out.wav");
  const CallResult result = Decode(Golden(".ruvo"), out);
  EXPECT_EQ(result.code, 999);
  EXPECT_EQ(result.text, Text(Golden(".decode.txt")));
  // The decoded WAV is compared against .decoded.wav rather than the input .wav.
  EXPECT_TRUE(ReadFileBytes(out) == ReadFileBytes(Golden(".decoded.wav"))) << "WAV bytes differ";
}

// Each vector named here needs five files: .wav, .ruvo, .encode.txt, .decode.txt and .decoded.wav.
INSTANTIATE_TEST_SUITE_P(Vectors, GoldenVectorTest,
                         testing::Values("stereo_metadata", "speech_8k_mono",
                                         "three_channels_22k", "exactly_2048_mono"));

}  // namespace
}  // namespace ruvo_test
