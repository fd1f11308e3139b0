// The test suite's generated signals (tests/signals.cc) for the Node tests,
// so that the golden hashes are checked on the very samples the native tests
// encode.
#include <cstdint>
#include <cstring>
#include <vector>

#include "signals.h"

// Writes channels * frames interleaved samples to out.
extern "C" __attribute__((used, visibility("default"))) void ruvo_test_make_signal(
    int signal, int channels, int frames, int sample_rate, uint32_t seed, int16_t* out) {
  const std::vector<int16_t> samples = ruvo_test::MakeSignal(
      static_cast<ruvo_test::Signal>(signal), channels, frames, sample_rate, seed);
  std::memcpy(out, samples.data(), samples.size() * sizeof(int16_t));
}
