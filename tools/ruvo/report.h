// The tool's own lines on standard error: "ruvo: FILE: what happened", and the
// summary that ends a batch with failures.
#ifndef RUVO_TOOLS_RUVO_REPORT_H_
#define RUVO_TOOLS_RUVO_REPORT_H_

#include <string>

namespace ruvo {
namespace cli {

// Exit statuses of the tool.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // at least one file failed
constexpr int kExitUsage = 2;   // the command line was not understood

// "ruvo: FILE: TEXT\n" on standard error.
void ReportFile(const std::string& file, const std::string& text);
// "ruvo: TEXT\n" on standard error.
void ReportTool(const std::string& text);

// Counts the files of one command and gives its exit status.
class Batch {
 public:
  void Succeeded() { ++total_; }
  void Failed() { ++total_; ++failed_; }
  void Add(bool ok) { ok ? Succeeded() : Failed(); }
  // Prints "ruvo: F of N files failed" when more than one file was named and
  // any failed; returns kExitOk or kExitFailed.
  int Finish() const;

 private:
  int total_ = 0;
  int failed_ = 0;
};

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_REPORT_H_
