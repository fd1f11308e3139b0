// What the loudness measurement shares with or without its meter: the
// ReplayGain texts.
#include <cmath>
#include <cstdio>

#include "loudness.h"

namespace ruvo {
namespace cli {

double ReplayGain(double integrated) { return kReplayGainReference - integrated; }

std::string GainText(double gain) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f dB", gain);
  return text;
}

std::string PeakText(double peak) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", peak);
  return text;
}

}  // namespace cli
}  // namespace ruvo
