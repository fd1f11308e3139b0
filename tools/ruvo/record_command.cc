// `ruvo record FILE.ruvo|FILE.wav`: reads the audio input through the
// library's capture and writes it as it comes, compressed through an encoder
// object for FILE.ruvo, as a WAV file otherwise, into a temporary file beside
// the output that is put in place at the end. --seconds counts captured
// samples. Here Ctrl-C is the normal end: the signal only raises a flag, the
// capture is stopped, what the device holds is read and written, the output
// is completed and the tool exits 0.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "interrupt.h"
#include "output_files.h"
#include "output_target.h"
#include "raw_pcm.h"
#include "report.h"
#include "ruvo/ruvo.h"
#include "sized_struct.h"
#include "test_hooks.h"

namespace ruvo {
namespace cli {
namespace {

void ReportFile(const std::string& file, const std::string& text) {
  ReportTool(file + ": " + text);
}

// Where the captured samples go.
class Recording {
 public:
  virtual ~Recording() = default;
  // False when the output refused them.
  virtual bool Write(const int16_t* samples, size_t pcm_frames) = 0;
  // Completes the output; false when it could not be.
  virtual bool Finish() = 0;
  // PCM frames the output can still take.
  virtual uint64_t room() const { return UINT64_MAX; }
};

// A stream, through an encoder object with the integrity trailer.
class StreamRecording final : public Recording {
 public:
  StreamRecording(FILE* file, uint32_t rate, unsigned channels) : sink_(ruvo_sink_file(file)) {
    if (sink_ != nullptr &&
        ruvo_encoder_create(sink_, rate, channels, 0, &encoder_) == RUVO_RESULT_OK) {
      ruvo_encoder_set_trailer(encoder_, 1);
    }
  }
  ~StreamRecording() override {
    ruvo_encoder_destroy(encoder_);
    ruvo_sink_destroy(sink_);
  }
  bool ready() const { return encoder_ != nullptr; }
  bool Write(const int16_t* samples, size_t pcm_frames) override {
    return ruvo_encoder_write(encoder_, samples, pcm_frames) == RUVO_RESULT_OK;
  }
  bool Finish() override { return ruvo_encoder_finish(encoder_) == RUVO_RESULT_OK; }

