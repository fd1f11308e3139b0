// Pair transforms in 64 bits: the side of two 32-bit channels needs 33.
#include "codec/channel_pairs.h"

#include <cstdint>

namespace ruvo {

void FormSideAndMid(const int64_t* a, const int64_t* b, int n, int64_t* side, int64_t* mid) {
  for (int i = 0; i < n; ++i) {
    side[i] = a[i] - b[i];
    // The shift floors: a = 5, b = -6 gives mid -1. Since a + b and a - b share their low bit, the
    // side's low bit is the bit dropped here.
    mid[i] = (a[i] + b[i]) >> 1;
  }
}

void UndoPairMode(PairMode mode, int n, int64_t* first, int64_t* second) {
  switch (mode) {
    case PairMode::kIndependent: break;
    case PairMode::kLeftSide:
      for (int i = 0; i < n; ++i) second[i] = first[i] - second[i];
      break;
    case PairMode::kSideRight:
      for (int i = 0; i < n; ++i) first[i] = first[i] + second[i];
      break;
    case PairMode::kMidSide:
      for (int i = 0; i < n; ++i) {
        const int64_t side = second[i];
        // Continuing that example: side 11, so sum is -2 + 1 = -1, then first is (-1 + 11) >> 1 =
        // 5 and second is (-1 - 11) >> 1 = -6.
        const int64_t sum = first[i] * 2 + (side & 1);  // a + b
        first[i] = (sum + side) >> 1;
        second[i] = (sum - side) >> 1;
      }
      break;
  }
}

}  // namespace ruvo
