#include "run_context.h"

#include <cstdlib>

namespace ruvo {
namespace cli {

VerboseReport::VerboseReport(const RunContext& context) {
  if (context.options.verbosity != Verbosity::kVerbose) return;
  if (context.live) {
    std::fflush(stderr);
    file_ = stderr;
    return;
  }
  file_ = ::open_memstream(&buffer_, &size_);
  held_ = file_ != nullptr;
}

VerboseReport::~VerboseReport() { Take(); }

std::string VerboseReport::Take() {
  if (!held_) return "";
  std::fclose(file_);
  std::string text(buffer_, size_);
  std::free(buffer_);
  buffer_ = nullptr;
  file_ = nullptr;
  held_ = false;
  return text;
}

}  // namespace cli
}  // namespace ruvo
