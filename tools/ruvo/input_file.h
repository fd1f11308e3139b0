// An input of the command: a named file or standard input ("-"), handed to the
// library as a source that counts the bytes it took.
#ifndef RUVO_TOOLS_RUVO_INPUT_FILE_H_
#define RUVO_TOOLS_RUVO_INPUT_FILE_H_

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "ruvo/ruvo.h"

namespace ruvo {
namespace cli {

// The name that stands for standard input and standard output.
constexpr char kStandardStream[] = "-";

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens `name` for reading ("-" is standard input). Without
  // `follow_last_link`, a name that is a symbolic link is not opened. False
  // with *reason set.
  bool Open(const std::string& name, std::string* reason, bool follow_last_link = true);

  bool is_stdin() const { return is_stdin_; }
  const struct stat& status() const { return status_; }
  bool is_regular() const { return S_ISREG(status_.st_mode); }
  // The open file's descriptor (-1 for standard input).
  int descriptor() const;
  // The folder the named input was opened in (-1 for standard input), and
  // its name there.
  int folder() const { return folder_fd_; }
  const std::string& leaf() const { return leaf_; }

  // Removes the name the input was opened by, through its folder as opened
  // then, only while the name still leads to the file that was read (a link
  // named as the input is removed, as rm would). False with *reason set.
  bool RemoveName(std::string* reason);

  // A source over the input from where the last one stopped; it seeks when
  // the input is a regular file. Owned by this object; a new call destroys
  // the previous one.
  ruvo_source* NewSource();

  // Up to `size` bytes straight from the input, counted as the library's
  // reads are: 0 at its end, RUVO_READ_ERROR on failure.
  size_t ReadBytes(void* buffer, size_t size) { return Read(this, buffer, size); }

  // Reads what is left of a pipe and drops it, so that size() counts it.
  void ReadToEnd();
  // The input's length for a regular file, else the bytes read so far.
  uint64_t size() const;
  // The error of a failed read, in words ("" when none failed).
  std::string read_error() const;

 private:
  FILE* OpenNamed(const std::string& name, bool follow_last_link);
  static size_t Read(void* user, void* buffer, size_t size);
  static int Seek(void* user, int64_t offset, int origin);
  static int64_t Tell(void* user);

  FILE* file_ = nullptr;
  bool is_stdin_ = false;
  int folder_fd_ = -1;  // the folder the input's name lies in
  std::string leaf_;    // the input's name in it
  struct stat status_ = {};
  ruvo_source* source_ = nullptr;
  uint64_t bytes_read_ = 0;
  int read_errno_ = 0;
};

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_INPUT_FILE_H_
