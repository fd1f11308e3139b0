#include "run_context.h"

#include <cstdlib>

#include "terminal_text.h"

namespace ruvo {
namespace cli {

VerboseReport::VerboseReport(const RunContext& context) {
  if (context.options.verbosity != Verbosity::kVerbose) return;
  // The report shows tag values and names: what reaches standard error is
  // escaped, all but the line ends and the progress bar's carriage return.
  if (context.live) {
    std::fflush(stderr);
    file_ = OpenEscapingStream(stderr);
    live_ = file_ != nullptr;
    return;
  }
  file_ = ::open_memstream(&buffer_, &size_);
  held_ = file_ != nullptr;
}

VerboseReport::~VerboseReport() { Take(); }

std::string VerboseReport::Take() {
  if (live_) {
    std::fclose(file_);
    file_ = nullptr;
    live_ = false;
  }
  if (!held_) return "";
  std::fclose(file_);
  std::string text = Escaped(std::string(buffer_, size_), "\t\n\r");
  std::free(buffer_);
  buffer_ = nullptr;
  file_ = nullptr;
  held_ = false;
  return text;
}

}  // namespace cli
}  // namespace ruvo
