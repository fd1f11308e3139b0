// The tool's lines on standard error.
#include "report.h"

#include <cstdio>

#include "terminal_text.h"

namespace ruvo {
namespace cli {
namespace {

// Only the file name is escaped; the caller escapes any names inside text.
std::string Line(const std::string& file, const std::string& text) {
  return "ruvo: " + Escaped(file) + ": " + text + "\n";
}

}  // namespace

void Succeeded(FileOutcome* outcome, const std::string& file, const std::string& text,
               bool quiet) {
  // quiet suppresses only success lines and leaves ok unchanged.
  if (!quiet) outcome->err += Line(file, text);
}

void Failed(FileOutcome* outcome, const std::string& file, const std::string& text) {
  // ok never returns to true, and lines accumulate in err, so one file can report several
  // failures.
  outcome->ok = false;
  outcome->err += Line(file, text);
}

// Printed at once rather than collected, and the text is not escaped here.
void ReportTool(const std::string& text) { std::fprintf(stderr, "ruvo: %s\n", text.c_str()); }

std::string SizesText(uint64_t input_bytes, uint64_t output_bytes, uint64_t stream_bytes,
                      uint64_t wav_bytes) {
  std::string text = std::to_string(input_bytes) + " -> " + std::to_string(output_bytes) + " bytes";
  // When wav_bytes is zero the ratio is omitted, which avoids dividing by zero.
  if (wav_bytes == 0) return text;
  char ratio[32];
  // A 250-byte stream against a 1000-byte WAV gives ", ratio 25.00%".
  std::snprintf(ratio, sizeof(ratio), ", ratio %.2f%%",
                100.0 * static_cast<double>(stream_bytes) / static_cast<double>(wav_bytes));
  return text + ratio;
}

}  // namespace cli
}  // namespace ruvo
