// One stream into a WAV file; with --keep-partial a damaged stream leaves the
// WAV file of its frames before the damage.
#include <cerrno>
#include <cstdio>

#include "codec_jobs.h"
#include "failure_text.h"
#include "ruvo/ruvo.h"
#include "sized_struct.h"
#include "test_hooks.h"
#include "wav_cut.h"

namespace ruvo {
namespace cli {

FileOutcome DecodeFile(const RunContext& context, const std::string& name,
                       const std::string& output) {
  const Options& options = context.options;
  CodecFile file(context, name);
  if (!file.Prepare(output)) return file.Result();
  ruvo_decode_options settings = Sized<ruvo_decode_options>();
  settings.progress = file.progress_function();
  settings.user = file.progress_user();
  settings.report = file.report();
  settings.write_tags = options.no_tags ? 0 : 1;  // a round trip keeps the text fields
  // Room for RF64 when the header promises more than 4 GiB: only an output
  // that can seek can have its header completed that way.
  settings.large_files = file.writer().can_seek() ? 1 : 0;
  ruvo_decode_summary summary = Sized<ruvo_decode_summary>();
  const ruvo_result result =
      ruvo_decode_wav(file.input().NewSource(), file.writer().sink(), &settings, &summary);
  const int call_errno = errno;
  if (ActiveTestHook() == TestHook::kHoldAfterCall) HoldForSignal();
  if (result == RUVO_RESULT_OK) {
    const uint64_t stream_bytes = file.input().size();
    const uint64_t wav_bytes = file.writer().bytes_written();
    file.Finish("decoded to " + OutputLabel(file.plan()) + ": " +
                SizesText(stream_bytes, wav_bytes, stream_bytes, wav_bytes));
    return file.Result();
  }
  const std::string why = "decoding failed: " + CallFailureText(result, &summary,
                                                                file.input().read_error(),
                                                                call_errno,
                                                                OutputLabel(file.plan()));
  // Damage in a frame leaves a valid WAV file of the frames before it.
  // Damage found when the frames ended (by the trailer or the header's
  // estimate) comes after every frame was written: a file is cut back to the
  // frames before it. Standard output has had them already.
  const bool found_at_end = result == RUVO_ERROR_INTEGRITY || result == RUVO_ERROR_CUT_SHORT;
  const bool partial =
      (result == RUVO_ERROR_CORRUPT_STREAM && summary.damage != nullptr) || found_at_end;
  if (partial && (options.keep_partial || !file.writer().can_read_back())) {
    std::string problem;
    if (found_at_end && file.writer().can_read_back() &&
        !KeepLeadingSamples(file.writer().ReadBack(), uint64_t{summary.damage_frame} * 2048,
                            &problem)) {
      file.Fail(why + "; " + problem + "; " + file.writer().DiscardedText());
      return file.Result();
    }
    if (!file.writer().Complete(nullptr, &problem)) {
      file.Fail(why + "; " + problem);
    } else if (file.writer().can_read_back()) {
      file.Fail(why + "; the " + std::to_string(summary.damage_frame) +
                " frames before the damage are kept in " + OutputLabel(file.plan()));
    } else {
      // A pipe has had every frame decoded, the damaged ones too when the
      // damage showed only at the end.
      file.Fail(why + "; " + std::to_string(summary.frames) + " frames went to " +
                OutputLabel(file.plan()) +
                (found_at_end ? ", the first " + std::to_string(summary.damage_frame) +
                                    " of them sound"
                              : ""));
    }
    return file.Result();
  }
  file.Fail(why + "; " + file.writer().DiscardedText());
  return file.Result();
}

}  // namespace cli
}  // namespace ruvo
