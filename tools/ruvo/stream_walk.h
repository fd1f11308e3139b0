// A walk over a compressed stream that decodes no samples: the header, the
// metadata tag, and every frame's channel block fields checked against the
// format's limits, so that `ruvo info` can report a stream and where it is
// damaged. The tool keeps its own reader because it sees only the public
// header of the library.
#ifndef RUVO_TOOLS_RUVO_STREAM_WALK_H_
#define RUVO_TOOLS_RUVO_STREAM_WALK_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ruvo {
namespace cli {

constexpr uint32_t kMetadataSyncWord = 0xAA5500FF;  // on disk FF 00 55 AA
constexpr uint32_t kFrameSyncWord = 0xAA55FF00;     // on disk 00 FF 55 AA
constexpr int kStreamHeaderSize = 15;
constexpr int kMaxOrder = 100;
constexpr int kMaxCoefficientWords = 100;
constexpr int kMaxResidualWords = 2048;
constexpr int kMaxSamplesPerBlock = 2048;
constexpr int kMaxRiceParameter = 19;

struct TagItem {
  std::string key;    // bytes up to the key's zero byte
  std::string value;  // the value's bytes, as many as its declared length
};

enum class TagStatus {
  kAbsent,    // no metadata block
  kOk,        // every item was read
  kRejected,  // not an acceptable tag (preamble, version, size field, reserved byte):
              // a decoder lists nothing from it
  kCut,       // an item runs past the end of the block; the items before it are kept
};

struct StreamWalk {
  bool is_stream = false;          // the file begins with the magic "RuVo"
  int32_t sample_rate = 0;         // samples per second per channel
  int16_t bits_per_sample = 0;
  uint8_t channel_count = 0;       // 1..255 in a valid stream
  uint32_t estimated_frame_count = 0;

  bool has_metadata = false;
  uint32_t metadata_block_size = 0;  // bytes of the tag block
  TagStatus tag_status = TagStatus::kAbsent;
  std::vector<TagItem> tag_items;

  uint64_t frames = 0;               // complete frames, before any damage
  uint64_t samples_per_channel = 0;  // sum of the sample counts of those frames
  uint64_t file_size = 0;
  uint64_t stream_end = 0;       // offset just behind the last complete record
  uint64_t trailing_bytes = 0;   // bytes behind the stream that a reader ignores

  bool damaged = false;
  std::string damage;            // the first damage found, in words; empty when none
  uint64_t damage_offset = 0;    // where the damaged record begins

  // The first channel block with residual words: where its words begin and how
  // many there are (0 when no block has any).
  uint64_t first_residual_offset = 0;
  uint16_t first_residual_word_count = 0;
};

// Walks the stream in `file` (positioned anywhere; read from offset 0), whose
// length is file_size bytes. Never reads past file_size and never allocates
// more than the file holds. Returns false only when the file cannot be read;
// a file that is not a stream gives true with is_stream false.
bool WalkStream(FILE* file, uint64_t file_size, StreamWalk* walk);

// Reads an APEv2 tag block the way a decoder does: "APETAGEX", version 2000, a
// size field equal to block size - 32, first reserved byte 0, then the items.
// Never reads outside [block, block + size).
TagStatus ParseTagBlock(const uint8_t* block, size_t size, std::vector<TagItem>* items);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_STREAM_WALK_H_
