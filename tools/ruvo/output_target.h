// Where an output goes and how it gets there: the checks that protect existing
// files, then a writer that hands the library a sink onto a temporary file
// beside the output, renamed into place only when the work succeeded.
#ifndef RUVO_TOOLS_RUVO_OUTPUT_TARGET_H_
#define RUVO_TOOLS_RUVO_OUTPUT_TARGET_H_

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "output_files.h"
#include "ruvo/ruvo.h"

namespace ruvo {
namespace cli {

enum class OutputKind {
  kNewFile,       // nothing stands at the name yet
  kExistingFile,  // a regular file that --force replaces
};

struct OutputPlan {
  OutputKind kind = OutputKind::kNewFile;
  std::string name;    // as the user named it
  std::string target;  // the path written
};

struct OutputRules {
  bool force = false;  // replace an existing regular file
};

// Decides where `name` is written for an input with status `input` (null when
// there is none to compare with). The output is never the input itself (same
// device and inode, which also catches links and other spellings of the same
// name) and never a directory; an existing file needs --force. False with
// *reason set when the output is refused.
bool PlanOutput(const std::string& name, const struct stat* input, const OutputRules& rules,
                OutputPlan* plan, std::string* reason);

class OutputWriter {
 public:
  OutputWriter() = default;
  ~OutputWriter();
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // Opens the way to the output; the interrupt handler writes `interrupt_line`
  // if a signal ends the work. False with *reason set.
  bool Open(const OutputPlan& plan, const std::string& interrupt_line, std::string* reason);
  // The library's sink onto the output.
  ruvo_sink* sink() const { return sink_; }
  // The bytes written so far, from their start, for a second reader.
  FILE* ReadBack();
  uint64_t bytes_written() const;

  // Puts the output in place. False with *reason set (a failed write shows
  // here at the latest); nothing is left behind then.
  bool Complete(std::string* reason);
  // Drops what was written.
  void Discard();

 private:
  OutputPlan plan_;
  TempFile temp_;
  ruvo_sink* sink_ = nullptr;
};

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_OUTPUT_TARGET_H_
