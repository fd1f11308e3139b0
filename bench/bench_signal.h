// A music-like test signal for the benchmarks: plucked notes with harmonics
// and a decay, over pink noise, stereo, 16-bit. Real music is what the
// comparison script measures; this only gives the kernels realistic input.
#ifndef RUVO_BENCH_BENCH_SIGNAL_H_
#define RUVO_BENCH_BENCH_SIGNAL_H_

#include <cstdint>
#include <vector>

namespace ruvo_bench {

// Interleaved samples, `frames` instants of `channels` channels at 44100 Hz.
std::vector<int16_t> MakePluckSignal(int channels, int frames, uint32_t seed);

// One channel of it, de-interleaved.
std::vector<int16_t> Channel(const std::vector<int16_t>& interleaved, int channels, int channel);

}  // namespace ruvo_bench

#endif  // RUVO_BENCH_BENCH_SIGNAL_H_
