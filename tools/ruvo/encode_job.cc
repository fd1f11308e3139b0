// One WAV file into a stream, checked with --verify by decoding what was
// written and comparing the samples' digest with the encoder's.
#include <cerrno>
#include <cstdio>

#include "codec_jobs.h"
#include "failure_text.h"
#include "ruvo/ruvo.h"
#include "test_hooks.h"
#include "verify.h"

namespace ruvo {
namespace cli {
namespace {

bool VerifyWritten(OutputWriter* writer, const ruvo_encode_summary& summary,
                   std::string* problem) {
  FILE* written = writer->ReadBack();
  const TestHook hook = ActiveTestHook();
  if (written != nullptr &&
      (hook == TestHook::kFlipStreamBit || hook == TestHook::kTruncateStream)) {
    CorruptStream(hook, written);
    written = writer->ReadBack();
  }
  if (written == nullptr) {
    *problem = "cannot read the stream just written back";
    return false;
  }
  ruvo_source* stream = ruvo_source_file(written);
  const bool same = VerifyStream(stream, summary, problem);
  ruvo_source_destroy(stream);
  return same;
}

}  // namespace

FileOutcome EncodeFile(const Options& options, const std::string& name,
                       const std::string& output) {
  CodecFile file(options, name);
  if (!file.Prepare(output)) return file.outcome();
  ruvo_encode_options settings = {};
  settings.effort = options.best ? RUVO_EFFORT_BEST : RUVO_EFFORT_DEFAULT;
  settings.report = stderr;
  ruvo_encode_summary summary;
  std::fflush(stderr);
  const ruvo_result result =
      ruvo_encode_wav(file.input().NewSource(), file.writer().sink(), &settings, &summary);
  const int call_errno = errno;
  if (ActiveTestHook() == TestHook::kHoldAfterCall) HoldForSignal();
  std::string problem;
  if (result != RUVO_RESULT_OK) {
    file.Fail("encoding failed: " +
              CallFailureText(result, nullptr, file.input().read_error(), call_errno,
                              file.plan().name) +
              "; nothing written");
  } else if (options.verify && !VerifyWritten(&file.writer(), summary, &problem)) {
    file.Fail("VERIFY FAILED: " + problem + "; nothing written");
  } else {
    file.Finish((options.verify ? "encoded and verified: " : "encoded to ") + file.plan().name);
  }
  return file.outcome();
}

}  // namespace cli
}  // namespace ruvo
