// What every file of one run of a command shares, and the library's report of
// one file under -v.
#ifndef RUVO_TOOLS_RUVO_RUN_CONTEXT_H_
#define RUVO_TOOLS_RUVO_RUN_CONTEXT_H_

#include <cstdio>
#include <string>

#include "args.h"
#include "progress_display.h"

namespace ruvo {
namespace cli {

struct RunContext {
  const Options& options;
  ProgressDisplay* progress;  // never null; draws only where it may
  // One file at a time: a file's text may go to standard error as it comes.
  // Otherwise it is held until the file's turn.
  bool live;
  // Threads an encode or a decode codes one file's frames on (the jobs the
  // files leave spare); the bytes do not depend on it.
  int threads = 1;
};

// Where the library prints its report for one file under -v: standard error
// (through a stream that escapes control characters) when the run is live,
// else a buffer that Take empties, escaped the same way.
class VerboseReport {
 public:
  VerboseReport(const RunContext& context);
  ~VerboseReport();
  VerboseReport(const VerboseReport&) = delete;
  VerboseReport& operator=(const VerboseReport&) = delete;

  // Null without -v.
  FILE* file() const { return file_; }
  // What was held, and nothing from then on.
  std::string Take();

 private:
  FILE* file_ = nullptr;
  bool held_ = false;
  bool live_ = false;  // file_ escapes onto standard error
  char* buffer_ = nullptr;
  size_t size_ = 0;
};

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_RUN_CONTEXT_H_
