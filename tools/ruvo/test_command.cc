// `ruvo test`: decodes each stream whole into nothing and says whether it is
// sound. A damaged stream, or a file that is no stream, fails.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "batch.h"
#include "failure_text.h"
#include "commands.h"
#include "input_file.h"
#include "run_context.h"
#include "sized_struct.h"
#include "stream_check.h"

namespace ruvo {
namespace cli {
namespace {

// "verified: F frames, S samples per channel (D s)", or "ok: ..." with what
// could not be checked.
std::string SoundText(const StreamFacts& facts) {
  char text[160];
  std::snprintf(text, sizeof(text), "%s: %" PRIu32 " frames, %" PRIu64
                " samples per channel (%.3f s)",
                facts.body.integrity == RUVO_INTEGRITY_VERIFIED ? "verified" : "ok",
                facts.body.frames, facts.body.pcm_frames,
                static_cast<double>(facts.body.pcm_frames) / facts.info.sample_rate);
  return text + IntegrityNote(facts.body.integrity);
}

FileOutcome TestFile(const RunContext& context, const std::string& name) {
  FileOutcome outcome;
  VerboseReport report(context);
  ProgressDisplay::Client client = {context.progress, name};
  std::string problem;
  InputFile input;
  if (!input.Open(name, &problem)) {
    Failed(&outcome, name, problem);
    return outcome;
  }
  ruvo_decode_options settings = Sized<ruvo_decode_options>();
  settings.progress = &ProgressDisplay::OnProgress;
  settings.user = &client;
  settings.report = report.file();
  StreamFacts facts;
  CheckStream(&input, settings, &facts, false);
  outcome.err = report.Take();
  if (facts.result == RUVO_RESULT_OK && !facts.tag_damaged) {
    Succeeded(&outcome, name, SoundText(facts), context.options.verbosity == Verbosity::kQuiet);
  } else {
    Failed(&outcome, name, CheckFailureText(facts, input));
  }
  return outcome;
}

}  // namespace

int RunTest(const Options& options) {
  ProgressDisplay progress(options.verbosity == Verbosity::kNormal);
  const int workers = WorkerCount(options.jobs, options.files.size());
  const RunContext context = {options, &progress, workers == 1};
  return RunBatch(options.files.size(), workers, &progress,
                  [&](size_t index) { return TestFile(context, options.files[index]); });
}

}  // namespace cli
}  // namespace ruvo
