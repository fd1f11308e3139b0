// The tool's lines on standard error.
#include "report.h"

#include <cstdio>

namespace ruvo {
namespace cli {

void ReportFile(const std::string& file, const std::string& text) {
  std::fprintf(stderr, "ruvo: %s: %s\n", file.c_str(), text.c_str());
}

void ReportTool(const std::string& text) { std::fprintf(stderr, "ruvo: %s\n", text.c_str()); }

int Batch::Finish() const {
  if (failed_ == 0) return kExitOk;
  if (total_ > 1) std::fprintf(stderr, "ruvo: %d of %d files failed\n", failed_, total_);
  return kExitFailed;
}

}  // namespace cli
}  // namespace ruvo
