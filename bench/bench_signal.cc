// Plucked notes over pink noise.
#include "bench_signal.h"

#include <cmath>

namespace ruvo_bench {

std::vector<int16_t> MakePluckSignal(int channels, int frames, uint32_t seed) {
  std::vector<int16_t> out(static_cast<size_t>(channels) * frames);
  // The xorshift state must be nonzero, since zero would stay zero forever, so a seed of 0 runs as
  // 1.
  uint32_t state = seed == 0 ? 1u : seed;
  auto uniform = [&state]() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The top 24 bits of the state, 0 to 16777215, divided by 2^23 give 0 to just under 2, so
    // white noise lies in [-1, 1).
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  };
  constexpr double kRate = 44100.0;
  constexpr double kTwoPi = 6.283185307179586;
  const double notes[] = {196.0, 246.94, 293.66, 392.0, 329.63, 261.63, 220.0, 174.61};
  for (int c = 0; c < channels; ++c) {
    double b0 = 0, b1 = 0, b2 = 0;  // pink noise filter state
    for (int i = 0; i < frames; ++i) {
      const double white = uniform();
      // Three leaky integrators with different decay rates, summed with a share of the white
      // input, give the pink tilt.
      b0 = 0.99765 * b0 + white * 0.0990460;
      b1 = 0.96300 * b1 + white * 0.2965164;
      b2 = 0.57000 * b2 + white * 1.0526913;
      double v = 900.0 * (b0 + b1 + b2 + white * 0.1848);
      // A new note every quarter second, each ringing with six partials.
      const int period = static_cast<int>(kRate / 4);
      const int note = i / period;
      const double t = (i % period) / kRate;
      // Channel 0 plays notes[0], notes[3], notes[6], notes[1] and so on, 196 then 392 Hz first,
      // while channel 1 starts one entry later, so the channels differ.
      const double f = notes[(note * 3 + c) % 8];
      for (int h = 1; h <= 6; ++h) {
        // Partial h starts at 7000 / h and decays as exp(-(3 + h) t), so higher partials are
        // quieter and die faster; the channel number shifts the phase in radians.
        v += 7000.0 / h * std::exp(-t * (3.0 + h)) * std::sin(kTwoPi * f * h * t + c);
      }
      // Clamping before rounding keeps the int16 conversion in range.
      const double clipped = v > 32767.0 ? 32767.0 : (v < -32768.0 ? -32768.0 : v);
      out[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::lrint(clipped));
    }
  }
  return out;
}

std::vector<int16_t> Channel(const std::vector<int16_t>& interleaved, int channels, int channel) {
  // A trailing partial frame is dropped by the integer division.
  std::vector<int16_t> out(interleaved.size() / channels);
  for (size_t i = 0; i < out.size(); ++i) out[i] = interleaved[i * channels + channel];
  return out;
}

}  // namespace ruvo_bench
