// Output checks and the temporary file behind each output.
#include "output_target.h"

#include <cerrno>
#include <cstring>

namespace ruvo {
namespace cli {

bool PlanOutput(const std::string& name, const struct stat* input, const OutputRules& rules,
                OutputPlan* plan, std::string* reason) {
  plan->name = name;
  plan->target = name;
  plan->kind = OutputKind::kNewFile;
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

OutputWriter::~OutputWriter() { Discard(); }

bool OutputWriter::Open(const OutputPlan& plan, const std::string& interrupt_line,
                        std::string* reason) {
  plan_ = plan;
  if (!temp_.Create(plan.target, interrupt_line, reason)) return false;
  sink_ = ruvo_sink_file(temp_.file());
  if (sink_ == nullptr) {
    temp_.Remove();
    *reason = "out of memory";
    return false;
  }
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
  FILE* file = temp_.file();
  struct stat status;
  if (file == nullptr || std::fflush(file) != 0 || ::fstat(::fileno(file), &status) != 0) return 0;
  return static_cast<uint64_t>(status.st_size);
}

bool OutputWriter::Complete(std::string* reason) {
  ruvo_sink_destroy(sink_);
  sink_ = nullptr;
  return temp_.Commit(plan_.target, plan_.kind == OutputKind::kExistingFile, reason);
}

void OutputWriter::Discard() {
  ruvo_sink_destroy(sink_);
  sink_ = nullptr;
  temp_.Remove();
}

}  // namespace cli
}  // namespace ruvo