 private:
  ruvo_sink* sink_;
  ruvo_encoder* encoder_ = nullptr;
};

// A WAV file: a header, the samples little-endian, and the header's sizes
// completed at the end. Its 32-bit sizes hold at most 4 GiB of data: the
// recording stops there with a valid file.
class WavRecording final : public Recording {
 public:
  WavRecording(FILE* file, uint32_t rate, unsigned channels)
      : file_(file), rate_(rate), channels_(channels) {
    uint8_t header[kPlainWavHeaderBytes];
    MakePlainWavHeader(rate, channels, 0, header);
    ok_ = std::fwrite(header, sizeof header, 1, file_) == 1;
    const uint64_t most_bytes = ActiveTestHook() == TestHook::kSmallWavLimit
                                    ? uint64_t{rate} * 2 * channels
                                    : 0xFFFFFFFFull - 36;
    limit_ = most_bytes / (2 * channels);
  }
  bool Write(const int16_t* samples, size_t pcm_frames) override {
    const size_t count = pcm_frames * channels_;
    bytes_.resize(count * 2);
    for (size_t i = 0; i < count; ++i) {
      const uint16_t v = static_cast<uint16_t>(samples[i]);
      bytes_[2 * i] = static_cast<uint8_t>(v);
      bytes_[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    written_ += pcm_frames;
    ok_ = ok_ && std::fwrite(bytes_.data(), 1, bytes_.size(), file_) == bytes_.size();
    return ok_;
  }
  bool Finish() override {
    uint8_t header[kPlainWavHeaderBytes];
    MakePlainWavHeader(rate_, channels_, static_cast<uint32_t>(written_ * 2 * channels_), header);
    return ok_ && std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0 &&
           std::fwrite(header, sizeof header, 1, file_) == 1 && std::fflush(file_) == 0;
  }
  uint64_t room() const override { return limit_ - written_; }

 private:
  FILE* file_;
  uint32_t rate_;
  unsigned channels_;
  bool ok_ = false;
  uint64_t written_ = 0;
  uint64_t limit_ = 0;
  std::vector<uint8_t> bytes_;
};

bool IsStreamName(const std::string& name) {
  return DefaultOutputName(name, ".ruvo", ".x") != name + ".x";
}

std::string DurationText(uint64_t pcm_frames, uint32_t rate) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f s (%llu samples per channel)",
                static_cast<double>(pcm_frames) / rate,
                static_cast<unsigned long long>(pcm_frames));
  return text;
}

// How a capture loop ended.
enum class Ended { kTime, kStopped, kLimit, kDeviceFailed, kOutputFailed };

// Reads the capture into `recording` until --seconds worth of samples, a
// signal or the output's limit; *pcm_frames counts what was written.
Ended Capture(ruvo_capture* capture, Recording* recording, uint64_t wanted, uint32_t rate,
              unsigned channels, uint64_t* pcm_frames) {
  // A tenth of a second at a time, so that Ctrl-C is seen promptly.
  const size_t piece = rate / 10 > 0 ? rate / 10 : 1;
  std::vector<int16_t> samples(piece * channels);
  bool stopped = false;
  for (;;) {
    if (!stopped && StopRequested()) {
      // What the device captured up to now is still read and kept.
      ruvo_capture_stop(capture);
      stopped = true;
    }
    uint64_t want = piece;
    if (wanted > 0 && wanted - *pcm_frames < want) want = wanted - *pcm_frames;
    if (recording->room() < want) want = recording->room();
    if (want == 0) {
      return wanted > 0 && *pcm_frames == wanted ? Ended::kTime : Ended::kLimit;
    }
    size_t got = 0;
    const ruvo_result read =
        ruvo_capture_read(capture, samples.data(), static_cast<size_t>(want), &got);
    if (got > 0 && !recording->Write(samples.data(), got)) return Ended::kOutputFailed;
    *pcm_frames += got;
    if (read == RUVO_RESULT_END) return Ended::kStopped;
    if (read != RUVO_RESULT_OK) return Ended::kDeviceFailed;
  }
}

}  // namespace

int RunRecord(const Options& options) {
  const std::string& output = options.files.front();
  std::string problem;
  OutputPlan plan;
  TempFile temp;
  // A recording is made as a file, completed at its end; it cannot be
  // written into a FIFO or a device.
  const PlanResult planned = PlanOutput(output, nullptr, {options.force, false}, &plan, &problem);
  if (planned == PlanResult::kWrite && plan.kind == OutputKind::kNodeFile) {
    problem = "refused: " + output + " is not a regular file";
  }
  if (planned != PlanResult::kWrite || plan.kind == OutputKind::kNodeFile ||
      !temp.Create(plan.target, "", &problem)) {
    ReportFile(output, problem);
    return kExitFailed;
  }
  const uint32_t rate = options.rate > 0 ? static_cast<uint32_t>(options.rate) : 8000;
  const unsigned channels = options.channels > 0 ? static_cast<unsigned>(options.channels) : 1;
  ruvo_capture_options settings = Sized<ruvo_capture_options>();
  settings.device = options.device.empty() ? nullptr : options.device.c_str();
  settings.sample_rate = rate;
  settings.channels = channels;
  ruvo_capture* capture = nullptr;
  char reason[256];
  if (ruvo_capture_open(&settings, &capture, reason, sizeof reason) != RUVO_RESULT_OK) {
    temp.Remove();
    ReportFile(output, std::string("not recorded: ") +
                           (reason[0] != '\0' ? reason : "out of memory"));
    return kExitFailed;
  }
  std::unique_ptr<Recording> recording;
  if (IsStreamName(output)) {
    StreamRecording* stream = new StreamRecording(temp.file(), rate, channels);
    recording.reset(stream);
    if (!stream->ready()) recording.reset();
  } else {
    recording.reset(new WavRecording(temp.file(), rate, channels));
  }
  if (recording == nullptr) {
    ruvo_capture_close(capture);
    temp.Remove();
    ReportFile(output, "not recorded: out of memory");
    return kExitFailed;
  }

  SetStopMode(true);
  if (options.seconds == 0) ReportFile(output, "recording until Ctrl-C");
  uint64_t pcm_frames = 0;
  const Ended ended = Capture(capture, recording.get(), uint64_t(options.seconds) * rate, rate,
                              channels, &pcm_frames);
  const std::string device_error = ruvo_capture_error(capture);
  ruvo_capture_close(capture);
  const bool finished = ended != Ended::kOutputFailed && recording->Finish();
  recording.reset();
  SetStopMode(false);
  if (!finished) {
    temp.Remove();
    ReportFile(output, "not recorded: the output could not be written");
    return kExitFailed;
  }
  if (!temp.Commit(plan.target, options.force, &problem)) {
    ReportFile(output, problem);
    return kExitFailed;
  }
  const std::string recorded = "recorded " + DurationText(pcm_frames, rate);
  switch (ended) {
    case Ended::kDeviceFailed:
      ReportFile(output, recorded + "; then the capture device failed: " + device_error);
      return kExitFailed;
    case Ended::kLimit:
      ReportFile(output, recorded + "; stopped at the most a WAV file holds (4 GiB of samples); "
                                    "record to a .ruvo file for longer");
      return kExitOk;
    default:
      ReportFile(output, recorded);
      return kExitOk;
  }
}

}  // namespace cli
}  // namespace ruvo
