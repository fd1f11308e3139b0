// Output names and temporary outputs.
#include "output_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "interrupt.h"
#include "temporary_names.h"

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

// Six letters or digits that make a temporary name unlikely to be taken.
std::string RandomPart() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
  std::string part;
  for (int i = 0; i < 6; ++i) part.push_back(kAlphabet[pick(generator)]);
  return part;
}

// Renames `from` to `to` in `folder` only when nothing stands at `to`; on a
// file system that cannot rename that way, a hard link does the same.
int RenameWithoutReplacing(int folder, const char* from, const char* to) {
  if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::linkat(folder, from, folder, to, 0) == 0) return ::unlinkat(folder, from, 0), 0;
  if (errno == EEXIST) return -1;
  // Neither: look (without following a link), then rename.
  const int there = ::openat(folder, to, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (there >= 0) {
    ::close(there);
    errno = EEXIST;
    return -1;
  }
  return ::renameat(folder, from, folder, to);
}

// Renames `from` over `to`, which may be a file or a link (the link itself is
// replaced, never its target); a folder, and a special file unless the rules
// allow it, stay. -1 with *why set when it refuses, with errno set otherwise.
int RenameReplacing(int folder, const char* from, const char* to, const CommitRules& rules,
                    const std::string& label, std::string* why) {
  const int there = ::openat(folder, to, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat status;
  if (there >= 0 && ::fstat(there, &status) == 0) {
    ::close(there);
    if (S_ISDIR(status.st_mode)) {
      *why = "refused: " + label + " is a directory";
      return -1;
    }
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode) && !rules.replace_special) {
      *why = "refused: " + label + " is a FIFO, device or socket; only -o naming it replaces it";
      return -1;
    }
  } else if (there >= 0) {
    ::close(there);
  }
  return ::renameat(folder, from, folder, to);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether only this user (and the superuser) can add, remove or rename the
// entries of the folder: it is this user's, writable by nobody else, with no
// ACL that could say otherwise.
bool OnlyThisUserChanges(int folder) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  const bool private_bits = ::fstat(fd, &status) == 0 && status.st_uid == ::geteuid() &&
                            (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  const bool no_acl = ::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) < 0 &&
                      (errno == ENODATA || errno == ENOTSUP);
  ::close(fd);
  return private_bits && no_acl;
}

