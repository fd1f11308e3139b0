#include "file_modes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ruvo {
namespace cli {
namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";
mode_t g_umask = 022;

// The umask from /proc, which reading leaves unchanged; else by setting it
// and back, which is safe only while one thread runs.
mode_t QueryUmask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned value = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof(line), status) != nullptr) {
      found = std::sscanf(line, "Umask: %o", &value) == 1;
    }
    std::fclose(status);
    if (found) return static_cast<mode_t>(value & 0777);
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// True when the input has no access ACL or it was copied.
bool CopyAccessAcl(int out_fd, int in_fd) {
  std::vector<char> acl(256);
  ssize_t size = ::fgetxattr(in_fd, kAccessAcl, acl.data(), acl.size());
  if (size < 0 && errno == ERANGE) {
    size = ::fgetxattr(in_fd, kAccessAcl, nullptr, 0);
    if (size <= 0) return size == 0;
    acl.resize(static_cast<size_t>(size));
    size = ::fgetxattr(in_fd, kAccessAcl, acl.data(), acl.size());
  }
  if (size < 0) return errno == ENODATA || errno == ENOTSUP;
  return size == 0 ||
         ::fsetxattr(out_fd, kAccessAcl, acl.data(), static_cast<size_t>(size), 0) == 0;
}

}  // namespace

void ReadProcessUmask() { g_umask = QueryUmask(); }

mode_t ProcessUmask() { return g_umask; }

void SetOutputPermissions(int out_fd, int in_fd, const struct stat* input) {
  // The ACL first: setting it sets the permission bits from its entries, and
  // the chmod after it narrows the group class (the ACL's mask) and the
  // others by the umask.
  if (in_fd >= 0) CopyAccessAcl(out_fd, in_fd);
  const mode_t bits = input != nullptr ? (input->st_mode & 0777) : 0666;
  ::fchmod(out_fd, bits & ~g_umask);
  if (input != nullptr) {
    const struct timespec times[2] = {input->st_atim, input->st_mtim};
    ::futimens(out_fd, times);
  }
}

bool KeepReplacedPermissions(int out_fd, int in_fd, const struct stat& input) {
  // Owner and group first: a change of owner clears the setuid and setgid
  // bits, which the chmod below sets again only where they stay safe.
  if (::fchown(out_fd, input.st_uid, input.st_gid) != 0) ::fchown(out_fd, static_cast<uid_t>(-1), input.st_gid);
  struct stat now;
  if (::fstat(out_fd, &now) != 0) return false;
  mode_t bits = input.st_mode & 07777;
  if (now.st_uid != input.st_uid) bits &= ~mode_t{S_ISUID | S_ISGID};
  if (now.st_gid != input.st_gid) bits &= ~mode_t{S_ISGID | S_IRWXG};
  // The ACL before the bits: setting it sets the bits from its entries, and
  // the chmod then sets the group class (the ACL's mask) as the input had it.
  if (!CopyAccessAcl(out_fd, in_fd)) return false;
  return ::fchmod(out_fd, bits) == 0;
}

}  // namespace cli
}  // namespace ruvo
