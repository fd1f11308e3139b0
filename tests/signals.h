// Generated test signals that look like audio. Only +, -, *, / on doubles and
// integer arithmetic are used, so every build on every machine makes the same
// samples (library sine functions differ in their last bits between systems).
#ifndef RUVO_TESTS_SIGNALS_H_
#define RUVO_TESTS_SIGNALS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace ruvo_test {

enum class Signal {
  kSilence,        // digital zero
  kMixedSines,     // three partials per channel with a little noise
  kChirp,          // a sweep from 50 Hz to a third of the sample rate
  kSpeechBursts,   // noise bursts through a resonant filter, with pauses of silence
  kClipped,        // a loud sine clipped to full scale (32767 / -32768)
  kWhiteNoise,     // full-scale uniform noise
  kSquare,         // full-scale square wave
};

std::string SignalName(Signal signal);

// Interleaved samples: frames instants of `channels` channels.
std::vector<int16_t> MakeSignal(Signal signal, int channels, int frames, int sample_rate,
                                uint32_t seed);

// A deterministic sine: range-reduced polynomial in basic double operations.
double PortableSin(double x);

// Deterministic pseudo-random numbers (xorshift32).
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed == 0 ? 0x9E3779B9u : seed) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Uniform in [-1, 1).
  double Uniform() { return static_cast<double>(Next() >> 8) / 8388608.0 - 1.0; }

 private:
  uint32_t state_;
};

}  // namespace ruvo_test

#endif  // RUVO_TESTS_SIGNALS_H_
