// One stream into a WAV file; with --keep-partial a damaged stream leaves the
// WAV file of its frames before the damage; with --skip and --until only that
// range of samples.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "codec_jobs.h"
#include "failure_text.h"
#include "raw_pcm.h"
#include "ruvo/ruvo.h"
#include "sized_struct.h"
#include "stream_check.h"
#include "test_hooks.h"

namespace ruvo {
namespace cli {
namespace {

// The range --skip and --until ask for, in samples per channel, read from an
// open decoder (its rate, and its length for a position from the end). False
// with *problem set when it cannot be counted or is empty.
bool RangeOf(const Options& options, ruvo_decoder* decoder, ruvo_decode_options* settings,
             std::string* problem) {
  ruvo_stream_info info = Sized<ruvo_stream_info>();
  ruvo_decoder_info(decoder, &info);
  uint64_t length = UINT64_MAX;
  if (options.has_until && options.until.from_end) {
    const ruvo_result counted = ruvo_decoder_length(decoder, &length);
    if (counted != RUVO_RESULT_OK) {
      *problem = std::string("--until=-POS needs the stream's length: ") +
                 ruvo_result_string(counted);
      return false;
    }
  }
  uint64_t first = 0;
  uint64_t end = 0;
  if ((options.has_skip && !ResolvePosition(options.skip, info.sample_rate, length, &first)) ||
      (options.has_until && !ResolvePosition(options.until, info.sample_rate, length, &end))) {
    *problem = "the position lies beyond the stream's end";
    return false;
  }
  if (options.has_until && end <= first) {
    *problem = "--until must lie after --skip";
    return false;
  }
  settings->first_pcm_frame = first;
  settings->end_pcm_frame = options.has_until ? end : 0;
  return true;
}

// What the library's callbacks reach during a decode with -F: the status
// line's client, and the list of damaged frames written as silence.
struct ThroughErrors {
  void* progress_user;
  std::string damaged_lines;  // one "damaged frame ..." text a line
  uint32_t damaged_frames = 0;

