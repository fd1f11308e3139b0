// `ruvo encode` and `ruvo decode`: each input's output name, then the batch.
#include <algorithm>
#include <string>
#include <vector>

#include "batch.h"
#include "codec_jobs.h"
#include "commands.h"
#include "input_file.h"
#include "output_files.h"
#include "run_context.h"

namespace ruvo {
namespace cli {
namespace {

using FileFunction = FileOutcome (*)(const RunContext&, const std::string&, const std::string&);

// Where each input's output goes: standard output, the name given, or the
// input's name with its extension swapped (in the output folder, if given).
std::vector<std::string> OutputNames(const Options& options, const char* from, const char* to) {
  std::vector<std::string> outputs;
  for (const std::string& input : options.files) {
    // Standard input goes to standard output unless an output is named.
    if (options.to_stdout || (options.output.empty() && input == kStandardStream)) {
      outputs.push_back(kStandardStream);
    } else if (!options.output.empty()) {
      outputs.push_back(options.output);
    } else if (!options.output_dir.empty()) {
      outputs.push_back(InFolder(options.output_dir, DefaultOutputName(BaseName(input), from, to)));
    } else {
      outputs.push_back(DefaultOutputName(input, from, to));
    }
  }
  return outputs;
}

// The first input that has output `outputs[index]` too, or `index`: files
// that would write one output would race each other.
size_t FirstWithOutput(const std::vector<std::string>& outputs, size_t index) {
  return static_cast<size_t>(std::find(outputs.begin(), outputs.end(), outputs[index]) -
                             outputs.begin());
}

int RunCodec(const Options& options, FileFunction run, const char* from, const char* to) {
  const std::vector<std::string> outputs = OutputNames(options, from, to);
  // The library's own progress bar stands in the verbose report.
  ProgressDisplay progress(options.verbosity == Verbosity::kNormal);
  const int workers = WorkerCount(options.jobs, options.files.size());
  const RunContext context = {options, &progress, workers == 1,
                              ThreadsPerFile(options.jobs, workers)};
  return RunBatch(options.files.size(), workers, &progress, [&](size_t index) {
    const size_t first = FirstWithOutput(outputs, index);
    if (first != index) {
      FileOutcome outcome;
      Failed(&outcome, options.files[index],
             "refused: " + outputs[index] + " is the output of " + options.files[first] +
                 " already");
      return outcome;
    }
    return run(context, options.files[index], outputs[index]);
  });
}

}  // namespace

int RunEncode(const Options& options) {
  return RunCodec(options, EncodeFile, options.raw ? ".raw" : ".wav", ".ruvo");
}

int RunDecode(const Options& options) {
  return RunCodec(options, DecodeFile, ".ruvo", options.raw ? ".raw" : ".wav");
}

}  // namespace cli
}  // namespace ruvo
