// A 64-bit digest of a run of 16-bit samples, so that what an encoder read and
// what a decoder gave back can be compared without keeping either. The value
// depends only on the samples and their order, never on how they were split
// into calls. Not a cryptographic hash: it catches accidental differences.
#ifndef RUVO_FORMAT_SAMPLE_DIGEST_H_
#define RUVO_FORMAT_SAMPLE_DIGEST_H_

#include <cstddef>
#include <cstdint>

namespace ruvo {

class SampleDigest {
 public:
  void Add(const int16_t* samples, size_t count);
  uint64_t Value() const;

 private:
  // Folds four samples, packed little-endian into 64 bits, into one lane.
  void AddWord(uint64_t word);

  // Two lanes take words in turn, so that their multiplications overlap.
  uint64_t lanes_[2] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full};
  unsigned next_lane_ = 0;
  uint64_t pending_ = 0;       // samples of an unfinished word, low first
  unsigned pending_count_ = 0;  // 0 to 3
  uint64_t count_ = 0;          // samples added
};

}  // namespace ruvo

#endif  // RUVO_FORMAT_SAMPLE_DIGEST_H_
