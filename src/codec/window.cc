// The Welch window. On music it gives the search encoder as small blocks as a
// Hann or a half-cosine (Tukey) window within a few hundredths of a percent,
// and needs no cosine, whose library versions differ between systems.
#include "codec/window.h"

namespace ruvo {

void MakeWelchWindow(int n, double* weights) {
  const double half = static_cast<double>(n - 1) / 2.0;
  for (int i = 0; i < n; ++i) {
    const double t = (static_cast<double>(i) - half) / half;
    weights[i] = 1.0 - (t * t);
  }
}

}  // namespace ruvo