// Puts `from` in the place of `to`, which must still be the file `read`; the
// file that stood at `to` is removed. -1 with *why set when `to` leads
// elsewhere; -1 with errno set when the system refuses; -2 with *why set when
// a swap with another file could not be undone (`from` then names that file).
int ReplaceReadFile(int folder, const char* from, const char* to, const struct stat& read,
                    std::string* why) {
  struct stat there;
  if (::renameat2(folder, from, folder, to, RENAME_EXCHANGE) == 0) {
    // `from` now holds what stood at `to`: it must be the file read.
    if (::fstatat(folder, from, &there, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(there, read)) {
      ::unlinkat(folder, from, 0);
      return 0;
    }
    if (::renameat2(folder, from, folder, to, RENAME_EXCHANGE) != 0) {
      // Both stay, the new file at the name: better than losing either.
      *why = std::string("the name was changed meanwhile and the swap could not be undone: ") +
             "what stood there is now " + from;
      return -2;
    }
    *why = "its name no longer leads to the file that was read; nothing replaced";
    return -1;
  }
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (!OnlyThisUserChanges(folder)) {
    *why = "the file system cannot swap two names at once, and others may change the folder; "
           "nothing replaced";
    return -1;
  }
  if (::fstatat(folder, to, &there, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(there, read)) {
    *why = "its name no longer leads to the file that was read; nothing replaced";
    return -1;
  }
  return ::renameat(folder, from, folder, to);
}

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

std::string FolderPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

TempFile::~TempFile() { Remove(); }

bool TempFile::CreateIn(int folder_fd, const std::string& name, const std::string& label,
                        const std::string& interrupt_line, std::string* reason) {
  Remove();
  folder_fd_ = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
  if (folder_fd_ < 0) {
    *reason = "cannot create a file beside " + label + ": " + std::strerror(errno);
    return false;
  }
  const std::string prefix = TemporaryPrefix(name) + std::to_string(::getpid()) + "-";
  std::string why = "cannot create a file beside " + label + ": no free name";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = prefix + RandomPart();
    // Registered before it exists, under the lock the watcher takes first:
    // no signal can leave it behind, and none is made after a signal.
    std::unique_lock<std::mutex> lock = LockTemporaries();
    const int slot = RegisterTemporary(folder_fd_, candidate, interrupt_line);
    if (slot < 0) {
      why = Interrupted() ? "interrupted, nothing written"
                          : "cannot create a file beside " + label + ": the name is too long";
      break;
    }
    const int fd = ::openat(folder_fd_, candidate.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int error = errno;
    file_ = fd < 0 ? nullptr : ::fdopen(fd, "w+b");
    if (file_ != nullptr) {
      slot_ = slot;
      name_ = candidate;
      path_ = candidate;
      return true;
    }
    if (fd >= 0) {
      ::close(fd);
      ::unlinkat(folder_fd_, candidate.c_str(), 0);
    }
    ReleaseTempSlot(slot, true);
    if (fd < 0 && error == EEXIST) continue;
    why = "cannot create a file beside " + label + ": " + std::strerror(fd < 0 ? error : ENOMEM);
    break;
  }
  *reason = why;
  ::close(folder_fd_);
  folder_fd_ = -1;
  return false;
}

bool TempFile::Create(const std::string& output, const std::string& interrupt_line,
                      std::string* reason) {
  const std::string folder = FolderPart(output);
  const int fd = ::open(folder.empty() ? "." : folder.c_str(),
                        O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *reason = "cannot create a file beside " + output + ": " + std::strerror(errno);
    return false;
  }
  const bool created = CreateIn(fd, BaseName(output), output, interrupt_line, reason);
  ::close(fd);
  if (created) path_ = folder + name_;
  return created;
}

bool TempFile::CloseWritten(const std::string& label, std::string* reason) {
  const bool written = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written) {
    *reason = "cannot write " + label + ": " + std::strerror(errno);
    Remove();
  }
  return written;
}

void TempFile::ForgetRenamed() {
  ReleaseTempSlot(slot_, true);
  BeginFinishing();
  slot_ = -1;
  name_.clear();
  path_.clear();
  ::close(folder_fd_);
  folder_fd_ = -1;
}

bool TempFile::CommitAs(const std::string& name, const CommitRules& rules,
                        const std::string& label, std::string* reason) {
  if (!CloseWritten(label, reason)) return false;
  std::unique_lock<std::mutex> lock = LockTemporaries();
  std::string refused;
  int result = -1;
  if (Interrupted()) {
    errno = EINTR;
  } else if (rules.replace) {
    result = RenameReplacing(folder_fd_, name_.c_str(), name.c_str(), rules, label, &refused);
  } else {
    result = RenameWithoutReplacing(folder_fd_, name_.c_str(), name.c_str());
  }
  if (result != 0) {
    const int error = errno;
    lock.unlock();
    *reason = !refused.empty() ? refused
              : error == EEXIST ? "refused: " + label + " appeared meanwhile; nothing replaced"
                                : "cannot rename the finished output to " + label + ": " +
                                      std::strerror(error);
    Remove();
    return false;
  }
  ForgetRenamed();
  return true;
}

bool TempFile::Commit(const std::string& output, bool force, std::string* reason) {
  const bool committed = CommitAs(BaseName(output), {force, false}, output, reason);
  // No batch prints a line for this file: the watcher need not wait for it.
  EndFinishing();
  return committed;
}

bool TempFile::CommitOver(const std::string& name, const struct stat& read,
                          const std::string& label, std::string* reason) {
  if (!CloseWritten(label, reason)) return false;
  std::unique_lock<std::mutex> lock = LockTemporaries();
  std::string refused;
  int result = -1;
  if (Interrupted()) {
    errno = EINTR;
  } else {
    result = ReplaceReadFile(folder_fd_, name_.c_str(), name.c_str(), read, &refused);
  }
  if (result != 0) {
    const int error = errno;
    if (result == -2) {
      // The temporary name holds another file now: it must not be removed.
      ReleaseTempSlot(slot_, true);
      slot_ = -1;
      name_.clear();
    }
    lock.unlock();
    *reason = !refused.empty() ? refused
                               : "cannot rename the finished file to " + label + ": " +
                                     std::strerror(error);
    Remove();
    return false;
  }
  ForgetRenamed();
  lock.unlock();
  // No batch prints a line for this file: the watcher need not wait for it.
  EndFinishing();
  return true;
}

void TempFile::Remove() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!name_.empty()) {
    std::unique_lock<std::mutex> lock = LockTemporaries();
    ::unlinkat(folder_fd_, name_.c_str(), 0);
    ReleaseTempSlot(slot_, true);
    slot_ = -1;
    name_.clear();
    path_.clear();
  }
  if (folder_fd_ >= 0) ::close(folder_fd_);
  folder_fd_ = -1;
}

}  // namespace cli
}  // namespace ruvo