  static void OnProgress(void* user, uint32_t frames_done, uint32_t estimated_frames) {
    ProgressDisplay::OnProgress(static_cast<ThroughErrors*>(user)->progress_user, frames_done,
                                estimated_frames);
  }
  static void OnDamaged(void* user, const ruvo_damage* damage) {
    ThroughErrors* self = static_cast<ThroughErrors*>(user);
    ++self->damaged_frames;
    self->damaged_lines += "damaged frame " + std::to_string(damage->frame_index) +
                           " at sample " + std::to_string(damage->pcm_frames_delivered) +
                           " (byte " + std::to_string(damage->offset) + "): " + damage->what +
                           "; written as silence\n";
  }
};

// The keys of the stream's tag items that a WAV file has no INFO field for,
// as "A, B" (escaped); "" when every item has one. The WAV chunks item is no
// text: it comes back as the chunks it holds.
std::string KeysWithoutField(const ruvo_decoder* decoder) {
  std::string keys;
  const size_t count = ruvo_decoder_tag_count(decoder);
  for (size_t index = 0; index < count; ++index) {
    ruvo_tag_item item = Sized<ruvo_tag_item>();
    char id[5];
    if (ruvo_decoder_tag(decoder, index, &item) != RUVO_RESULT_OK ||
        ruvo_tag_info_id(item.key, item.key_length, item.flags, id) != 0 ||
        std::string(item.key, item.key_length) == RUVO_WAV_CHUNKS_KEY) {
      continue;
    }
    if (!keys.empty()) keys += ", ";
    AppendTagText(item.key, item.key_length, true, &keys);
  }
  return keys;
}

// The library's WAV writer over the input; with a range, on several threads
// or with the tags written, through a decoder object (which first turns the
// positions into samples, and tells which tags a WAV file has no field for:
// *untold lists them). A decoder the threads' memory is refused to decodes on
// one.
ruvo_result WriteWav(const Options& options, int threads, CodecFile* file, ruvo_sink* out,
                     ruvo_decode_options* settings, ruvo_decode_summary* summary,
                     std::string* problem, std::string* untold) {
  const bool ranged = options.has_skip || options.has_until;
  if (!ranged && threads <= 1 && settings->write_tags == 0) {
    return ruvo_decode_wav(file->input().NewSource(), out, settings, summary);
  }
  ruvo_decoder* decoder = nullptr;
  ruvo_result result = ruvo_decoder_create(file->input().NewSource(), &decoder);
  if (result != RUVO_RESULT_OK) return result;
  if (settings->write_tags != 0) *untold = KeysWithoutField(decoder);
  if (threads > 1) ruvo_decoder_set_threads(decoder, static_cast<unsigned>(threads));
  if (!ranged || RangeOf(options, decoder, settings, problem)) {
    result = ruvo_decoder_write_wav(decoder, out, settings, summary);
  }
  ruvo_decoder_destroy(decoder);
  return result;
}

}  // namespace

FileOutcome DecodeFile(const RunContext& context, const std::string& name,
                       const OutputRequest& output) {
  const Options& options = context.options;
  CodecFile file(context, name);
  if (!file.Prepare(output)) return file.Result();
  ruvo_decode_options settings = Sized<ruvo_decode_options>();
  settings.progress = file.progress_function();
  settings.user = file.progress_user();
  settings.report = file.report();
  settings.write_tags = options.no_tags ? 0 : 1;  // a round trip keeps the text fields
  // A stream that carries its WAV file's chunks gives that file back.
  settings.restore_wav_chunks = 1;
  // Room for RF64 when the header promises more than 4 GiB: only an output
  // that can seek can have its header completed that way.
  settings.large_files = file.writer().can_seek() ? 1 : 0;
  // A pipe gets the real sizes when the input is a file whose length can be
  // counted first, so that readers expect exactly what comes.
  settings.exact_sizes = 1;
  // Damage found only where the frames end comes after every frame was
  // written: the library cuts a file back to the frames before it.
  settings.keep_sound_frames_only = options.keep_partial ? 1 : 0;
  // Raw samples are the WAV file without its header: a plain header of 44
  // bytes, dropped on the way out.
  std::unique_ptr<RawOutputSink> raw;
  if (options.raw) {
    raw.reset(new RawOutputSink(&file.writer()));
    settings.write_tags = 0;
    settings.large_files = 0;
  }
  // -F: damaged frames become silence and the decode goes on after them.
  ThroughErrors through = {file.progress_user(), "", 0};
  if (options.through_errors) {
    settings.conceal_damage = 1;
    settings.damaged = &ThroughErrors::OnDamaged;
    settings.progress = &ThroughErrors::OnProgress;
    settings.user = &through;
  }
  ruvo_decode_summary summary = Sized<ruvo_decode_summary>();
  std::string range_problem;
  std::string untold;
  const ruvo_result result =
      WriteWav(options, context.threads, &file, raw ? raw->sink() : file.writer().sink(),
               &settings, &summary, &range_problem, &untold);
  const int call_errno = errno;
  if (!range_problem.empty()) {
    file.Fail("decoding failed: " + range_problem + "; " + file.writer().DiscardedText());
    return file.Result();
  }
  if (ActiveTestHook() == TestHook::kHoldAfterCall) HoldForSignal();
  if (summary.wav_chunks_dropped != nullptr) {
    file.Note(std::string("the stream's kept WAV chunks were not restored (") +
              summary.wav_chunks_dropped + "): the file has a plain header");
  }
  if (result == RUVO_RESULT_OK) {
    if (!untold.empty()) {
      file.Note("tags not written (a WAV file's INFO list has no field for them): " + untold);
    }
    const uint64_t stream_bytes = file.input().size();
    const uint64_t wav_bytes = file.writer().bytes_written();
    file.Finish("decoded to " + OutputLabel(file.plan()) + ": " +
                SizesText(stream_bytes, wav_bytes, stream_bytes, wav_bytes));
    return file.Result();
  }
  const bool found_at_end = result == RUVO_ERROR_INTEGRITY || result == RUVO_ERROR_CUT_SHORT;
  if (options.through_errors && (through.damaged_frames > 0 || found_at_end)) {
    // Every frame went out, the damaged ones as silence: the output is kept
    // and the file still fails, after the list of what was replaced.
    size_t line_start = 0;
    for (size_t end; (end = through.damaged_lines.find('\n', line_start)) != std::string::npos;
         line_start = end + 1) {
      file.Fail(through.damaged_lines.substr(line_start, end - line_start));
    }
    if (summary.conceal_stopped) {
      file.Fail("the output ends early, at byte " + std::to_string(summary.conceal_stop_offset) +
                ": the damage is too dense for the input's size to stand for more silence");
    }
    std::string problem;
    if (!file.writer().Complete(nullptr, &problem)) {
      file.Fail("decoding failed: " + problem);
    } else if (through.damaged_frames > 0) {
      file.Fail("decoded through damage to " + OutputLabel(file.plan()) + ": " +
                std::to_string(through.damaged_frames) +
                (through.damaged_frames == 1 ? " damaged frame" : " damaged frames") +
                " written as silence, " + std::to_string(summary.pcm_frames) +
                " samples per channel in all");
    } else {
      // The frames decoded whole; the trailer or the header's estimate
      // disagrees with them, which no frame can be silenced for.
      file.Fail("decoded to " + OutputLabel(file.plan()) + " with every frame, but damaged at " +
                "frame " + std::to_string(summary.damage_frame) + " (byte " +
                std::to_string(summary.damage_offset) + "): " + summary.damage);
    }
    return file.Result();
  }
  const std::string why = "decoding failed: " + CallFailureText(result, &summary,
                                                                file.input().read_error(),
                                                                call_errno,
                                                                OutputLabel(file.plan()));
  // Damage in a frame leaves a valid WAV file of the frames before it.
  // Damage found when the frames ended (by the trailer or the header's
  // estimate) leaves a file cut back to the frames before it by the library.
  // Standard output has had them already.
  const bool partial =
      (result == RUVO_ERROR_CORRUPT_STREAM && summary.damage != nullptr) || found_at_end;
  if (partial && (options.keep_partial || !file.writer().can_read_back())) {
    std::string problem;
    if (found_at_end && file.writer().can_read_back() && !summary.cut_to_sound_frames) {
      file.Fail(why + "; the WAV file could not be cut back to the frames before the damage; " +
                file.writer().DiscardedText());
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
