// The analysis window of the search encoder: weights that taper a block
// towards its ends before its autocorrelation is formed, so that the block's
// edges do not smear its spectrum.
#ifndef RUVO_CODEC_WINDOW_H_
#define RUVO_CODEC_WINDOW_H_

namespace ruvo {

// The Welch window, a parabola: weights[i] = 1 - t^2 with t running from -1 at
// i = 0 to 1 at i = n - 1. Only basic double operations, so every machine
// makes the same weights. REQUIRES: n >= 2.
void MakeWelchWindow(int n, double* weights);

}  // namespace ruvo

#endif  // RUVO_CODEC_WINDOW_H_
