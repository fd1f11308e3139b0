// Files one after the other, each printed when done.
#include "batch.h"

#include <cstdio>

namespace ruvo {
namespace cli {
namespace {

// A blank line separates the standard output of one file from the next.
void Print(const FileOutcome& outcome, bool* printed_out) {
  if (!outcome.out.empty()) {
    if (*printed_out) std::fputc('\n', stdout);
    std::fputs(outcome.out.c_str(), stdout);
    std::fflush(stdout);
    *printed_out = true;
  }
  std::fputs(outcome.err.c_str(), stderr);
}

}  // namespace

int RunBatch(size_t count, ProgressDisplay* progress, const FileJob& job) {
  size_t failed = 0;
  bool printed_out = false;
  for (size_t index = 0; index < count; ++index) {
    const FileOutcome outcome = job(index);
    progress->Clear();
    Print(outcome, &printed_out);
    if (!outcome.ok) ++failed;
  }
  if (failed == 0) return kExitOk;
  if (count > 1) std::fprintf(stderr, "ruvo: %zu of %zu files failed\n", failed, count);
  return kExitFailed;
}

}  // namespace cli
}  // namespace ruvo
