// Loudness of a stream's samples as EBU R128 measures it (integrated
// loudness, loudness range, sample and true peak), through libebur128 when
// the command was built with it, and the ReplayGain 2.0 gains that follow.
#ifndef RUVO_TOOLS_RUVO_LOUDNESS_H_
#define RUVO_TOOLS_RUVO_LOUDNESS_H_

#include <memory>
#include <string>
#include <vector>

namespace ruvo {
namespace cli {

// ReplayGain 2.0's reference level: a gain brings a track to it.
constexpr double kReplayGainReference = -18.0;

struct Loudness {
  double integrated = 0;   // LUFS; -infinity for silence
  double range = 0;        // LU
  double sample_peak = 0;  // the largest sample's magnitude, 1.0 at full scale
  double true_peak = 0;    // the same between the samples (oversampled), 1.0 at full scale
};

// The meter's state for one track, kept for the album's loudness.
struct LoudnessState;
struct LoudnessStateDeleter {
  void operator()(LoudnessState* state) const;
};
using LoudnessStatePtr = std::unique_ptr<LoudnessState, LoudnessStateDeleter>;

struct TrackLoudness {
  Loudness loudness;
  LoudnessStatePtr state;
};

// False when the command was built without a loudness meter, which
// kNoLoudnessMeter then says.
bool LoudnessBuiltIn();
constexpr char kNoLoudnessMeter[] =
    "loudness measurement is not built in (this ruvo was built without libebur128)";

// Decodes the stream `name` ("-": standard input) through the library and
// measures it. False with *problem set (the file cannot be read, the stream
// is damaged, or no meter is built in).
bool MeasureStream(const std::string& name, TrackLoudness* track, std::string* problem);

// The album's loudness: integrated over every track's samples together, and
// the largest true peak.
Loudness AlbumLoudness(const std::vector<const TrackLoudness*>& tracks);

// The ReplayGain 2.0 gain in dB for an integrated loudness; the tag items'
// texts ("-6.52 dB", "0.988553").
double ReplayGain(double integrated);
std::string GainText(double gain);
std::string PeakText(double peak);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_LOUDNESS_H_
