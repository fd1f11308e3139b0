// `ruvo encode` and `ruvo decode`: each input's output, found and compared
// with every other before any file runs, then the batch.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "batch.h"
#include "codec_jobs.h"
#include "commands.h"
#include "input_file.h"
#include "loudness.h"
#include "output_files.h"
#include "replay_gain.h"
#include "run_context.h"
#include "temporary_names.h"
#include "terminal_text.h"

namespace ruvo {
namespace cli {
namespace {

using FileFunction = FileOutcome (*)(const RunContext&, const std::string&, const OutputRequest&);

struct PlannedOutput {
  OutputRequest request;
  OutputPlace place;
  std::string problem;  // why the file fails before it starts ("" when it may run)
};

// Where each input's output goes: standard output, the name given, or the
// input's name with its extension swapped (in the output folder, if given).
std::vector<PlannedOutput> OutputNames(const Options& options, const char* from, const char* to) {
  std::vector<PlannedOutput> outputs(options.files.size());
  for (size_t index = 0; index < options.files.size(); ++index) {
    const std::string& input = options.files[index];
    OutputRequest& request = outputs[index].request;
    // Standard input goes to standard output unless an output is named.
    if (options.to_stdout || (options.output.empty() && input == kStandardStream)) {
      request.name = kStandardStream;
    } else if (!options.output.empty()) {
      request.name = options.output;
      request.named = true;
    } else if (!options.output_dir.empty()) {
      request.name = InFolder(options.output_dir, DefaultOutputName(BaseName(input), from, to));
    } else {
      request.name = DefaultOutputName(input, from, to);
    }
  }
  return outputs;
}

// Makes the folder `path` and the missing ones above it, as mkdir -p does;
// what cannot be made shows when the outputs are looked for.
void MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty()) ::mkdir(part.c_str(), 0777);
    if (slash == std::string::npos) break;
  }
}

// Finds every output, and refuses the later of two inputs whose outputs are
// one file, however the names are spelled.
void FindOutputs(const Options& options, std::vector<PlannedOutput>* outputs) {
  for (size_t index = 0; index < outputs->size(); ++index) {
    PlannedOutput& output = (*outputs)[index];
    if (output.request.name == kStandardStream) continue;
    if (!FindOutputPlace(output.request.name, &output.place, &output.problem)) continue;
    output.request.place = &output.place;
    for (size_t earlier = 0; earlier < index; ++earlier) {
      const PlannedOutput& other = (*outputs)[earlier];
      if (other.request.place == nullptr || !SamePlace(other.place, output.place)) continue;
      output.problem = "refused: " + Escaped(output.request.name) + " is the output of " +
                       Escaped(options.files[earlier]) + " already";
      break;
    }
  }
}

// Removes the temporary files that killed runs left beside these outputs.
void RemoveLeftovers(const std::vector<PlannedOutput>& outputs) {
  std::map<std::string, std::set<std::string>> by_folder;
  for (const PlannedOutput& output : outputs) {
    if (output.request.place == nullptr) continue;
    by_folder[FolderPart(output.request.name)].insert(output.place.leaf);
  }
  for (const auto& folder : by_folder) {
    const int fd = ::open(folder.first.empty() ? "." : folder.first.c_str(),
                          O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    RemoveStaleTemporaries(fd, folder.second);
    ::close(fd);
  }
}

int RunCodec(const Options& options, FileFunction run, const char* from, const char* to) {
  if (!options.output_dir.empty()) MakeFolders(options.output_dir);
  std::vector<PlannedOutput> outputs = OutputNames(options, from, to);
  FindOutputs(options, &outputs);
  RemoveLeftovers(outputs);
  // The library's own progress bar stands in the verbose report.
  ProgressDisplay progress(options.verbosity == Verbosity::kNormal);
  const int workers = WorkerCount(options.jobs, options.files.size());
  const RunContext context = {options, &progress, workers == 1,
                              ThreadsPerFile(options.jobs, workers)};
  // encode --replay-gain measures each stream once it is written, and
  // stores the gains when every file is done (the album's needs them all).
  std::vector<TrackLoudness> tracks(options.replay_gain ? options.files.size() : 0);
  const int status = RunBatch(options.files.size(), workers, &progress, [&](size_t index) {
    const PlannedOutput& output = outputs[index];
    FileOutcome outcome;
    if (!output.problem.empty()) {
      Failed(&outcome, options.files[index], output.problem);
      return outcome;
    }
    outcome = run(context, options.files[index], output.request);
    std::string problem;
    if (options.replay_gain && outcome.ok &&
        !MeasureStream(output.request.name, &tracks[index], &problem)) {
      Failed(&outcome, output.request.name, "no ReplayGain stored: " + problem);
    }
    return outcome;
  });
  if (!options.replay_gain) return status;
  std::vector<std::string> names;
  for (const PlannedOutput& output : outputs) names.push_back(output.request.name);
  const int stored = StoreReplayGain(options, names, tracks);
  return status != kExitOk ? status : stored;
}

}  // namespace

int RunEncode(const Options& options) {
  if (options.replay_gain && !LoudnessBuiltIn()) {
    ReportTool(std::string("encode --replay-gain: ") + kNoLoudnessMeter);
    return kExitFailed;
  }
  return RunCodec(options, EncodeFile, options.raw ? ".raw" : ".wav", ".ruvo");
}

int RunDecode(const Options& options) {
  return RunCodec(options, DecodeFile, ".ruvo", options.raw ? ".raw" : ".wav");
}

}  // namespace cli
}  // namespace ruvo
