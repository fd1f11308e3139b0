// `ruvo info`: walks each stream without decoding a sample and describes it on
// standard output, one "Key: value" line per property, a blank line between
// files. A file that is no stream, or a damaged stream, fails.
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "report.h"
#include "stream_walk.h"

namespace ruvo {
namespace cli {
namespace {

// A tag text on one line: up to its first zero byte, control characters shown
// as '?'.
std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\0') break;
    const unsigned char byte = static_cast<unsigned char>(c);
    out.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
  }
  return out;
}

void PrintWalk(const std::string& name, const StreamWalk& walk) {
  std::printf("File: %s\n", name.c_str());
  std::printf("Sample rate: %" PRId32 " Hz\n", walk.sample_rate);
  std::printf("Bits per sample: %d\n", walk.bits_per_sample);
  std::printf("Channels: %u\n", static_cast<unsigned>(walk.channel_count));
  switch (walk.tag_status) {
    case TagStatus::kAbsent: std::printf("Metadata: none\n"); break;
    case TagStatus::kRejected:
      std::printf("Metadata: unreadable tag of %" PRIu32 " bytes\n", walk.metadata_block_size);
      break;
    case TagStatus::kOk:
      std::printf("Metadata: %zu %s\n", walk.tag_items.size(),
                  walk.tag_items.size() == 1 ? "item" : "items");
      break;
    case TagStatus::kCut:
      std::printf("Metadata: %zu %s, then the tag is cut short\n", walk.tag_items.size(),
                  walk.tag_items.size() == 1 ? "item" : "items");
      break;
  }
  for (const TagItem& item : walk.tag_items) {
    std::printf("Metadata %s: %s\n", Printable(item.key).c_str(), Printable(item.value).c_str());
  }
  std::printf("Frames: %" PRIu64 "\n", walk.frames);
  std::printf("Samples per channel: %" PRIu64 "\n", walk.samples_per_channel);
  if (walk.sample_rate > 0) {
    std::printf("Duration: %.3f s\n",
                static_cast<double>(walk.samples_per_channel) / walk.sample_rate);
  } else {
    std::printf("Duration: unknown\n");
  }
  std::printf("Stream size: %" PRIu64 " bytes\n", walk.file_size);
  // The ratio is taken against the WAV file the stream decodes to: a 44-byte
  // header and 2 bytes per sample.
  const uint64_t wav_size = 44 + 2 * walk.samples_per_channel * walk.channel_count;
  if (walk.samples_per_channel > 0) {
    std::printf("Compression ratio: %.2f%%\n",
                100.0 * static_cast<double>(walk.file_size) / static_cast<double>(wav_size));
  } else {
    std::printf("Compression ratio: n/a\n");
  }
  if (walk.damaged) {
    std::printf("Damage: %s (at byte %" PRIu64 ")\n", walk.damage.c_str(), walk.damage_offset);
  } else {
    std::printf("Damage: none\n");
  }
  if (walk.trailing_bytes > 0) {
    std::printf("Ignored bytes at the end: %" PRIu64 "\n", walk.trailing_bytes);
  }
}

// *printed_any says whether an earlier file printed a description; a blank line
// then separates the next one.
bool DescribeFile(const std::string& name, bool* printed_any) {
  FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) {
    ReportFile(name, std::string("cannot open: ") + std::strerror(errno));
    return false;
  }
  struct stat st;
  if (::fstat(::fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(file);
    ReportFile(name, "is a directory");
    return false;
  }
  StreamWalk walk;
  const bool read = WalkStream(file, static_cast<uint64_t>(st.st_size), &walk);
  std::fclose(file);
  if (!read) {
    ReportFile(name, "read error");
    return false;
  }
  if (!walk.is_stream) {
    ReportFile(name, "not a Ruvo stream");
    return false;
  }
  if (*printed_any) std::printf("\n");
  *printed_any = true;
  PrintWalk(name, walk);
  std::fflush(stdout);
  if (walk.damaged) {
    ReportFile(name, "damaged stream: " + walk.damage);
    return false;
  }
  return true;
}

}  // namespace

int RunInfo(const Options& options) {
  Batch batch;
  bool printed_any = false;
  for (const std::string& name : options.files) batch.Add(DescribeFile(name, &printed_any));
  return batch.Finish();
}

}  // namespace cli
}  // namespace ruvo
