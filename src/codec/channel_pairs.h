// Inter-channel decorrelation of one pair of channels (a, b) in a format 2
// frame. Side is a - b and needs one bit more than the samples; mid is
// floor((a + b) / 2), and the side's low bit restores the bit mid drops.
#ifndef RUVO_CODEC_CHANNEL_PAIRS_H_
#define RUVO_CODEC_CHANNEL_PAIRS_H_

#include <cstdint>

namespace ruvo {

// The 2-bit field of a pair. WATCHOUT: stored values; never renumber.
enum class PairMode : uint8_t {
  kIndependent = 0,  // a, b
  kLeftSide = 1,     // a, a - b
  kSideRight = 2,    // a - b, b
  kMidSide = 3,      // floor((a + b) / 2), a - b
};

// side[i] = a[i] - b[i]; mid[i] = (a[i] + b[i]) >> 1.
void FormSideAndMid(const int64_t* a, const int64_t* b, int n, int64_t* side, int64_t* mid);

// Turns the pair's two coded channels (first, second) back into a and b in place.
void UndoPairMode(PairMode mode, int n, int64_t* first, int64_t* second);

// Whether the coded channel (0: first, 1: second) of a mode is a side
// channel, one bit wider than the samples.
inline bool IsSideChannel(PairMode mode, int which) {
  return (mode == PairMode::kLeftSide && which == 1) || (mode == PairMode::kSideRight && which == 0) ||
         (mode == PairMode::kMidSide && which == 1);
}

}  // namespace ruvo

#endif  // RUVO_CODEC_CHANNEL_PAIRS_H_
