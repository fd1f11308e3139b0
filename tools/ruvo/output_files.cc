// Output names and temporary outputs.
#include "output_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "interrupt.h"

namespace ruvo {
namespace cli {
namespace {

bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  const size_t start = text.size() - suffix.size();
  for (size_t i = 0; i < suffix.size(); ++i) {
    char a = text[start + i];
    char b = suffix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// The longest last component a temporary name is built on; longer names use a
// fixed stem so that the temporary name stays within the system's limit.
constexpr size_t kMaxStemLength = 200;

}  // namespace

std::string DefaultOutputName(const std::string& input, const std::string& from,
                              const std::string& to) {
  const size_t slash = input.rfind('/');
  const size_t base_start = slash == std::string::npos ? 0 : slash + 1;
  const std::string base = input.substr(base_start);
  if (base.size() > from.size() && EndsWithIgnoringCase(base, from)) {
    return input.substr(0, input.size() - from.size()) + to;
  }
  return input + to;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

TempFile::~TempFile() { Remove(); }

bool TempFile::Create(const std::string& output, const std::string& interrupt_line,
                      std::string* reason) {
  Remove();
  const size_t slash = output.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : output.substr(0, slash + 1);
  std::string stem = output.substr(folder.size());
  if (stem.size() > kMaxStemLength) stem = "ruvo";
  const std::string pattern = folder + stem + ".XXXXXX.tmp";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // Signals wait from the creation until the name is registered, so that no
  // signal can leave the file behind.
  SignalBlock block;
  const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd < 0) {
    *reason = "cannot create a file beside " + output + ": " + std::strerror(errno);
    return false;
  }
  ::fchmod(fd, NewFileMode());
  slot_ = RegisterTempPath(name.data(), interrupt_line);
  file_ = slot_ < 0 ? nullptr : ::fdopen(fd, "w+b");
  if (file_ == nullptr) {
    ::close(fd);
    ::unlink(name.data());
    ReleaseTempSlot(slot_);
    slot_ = -1;
    *reason = "cannot create a file beside " + output + ": the name is too long";
    return false;
  }
  path_ = name.data();
  return true;
}

bool TempFile::Commit(const std::string& output, bool force, std::string* reason) {
  const bool written = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written) {
    *reason = "cannot write " + output + ": " + std::strerror(errno);
    Remove();
    return false;
  }
  SignalBlock block;
  int result = 0;
  if (force) {
    result = ::rename(path_.c_str(), output.c_str());
  } else {
    result = ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, output.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
      // The file system cannot rename without replacing; check, then rename.
      struct stat st;
      if (::lstat(output.c_str(), &st) == 0) {
        errno = EEXIST;
      } else {
        result = ::rename(path_.c_str(), output.c_str());
      }
    }
  }
  if (result != 0) {
    *reason = errno == EEXIST ? "refused: " + output + " appeared meanwhile; nothing replaced"
                              : "cannot rename the finished output to " + output + ": " +
                                    std::strerror(errno);
    Remove();
    return false;
  }
  ReleaseTempSlot(slot_);
  slot_ = -1;
  path_.clear();
  return true;
}

void TempFile::Remove() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (path_.empty()) return;
  SignalBlock block;
  ::unlink(path_.c_str());
  ReleaseTempSlot(slot_);
  slot_ = -1;
  path_.clear();
}

}  // namespace cli
}  // namespace ruvo
