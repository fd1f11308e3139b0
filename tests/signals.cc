// Generated test signals.
#include "signals.h"

namespace ruvo_test {
namespace {

// Written out as a constant so the generated signals do not depend on any library value of pi.
constexpr double kPi = 3.141592653589793;

int16_t ToSample(double v) {
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return static_cast<int16_t>(v >= 0 ? v + 0.5 : v - 0.5);
}

}  // namespace

// Computed from basic arithmetic alone rather than std::sin, so the same seed and arguments give
// the same samples on any platform.
double PortableSin(double x) {
  // Reduce to [-pi, pi], then to [-pi/2, pi/2], then a degree-11 Taylor polynomial.
  const double turns = x / (2.0 * kPi);
  // Rounds to the nearest whole turn. For example, x = 7 gives turns ≈ 1.114 and whole = 1, so r =
  // 7 − 2π ≈ 0.717.
  const double whole = static_cast<double>(static_cast<int64_t>(turns >= 0 ? turns + 0.5 : turns - 0.5));
  double r = x - whole * (2.0 * kPi);
  // Folds r into [−π/2, π/2] using sin(π − r) = sin r, where the polynomial stays accurate.
  if (r > kPi / 2.0) r = kPi - r;
  if (r < -kPi / 2.0) r = -kPi - r;
  const double r2 = r * r;
  // Horner form of 1/6 − r²/120 + r⁴/5040 − r⁶/362880 + r⁸/39916800, so r − r³·p is the Taylor
  // series up to r¹¹.
  double p = 1.0 / 39916800.0;
  p = p * r2 - 1.0 / 362880.0;
  p = p * r2 + 1.0 / 5040.0;
  p = p * r2 - 1.0 / 120.0;
  p = p * r2 + 1.0 / 6.0;
  return r - r * r2 * p;
}

std::string SignalName(Signal signal) {
  switch (signal) {
    case Signal::kSilence: return "silence";
    case Signal::kMixedSines: return "mixed_sines";
    case Signal::kChirp: return "chirp";
    case Signal::kSpeechBursts: return "speech_bursts";
    case Signal::kClipped: return "clipped";
    case Signal::kWhiteNoise: return "white_noise";
    case Signal::kSquare: return "square";
  }
  return "?";
}

std::vector<int16_t> MakeSignal(Signal signal, int channels, int frames, int sample_rate,
                                uint32_t seed) {
  // Interleaved output. Channels are filled in the outer loop, so all of channel 0's random draws
  // come before channel 1's.
  std::vector<int16_t> out(static_cast<size_t>(channels) * frames);
  Random random(seed);
  const double rate = sample_rate;
  for (int c = 0; c < channels; ++c) {
    // Reset for each channel, so no channel's resonator carries over into the next.
    double y1 = 0.0, y2 = 0.0;  // resonator state for the speech bursts
    for (int i = 0; i < frames; ++i) {
      const double t = i / rate;
      double v = 0.0;
      switch (signal) {
        case Signal::kSilence: v = 0.0; break;
        case Signal::kMixedSines:
          v = 9000.0 * PortableSin(2.0 * kPi * (220.0 + 3.0 * c) * t + c) +
              5000.0 * PortableSin(2.0 * kPi * 554.37 * t) +
              2500.0 * PortableSin(2.0 * kPi * 1318.5 * t + 0.5 * c) + 300.0 * random.Uniform();
          break;
        case Signal::kChirp: {
          const double duration = frames / rate;
          const double top = rate / 3.0;
          // Frequency rises linearly with time, reaching 50 + (top − 50) / 2 at the end. For
          // example, at 48000 Hz the top is 16000 and the end frequency is 8025 Hz.
          const double f = 50.0 + (top - 50.0) * t / (2.0 * duration);
          v = 20000.0 * PortableSin(2.0 * kPi * f * t + c);
          break;
        }
        case Signal::kSpeechBursts: {
          // 120 ms of voiced noise, 80 ms of pause.
          const int period = static_cast<int>(rate * 0.2);
          const int pos = i % period;
          const int burst = static_cast<int>(rate * 0.12);
          const double excitation = pos < burst ? random.Uniform() * 6000.0 : 0.0;
          // Two-pole resonator near 700 Hz.
          const double w = 2.0 * kPi * 700.0 / rate;
          // Coefficients of a resonator with pole radius 0.97: a1 ≈ 2 × 0.97 × cos w, using cos w
          // ≈ 1 − w²/2, and 0.9409 is 0.97².
          const double a1 = 2.0 * 0.97 * (1.0 - w * w / 2.0);
          const double y = excitation + a1 * y1 - 0.9409 * y2;
          y2 = y1;
          y1 = y;
          v = pos < burst ? y : 0.0;
          // State is cleared through each pause, so every burst starts from rest.
          if (pos >= burst) y1 = y2 = 0.0;
          break;
        }
        // An amplitude of 60000 is beyond the 16-bit range, so ToSample clips the peaks.
        case Signal::kClipped: v = 60000.0 * PortableSin(2.0 * kPi * 330.0 * t + c); break;
        case Signal::kWhiteNoise: v = 32768.0 * random.Uniform(); break;
        // 37 samples high, then 37 low, at the two extremes of the range.
        case Signal::kSquare: v = ((i / 37) % 2 == 0) ? 32767.0 : -32768.0; break;
      }
      out[static_cast<size_t>(i) * channels + c] = ToSample(v);
    }
  }
  return out;
}

}  // namespace ruvo_test
