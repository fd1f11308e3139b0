/*
 * Stores ReplayGain tags into streams already written, one file at a time in a batch. The album
 * loudness is computed once, over the measured tracks only. Each measured file is then rewritten
 * by the tag edit with its gain and peak items.
 */
#include "replay_gain.h"

#include <cmath>

#include "batch.h"
#include "tag_edit.h"

namespace ruvo {
namespace cli {

Loudness MeasuredAlbum(const std::vector<TrackLoudness>& tracks) {
  std::vector<const TrackLoudness*> measured;
  for (const TrackLoudness& track : tracks) {
    // Unmeasured tracks are left out, so they do not change the album values.
    if (track.state) measured.push_back(&track);
  }
  return AlbumLoudness(measured);
}

int StoreReplayGain(const Options& options, const std::vector<std::string>& names,
                    const std::vector<TrackLoudness>& tracks) {
  const Loudness album = MeasuredAlbum(tracks);
  // One file at a time: each edit is a whole copy of the stream.
  ProgressDisplay progress(false);
  return RunBatch(names.size(), 1, &progress, [&](size_t index) {
    FileOutcome outcome;
    const TrackLoudness& track = tracks[index];
    // An unmeasured track returns a default outcome: it is skipped, with no text and no failure.
    if (!track.state) return outcome;
    // Non-finite integrated loudness marks silence; with options.album, a silent album fails every
    // measured track.
    if (!std::isfinite(track.loudness.integrated) ||
        (options.album && !std::isfinite(album.integrated))) {
      Failed(&outcome, names[index], "silent: no ReplayGain to store");
      return outcome;
    }
    // A copy whose tags are replaced, so that only the ReplayGain items are applied in this edit.
    Options edit = options;
    edit.tags = {
        {"REPLAYGAIN_TRACK_GAIN", GainText(ReplayGain(track.loudness.integrated)), false},
        {"REPLAYGAIN_TRACK_PEAK", PeakText(track.loudness.true_peak), false}};
    if (options.album) {
      edit.tags.push_back({"REPLAYGAIN_ALBUM_GAIN", GainText(ReplayGain(album.integrated)), false});
      edit.tags.push_back({"REPLAYGAIN_ALBUM_PEAK", PeakText(album.true_peak), false});
    }
    return EditTags(edit, names[index]);
  });
}

}  // namespace cli
}  // namespace ruvo
