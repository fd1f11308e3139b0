// `ruvo info`: reads each stream whole and describes it on standard output, one
// "Key: value" line per property, a blank line between files. A file that is
// no stream, or a damaged stream, fails.
#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batch.h"
#include "commands.h"
#include "failure_text.h"
#include "input_file.h"
#include "sized_struct.h"
#include "stream_check.h"
#include "terminal_text.h"
#include "utf8.h"

namespace ruvo {
namespace cli {
namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  return line;
}

std::string Describe(const std::string& name, const StreamFacts& facts) {
  const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  const ruvo_stream_info& info = facts.info;
  // Room for the whole description at once, so that no second copy of a
  // large tag value exists while the text grows.
  size_t room = 4096 + name.size();
  for (const TagEntry& tag : facts.tags) room += 16 + tag.key_length + tag.value_length;
  std::string text;
  text.reserve(room);
  text += "File: ";
  AppendTagText(name.data(), name.size(), terminal, &text);
  text += "\n";
  text += Format("Sample rate: %" PRIu32 " Hz\n", info.sample_rate);
  text += Format("Bits per sample: %u\n", info.bits_per_sample);
  text += Format("Channels: %u\n", info.channels);
  // The trailer's mark is told on the integrity line, not as a text field: a
  // tag that holds only the mark is no metadata.
  const std::vector<TagEntry>& fields = facts.tags;
  if (!info.has_tag || (fields.empty() && facts.trailer_mark)) {
    text += "Metadata: none\n";
  } else {
    text += Format("Metadata: %zu %s\n", fields.size(), fields.size() == 1 ? "item" : "items");
  }
  for (const TagEntry& tag : fields) {
    text += "Metadata ";
    AppendTagText(tag.key, tag.key_length, terminal, &text);
    text += ": ";
    AppendTagValue(tag, terminal, &text);
    text += "\n";
  }
  const uint64_t samples = facts.body.pcm_frames;
  text += Format("Frames: %" PRIu32 "\n", facts.body.frames);
  text += Format("Samples per channel: %" PRIu64 "\n", samples);
  text += Format("Duration: %.3f s\n", static_cast<double>(samples) / info.sample_rate);
  text += Format("Stream size: %" PRIu64 " bytes\n", facts.stream_bytes);
  // The ratio is taken against the WAV file the stream decodes to: a 44-byte
  // header and 2 bytes per sample.
  const uint64_t wav_size = 44 + 2 * samples * info.channels;
  if (samples > 0) {
    text += Format("Compression ratio: %.2f%%\n",
                   100.0 * static_cast<double>(facts.stream_bytes) / static_cast<double>(wav_size));
  } else {
    text += "Compression ratio: n/a\n";
  }
  switch (facts.body.integrity) {
    case RUVO_INTEGRITY_VERIFIED: text += "Integrity: verified\n"; break;
    case RUVO_INTEGRITY_NO_TRAILER:
      text += "Integrity: no trailer (not verifiable beyond structure)\n";
      break;
    case RUVO_INTEGRITY_UNKNOWN_VERSION:
      text += "Integrity: a trailer of a later version (not checked)\n";
      break;
    default: text += "Integrity: damaged\n"; break;
  }
  if (facts.body.integrity == RUVO_INTEGRITY_VERIFIED) {
    text += Format("Samples hash (xxHash64): %016" PRIx64 "\n", facts.body.samples_digest);
  }
  if (facts.result == RUVO_ERROR_CORRUPT_STREAM || facts.result == RUVO_ERROR_INTEGRITY) {
    text += "Damage: " +
            DamagePlace(facts.body.damage_frame, facts.body.damage_offset, facts.body.damage) +
            "\n";
  } else if (facts.result == RUVO_ERROR_CUT_SHORT) {
    text += "Damage: " + DecodeFailureText(facts.result, facts.body) + "\n";
  } else if (facts.tag_damaged) {
    text += "Damage: the metadata block does not parse whole\n";
  } else {
    text += "Damage: none\n";
  }
  return text;
}

FileOutcome DescribeFile(const std::string& name) {
  FileOutcome outcome;
  std::string problem;
  InputFile input;
  if (!input.Open(name, &problem)) {
    Failed(&outcome, name, problem);
    return outcome;
  }
  StreamFacts facts;
  const ruvo_decode_options settings = Sized<ruvo_decode_options>();
  CheckStream(&input, settings, &facts);
  if (facts.head_read && facts.result != RUVO_ERROR_READ) {
    outcome.out = Describe(name, facts);
  }
  if (facts.result != RUVO_RESULT_OK || facts.tag_damaged) {
    Failed(&outcome, name, CheckFailureText(facts, input));
  }
  return outcome;
}

}  // namespace

int RunInfo(const Options& options) {
  ProgressDisplay progress(false);
  return RunBatch(options.files.size(), WorkerCount(options.jobs, options.files.size()), &progress,
                  [&](size_t index) { return DescribeFile(options.files[index]); });
}

}  // namespace cli
}  // namespace ruvo
