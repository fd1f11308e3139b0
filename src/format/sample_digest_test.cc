// The samples' digest depends on the samples and their order only: never on
// how they arrive in pieces, and on every bit of every sample.
#include "format/sample_digest.h"

#include <gtest/gtest.h>

#include <vector>

namespace ruvo {
namespace {

uint64_t DigestInPieces(const std::vector<int16_t>& samples, const std::vector<size_t>& pieces) {
  SampleDigest digest;
  size_t at = 0;
  for (size_t piece : pieces) {
    digest.Add(samples.data() + at, piece);
    at += piece;
  }
  digest.Add(samples.data() + at, samples.size() - at);
  return digest.Value();
}

TEST(SampleDigestTest, PiecesDoNotMatterAndEveryBitDoes) {
  std::vector<int16_t> samples(103);
  uint32_t state = 1;
  for (int16_t& s : samples) {
    state = state * 1664525u + 1013904223u;
    s = static_cast<int16_t>(state >> 16);
  }
  const uint64_t whole = DigestInPieces(samples, {});
  for (const std::vector<size_t>& pieces : std::vector<std::vector<size_t>>{
           {1, 1, 1}, {3, 5, 7, 0, 2}, {4, 4, 4}, {50, 1}, {102}}) {
    EXPECT_EQ(DigestInPieces(samples, pieces), whole);
  }
  for (size_t i : {size_t{0}, size_t{1}, size_t{50}, size_t{101}, size_t{102}}) {
    for (int bit : {0, 7, 8, 15}) {
      std::vector<int16_t> flipped = samples;
      flipped[i] = static_cast<int16_t>(flipped[i] ^ (1 << bit));
      EXPECT_NE(DigestInPieces(flipped, {}), whole) << "sample " << i << " bit " << bit;
    }
  }
  // A trailing zero sample, and two samples swapped, are other audio.
  std::vector<int16_t> longer = samples;
  longer.push_back(0);
  EXPECT_NE(DigestInPieces(longer, {}), whole);
  std::vector<int16_t> swapped = samples;
  std::swap(swapped[10], swapped[11]);
  EXPECT_NE(DigestInPieces(swapped, {}), whole);
  EXPECT_NE(DigestInPieces({}, {}), DigestInPieces({0}, {}));
}

}  // namespace
}  // namespace ruvo
