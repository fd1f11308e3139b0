// `ruvo encode` and `ruvo decode`: one library call per file, into a temporary
// file beside the output that is renamed into place only when the call
// succeeded (and, with --verify, the stream decodes to the WAV file's samples).
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "interrupt.h"
#include "output_files.h"
#include "report.h"
#include "ruvo/ruvo.h"
#include "test_hooks.h"
#include "utf8.h"
#include "wav_data.h"

namespace ruvo {
namespace cli {
namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// Opens `path` for reading and finds its WAV data; false with *problem set.
bool OpenWav(const std::string& path, UniqueFile* file, WavData* data, std::string* problem) {
  file->reset(std::fopen(path.c_str(), "rb"));
  struct stat st;
  if (*file == nullptr || ::fstat(::fileno(file->get()), &st) != 0) {
    *problem = "cannot open " + path;
    return false;
  }
  return FindWavData(file->get(), static_cast<uint64_t>(st.st_size), data, problem);
}

// Decodes the stream at `stream_path` into a second temporary file and compares
// its samples with those of the input WAV file. False with *problem set.
bool VerifyStream(const std::string& input, const std::string& output,
                  const std::string& stream_path, std::string* problem) {
  UniqueFile input_file;
  WavData input_data;
  if (!OpenWav(input, &input_file, &input_data, problem)) {
    *problem = "cannot read the WAV file's samples to compare: " + *problem;
    return false;
  }
  TempFile decoded;
  if (!decoded.Create(output, problem)) return false;
  std::wstring wide_stream;
  std::wstring wide_decoded;
  Utf8ToWide(stream_path, &wide_stream);
  Utf8ToWide(decoded.path(), &wide_decoded);
  if (RuvoDecode(wide_stream.c_str(), wide_decoded.c_str()) != RUVO_OK) {
    *problem = "the stream just written does not decode";
    return false;
  }
  UniqueFile decoded_file;
  WavData decoded_data;
  if (!OpenWav(decoded.path(), &decoded_file, &decoded_data, problem)) {
    *problem = "the decoded stream is no WAV file: " + *problem;
    return false;
  }
  return CompareWavSamples(input_file.get(), input_data, decoded_file.get(), decoded_data,
                           problem);
}

enum class Direction { kEncode, kDecode };

// Runs one file through the library. True when the output is in place.
bool ProcessFile(Direction direction, const Options& options, const std::string& input,
                 const std::string& output) {
  std::string problem;
  std::wstring wide_input;
  std::wstring wide_output;
  if (!Utf8ToWide(input, &wide_input) || !Utf8ToWide(output, &wide_output)) {
    ReportFile(input, "the file name is not valid UTF-8");
    return false;
  }
  if (!CheckInput(input, &problem) || !CheckOutput(input, output, options.force, &problem)) {
    ReportFile(input, problem);
    return false;
  }
  // The line is in place before the temporary file exists, so that a signal
  // that removes the file always says so.
  SetInterruptLine("ruvo: " + input + ": interrupted, nothing written\n");
  TempFile temp;
  if (!temp.Create(output, &problem)) {
    ReportFile(input, problem);
    return false;
  }
  std::wstring wide_temp;
  Utf8ToWide(temp.path(), &wide_temp);
  std::fflush(stderr);
  const int result = direction == Direction::kEncode
                         ? RUVOEncode(wide_input.c_str(), wide_temp.c_str())
                         : RuvoDecode(wide_input.c_str(), wide_temp.c_str());
  const TestHook hook = ActiveTestHook();
  if (hook == TestHook::kHoldAfterCall) HoldForSignal();

  if (result != RUVO_OK) {
    // A damaged stream leaves a valid WAV file of the frames before the damage;
    // a stream that never got as far as its WAV header leaves less, kept never.
    constexpr long long kWavHeaderSize = 44;
    if (direction == Direction::kDecode && options.keep_partial &&
        temp.Size() >= kWavHeaderSize) {
      if (!temp.Commit(output, options.force, &problem)) {
        ReportFile(input, "decoding failed; " + problem);
      } else {
        ReportFile(input, "decoding failed; the frames before the damage are kept in " + output);
      }
      return false;
    }
    ReportFile(input, direction == Direction::kEncode ? "encoding failed, nothing written"
                                                      : "decoding failed, nothing written");
    return false;
  }
  if (direction == Direction::kEncode && options.verify) {
    if (hook == TestHook::kFlipStreamBit || hook == TestHook::kTruncateStream) {
      CorruptStream(hook, temp.path());
    }
    if (!VerifyStream(input, output, temp.path(), &problem)) {
      ReportFile(input, "VERIFY FAILED: " + problem + "; nothing written");
      return false;
    }
  }
  if (!temp.Commit(output, options.force, &problem)) {
    ReportFile(input, problem);
    return false;
  }
  const char* done = direction == Direction::kDecode ? "decoded to "
                     : options.verify               ? "encoded and verified: "
                                                    : "encoded to ";
  ReportFile(input, done + output);
  return true;
}

int RunBatch(Direction direction, const Options& options) {
  const char* from = direction == Direction::kEncode ? ".wav" : ".ruvo";
  const char* to = direction == Direction::kEncode ? ".ruvo" : ".wav";
  Batch batch;
  for (const std::string& input : options.files) {
    const std::string output =
        options.output.empty() ? DefaultOutputName(input, from, to) : options.output;
    batch.Add(ProcessFile(direction, options, input, output));
  }
  return batch.Finish();
}

}  // namespace

int RunEncode(const Options& options) { return RunBatch(Direction::kEncode, options); }
int RunDecode(const Options& options) { return RunBatch(Direction::kDecode, options); }

}  // namespace cli
}  // namespace ruvo
