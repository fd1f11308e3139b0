// Where an output goes and how it gets there: the checks that protect existing
// files, then a writer that hands the library a sink. A regular file is
// written under a temporary name beside it and renamed into place only when
// the work succeeded. Standard output, FIFOs, devices and sockets are written
// into directly and never replaced. A symbolic link is written through: its
// target is the output, and the link stays.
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
  kStdout,        // standard output ("-")
  kNodeFile,   // a FIFO, device or socket, written into
};

struct OutputPlan {
  OutputKind kind = OutputKind::kNewFile;
  std::string name;    // as the user named it
  std::string target;  // the path written: the name, or where its link leads
};

struct OutputRules {
  bool force = false;          // replace an existing regular file
  bool skip_existing = false;  // leave the input alone when one exists
};

enum class PlanResult { kWrite, kSkip, kRefuse };

// Decides where `name` is written for an input with status `input` (null when
// there is none to compare with). The output is never the input itself (same
// device and inode, which also catches links and other spellings of the same
// name), never a directory, and never a link that leads nowhere; an existing
// regular file needs --force. *reason says why for kSkip and kRefuse.
PlanResult PlanOutput(const std::string& name, const struct stat* input,
                      const OutputRules& rules, OutputPlan* plan, std::string* reason);

// The name an output is called by in lines.
std::string OutputLabel(const OutputPlan& plan);

class OutputWriter {
 public:
  OutputWriter() = default;
  ~OutputWriter();
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // Opens the way to the output (a FIFO waits here for its reader); the
  // interrupt handler writes `interrupt_line` if a signal removes an
  // unfinished file. False with *reason set.
  bool Open(const OutputPlan& plan, const std::string& interrupt_line, std::string* reason);
  // The library's sink onto the output.
  ruvo_sink* sink() const { return sink_; }
  // Adds bytes made elsewhere (a stream held in memory).
  bool Write(const void* data, size_t size);
  // Whether the library can go back to complete a header (not on a pipe).
  bool can_seek() const { return !is_direct() || direct_start_ >= 0; }
  // Whether ReadBack can give the bytes back: only a file can.
  bool can_read_back() const { return !is_direct(); }
  // The bytes written so far, from their start, for a second reader; null
  // when they cannot be read back.
  FILE* ReadBack();
  uint64_t bytes_written() const;

  // Puts the output in place; a file takes the permission bits and times of
  // `keep_from` when it is given. False with *reason set (a failed write
  // shows here at the latest); a file is then left out.
  bool Complete(const struct stat* keep_from, std::string* reason);
  // Drops what was written, as far as it can be taken back.
  void Discard();
  // What a failed file leaves: "nothing written", or what already went out.
  std::string DiscardedText() const;

 private:
  // The sink of a direct output that cannot seek: it counts what it passes on.
  static int WriteCounted(void* user, const void* data, size_t size);
  bool is_direct() const {
    return plan_.kind == OutputKind::kStdout || plan_.kind == OutputKind::kNodeFile;
  }
  bool OpenDirect(std::string* reason);

  OutputPlan plan_;
  TempFile temp_;
  FILE* direct_ = nullptr;     // standard output, or the FIFO, device or socket opened
  int64_t direct_start_ = -1;  // its position at the start, when it can seek
  uint64_t counted_ = 0;       // bytes passed on by WriteCounted
  ruvo_sink* sink_ = nullptr;
};

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_OUTPUT_TARGET_H_
