// Output names, and temporary files beside the output that become the output
// only when the work succeeded.
#ifndef RUVO_TOOLS_RUVO_OUTPUT_FILES_H_
#define RUVO_TOOLS_RUVO_OUTPUT_FILES_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

namespace ruvo {
namespace cli {

// The input's name with its extension `from` (".wav", matched without regard
// to case) replaced by `to`; `to` is appended when the name has another
// extension or none. Only the last path component is looked at, and a name
// that is nothing but the extension (".wav") counts as having none.
std::string DefaultOutputName(const std::string& input, const std::string& from,
                              const std::string& to);

// The last component of a path ("a/b.wav" -> "b.wav").
std::string BaseName(const std::string& path);
// Everything before the last component, with its '/' ("a/b.wav" -> "a/"; "" for none).
std::string FolderPart(const std::string& path);
// `name` inside `folder` (which may end in '/').
std::string InFolder(const std::string& folder, const std::string& name);

// How a finished temporary file takes the output's name.
struct CommitRules {
  bool replace = false;          // an entry at the name is replaced (--force)
  bool replace_special = false;  // a FIFO, device or socket there too (-o named it)
};

// A file made under a fresh name in the folder of a final output (mode 0600,
// created exclusively, never through a link), open for writing and reading
// back, and registered with the signal watcher before it exists. The
// destructor removes it unless it was committed.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates the temporary file of `name` in the folder `folder_fd` (which it
  // keeps a descriptor of). `label` names the output in messages. The watcher
  // writes `interrupt_line` when a signal removes it. False with *reason set.
  bool CreateIn(int folder_fd, const std::string& name, const std::string& label,
                const std::string& interrupt_line, std::string* reason);
  // The same beside the path `output`.
  bool Create(const std::string& output, const std::string& interrupt_line,
              std::string* reason);
  // The temporary file's path (for a library call that takes a name).
  const std::string& path() const { return path_; }
  FILE* file() const { return file_; }

  // Closes the file and renames it to `name` in its folder, following `rules`:
  // without `replace`, an entry that appeared there since the checks is never
  // replaced. False with *reason set on failure (a failed write shows here),
  // and the temporary file is then removed.
  bool CommitAs(const std::string& name, const CommitRules& rules, const std::string& label,
                std::string* reason);
  // The same for the path given to Create; `force` replaces a file or a link.
  bool Commit(const std::string& output, bool force, std::string* reason);
  // Closes the file and puts it in the place of `name` in its folder only
  // while that name still leads to the file that `read` describes (device
  // and inode), which is then removed: the two names are swapped in one step,
  // and swapped back, changing nothing, when what came out is another file.
  // On a file system that cannot swap, the rename is made only in a folder
  // that no other user can change. False with *reason set (the temporary
  // file is then removed).
  bool CommitOver(const std::string& name, const struct stat& read, const std::string& label,
                  std::string* reason);
  void Remove();

 private:
  // Closes the file before it takes its name; false (and the temporary file
  // removed) when a write failed.
  bool CloseWritten(const std::string& label, std::string* reason);
  // Once renamed, under the temporaries' lock: the file is no temporary any
  // more, and its line is on the way.
  void ForgetRenamed();

  int folder_fd_ = -1;
  std::string name_;  // inside the folder
  std::string path_;
  FILE* file_ = nullptr;
  int slot_ = -1;
};

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_OUTPUT_FILES_H_
