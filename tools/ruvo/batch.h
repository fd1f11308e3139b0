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

// Runs job(0) .. job(count - 1) and prints each outcome (standard output
// first, a blank line between the files that write there, then standard
// error), with the status line of `progress` taken away first. Ends with
// "ruvo: F of N files failed" when more than one file was named and any
// failed. Returns the exit status.
int RunBatch(size_t count, ProgressDisplay* progress, const FileJob& job);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_BATCH_H_
