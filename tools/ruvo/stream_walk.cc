// Walks a compressed stream record by record, reading only the fields that say
// how long each record is, and stops at the first damage.
#include "stream_walk.h"

#include <sys/types.h>

#include <cinttypes>
#include <cstdarg>
#include <cstring>

namespace ruvo {
namespace cli {
namespace {

// Little-endian: bytes 34 12 give 0x1234.
uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The format attribute lets the arguments be checked against the format; text past 255 bytes is
// cut by vsnprintf.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

// Sequential reads and skips within the first `size` bytes of a file. A read or
// skip that would pass `size` fails without moving; a file that delivers fewer
// bytes than its size promised sets io_error.
class BoundedReader {
 public:
  BoundedReader(FILE* file, uint64_t size) : file_(file), size_(size) {}

  uint64_t offset() const { return offset_; }
  uint64_t remaining() const { return size_ - offset_; }
  bool io_error() const { return io_error_; }

  // A count past remaining() fails without reading and without setting io_error, which is how
  // callers tell a file that ends early from a read failure.
  bool Read(uint8_t* out, size_t count) {
    if (count > remaining()) return false;
    if (std::fread(out, 1, count, file_) != count) {
      io_error_ = true;
      return false;
    }
    offset_ += count;
    return true;
  }

  // Seeks to an absolute offset, so the file position always matches offset_ after a successful
  // call.
  bool Skip(uint64_t count) {
    if (count > remaining()) return false;
    if (::fseeko(file_, static_cast<off_t>(offset_ + count), SEEK_SET) != 0) {
      io_error_ = true;
      return false;
    }
    offset_ += count;
    return true;
  }

  // Moves back to an offset already passed.
  bool SeekBack(uint64_t offset) {
    if (offset > offset_) return false;
    if (::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
      io_error_ = true;
      return false;
    }
    offset_ = offset;
    return true;
  }

