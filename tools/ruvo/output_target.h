// Where an output goes and how it gets there: the checks that protect
// whatever stands at the output's name, then a writer that hands the library
// a sink. A file is written under a temporary name beside it and renamed into
// place only when the work succeeded; what stood at the name (a file, or a
// link, never the link's target) is replaced only with --force. Nothing that
// exists at an output's name is opened, except a FIFO or a character device
// that -o names (/dev/null, a reader's pipe), which is written into.
// Everything is decided on descriptors opened without following the name's
// last link, in the output's folder opened once.
#ifndef RUVO_TOOLS_RUVO_OUTPUT_TARGET_H_
#define RUVO_TOOLS_RUVO_OUTPUT_TARGET_H_

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "output_files.h"
#include "ruvo/ruvo.h"

namespace ruvo {
namespace cli {

enum class OutputKind {
  kNewFile,       // nothing stands at the name yet
  kExistingFile,  // a file or link (or a special file -o named) that --force replaces
  kStdout,        // standard output ("-", or a name that leads to it)
  kNodeFile,      // a FIFO or character device named by -o, written into
};

// An open descriptor, closed with the last copy.
using SharedDescriptor = std::shared_ptr<const int>;
SharedDescriptor ShareDescriptor(int fd);

// Where an output lies: its folder (device and inode) and its name there.
// Two outputs are one when these are equal, or when they name one existing
// entry, or when their names differ only in case in a folder that ignores
// case.
struct OutputPlace {
  dev_t folder_dev = 0;
  ino_t folder_ino = 0;
  std::string leaf;
  bool exists = false;  // an entry stands at the name: its device and inode
  dev_t entry_dev = 0;
  ino_t entry_ino = 0;
  bool ignores_case = false;  // the folder's file system folds case
};

// Finds where `name` lies. False with *reason set when its folder cannot be
// opened.
bool FindOutputPlace(const std::string& name, OutputPlace* place, std::string* reason);
bool SamePlace(const OutputPlace& a, const OutputPlace& b);

struct OutputPlan {
  OutputKind kind = OutputKind::kNewFile;
  std::string name;    // as the user named it
  std::string target;  // the path written (the name itself: a link is never followed)
  SharedDescriptor folder;  // the output's folder
  std::string leaf;         // the name inside it
  SharedDescriptor node;    // kNodeFile: the FIFO or device, opened for reference only
  bool replace_special = false;  // --force may replace a special file (-o named it)
};

struct OutputRules {
  bool force = false;          // replace an existing file or link
  bool skip_existing = false;  // leave the input alone when one exists
  bool named = false;          // -o named the output: a FIFO or device there is written into
  const OutputPlace* place = nullptr;  // where the run found it; its folder must not change
};

enum class PlanResult { kWrite, kSkip, kRefuse };

// Decides where `name` is written for an input with status `input` (null when
// there is none to compare with). The output is never the input itself (same
// device and inode, also through a link), never a directory; an existing
// entry needs --force, and a special file -o as well. *reason says why for
// kSkip and kRefuse.
PlanResult PlanOutput(const std::string& name, const struct stat* input,
                      const OutputRules& rules, OutputPlan* plan, std::string* reason);

// The name an output is called by in lines, escaped for a terminal.
std::string OutputLabel(const OutputPlan& plan);

class OutputWriter {
 public:
  OutputWriter() = default;
  ~OutputWriter();
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // Opens the way to the output (a FIFO waits here for its reader); the
  // signal watcher writes `interrupt_line` if it removes an unfinished file.
  // False with *reason set.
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
  // The bytes the output holds (a file) or was sent (anything else).
  uint64_t bytes_written() const;

  // Puts the output in place; a file takes the permission bits and times of
  // `keep_from` less the umask (those of a new file when null) and the access
  // ACL of the open file `acl_from` (-1: none). False with *reason set (a
  // failed write shows here at the latest); a file is then left out.
  bool Complete(const struct stat* keep_from, std::string* reason, int acl_from = -1);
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
  FILE* direct_ = nullptr;     // standard output, or the FIFO or device opened
  int64_t direct_start_ = -1;  // its position at the start, when it can seek
  uint64_t counted_ = 0;       // bytes passed on by WriteCounted
  ruvo_sink* sink_ = nullptr;
};

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_OUTPUT_TARGET_H_
