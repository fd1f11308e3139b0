// Where an output lies, compared by identity rather than by spelling.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "output_target.h"
#include "terminal_text.h"

namespace ruvo {
namespace cli {
namespace {

// File systems whose names ignore case: FAT, exFAT, NTFS and SMB shares.
constexpr long kCaseFoldingFileSystems[] = {0x4d44, 0x2011BAB0, 0x5346544e, 0x7366746e,
                                            static_cast<long>(0xFF534D42),
                                            static_cast<long>(0xFE534D42)};

// Whether names in the folder ignore case: by its file system, or by the
// per-folder flag of file systems that fold case on request.
bool FoldsCase(int folder_fd) {
  // A failed statfs is not treated as an error: the per-folder case flag below is still checked.
  struct statfs file_system;
  if (::fstatfs(folder_fd, &file_system) == 0) {
    for (long type : kCaseFoldingFileSystems) {
      if (static_cast<long>(file_system.f_type) == type) return true;
    }
  }
#ifdef FS_CASEFOLD_FL
  // The descriptor FindOutputPlace passes in is opened with O_PATH, and ioctl does not work on
  // such descriptors. A readable descriptor of the same folder is therefore opened through it for
  // FS_IOC_GETFLAGS and closed again on every path.
  const int readable = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int flags = 0;
  const bool folds = readable >= 0 && ::ioctl(readable, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags & FS_CASEFOLD_FL) != 0;
  if (readable >= 0) ::close(readable);
  return folds;
#else
  return false;
#endif
}

// Only ASCII letters are folded, so "Take.WAV" and "take.wav" compare equal, while non-ASCII
// letters must match byte for byte.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// *place is reset first, so no field from an earlier call survives. On failure, only leaf is
// filled.
bool FindOutputPlace(const std::string& name, OutputPlace* place, std::string* reason) {
  *place = OutputPlace();
  place->leaf = BaseName(name);
  const std::string folder_name = FolderPart(name);
  const SharedDescriptor folder = ShareDescriptor(
      ::open(folder_name.empty() ? "." : folder_name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat status;
  if (*folder < 0 || ::fstat(*folder, &status) != 0) {
    *reason = "cannot use output " + Escaped(name) + ": " + std::strerror(errno);
    return false;
  }
  place->folder_dev = status.st_dev;
  place->folder_ino = status.st_ino;
  place->ignores_case = FoldsCase(*folder);
  // O_NOFOLLOW with O_PATH opens a symlink itself, so a link is identified by its own inode and
  // not by its target's. When nothing stands at the name, exists stays false and the call still
  // succeeds.
  const int entry = ::openat(*folder, place->leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (entry >= 0) {
    if (::fstat(entry, &status) == 0) {
      place->exists = true;
      place->entry_dev = status.st_dev;
      place->entry_ino = status.st_ino;
    }
    ::close(entry);
  }
  return true;
}

// Two names of one existing entry (a hard link, or another path to it) match first. Otherwise the
// folders must be the same and the leaves equal, or equal without case when a's folder folds case.
// Only a's flag is read, since by then both share one folder.
bool SamePlace(const OutputPlace& a, const OutputPlace& b) {
  if (a.exists && b.exists && a.entry_dev == b.entry_dev && a.entry_ino == b.entry_ino) {
    return true;
  }
  if (a.folder_dev != b.folder_dev || a.folder_ino != b.folder_ino) return false;
  return a.leaf == b.leaf || (a.ignores_case && EqualIgnoringCase(a.leaf, b.leaf));
}

}  // namespace cli
}  // namespace ruvo
