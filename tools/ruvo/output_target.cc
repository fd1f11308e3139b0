// Output checks, and the temporary file or the stream behind each output.
#include "output_target.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "input_file.h"

namespace ruvo {
namespace cli {

bool PlanOutput(const std::string& name, const struct stat* input, const OutputRules& rules,
                OutputPlan* plan, std::string* reason) {
  plan->name = name;
  plan->target = name;
  plan->kind = OutputKind::kNewFile;
  if (name == kStandardStream) {
    plan->kind = OutputKind::kStdout;
    return true;
  }
  struct stat link_status;
  if (::lstat(name.c_str(), &link_status) != 0) {
    if (errno == ENOENT) return true;
    *reason = "cannot use output " + name + ": " + std::strerror(errno);
    return false;
  }
  struct stat status;
  const bool resolved = ::stat(name.c_str(), &status) == 0;
  if (input != nullptr && resolved && input->st_dev == status.st_dev &&
      input->st_ino == status.st_ino) {
    *reason = "refused: the output " + name + " is the input file";
    return false;
  }
  if (resolved && S_ISDIR(status.st_mode)) {
    *reason = "refused: the output " + name + " is a directory";
    return false;
  }
  if (!rules.force) {
    *reason = "refused: " + name + " exists (use --force to overwrite it)";
    return false;
  }
  plan->kind = OutputKind::kExistingFile;
  return true;
}

std::string OutputLabel(const OutputPlan& plan) {
  return plan.kind == OutputKind::kStdout ? "standard output" : plan.name;
}

OutputWriter::~OutputWriter() { Discard(); }

bool OutputWriter::Open(const OutputPlan& plan, const std::string& interrupt_line,
                        std::string* reason) {
  plan_ = plan;
  if (is_direct()) {
    direct_ = stdout;
    if (::isatty(::fileno(direct_))) {
      *reason = "refused: standard output is a terminal (redirect it, or name a file with -o)";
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
    if (direct_start_ < 0) return counted_;
    const off_t end = ::ftello(direct_);
    return end > direct_start_ ? static_cast<uint64_t>(end - direct_start_) : 0;
  }
  FILE* file = temp_.file();
  struct stat status;
  if (file == nullptr || std::fflush(file) != 0 || ::fstat(::fileno(file), &status) != 0) return 0;
  return static_cast<uint64_t>(status.st_size);
}

bool OutputWriter::Complete(std::string* reason) {
  ruvo_sink_destroy(sink_);
  sink_ = nullptr;
  if (!is_direct()) {
    return temp_.Commit(plan_.target, plan_.kind == OutputKind::kExistingFile, reason);
  }
  if (std::fflush(direct_) != 0 || std::ferror(direct_)) {
    *reason = "cannot write " + OutputLabel(plan_) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void OutputWriter::Discard() {
  ruvo_sink_destroy(sink_);
  sink_ = nullptr;
  if (is_direct()) {
    if (direct_ != nullptr) std::fflush(direct_);
  } else {
    temp_.Remove();
  }
}

std::string OutputWriter::DiscardedText() const {
  if (!is_direct()) return "nothing written";
  const uint64_t sent = bytes_written();
  if (sent == 0) return "nothing written";
  return std::to_string(sent) + " bytes already went to " + OutputLabel(plan_);
}

}  // namespace cli
}  // namespace ruvo
