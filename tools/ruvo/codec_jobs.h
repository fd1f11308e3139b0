// One file of `ruvo encode` or `ruvo decode`: open the input, decide where the
// output goes, run the library's WAV helper into it, and put it in place only
// when everything succeeded.
#ifndef RUVO_TOOLS_RUVO_CODEC_JOBS_H_
#define RUVO_TOOLS_RUVO_CODEC_JOBS_H_

#include <string>

#include "args.h"
#include "input_file.h"
#include "output_target.h"
#include "report.h"

namespace ruvo {
namespace cli {

FileOutcome EncodeFile(const Options& options, const std::string& input,
                       const std::string& output);
FileOutcome DecodeFile(const Options& options, const std::string& input,
                       const std::string& output);

// What encode and decode share for one file (codec_jobs.cc): the input, the
// output, and the lines that say how it went.
class CodecFile {
 public:
  CodecFile(const Options& options, const std::string& input_name)
      : options_(options), name_(input_name) {}

  // Opens the input, decides where `output_name` goes and opens the way
  // there. False (and the file failed) when any of it cannot be done.
  bool Prepare(const std::string& output_name);
  // Puts the output in place and adds `done` as the success line. False (and
  // the file failed) when the output cannot be completed.
  bool Finish(const std::string& done);
  void Fail(const std::string& why) { Failed(&outcome_, name_, why); }

  InputFile& input() { return input_; }
  OutputWriter& writer() { return writer_; }
  const OutputPlan& plan() const { return plan_; }
  FileOutcome& outcome() { return outcome_; }

 private:
  const Options& options_;
  const std::string name_;
  FileOutcome outcome_;
  InputFile input_;
  OutputPlan plan_;
  OutputWriter writer_;
};

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_CODEC_JOBS_H_
