// Output names, and temporary files beside the output that become the output
// only when the work succeeded.
#ifndef RUVO_TOOLS_RUVO_OUTPUT_FILES_H_
#define RUVO_TOOLS_RUVO_OUTPUT_FILES_H_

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
// `name` inside `folder` (which may end in '/').
std::string InFolder(const std::string& folder, const std::string& name);

// A file made under a fresh name in the folder of a final output, open for
// writing and reading back, and registered with the interrupt handler. The
// destructor removes it unless it was committed.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates "<output>.XXXXXX.tmp" (exclusively, with the permissions a new
  // file gets from the umask) and opens it. The handler writes
  // `interrupt_line` when a signal removes it. False with *reason set when it
  // cannot.
  bool Create(const std::string& output, const std::string& interrupt_line,
              std::string* reason);
  const std::string& path() const { return path_; }
  FILE* file() const { return file_; }

  // Closes the file and renames it to `output`. Without `force` an output
  // that appeared since the checks is not replaced. False with *reason set on
  // failure (a failed write shows here), and the temporary file is then
  // removed.
  bool Commit(const std::string& output, bool force, std::string* reason);
  void Remove();

 private:
  std::string path_;
  FILE* file_ = nullptr;
  int slot_ = -1;
};

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_OUTPUT_FILES_H_
