// `ruvo record FILE.wav [--seconds N]`: records the audio input into a
// temporary file beside FILE.wav until Ctrl-C or the given time, then puts it
// in place. Here Ctrl-C is the normal end: the signal only raises a flag, the
// recording is stopped and completed, and the tool exits 0.
#include <time.h>

#include <string>

#include "commands.h"
#include "interrupt.h"
#include "output_target.h"
#include "report.h"
#include "ruvo/ruvo.h"
#include "utf8.h"

namespace ruvo {
namespace cli {
namespace {

void ReportFile(const std::string& file, const std::string& text) {
  ReportTool(file + ": " + text);
}

// The recorder appends a second when its one-second buffer is full, so the
// last second of a timed recording arrives a little after N seconds of wall
// time; waiting this much longer lets it in.
constexpr long kGraceMilliseconds = 300;

const char* StartFailure(int code) {
  switch (code) {
    case RUVO_RECORDER_OPEN_FAILED: return "no capture device could be opened";
    case RUVO_RECORDER_QUEUE_FAILED: return "the capture device did not take the buffer";
    case RUVO_RECORDER_START_FAILED: return "capture could not be started";
    case RUVO_RECORDER_FILE_FAILED: return "the file could not be created";
    case RUVO_RECORDER_BUSY: return "a recording is already running";
    default: return "the recorder failed";
  }
}

long long NowMilliseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Sleeps until a signal arrived or, when seconds > 0, the time is up.
void WaitForEnd(long seconds) {
  const long long deadline = NowMilliseconds() + seconds * 1000 + kGraceMilliseconds;
  const struct timespec step = {0, 20 * 1000 * 1000};
  while (!Interrupted() && (seconds == 0 || NowMilliseconds() < deadline)) {
    ::nanosleep(&step, nullptr);
  }
}

}  // namespace

int RunRecord(const Options& options) {
  const std::string& output = options.files.front();
  std::wstring wide_output;
  std::string problem;
  if (!Utf8ToWide(output, &wide_output)) {
    ReportFile(output, "the file name is not valid UTF-8");
    return kExitFailed;
  }
  OutputPlan plan;
  TempFile temp;
  // A recording is made as a file; the recorder cannot write into a FIFO or
  // a device.
  const PlanResult planned = PlanOutput(output, nullptr, {options.force, false}, &plan, &problem);
  if (planned == PlanResult::kWrite && plan.kind == OutputKind::kNodeFile) {
    problem = "refused: " + output + " is not a regular file";
  }
  if (planned != PlanResult::kWrite || plan.kind == OutputKind::kNodeFile ||
      !temp.Create(plan.target, "", &problem)) {
    ReportFile(output, problem);
    return kExitFailed;
  }
  std::wstring wide_temp;
  Utf8ToWide(temp.path(), &wide_temp);

  SetStopMode(true);
  const int started = RuvoSoundRecorderStart(wide_temp.c_str());
  if (started != RUVO_OK) {
    // After a failed device step the file is open; stop completes and closes
    // it before it is removed.
    if (started == RUVO_RECORDER_OPEN_FAILED || started == RUVO_RECORDER_QUEUE_FAILED ||
        started == RUVO_RECORDER_START_FAILED) {
      RuvoSoundRecorderStop();
    }
    SetStopMode(false);
    temp.Remove();
    ReportFile(output, std::string("not recorded: ") + StartFailure(started));
    return kExitFailed;
  }
  if (options.seconds == 0) ReportFile(output, "recording until Ctrl-C");
  WaitForEnd(options.seconds);
  const int seconds = RuvoSoundRecorderStop();
  SetStopMode(false);
  if (!temp.Commit(plan.target, options.force, &problem)) {
    ReportFile(output, problem);
    return kExitFailed;
  }
  ReportFile(output, "recorded " + std::to_string(seconds) +
                         (seconds == 1 ? " second" : " seconds"));
  return kExitOk;
}

}  // namespace cli
}  // namespace ruvo
