// Runs a command's files and prints what each did, in the order they were
// named.
#ifndef RUVO_TOOLS_RUVO_BATCH_H_
#define RUVO_TOOLS_RUVO_BATCH_H_

#include <cstddef>
#include <functional>

#include "progress_display.h"
#include "report.h"

namespace ruvo {
namespace cli {

using FileJob = std::function<FileOutcome(size_t index)>;

// How many files run at once: `jobs` (0: one per processor), never more than
// there are files or than kMaxJobs.
int WorkerCount(int jobs, size_t count);

// How many threads each of `workers` files codes its frames on: the jobs
// (0: one per processor) that the files leave spare, shared out evenly, at
// least 1 (-j 4 with one file: 4; with two files: 2; with three: 1).
int ThreadsPerFile(int jobs, int workers);

// Runs job(0) .. job(count - 1) on `workers` threads (job runs on the calling
// thread when there is one) and prints each outcome in the order of the files,
// as soon as it and every one before it are done: standard output first, a
// blank line between the files that write there, then standard error over
// the status line of `progress`. Ends with "ruvo: F of N files failed" when
// more than one file was named and any failed. Returns the exit status, which
// does not depend on `workers`.
int RunBatch(size_t count, int workers, ProgressDisplay* progress, const FileJob& job);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_BATCH_H_