 private:
  FILE* file_;
  uint64_t size_;
  uint64_t offset_ = 0;
  bool io_error_ = false;
};

void MarkDamage(StreamWalk* walk, uint64_t offset, std::string text) {
  walk->damaged = true;
  walk->damage_offset = offset;
  walk->damage = std::move(text);
}

// Checks one count or parameter of a channel block against its limit.
bool WithinLimit(StreamWalk* walk, uint64_t block_offset, uint64_t frame_number, unsigned channel,
                 const char* field, unsigned value, unsigned limit) {
  if (value <= limit) return true;
  MarkDamage(walk, block_offset,
             Format("frame %" PRIu64 ", channel %u: %s %u is above %u", frame_number, channel,
                    field, value, limit));
  return false;
}

// Reads one channel block. False on damage (recorded in *walk) or a read error.
bool WalkChannelBlock(BoundedReader* reader, StreamWalk* walk, uint64_t frame_number,
                      unsigned channel, uint16_t* sample_count) {
  // The offset is taken before any read, so any damage below is reported at the block's start.
  const uint64_t block_offset = reader->offset();
  const std::string cut_short =
      Format("frame %" PRIu64 ", channel %u: the file ends inside the channel block",
             frame_number, channel);
  uint8_t head[5];  // channel index, coefficient parameter, coefficient words, order
  if (!reader->Read(head, sizeof(head))) {
    if (!reader->io_error()) MarkDamage(walk, block_offset, cut_short);
    return false;
  }
  const unsigned coefficient_parameter = head[1];
  const unsigned coefficient_words = LoadU16(head + 2);
  const unsigned order = head[4];
  // Checks stop at the first field over its limit, so only that one is recorded.
  if (!WithinLimit(walk, block_offset, frame_number, channel, "coefficient Rice parameter",
                   coefficient_parameter, kMaxRiceParameter) ||
      !WithinLimit(walk, block_offset, frame_number, channel, "coefficient word count",
                   coefficient_words, kMaxCoefficientWords) ||
      !WithinLimit(walk, block_offset, frame_number, channel, "predictor order", order,
                   kMaxOrder)) {
    return false;
  }
  uint8_t middle[5];  // residual parameter, residual words, sample count
  // Coefficient words are 4 bytes each and skipped unread: 3 words skip 12 bytes.
  if (!reader->Skip(4ull * coefficient_words) || !reader->Read(middle, sizeof(middle))) {
    if (!reader->io_error()) MarkDamage(walk, block_offset, cut_short);
    return false;
  }
  const unsigned residual_parameter = middle[0];
  const unsigned residual_words = LoadU16(middle + 1);
  *sample_count = LoadU16(middle + 3);
  if (!WithinLimit(walk, block_offset, frame_number, channel, "residual Rice parameter",
                   residual_parameter, kMaxRiceParameter) ||
      !WithinLimit(walk, block_offset, frame_number, channel, "residual word count",
                   residual_words, kMaxResidualWords) ||
      !WithinLimit(walk, block_offset, frame_number, channel, "sample count", *sample_count,
                   kMaxSamplesPerBlock)) {
    return false;
  }
  // Taken before the skip, so it is where the residual words begin.
  const uint64_t residual_offset = reader->offset();
  if (!reader->Skip(4ull * residual_words)) {
    if (!reader->io_error()) MarkDamage(walk, block_offset, cut_short);
    return false;
  }
  // A word count of 0 means none recorded yet, so only the first block with residual words is
  // kept; the count fits uint16_t because it passed the 2048 limit.
  if (residual_words > 0 && walk->first_residual_word_count == 0) {
    walk->first_residual_offset = residual_offset;
    walk->first_residual_word_count = static_cast<uint16_t>(residual_words);
  }
  return true;
}

// Reads the optional metadata block behind the header. False on damage or a
// read error; true otherwise, with the position behind the block (or back at
// the word read, when there is no block).
bool WalkMetadataBlock(BoundedReader* reader, StreamWalk* walk) {
  const uint64_t block_offset = reader->offset();
  uint8_t word[4];
  // With fewer than 4 bytes left, Read fails without moving, so there is no block and no damage,
  // and the walk goes on at the same place.
  if (!reader->Read(word, sizeof(word))) return !reader->io_error();  // no room for any word
  // Any other word is the first frame's sync word (or what ends the stream).
  if (LoadU32(word) != kMetadataSyncWord) return reader->SeekBack(block_offset);
  uint8_t size_field[4];
  if (!reader->Read(size_field, sizeof(size_field))) {
    if (!reader->io_error()) {
      MarkDamage(walk, block_offset, "the file ends inside the metadata block");
    }
    return false;
  }
  const uint32_t block_size = LoadU32(size_field);
  // Checked against the bytes that remain before the vector is sized, so the allocation never
  // exceeds what the file holds.
  if (block_size > reader->remaining()) {
    MarkDamage(walk, block_offset,
               Format("the metadata block claims %" PRIu32 " bytes but only %" PRIu64
                      " follow",
                      block_size, reader->remaining()));
    return false;
  }
  std::vector<uint8_t> block(block_size);
  // The size was checked above, so this fails only on a read error.
  if (!reader->Read(block.data(), block.size())) return false;
  walk->has_metadata = true;
  walk->metadata_block_size = block_size;
  walk->tag_status = ParseTagBlock(block.data(), block.size(), &walk->tag_items);
  // stream_end moves behind the block only once the block was read whole.
  walk->stream_end = reader->offset();
  return true;
}

}  // namespace

TagStatus ParseTagBlock(const uint8_t* block, size_t size, std::vector<TagItem>* items) {
  items->clear();
  constexpr size_t kTagHeaderSize = 32;
  // Header layout: preamble at 0, version at 8, size field at 12, item count at 16, reserved byte
  // at 24, all in 32 bytes.
  if (size < kTagHeaderSize || std::memcmp(block, "APETAGEX", 8) != 0) {
    return TagStatus::kRejected;
  }
  if (LoadU32(block + 8) != 2000) return TagStatus::kRejected;
  // For a 100-byte block the size field must be 68.
  if (LoadU32(block + 12) != size - kTagHeaderSize) return TagStatus::kRejected;
  if (block[24] != 0) return TagStatus::kRejected;
  const uint32_t item_count = LoadU32(block + 16);
  size_t at = kTagHeaderSize;
  for (uint32_t i = 0; i < item_count; ++i) {
    // at never passes size, so this subtraction cannot wrap. Fewer than 8 bytes left means the
    // item's length and flags do not fit; the items read so far are kept.
    if (size - at < 8) return TagStatus::kCut;
    const uint32_t value_length = LoadU32(block + at);
    at += 8;  // value length, flags
    // The 4 flag bytes are skipped unread. The key ends at its first zero byte, searched only
    // within the block.
    const void* key_end = std::memchr(block + at, 0, size - at);
    if (key_end == nullptr) return TagStatus::kCut;
    const size_t key_length = static_cast<size_t>(static_cast<const uint8_t*>(key_end) -
                                                  (block + at));
    const size_t value_at = at + key_length + 1;
    // Written as a subtraction so that value_at + value_length cannot overflow; value_at is at
    // most size, because the key's zero byte lies inside the block.
    if (value_length > size - value_at) return TagStatus::kCut;
    TagItem item;
    item.key.assign(reinterpret_cast<const char*>(block + at), key_length);
    item.value.assign(reinterpret_cast<const char*>(block + value_at), value_length);
    items->push_back(std::move(item));
    at = value_at + value_length;
  }
  return TagStatus::kOk;
}

bool WalkStream(FILE* file, uint64_t file_size, StreamWalk* walk) {
  *walk = StreamWalk();
  walk->file_size = file_size;
  BoundedReader reader(file, file_size);
  // A failed seek means the file cannot be read, so the result is false, not damage.
  if (::fseeko(file, 0, SEEK_SET) != 0) return false;

  uint8_t header[kStreamHeaderSize];
  // The read is capped at the file's size, so a file shorter than the header still yields its
  // bytes and can be judged.
  const size_t header_bytes = file_size < kStreamHeaderSize ? static_cast<size_t>(file_size)
                                                            : kStreamHeaderSize;
  if (!reader.Read(header, header_bytes)) return false;
  // Fewer than 4 bytes, or no magic, means the file is not a stream: the result is true with
  // is_stream false.
  if (header_bytes < 4 || std::memcmp(header, "RuVo", 4) != 0) return true;
  walk->is_stream = true;
  if (header_bytes < kStreamHeaderSize) {
    MarkDamage(walk, 0, "the file ends inside the stream header");
    return true;
  }
  // Header fields: rate at 4 (4 bytes), bits at 8 (2), channels at 10 (1), estimated frame count
  // at 11 (4).
  walk->sample_rate = static_cast<int32_t>(LoadU32(header + 4));
  walk->bits_per_sample = static_cast<int16_t>(LoadU16(header + 8));
  walk->channel_count = header[10];
  walk->estimated_frame_count = LoadU32(header + 11);
  // A stream with no metadata and no frames ends right behind its 15-byte header.
  walk->stream_end = kStreamHeaderSize;
  if (walk->channel_count == 0) {
    MarkDamage(walk, 10, "the stream header gives 0 channels");
    return true;
  }

  // Damage already recorded gives true; only a read error gives false.
  if (!WalkMetadataBlock(&reader, walk)) return !reader.io_error();

  for (;;) {
    const uint64_t frame_offset = reader.offset();
    uint8_t sync[4];
    // Fewer than 4 bytes, or 4 that are not the frame sync word, end the stream.
    if (reader.remaining() < sizeof(sync)) break;
    if (!reader.Read(sync, sizeof(sync))) return false;
    // A word that is not the sync word ends the stream; stream_end stays behind the last frame, so
    // these bytes count as trailing.
    if (LoadU32(sync) != kFrameSyncWord) break;
    const uint64_t frame_number = walk->frames + 1;
    uint16_t frame_samples = 0;
    for (unsigned channel = 0; channel < walk->channel_count; ++channel) {
      uint16_t block_samples = 0;
      if (!WalkChannelBlock(&reader, walk, frame_number, channel, &block_samples)) {
        // Damage in a block gives true with damaged set, and a read error gives false; either way
        // the frame is not counted.
        return !reader.io_error();
      }
      // Channel 0 sets the frame's count; if channel 0 gives 1152 and channel 1 gives 1024, the
      // frame is damaged at its sync word.
      if (channel > 0 && block_samples != frame_samples) {
        MarkDamage(walk, frame_offset,
                   Format("frame %" PRIu64 ": its channel blocks disagree on the sample count "
                          "(%u and %u)",
                          frame_number, static_cast<unsigned>(frame_samples),
                          static_cast<unsigned>(block_samples)));
        return true;
      }
      frame_samples = block_samples;
    }
    // Counts and stream_end advance only after every channel block of the frame is whole, so a
    // damaged frame is counted in none of them.
    walk->frames = frame_number;
    walk->samples_per_channel += frame_samples;
    walk->stream_end = reader.offset();
  }
  // This is reached only when no damage stopped the walk; a file of 1000 bytes whose last frame
  // ends at 990 has 10 trailing bytes.
  walk->trailing_bytes = file_size - walk->stream_end;
  return true;
}

}  // namespace cli
}  // namespace ruvo
