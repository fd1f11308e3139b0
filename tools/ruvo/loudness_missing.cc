// The loudness meter of a command built without libebur128: none.
#include "loudness.h"

namespace ruvo {
namespace cli {

struct LoudnessState {};

void LoudnessStateDeleter::operator()(LoudnessState* state) const { delete state; }

bool LoudnessBuiltIn() { return false; }

bool MeasureStream(const std::string&, TrackLoudness*, std::string* problem) {
  *problem = kNoLoudnessMeter;
  return false;
}

Loudness AlbumLoudness(const std::vector<const TrackLoudness*>&) { return Loudness(); }

}  // namespace cli
}  // namespace ruvo
