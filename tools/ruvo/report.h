// The tool's own lines on standard error: "ruvo: FILE: what happened", and the
// summary that ends a batch with failures. A file's lines are collected in a
// FileOutcome first, so that a batch prints them in the order the files were
// named, however its jobs finish.
#ifndef RUVO_TOOLS_RUVO_REPORT_H_
#define RUVO_TOOLS_RUVO_REPORT_H_

#include <cstdint>
#include <string>

namespace ruvo {
namespace cli {

// Exit statuses of the tool.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // at least one file failed
constexpr int kExitUsage = 2;   // the command line was not understood

// What one file did, and the text it prints.
struct FileOutcome {
  bool ok = true;
  std::string err;  // for standard error
  std::string out;  // for standard output
};

// Adds "ruvo: FILE: TEXT\n" to the outcome, FILE escaped for a terminal: a
// success line unless `quiet`, a failure line always (and the file then
// counts as failed). Names inside TEXT are escaped by the caller.
void Succeeded(FileOutcome* outcome, const std::string& file, const std::string& text,
               bool quiet);
void Failed(FileOutcome* outcome, const std::string& file, const std::string& text);

// "ruvo: TEXT\n" on standard error at once.
void ReportTool(const std::string& text);

// "A -> B bytes, ratio R%": the sizes of a conversion, and the stream's size
// as a share of the WAV file's, whichever side each is on.
std::string SizesText(uint64_t input_bytes, uint64_t output_bytes, uint64_t stream_bytes,
                      uint64_t wav_bytes);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_REPORT_H_
