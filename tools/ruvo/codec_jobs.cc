// The steps of a file that encode and decode share.
#include "codec_jobs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "terminal_text.h"

namespace ruvo {
namespace cli {

bool CodecFile::Prepare(const OutputRequest& output) {
  std::string problem;
  if (!input_.Open(name_, &problem)) {
    Fail(problem);
    return false;
  }
  const OutputRules rules = {options_.force, options_.skip_existing, output.named, output.place};
  // Standard input passes null in place of the input's status, so the plan has no input file to
  // compare the output with.
  switch (PlanOutput(output.name, input_.is_stdin() ? nullptr : &input_.status(), rules, &plan_,
                     &problem)) {
    // A skip is no failure: its reason becomes a success line, left out under -q.
    case PlanResult::kSkip:
      Succeeded(&outcome_, name_, problem, options_.verbosity == Verbosity::kQuiet);
      return false;
    case PlanResult::kRefuse:
      Fail(problem);
      return false;
    case PlanResult::kWrite:
      break;
  }
  // The handler's line for a signal that removes the unfinished output.
  if (!writer_.Open(plan_, "ruvo: " + Escaped(name_) + ": interrupted, nothing written\n",
                    &problem)) {
    Fail(problem);
    return false;
  }
  return true;
}

bool CodecFile::Finish(const std::string& done) {
  // Only a regular input lends its status to the completed output; other inputs pass null.
  std::string problem;
  if (!writer_.Complete(input_.is_regular() ? &input_.status() : nullptr, &problem,
                        input_.descriptor())) {
    Fail(problem);
    return false;
  }
  std::string line = done;
  // Standard input has no name to remove, so --delete-input leaves it alone.
  if (options_.delete_input && !input_.is_stdin()) {
    if (!DeleteInput(&line)) return false;
  }
  Succeeded(&outcome_, name_, line, options_.verbosity == Verbosity::kQuiet);
  return true;
}

bool CodecFile::DeleteInput(std::string* line) {
  // Standard output, a FIFO or a device keeps nothing to come back to.
  if (plan_.kind != OutputKind::kNewFile && plan_.kind != OutputKind::kExistingFile) {
    *line += "; input kept, as the output is no file";
    return true;
  }
  std::string problem;
  if (!input_.RemoveName(&problem)) {
    // The output is already in place here, so the file fails with the success text still leading
    // the line.
    Fail(*line + "; but the input cannot be deleted: " + problem);
    return false;
  }
  *line += "; input deleted";
  return true;
}

FileOutcome CodecFile::Result() {
  FileOutcome result = outcome_;
  // The library's held report goes before the file's own lines in standard error.
  result.err = report_.Take() + result.err;
  return result;
}

}  // namespace cli
}  // namespace ruvo
