// One file of `ruvo encode` or `ruvo decode`: open the input, decide where the
// output goes, run the library's WAV helper into it, and put it in place only
// when everything succeeded.
#ifndef RUVO_TOOLS_RUVO_CODEC_JOBS_H_
#define RUVO_TOOLS_RUVO_CODEC_JOBS_H_

#include <string>

#include "input_file.h"
#include "output_target.h"
#include "progress_display.h"
#include "report.h"
#include "run_context.h"

namespace ruvo {
namespace cli {

// Where one file's output goes, as the run decided it before any file ran.
struct OutputRequest {
  std::string name;                    // "-" for standard output
  bool named = false;                  // -o named it (not made from the input's name)
  const OutputPlace* place = nullptr;  // where the run found it (null for standard output)
};

FileOutcome EncodeFile(const RunContext& context, const std::string& input,
                       const OutputRequest& output);
FileOutcome DecodeFile(const RunContext& context, const std::string& input,
                       const OutputRequest& output);

// What encode and decode share for one file (codec_jobs.cc): the input, the
// output, and the lines that say how it went.
class CodecFile {
 public:
  CodecFile(const RunContext& context, const std::string& input_name)
      : options_(context.options),
        name_(input_name),
        report_(context),
        progress_{context.progress, input_name} {}

  // Opens the input, decides where `output` goes and opens the way there.
  // False when the file is done already: skipped, or failed because any of
  // it cannot be done.
  bool Prepare(const OutputRequest& output);
  // Puts the output in place with the input's permission bits and times,
  // adds `done` as the success line, and removes the input with
  // --delete-input. False (and the file failed) when the output cannot be
  // completed or the input not removed.
  bool Finish(const std::string& done);
  void Fail(const std::string& why) { Failed(&outcome_, name_, why); }
  // A line about the file that is no failure (left out with -q).
  void Note(const std::string& text) {
    Succeeded(&outcome_, name_, text, options_.verbosity == Verbosity::kQuiet);
  }

  InputFile& input() { return input_; }
  OutputWriter& writer() { return writer_; }
  const OutputPlan& plan() const { return plan_; }
  // The library's settings for reporting: its report under -v, and progress
  // for the status line.
  FILE* report() const { return report_.file(); }
  ruvo_progress_fn progress_function() const { return &ProgressDisplay::OnProgress; }
  void* progress_user() { return &progress_; }

  // What the file prints: the library's held report first, then the lines.
  FileOutcome Result();

 private:
  // --delete-input: the input goes only when the output is a file of its
  // own. Adds what happened to *line; false (and the file failed) when the
  // input could not be removed.
  bool DeleteInput(std::string* line);

  const Options& options_;
  const std::string name_;
  FileOutcome outcome_;
  VerboseReport report_;
  ProgressDisplay::Client progress_;
  InputFile input_;
  OutputPlan plan_;
  OutputWriter writer_;
};

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_CODEC_JOBS_H_
