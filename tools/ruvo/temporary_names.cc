#include "temporary_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ruvo {
namespace cli {
namespace {

constexpr char kMarker[] = ".ruvo-tmp-";
// The longest part of a name a temporary name repeats: with the marker, the
// process number and the random part it stays under 255 bytes.
constexpr size_t kMaxStemLength = 200;

// The process number in "PID-XXXXXX" (the part after the marker); 0 when the
// rest is not of that form.
pid_t ProcessOf(const std::string& rest) {
  const size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || rest.size() - dash - 1 != 6) return 0;
  pid_t pid = 0;
  for (size_t i = 0; i < dash; ++i) {
    if (rest[i] < '0' || rest[i] > '9' || pid > 100000000) return 0;
    pid = pid * 10 + (rest[i] - '0');
  }
  return pid;
}

bool ProcessIsGone(pid_t pid) {
  return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string TemporaryPrefix(const std::string& name) {
  return "." + name.substr(0, kMaxStemLength) + kMarker;
}

void RemoveStaleTemporaries(int folder_fd, const std::set<std::string>& names) {
  std::set<std::string> prefixes;
  for (const std::string& name : names) prefixes.insert(TemporaryPrefix(name));
  const int listing = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* folder = ::fdopendir(listing);
  if (folder == nullptr) {
    ::close(listing);
    return;
  }
  for (struct dirent* entry; (entry = ::readdir(folder)) != nullptr;) {
    const std::string entry_name = entry->d_name;
    const size_t marker = entry_name.rfind(kMarker);
    if (entry_name[0] != '.' || marker == std::string::npos) continue;
    const size_t rest = marker + sizeof(kMarker) - 1;
    if (prefixes.count(entry_name.substr(0, rest)) == 0) continue;
    const pid_t pid = ProcessOf(entry_name.substr(rest));
    struct stat status;
    if (pid <= 0 || !ProcessIsGone(pid) ||
        ::fstatat(folder_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
      continue;
    }
    ::unlinkat(folder_fd, entry->d_name, 0);
  }
  ::closedir(folder);
}

}  // namespace cli
}  // namespace ruvo
