// `ruvo encode` and `ruvo decode`: each input's output name, then the batch.
#include <string>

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

int RunCodec(const Options& options, FileFunction run, const char* from, const char* to) {
  // The library's own progress bar stands in the verbose report.
  ProgressDisplay progress(options.verbosity == Verbosity::kNormal);
  const int workers = WorkerCount(options.jobs, options.files.size());
  const RunContext context = {options, &progress, workers == 1};
  return RunBatch(options.files.size(), workers, &progress, [&](size_t index) {
    const std::string& input = options.files[index];
    // Standard input goes to standard output unless an output is named.
    std::string output = options.output;
    if (options.to_stdout || (output.empty() && input == kStandardStream)) {
      output = kStandardStream;
    } else if (output.empty()) {
      output = DefaultOutputName(input, from, to);
    }
    return run(context, input, output);
  });
}

}  // namespace

int RunEncode(const Options& options) {
  return RunCodec(options, EncodeFile, ".wav", ".ruvo");
}

int RunDecode(const Options& options) {
  return RunCodec(options, DecodeFile, ".ruvo", ".wav");
}

}  // namespace cli
}  // namespace ruvo
