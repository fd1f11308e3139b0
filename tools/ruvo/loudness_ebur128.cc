// The loudness meter: libebur128 fed with the samples the library decodes.
#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "input_file.h"
#include "loudness.h"
#include "ruvo/ruvo.h"

namespace ruvo {
namespace cli {

// Keeps the track's meter alive after MeasureStream so that AlbumLoudness can combine every
// track's meter. It is freed only through LoudnessStateDeleter.
struct LoudnessState {
  ebur128_state* meter = nullptr;
};

void LoudnessStateDeleter::operator()(LoudnessState* state) const {
  // The guard covers a state whose ebur128_init failed and left the meter null.
  if (state->meter != nullptr) ebur128_destroy(&state->meter);
  delete state;
}

bool LoudnessBuiltIn() { return true; }

namespace {

// Frames per decode call. The sample buffer holds this many frames times the channel count, for
// example 4096 × 2 = 8192 int16 values for stereo.
constexpr size_t kChunkFrames = 4096;

using Decoder = std::unique_ptr<ruvo_decoder, decltype(&ruvo_decoder_destroy)>;

// The largest of a per-channel measure over every channel; 0 on failure.
double LargestOverChannels(ebur128_state* meter, unsigned channels,
                           int (*measure)(ebur128_state*, unsigned int, double*)) {
  // Starts at 0 and skips channels whose measure fails, so the result is 0 only if every channel
  // failed or was silent.
  double largest = 0;
  for (unsigned channel = 0; channel < channels; ++channel) {
    double value = 0;
    if (measure(meter, channel, &value) == EBUR128_SUCCESS) largest = std::max(largest, value);
  }
  return largest;
}

std::string DamageText(const ruvo_decoder* decoder, ruvo_result result) {
  // The struct's own size goes first, as with ruvo_stream_info below. Without damage details, the
  // plain result text is used.
  ruvo_damage damage = {sizeof damage, 0, 0, 0, nullptr};
  if (ruvo_decoder_damage(decoder, &damage) != RUVO_RESULT_OK || damage.what == nullptr) {
    return ruvo_result_string(result);
  }
  return "damaged at frame " + std::to_string(damage.frame_index) + " (byte " +
         std::to_string(damage.offset) + "): " + damage.what;
}

}  // namespace

bool MeasureStream(const std::string& name, TrackLoudness* track, std::string* problem) {
  // `input` is declared before the decoder, so it is destroyed after it and the decoder's source
  // never reads a closed file.
  InputFile input;
  if (!input.Open(name, problem)) return false;
  ruvo_decoder* opened = nullptr;
  ruvo_result result = ruvo_decoder_create(input.NewSource(), &opened);
  // Wrapped before the result is checked, so any decoder that was created is destroyed on every
  // return.
  Decoder decoder(opened, &ruvo_decoder_destroy);
  if (result != RUVO_RESULT_OK) {
    *problem = result == RUVO_ERROR_CORRUPT_STREAM
                   ? "the stream's header or metadata block is damaged"
                   : ruvo_result_string(result);
    return false;
  }
  ruvo_stream_info info = {sizeof info, 0, 0, 0, 0, 0};
  ruvo_decoder_info(decoder.get(), &info);
  LoudnessStatePtr state(new LoudnessState);
  // ebur128_init returns null for a channel count or rate it cannot measure, which the next check
  // reports.
  state->meter = ebur128_init(info.channels, info.sample_rate,
                              EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK |
                                  EBUR128_MODE_TRUE_PEAK);
  if (state->meter == nullptr) {
    *problem = "the loudness meter cannot measure " + std::to_string(info.channels) +
               " channels at " + std::to_string(info.sample_rate) + " Hz";
    return false;
  }
  std::vector<int16_t> samples(kChunkFrames * info.channels);
  for (;;) {
    size_t got = 0;
    result = ruvo_decoder_read(decoder.get(), samples.data(), kChunkFrames, &got);
    // Frames that arrive with END or an error are still fed to the meter before the result is
    // examined.
    if (got > 0 && ebur128_add_frames_short(state->meter, samples.data(), got) != EBUR128_SUCCESS) {
      *problem = "out of memory";
      return false;
    }
    if (result == RUVO_RESULT_OK) continue;
    if (result == RUVO_RESULT_END) break;
    *problem = result == RUVO_ERROR_READ ? "cannot read the input: " + input.read_error()
                                         : DamageText(decoder.get(), result);
    return false;
  }
  Loudness& loudness = track->loudness;
  if (ebur128_loudness_global(state->meter, &loudness.integrated) != EBUR128_SUCCESS ||
      ebur128_loudness_range(state->meter, &loudness.range) != EBUR128_SUCCESS) {
    *problem = "the loudness meter failed";
    return false;
  }
  loudness.sample_peak = LargestOverChannels(state->meter, info.channels, ebur128_sample_peak);
  loudness.true_peak = LargestOverChannels(state->meter, info.channels, ebur128_true_peak);
  // The state moves into the track only on success, so a failed track leaves track->state as it
  // was.
  track->state = std::move(state);
  return true;
}

Loudness AlbumLoudness(const std::vector<const TrackLoudness*>& tracks) {
  Loudness album;
  // With no tracks, the result stays -infinity LUFS, range 0 and both peaks 0.
  album.integrated = -HUGE_VAL;
  std::vector<ebur128_state*> meters;
  for (const TrackLoudness* track : tracks) {
    // Every track must come from a successful MeasureStream; a null state here is dereferenced.
    meters.push_back(track->state->meter);
    album.sample_peak = std::max(album.sample_peak, track->loudness.sample_peak);
    album.true_peak = std::max(album.true_peak, track->loudness.true_peak);
  }
  if (!meters.empty()) {
    ebur128_loudness_global_multiple(meters.data(), meters.size(), &album.integrated);
    ebur128_loudness_range_multiple(meters.data(), meters.size(), &album.range);
  }
  return album;
}

}  // namespace cli
}  // namespace ruvo
