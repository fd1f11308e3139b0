// Inputs opened once and read through a counting library source.
#include "input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "output_files.h"

namespace ruvo {
namespace cli {

// The source is destroyed before the stream is closed, so the source never outlives the FILE its
// callbacks read. Standard input's FILE is left open. The folder descriptor is kept until now for
// RemoveName.
InputFile::~InputFile() {
  ruvo_source_destroy(source_);
  if (file_ != nullptr && !is_stdin_) std::fclose(file_);
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

// Opens `name` through its folder, kept open for RemoveName.
FILE* InputFile::OpenNamed(const std::string& name, bool follow_last_link) {
  // For "dir/a.wav" the folder is "dir/" and the leaf is "a.wav". For "a.wav" the folder is empty,
  // so "." is opened.
  const std::string folder = FolderPart(name);
  leaf_ = BaseName(name);
  // A name ending in '/' has an empty leaf; "." then opens the folder itself, which Open later
  // refuses as a directory.
  if (leaf_.empty()) leaf_ = ".";
  folder_fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // O_NOFOLLOW makes openat fail with ELOOP when the leaf is a symbolic link, which Open reports
  // as a refusal.
  const int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC | (follow_last_link ? 0 : O_NOFOLLOW);
  const int fd = folder_fd_ < 0 ? -1 : ::openat(folder_fd_, leaf_.c_str(), flags);
  FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "rb");
  // Closes the descriptor only when fdopen failed, so it does not leak.
  if (file == nullptr && fd >= 0) ::close(fd);
  return file;
}

bool InputFile::Open(const std::string& name, std::string* reason, bool follow_last_link) {
  is_stdin_ = name == kStandardStream;
  // Audio typed at a keyboard is never what was meant.
  if (is_stdin_ && ::isatty(STDIN_FILENO)) {
    *reason = "refused: standard input is a terminal (pipe a file in, or name one)";
    return false;
  }
  file_ = is_stdin_ ? stdin : OpenNamed(name, follow_last_link);
  if (file_ == nullptr) {
    *reason = !follow_last_link && errno == ELOOP ? std::string("refused: it is a symbolic link")
                                                   : std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  // status_ comes from the opened descriptor, not the name. RemoveName compares the name against
  // it, and size() uses its st_size.
  if (::fstat(::fileno(file_), &status_) != 0) {
    *reason = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(status_.st_mode)) {
    *reason = "is a directory";
    return false;
  }
  return true;
}

int InputFile::descriptor() const {
  // This is -1 for standard input even though its stream has a descriptor, and -1 before any
  // successful Open.
  return is_stdin_ || file_ == nullptr ? -1 : ::fileno(file_);
}

bool InputFile::RemoveName(std::string* reason) {
  struct stat named;
  // Standard input, or a failed open with no folder, fails with EINVAL.
  if (is_stdin_ || folder_fd_ < 0 ||
      ::fstatat(folder_fd_, leaf_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    *reason = std::strerror(is_stdin_ || folder_fd_ < 0 ? EINVAL : errno);
    return false;
  }
  struct stat reached = named;
  // A dangling link falls back to the link's own status. That cannot match the opened file, so
  // nothing is removed.
  if (S_ISLNK(named.st_mode) && ::fstatat(folder_fd_, leaf_.c_str(), &reached, 0) != 0) {
    reached = named;
  }
  if (reached.st_dev != status_.st_dev || reached.st_ino != status_.st_ino) {
    *reason = "its name no longer leads to the file that was read";
    return false;
  }
  // Removes the name itself, so a link is removed and its target stays.
  if (::unlinkat(folder_fd_, leaf_.c_str(), 0) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  return true;
}

ruvo_source* InputFile::NewSource() {
  ruvo_source_destroy(source_);
  // Regular files also get seek and tell callbacks. Pipes and terminals get only reads. Both read
  // the same FILE, so a new source continues where the previous one stopped.
  source_ = is_regular() ? ruvo_source_seekable_callback(&InputFile::Read, &InputFile::Seek,
                                                         &InputFile::Tell, this)
                         : ruvo_source_callback(&InputFile::Read, this);
  return source_;
}

void InputFile::ReadToEnd() {
  // Regular files are skipped because size() already takes their length from fstat.
  if (is_regular()) return;
  char buffer[65536];
  for (;;) {
    const size_t got = Read(this, buffer, sizeof(buffer));
    if (got == 0 || got == RUVO_READ_ERROR) return;
  }
}

uint64_t InputFile::size() const {
  return is_regular() ? static_cast<uint64_t>(status_.st_size) : bytes_read_;
}

std::string InputFile::read_error() const {
  return read_errno_ == 0 ? std::string() : std::strerror(read_errno_);
}

size_t InputFile::Read(void* user, void* buffer, size_t size) {
  InputFile* self = static_cast<InputFile*>(user);
  const size_t got = std::fread(buffer, 1, size, self->file_);
  // A short count without ferror is end of input. With ferror the partial bytes are not counted in
  // bytes_read_.
  if (got < size && std::ferror(self->file_)) {
    self->read_errno_ = errno != 0 ? errno : EIO;
    return RUVO_READ_ERROR;
  }
  self->bytes_read_ += got;
  return got;
}

int InputFile::Seek(void* user, int64_t offset, int origin) {
  InputFile* self = static_cast<InputFile*>(user);
  // Any origin other than RUVO_SEEK_END is treated as SEEK_SET.
  return ::fseeko(self->file_, static_cast<off_t>(offset),
                  origin == RUVO_SEEK_END ? SEEK_END : SEEK_SET);
}

int64_t InputFile::Tell(void* user) {
  return static_cast<int64_t>(::ftello(static_cast<InputFile*>(user)->file_));
}

}  // namespace cli
}  // namespace ruvo
