// `ruvo scan`: each stream's loudness (integrated, range, sample and true
// peak) and ReplayGain 2.0 track gain on standard output; with --album the
// album's gain over all of them; with --write the gains stored as tag items.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "batch.h"
#include "commands.h"
#include "loudness.h"
#include "replay_gain.h"
#include "terminal_text.h"

namespace ruvo {
namespace cli {
namespace {

std::string Decibels(double linear) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", 20 * std::log10(linear));
  return text;
}

std::string Fixed(double value, const char* format) {
  if (!std::isfinite(value)) return "-inf";
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// "integrated -16.52 LUFS, range 6.10 LU, ..., gain -1.48 dB": one line's
// figures; a silent stream has no gain.
std::string Figures(const Loudness& loudness) {
  return "integrated " + Fixed(loudness.integrated, "%.2f") + " LUFS, range " +
         Fixed(loudness.range, "%.2f") + " LU, sample peak " + PeakText(loudness.sample_peak) +
         " (" + Decibels(loudness.sample_peak) + " dBFS), true peak " +
         PeakText(loudness.true_peak) + " (" + Decibels(loudness.true_peak) + " dBTP), gain " +
         (std::isfinite(loudness.integrated) ? GainText(ReplayGain(loudness.integrated))
                                             : std::string("none (silence)"));
}

}  // namespace

int RunScan(const Options& options) {
  if (!LoudnessBuiltIn()) {
    ReportTool(std::string("scan: ") + kNoLoudnessMeter);
    return kExitFailed;
  }
  const size_t count = options.files.size();
  std::vector<TrackLoudness> tracks(count);
  ProgressDisplay progress(false);
  // The figures make one table, a line per file in the order named, printed
  // once every file was measured (the batch would set them apart).
  int status = RunBatch(count, WorkerCount(options.jobs, count), &progress, [&](size_t index) {
    FileOutcome outcome;
    std::string problem;
    if (!MeasureStream(options.files[index], &tracks[index], &problem)) {
      Failed(&outcome, options.files[index], problem);
    }
    return outcome;
  });
  for (size_t index = 0; index < count; ++index) {
    if (!tracks[index].state) continue;
    std::printf("%s: %s\n", Escaped(options.files[index]).c_str(),
                Figures(tracks[index].loudness).c_str());
  }
  if (options.album) std::printf("album: %s\n", Figures(MeasuredAlbum(tracks)).c_str());
  std::fflush(stdout);
  if (options.write) {
    const int written = StoreReplayGain(options, options.files, tracks);
    if (written != kExitOk) status = written;
  }
  return status;
}

}  // namespace cli
}  // namespace ruvo
