// Output checks, and the temporary file or the stream behind each output.
#include "output_target.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "input_file.h"

namespace ruvo {
namespace cli {
namespace {

// A descriptor for writing into a FIFO, a device or a Unix socket; -1 with
// errno set.
int OpenNode(const std::string& path, const struct stat& status) {
  if (!S_ISSOCK(status.st_mode)) return ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  struct sockaddr_un address = {};
  if (path.size() >= sizeof(address.sun_path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// The permission bits and the times of the input, on the finished file.
void KeepModeAndTimes(FILE* file, const struct stat& from) {
  const int fd = ::fileno(file);
  ::fchmod(fd, from.st_mode & 0777);
  const struct timespec times[2] = {from.st_atim, from.st_mtim};
  ::futimens(fd, times);
}

}  // namespace

PlanResult PlanOutput(const std::string& name, const struct stat* input,
                      const OutputRules& rules, OutputPlan* plan, std::string* reason) {
  plan->name = name;
  plan->target = name;
  plan->kind = OutputKind::kNewFile;
  if (name == kStandardStream) {
    plan->kind = OutputKind::kStdout;
    return PlanResult::kWrite;
  }
  struct stat status;
  if (::lstat(name.c_str(), &status) != 0) {
    if (errno == ENOENT) return PlanResult::kWrite;
    *reason = "cannot use output " + name + ": " + std::strerror(errno);
    return PlanResult::kRefuse;
  }
  if (S_ISLNK(status.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(name.c_str(), resolved) == nullptr || ::stat(resolved, &status) != 0) {
      *reason = "refused: the output " + name + " is a symbolic link that leads nowhere (" +
                std::strerror(errno) + ")";
      return PlanResult::kRefuse;
    }
    plan->target = resolved;
  }
  if (input != nullptr && input->st_dev == status.st_dev && input->st_ino == status.st_ino) {
    *reason = "refused: the output " + name + " is the input file";
    return PlanResult::kRefuse;
  }
  if (S_ISDIR(status.st_mode)) {
    *reason = "refused: the output " + name + " is a directory";
    return PlanResult::kRefuse;
  }
  if (!S_ISREG(status.st_mode)) {
    plan->kind = OutputKind::kNodeFile;
    return PlanResult::kWrite;
  }
  if (rules.skip_existing) {
    *reason = "skipped: " + name + " exists";
    return PlanResult::kSkip;
  }
  if (!rules.force) {
    *reason = "refused: " + name + " exists (use --force to overwrite it)";
    return PlanResult::kRefuse;
  }
  plan->kind = OutputKind::kExistingFile;
  return PlanResult::kWrite;
}

std::string OutputLabel(const OutputPlan& plan) {
  return plan.kind == OutputKind::kStdout ? "standard output" : plan.name;
}

OutputWriter::~OutputWriter() { Discard(); }

bool OutputWriter::Open(const OutputPlan& plan, const std::string& interrupt_line,
                        std::string* reason) {
  plan_ = plan;
  if (is_direct()) {
    if (!OpenDirect(reason)) return false;
  } else {
    if (!temp_.Create(plan.target, interrupt_line, reason)) return false;
    sink_ = ruvo_sink_file(temp_.file());
  }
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
    struct stat status;
    const int fd = ::stat(plan_.target.c_str(), &status) == 0 ? OpenNode(plan_.target, status) : -1;
    direct_ = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (direct_ == nullptr) {
      *reason = "cannot write into " + plan_.name + ": " + std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return false;
    }
  }
  if (::isatty(::fileno(direct_))) {
    *reason = "refused: " + OutputLabel(plan_) +
              " is a terminal (redirect it, or name a file with -o)";
    return false;
  }
  // A pipe cannot seek: the sink then counts the bytes, and a WAV header
  // keeps the unknown sizes the library writes there.
  const off_t here = ::ftello(direct_);
  if (here >= 0 && ::fseeko(direct_, here, SEEK_SET) == 0) {
    direct_start_ = here;
    sink_ = ruvo_sink_file(direct_);
  } else {
    sink_ = ruvo_sink_callback(&OutputWriter::WriteCounted, this);
  }
  return true;
}

int OutputWriter::WriteCounted(void* user, const void* data, size_t size) {
  OutputWriter* self = static_cast<OutputWriter*>(user);
  if (std::fwrite(data, 1, size, self->direct_) != size) return -1;
  self->counted_ += size;
  return 0;
}

bool OutputWriter::Write(const void* data, size_t size) {
  FILE* file = is_direct() ? direct_ : temp_.file();
  if (file == nullptr || std::fwrite(data, 1, size, file) != size) return false;
  counted_ += size;
  return true;
}

FILE* OutputWriter::ReadBack() {
  FILE* file = temp_.file();
  if (file == nullptr || std::fflush(file) != 0 || ::fseeko(file, 0, SEEK_SET) != 0) {
    return nullptr;
  }
  return file;
}

uint64_t OutputWriter::bytes_written() const {
  if (is_direct()) {
    if (direct_ == nullptr || direct_start_ < 0) return counted_;
    const off_t end = ::ftello(direct_);
    return end > direct_start_ ? static_cast<uint64_t>(end - direct_start_) : 0;
  }
  FILE* file = temp_.file();
  struct stat status;
  if (file == nullptr || std::fflush(file) != 0 || ::fstat(::fileno(file), &status) != 0) return 0;
  return static_cast<uint64_t>(status.st_size);
}

bool OutputWriter::Complete(const struct stat* keep_from, std::string* reason) {
  ruvo_sink_destroy(sink_);
  sink_ = nullptr;
  if (!is_direct()) {
    if (keep_from != nullptr && std::fflush(temp_.file()) == 0) {
      KeepModeAndTimes(temp_.file(), *keep_from);
    }
    return temp_.Commit(plan_.target, plan_.kind == OutputKind::kExistingFile, reason);
  }
  bool written = std::fflush(direct_) == 0 && !std::ferror(direct_);
  const int error = errno;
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
  const uint64_t sent = is_direct() ? bytes_written() : 0;
  if (sent == 0) return "nothing written";
  return std::to_string(sent) + " bytes already went to " + OutputLabel(plan_);
}

}  // namespace cli
}  // namespace ruvo
