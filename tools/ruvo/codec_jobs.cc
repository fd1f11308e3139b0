// The steps of a file that encode and decode share.
#include "codec_jobs.h"

namespace ruvo {
namespace cli {

bool CodecFile::Prepare(const std::string& output_name) {
  std::string problem;
  const struct stat* input_status = nullptr;
  if (input_.Open(name_, &problem)) {
    if (!input_.is_stdin()) input_status = &input_.status();
    // The handler's line for a signal that removes the unfinished output.
    if (PlanOutput(output_name, input_status, {options_.force}, &plan_, &problem) &&
        writer_.Open(plan_, "ruvo: " + name_ + ": interrupted, nothing written\n", &problem)) {
      return true;
    }
  }
  Fail(problem);
  return false;
}

bool CodecFile::Finish(const std::string& done) {
  std::string problem;
  if (!writer_.Complete(&problem)) {
    Fail(problem);
    return false;
  }
  Succeeded(&outcome_, name_, done, options_.verbosity == Verbosity::kQuiet);
  return true;
}

FileOutcome CodecFile::Result() {
  FileOutcome result = outcome_;
  result.err = report_.Take() + result.err;
  return result;
}

}  // namespace cli
}  // namespace ruvo
