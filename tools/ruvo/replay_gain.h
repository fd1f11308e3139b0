// ReplayGain 2.0 tag items stored into streams already written, by `scan
// --write` and `encode --replay-gain`.
#ifndef RUVO_TOOLS_RUVO_REPLAY_GAIN_H_
#define RUVO_TOOLS_RUVO_REPLAY_GAIN_H_

#include <string>
#include <vector>

#include "args.h"
#include "loudness.h"

namespace ruvo {
namespace cli {

// Stores REPLAYGAIN_TRACK_GAIN and REPLAYGAIN_TRACK_PEAK (the true peak) in
// each stream names[i] whose track was measured (tracks[i].state set), and
// with options.album the album's REPLAYGAIN_ALBUM_GAIN and
// REPLAYGAIN_ALBUM_PEAK over all of them, through the tag command's edit.
// A silent track has no gain and fails. Returns the batch's exit status.
int StoreReplayGain(const Options& options, const std::vector<std::string>& names,
                    const std::vector<TrackLoudness>& tracks);

// The album over the measured tracks.
Loudness MeasuredAlbum(const std::vector<TrackLoudness>& tracks);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_REPLAY_GAIN_H_
