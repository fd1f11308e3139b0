// One WAV file into a stream, checked with --verify by decoding what was
// written and comparing the samples' digest with the encoder's.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codec_jobs.h"
#include "failure_text.h"
#include "raw_pcm.h"
#include "ruvo/ruvo.h"
#include "sized_struct.h"
#include "test_hooks.h"
#include "verify.h"

namespace ruvo {
namespace cli {
namespace {

using MemorySink = std::unique_ptr<ruvo_sink, decltype(&ruvo_sink_destroy)>;

// Verifies the stream in the output file.
bool VerifyWritten(OutputWriter* writer, const ruvo_encode_summary& summary, std::string* problem) {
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

// Verifies the stream held in memory, then passes it on to the output.
bool VerifyHeld(const MemorySink& held, OutputWriter* writer, const ruvo_encode_summary& summary,
                std::string* problem) {
  size_t size = 0;
  const void* data = ruvo_sink_memory_data(held.get(), &size);
  ruvo_source* stream = ruvo_source_memory(data, size);
  const bool same = VerifyStream(stream, summary, problem);
  ruvo_source_destroy(stream);
  if (same && !writer->Write(data, size)) {
    *problem = "cannot write the verified stream";
    return false;
  }
  return same;
}

// Why an encode failed. A WAV file of 24 or 32 bits in the extensible format
// is refused by the library as not PCM (its file functions' words); the
// command names the depth instead.
std::string EncodeFailureText(ruvo_result result, const ruvo_encode_summary& summary,
                              CodecFile* file, int call_errno) {
  if (result == RUVO_ERROR_NOT_PCM && summary.wav_bits_per_sample != 0) {
    return std::string(ruvo_result_string(RUVO_ERROR_NOT_16_BITS)) + " (the WAV file holds " +
           std::to_string(summary.wav_bits_per_sample) + "-bit samples)";
  }
  return CallFailureText(result, nullptr, file->input().read_error(), call_errno,
                         OutputLabel(file->plan()));
}

// The line that names the chunks the stream does not carry.
std::string NotCarriedText(const ruvo_encode_summary& summary, bool keep_foreign, bool pipe) {
  // The library names an extensible format's channel mask by its chunk.
  std::string ids = std::string(" ") + summary.not_carried + " ";
  const size_t format = ids.find(" fmt ");
  if (format != std::string::npos) ids.replace(format, 5, " fmt (channel mask) ");
  std::string text = "chunks not carried:" + ids.substr(0, ids.size() - 1);
  if (pipe) return text + " (chunks after the data cannot be read ahead from a pipe)";
  return keep_foreign ? text : text + " (--keep-foreign-metadata keeps them)";
}

}  // namespace

FileOutcome EncodeFile(const RunContext& context, const std::string& name,
                       const OutputRequest& output) {
  const Options& options = context.options;
  CodecFile file(context, name);
  if (!file.Prepare(output)) return file.Result();
  // An output that cannot be read back gets a verified stream only: it is
  // held in memory until then.
  const bool hold = options.verify && !file.writer().can_read_back();
  MemorySink held(hold ? ruvo_sink_memory() : nullptr, &ruvo_sink_destroy);
  ruvo_encode_options settings = Sized<ruvo_encode_options>();
  settings.effort = options.best ? RUVO_EFFORT_BEST : RUVO_EFFORT_DEFAULT;
  settings.trailer = options.no_trailer ? 0 : 1;
  settings.progress = file.progress_function();
  settings.user = file.progress_user();
  settings.report = file.report();
  // A WAV file written as a stream (data size 0 or 0xFFFFFFFF) is read to its end.
  settings.streamed_sizes = 1;
  settings.digest = options.verify ? 1 : 0;  // --verify compares the samples' digests
  settings.threads = static_cast<unsigned>(context.threads);
  // Every LIST/INFO field, wherever it stands; the chunks besides them on
  // request.
  settings.all_info = 1;
  settings.keep_wav_chunks = options.keep_foreign ? 1 : 0;
  std::vector<const char*> tag_keys;
  std::vector<const char*> tag_values;
  for (const TagArgument& tag : options.tags) {
    tag_keys.push_back(tag.name.c_str());
    tag_values.push_back(tag.value.c_str());
  }
  settings.tag_count = tag_keys.size();
  settings.tag_keys = tag_keys.data();
  settings.tag_values = tag_values.data();
  // A cut data chunk or a partial last sample fails the file unless asked.
  settings.refuse_incomplete = options.allow_truncated ? 0 : 1;
  ruvo_encode_summary summary = Sized<ruvo_encode_summary>();
  // Raw samples are read as a WAV file whose header states --rate and --channels.
  std::unique_ptr<RawInputSource> raw;
  if (options.raw) {
    raw.reset(new RawInputSource(&file.input(), static_cast<uint32_t>(options.rate),
                                 static_cast<unsigned>(options.channels)));
    // Its header would become a click of noise at the start: raw input is
    // headerless by definition, and eight bytes that match by chance are
    // too unlikely to ask for a way around.
    if (raw->begins_as_wav()) {
      file.Fail("encoding failed: the input is a WAV file (it begins with RIFF and WAVE), "
                "not raw samples; encode it without --raw; " + file.writer().DiscardedText());
      return file.Result();
    }
  }
  const ruvo_result result =
      ruvo_encode_wav(raw ? raw->source() : file.input().NewSource(),
                      hold ? held.get() : file.writer().sink(), &settings, &summary);
  if (raw) summary.input_bytes = file.input().size();
  const int call_errno = errno;
  if (ActiveTestHook() == TestHook::kHoldAfterCall) HoldForSignal();
  std::string problem;
  if (result == RUVO_ERROR_WAV_INCOMPLETE && !summary.data_truncated) {
    const std::string bytes = std::to_string(summary.partial_sample_bytes);
    file.Fail("the " + std::string(options.raw ? "raw input" : "WAV file's data") +
              " ends inside a sample: " + bytes +
              (summary.partial_sample_bytes == 1 ? " byte" : " bytes") +
              " after the last whole sample per channel; " + file.writer().DiscardedText() +
              " (--allow-truncated encodes the whole samples)");
  } else if (result != RUVO_RESULT_OK && result != RUVO_ERROR_WAV_INCOMPLETE) {
    file.Fail("encoding failed: " + EncodeFailureText(result, summary, &file, call_errno) + "; " +
              file.writer().DiscardedText());
  } else if (summary.data_truncated && !options.allow_truncated) {
    // From a pipe, the writer may have declared a size it could not know.
    file.Fail("the WAV file is cut short: its data chunk holds less than its header declares; " +
              file.writer().DiscardedText() +
              (file.input().is_regular() ? " (--allow-truncated encodes what it holds)"
                                         : " (a writer that could not seek may have declared a "
                                           "size it did not know: --allow-truncated encodes what "
                                           "arrived)"));
  } else if (options.verify && !(hold ? VerifyHeld(held, &file.writer(), summary, &problem)
                                      : VerifyWritten(&file.writer(), summary, &problem))) {
    file.Fail("VERIFY FAILED: " + problem + "; " + file.writer().DiscardedText());
  } else {
    if (summary.partial_sample_bytes > 0) {
      file.Note(std::to_string(summary.partial_sample_bytes) +
                (summary.partial_sample_bytes == 1 ? " byte" : " bytes") +
                " at the end make no whole sample per channel and were left out");
    }
    if (summary.not_carried[0] != '\0') {
      file.Note(NotCarriedText(summary, options.keep_foreign, !file.input().is_regular()));
    }
    file.Finish("encoded to " + OutputLabel(file.plan()) +
                (options.verify ? ", verified: " : ": ") +
                SizesText(summary.input_bytes, summary.output_bytes, summary.output_bytes,
                          summary.input_bytes) +
                (summary.data_truncated ? "; the WAV file was cut short" : ""));
  }
  return file.Result();
}

}  // namespace cli
}  // namespace ruvo
