// Output checks, and the temporary file or the stream behind each output.
#include "output_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_modes.h"
#include "input_file.h"
#include "terminal_text.h"

namespace ruvo {
namespace cli {
namespace {

bool SameObject(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Only FIFOs and character devices are written into in place. A block device or socket at the name
// counts as a special file, to be replaced.
bool IsWrittenInto(const struct stat& status) {
  return S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode);
}

// Opens for writing the FIFO or device that `node` (an O_PATH descriptor)
// refers to: through /proc, which reopens that very object; without /proc by
// its name, accepted only when it is still the same object. -1 with errno set.
int ReopenForWriting(const OutputPlan& plan) {
  struct stat expected;
  if (::fstat(*plan.node, &expected) != 0) return -1;
  // /proc/self/fd/N reopens the very object N refers to, so no name lookup can put another file in
  // its place between the checks and this open.
  const std::string proc_path = "/proc/self/fd/" + std::to_string(*plan.node);
  int fd = ::open(proc_path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  // ENOENT here means /proc is unavailable, so the name is opened again. The identity check below
  // rejects whatever took the object's place.
  if (fd < 0 && errno == ENOENT) {
    fd = ::openat(*plan.folder, plan.leaf.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  struct stat opened;
  // A different object, or one that is no longer a FIFO or character device, is closed and
  // reported as ESTALE.
  if (fd >= 0 && (::fstat(fd, &opened) != 0 || !SameObject(opened, expected) ||
                  !IsWrittenInto(opened))) {
    ::close(fd);
    errno = ESTALE;
    return -1;
  }
  return fd;
}

PlanResult Refuse(const std::string& why, std::string* reason) {
  *reason = why;
  return PlanResult::kRefuse;
}

}  // namespace

// The deleter closes only descriptors that are 0 or above. A failed open (-1) can therefore be
// wrapped and then tested with *descriptor < 0.
SharedDescriptor ShareDescriptor(int fd) {
  return SharedDescriptor(new int(fd), [](const int* owned) {
    if (*owned >= 0) ::close(*owned);
    delete owned;
  });
}

PlanResult PlanOutput(const std::string& name, const struct stat* input,
                      const OutputRules& rules, OutputPlan* plan, std::string* reason) {
  *plan = OutputPlan();
  plan->name = name;
  plan->target = name;
  // The standard-stream name is taken as it stands, and no folder is opened for it.
  if (name == kStandardStream) {
    plan->kind = OutputKind::kStdout;
    return PlanResult::kWrite;
  }
  const std::string label = Escaped(name);
  const std::string folder_name = FolderPart(name);
  plan->leaf = BaseName(name);
  // A name ending in '/' (such as "out/") has an empty leaf and is refused as a directory, just
  // like "." and "..".
  if (plan->leaf.empty() || plan->leaf == "." || plan->leaf == "..") {
    return Refuse("refused: the output " + label + " is a directory", reason);
  }
  plan->folder = ShareDescriptor(
      ::open(folder_name.empty() ? "." : folder_name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat folder;
  if (*plan->folder < 0 || ::fstat(*plan->folder, &folder) != 0) {
    return Refuse("cannot use output " + label + ": " + std::strerror(errno), reason);
  }
  // When the run recorded a place earlier, the folder opened now must be that same folder by
  // device and inode. A renamed or swapped folder is refused.
  if (rules.place != nullptr &&
      (rules.place->folder_dev != folder.st_dev || rules.place->folder_ino != folder.st_ino)) {
    return Refuse("refused: the folder of " + label + " was replaced during the run", reason);
  }
  const SharedDescriptor entry =
      ShareDescriptor(::openat(*plan->folder, plan->leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (*entry < 0) {
    // Nothing stands at the name, so the plan keeps its default kind, kNewFile.
    if (errno == ENOENT) return PlanResult::kWrite;
    return Refuse("cannot use output " + label + ": " + std::strerror(errno), reason);
  }
  struct stat status;
  if (::fstat(*entry, &status) != 0) {
    return Refuse("cannot use output " + label + ": " + std::strerror(errno), reason);
  }
  // What the name leads to: the entry itself, or, for a link, its target
  // (looked at, never written, unless -o named a FIFO or device).
  SharedDescriptor reached = entry;
  struct stat target = status;
  // Without O_NOFOLLOW the link is followed to its target. A dangling link keeps the link's own
  // status as the target.
  if (S_ISLNK(status.st_mode)) {
    reached = ShareDescriptor(::openat(*plan->folder, plan->leaf.c_str(), O_PATH | O_CLOEXEC));
    if (*reached < 0 || ::fstat(*reached, &target) != 0) target = status;
  }
  // The input is compared with both the entry and the link's target, so naming a link to the input
  // is refused as well.
  if (input != nullptr && (SameObject(*input, status) || SameObject(*input, target))) {
    return Refuse("refused: the output " + label + " is the input file", reason);
  }
  if (S_ISDIR(status.st_mode)) {
    return Refuse("refused: the output " + label + " is a directory", reason);
  }
  // -o /dev/stdout (or another name leading to standard output) is standard
  // output, whatever it was redirected to.
  struct stat standard_output;
  // A regular file at the name is never matched here; only a link or a FIFO or character device
  // named by -o can lead to standard output. For example, -o /dev/stdout is a link whose target
  // matches fstat of descriptor 1.
  if (rules.named && (S_ISLNK(status.st_mode) || IsWrittenInto(target)) &&
      ::fstat(STDOUT_FILENO, &standard_output) == 0 && SameObject(standard_output, target)) {
    plan->kind = OutputKind::kStdout;
    return PlanResult::kWrite;
  }
  if (rules.named && IsWrittenInto(target)) {
    plan->kind = OutputKind::kNodeFile;
    // Only an O_PATH reference is kept here. The object is opened for writing later, in Open,
    // through ReopenForWriting, which checks it is still the same object.
    plan->node = reached;
    return PlanResult::kWrite;
  }
  const bool special = !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode);
  // This runs after the standard-output and -o FIFO/device cases. Any other existing entry skips
  // the input, even with --force.
  if (rules.skip_existing) {
    *reason = "skipped: " + label + " exists";
    return PlanResult::kSkip;
  }
  if (special && !rules.named) {
    return Refuse("refused: " + label +
                      " is a FIFO, device or socket; only -o naming it writes into or replaces it",
                  reason);
  }
  if (!rules.force) {
    return Refuse("refused: " + label + " exists (use --force to overwrite it)", reason);
  }
  plan->kind = OutputKind::kExistingFile;
  // A special file may be replaced only when -o named it; a file or link needs only --force.
  plan->replace_special = rules.named;
  return PlanResult::kWrite;
}

std::string OutputLabel(const OutputPlan& plan) {
  // Only the literal standard-stream name is shown as "standard output". A name such as
  // /dev/stdout keeps its own escaped form.
  return plan.kind == OutputKind::kStdout && plan.name == kStandardStream ? "standard output"
                                                                           : Escaped(plan.name);
}

OutputWriter::~OutputWriter() { Discard(); }

bool OutputWriter::Open(const OutputPlan& plan, const std::string& interrupt_line,
                        std::string* reason) {
  plan_ = plan;
  // Standard output and -o FIFOs or devices are written directly. Everything else goes to a
  // temporary file beside the leaf, which Complete renames into place.
  if (is_direct()) {
    if (!OpenDirect(reason)) return false;
  } else {
    if (!temp_.CreateIn(*plan_.folder, plan_.leaf, OutputLabel(plan_), interrupt_line, reason)) {
      return false;
    }
    sink_ = ruvo_sink_file(temp_.file());
  }
  // A null sink from either path is reported as out of memory. Discard then removes the temporary
  // file or closes the stream already opened.
  if (sink_ == nullptr) {
    Discard();
    *reason = "out of memory";
    return false;
  }
  return true;
}

bool OutputWriter::OpenDirect(std::string* reason) {
  if (plan_.kind == OutputKind::kStdout) {
    direct_ = stdout;
  } else {
    const int fd = ReopenForWriting(plan_);
    direct_ = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (direct_ == nullptr) {
      *reason = "cannot write into " + OutputLabel(plan_) + ": " + std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return false;
    }
  }
  // The terminal check comes after opening, but before any byte is written. A stream opened for a
  // node is left in direct_ for Discard to close.
  if (::isatty(::fileno(direct_))) {
    *reason = "refused: " + OutputLabel(plan_) +
              " is a terminal (redirect it, or name a file with -o)";
    return false;
  }
  // Only a file or a block device keeps what is written where it was
  // written: there the library may go back to complete a header. Anything
  // else (a pipe, /dev/null) gets a sink that counts the bytes, and a WAV
  // header keeps the unknown sizes the library writes there.
  struct stat status;
  // Seeking to the current position shows the stream can seek without moving it. The start is kept
  // so bytes_written counts only this run's bytes, even when standard output begins at an offset.
  const off_t here = ::ftello(direct_);
  if (::fstat(::fileno(direct_), &status) == 0 &&
      (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) && here >= 0 &&
      ::fseeko(direct_, here, SEEK_SET) == 0) {
    direct_start_ = here;
    sink_ = ruvo_sink_file(direct_);
  } else {
    // A pipe has no meaningful position, so the callback counts the bytes it passes on instead.
    sink_ = ruvo_sink_callback(&OutputWriter::WriteCounted, this);
  }
  return true;
}

// A short write returns -1 to the library, and counted_ grows only by bytes fully written.
int OutputWriter::WriteCounted(void* user, const void* data, size_t size) {
  OutputWriter* self = static_cast<OutputWriter*>(user);
  if (std::fwrite(data, 1, size, self->direct_) != size) return -1;
  self->counted_ += size;
  return 0;
}

bool OutputWriter::Write(const void* data, size_t size) {
  FILE* file = is_direct() ? direct_ : temp_.file();
  // Bytes added here are counted as well, so the total for an unseekable direct output includes
  // them.
  if (file == nullptr || std::fwrite(data, 1, size, file) != size) return false;
  counted_ += size;
  return true;
}

FILE* OutputWriter::ReadBack() {
  FILE* file = temp_.file();
  // The flush pushes buffered bytes into the file before the rewind, so whoever reads the returned
  // stream sees all of them.
  if (file == nullptr || std::fflush(file) != 0 || ::fseeko(file, 0, SEEK_SET) != 0) {
    return nullptr;
  }
  return file;
}

uint64_t OutputWriter::bytes_written() const {
  if (is_direct()) {
    // An unseekable stream reports its running count. A seekable one reports the distance from its
    // start: starting at 100 and now at 4196 gives 4096.
    if (direct_ == nullptr || direct_start_ < 0) return counted_;
    const off_t end = ::ftello(direct_);
    return end > direct_start_ ? static_cast<uint64_t>(end - direct_start_) : 0;
  }
  FILE* file = temp_.file();
  struct stat status;
  // This is the temporary file's own size after a flush, so buffered bytes count too. Any failure
  // gives 0.
  if (file == nullptr || std::fflush(file) != 0 || ::fstat(::fileno(file), &status) != 0) return 0;
  return static_cast<uint64_t>(status.st_size);
}

bool OutputWriter::Complete(const struct stat* keep_from, std::string* reason, int acl_from) {
  // The sink is destroyed before the stream is flushed or committed, so nothing is written through
  // it afterwards.
  ruvo_sink_destroy(sink_);
  sink_ = nullptr;
  if (!is_direct()) {
    // Flushed first: a later write would move the modification time again.
    if (std::fflush(temp_.file()) == 0) {
      SetOutputPermissions(::fileno(temp_.file()), acl_from, keep_from);
    }
    // Replacing is allowed only when planning found an existing entry that --force accepted. For a
    // new file, an entry that appeared in the meantime is kept, and the commit fails.
    const CommitRules rules = {plan_.kind == OutputKind::kExistingFile, plan_.replace_special};
    return temp_.CommitAs(plan_.leaf, rules, OutputLabel(plan_), reason);
  }
  bool written = std::fflush(direct_) == 0 && !std::ferror(direct_);
  // errno is saved before fclose can overwrite it, so the message names the error of the flush or
  // the stream.
  const int error = errno;
  // Standard output stays open; a FIFO or device stream is closed, and an error on closing also
  // counts as a failed write.
  if (direct_ != stdout) written = std::fclose(direct_) == 0 && written;
  direct_ = nullptr;
  if (!written) {
    *reason = "cannot write " + OutputLabel(plan_) + ": " + std::strerror(error);
    return false;
  }
  return true;
}

void OutputWriter::Discard() {
  ruvo_sink_destroy(sink_);
  sink_ = nullptr;
  // A temporary file is removed. Bytes already sent to a direct output cannot be taken back, so
  // its stream is only flushed or closed.
  if (!is_direct()) {
    temp_.Remove();
  } else if (direct_ != nullptr) {
    if (direct_ == stdout) {
      std::fflush(direct_);
    } else {
      std::fclose(direct_);
    }
    direct_ = nullptr;
  }
}

std::string OutputWriter::DiscardedText() const {
  // A temporary file is removed on discard, so only a direct output can report bytes that already
  // went out.
  const uint64_t sent = is_direct() ? bytes_written() : 0;
  if (sent == 0) return "nothing written";
  return std::to_string(sent) + " bytes already went to " + OutputLabel(plan_);
}

}  // namespace cli
}  // namespace ruvo
