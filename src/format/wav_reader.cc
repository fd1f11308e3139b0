// Reads the header of a WAV file to be encoded: the RIFF/WAVE ids, the "fmt "
// chunk, any LIST/INFO text fields, and where the "data" chunk's samples start
// and end. Chunks are walked by their declared sizes (plus the pad byte of an
// odd size), so header bytes and trailing chunks never pass for samples.

#include "format/wav_reader.h"

#include <cstring>

#include "format/byte_io.h"

namespace ruvo {
namespace {

// Positions and sizes are kept as uint64_t: a declared size is at most
// 0xFFFFFFFF, so position + 8 + size + 1 never wraps.
constexpr uint64_t kUnknownSize = ~static_cast<uint64_t>(0);

bool ReadId(ByteSource* source, char id[4]) { return source->ReadExact(id, 4); }

bool IdIs(const char id[4], const char* name, size_t count) {
  return std::memcmp(id, name, count) == 0;
}

// Moves forward to `position` (an offset from the start of the WAV file) by
// reading; false when the input ends first. The walk never goes back.
bool SkipTo(ByteSource* source, uint64_t position) {
  const uint64_t here = source->position();
  if (here > position) return false;
  return source->Skip(position - here) == position - here;
}

uint64_t Min(uint64_t a, uint64_t b) { return a < b ? a : b; }

// The chunk that follows one of `size` body bytes starting at body_start.
uint64_t ChunkEnd(uint64_t body_start, uint64_t size) { return body_start + size + (size & 1); }

// The member that an INFO sub-chunk id fills, or null for an id that is dropped.
InfoField* FieldForId(const char id[4], InfoMetadata* metadata) {
  if (IdIs(id, "IART", 4)) return &metadata->artist;
  if (IdIs(id, "ICRD", 4)) return &metadata->year;
  if (IdIs(id, "INAM", 4)) return &metadata->title;
  if (IdIs(id, "IPRD", 4)) return &metadata->album;
  if (IdIs(id, "IGNR", 4)) return &metadata->genre;
  if (IdIs(id, "ICMT", 4)) return &metadata->comment;
  return nullptr;
}

// Reads `length` bytes of a value into a buffer of exactly that size: the text up
// to its first zero byte, zeros after it. On success the field owns the buffer
// and an earlier value of the same id is freed. A value that cannot be read
// whole, or whose buffer cannot be allocated, leaves the field as it was (the
// bytes are consumed either way).
SizedRead StoreValue(ByteSource* source, uint32_t length, InfoField* field) {
  OwnedArray<uint8_t> bytes;
  const SizedRead read = ReadSized(source, length, &bytes);
  if (read != SizedRead::kOk) return read;
  uint8_t* value = bytes.release();
  const void* zero = std::memchr(value, 0, length);
  if (zero != nullptr) {
    const size_t text = static_cast<size_t>(static_cast<const uint8_t*>(zero) - value);
    std::memset(value + text, 0, length - text);
  }
  if (field->present) Release(field->value);
  field->value = value;
  field->present = 1;
  field->length = length;
  return SizedRead::kOk;
}

// Walks the sub-chunks of a LIST/INFO chunk whose body (after the list type)
// runs from `first` to `list_end`; `file_end` is where the input's bytes stop
// (kUnknownSize when its length is not known).
// Every sub-chunk must fit inside the LIST chunk: one that claims more (or that
// the end of the file cuts short) is not stored and ends the walk, so a bad
// size never makes the reader allocate more than the chunk can hold. Zero bytes
// after a value (the pad byte of an odd size) are skipped. A value the input
// holds but memory does not sets *out_of_memory.
void ReadInfoList(ByteSource* source, uint64_t first, uint64_t list_end, uint64_t file_end,
                  InfoMetadata* metadata, bool* out_of_memory) {
  const uint64_t limit = Min(list_end, file_end);
  uint64_t position = first;
  while (position < list_end) {
    if (limit < position + 8) return;  // no room for a sub-chunk header
    if (!SkipTo(source, position)) return;
    char id[4];
    uint32_t length = 0;
    if (!ReadId(source, id) || !ReadU32Le(source, &length)) return;
    position += 8;
    if (length > limit - position) return;  // truncated: nothing stored from it
    // Values of other ids are stepped over.
    InfoField* field = FieldForId(id, metadata);
    const SizedRead stored =
        field == nullptr ? SizedRead::kShort : StoreValue(source, length, field);
    if (stored == SizedRead::kNoMemory) *out_of_memory = true;
    if (stored != SizedRead::kOk && !SkipTo(source, position + length)) return;
    position += length;
    // Skip zero bytes up to the next sub-chunk; the first other byte stays unread.
    const uint8_t* next = nullptr;
    while (position < limit && source->Peek(1, &next) == 1 && *next == 0) {
      source->Consume(1);
      ++position;
    }
  }
}

}  // namespace

void ClearInfoMetadata(InfoMetadata* metadata) {
  InfoField* fields[] = {&metadata->title, &metadata->artist, &metadata->album,
                         &metadata->genre, &metadata->year,   &metadata->comment};
  for (InfoField* field : fields) {
    field->value = nullptr;
    field->present = 0;
    field->length = 0;
  }
}

void ReleaseInfoMetadata(InfoMetadata* metadata) {
  InfoField* fields[] = {&metadata->title, &metadata->artist, &metadata->album,
                         &metadata->genre, &metadata->year,   &metadata->comment};
  for (InfoField* field : fields) {
    if (field->present) Release(field->value);
  }
}

WavHeaderResult ParseWavHeader(ByteSource* source, WavFormat* format, WavData* data,
                               InfoMetadata* metadata) {
  data->data_found = false;
  data->data_size = 0;
  data->data_bytes = 0;
  data->out_of_memory = false;
  const int64_t rest = source->Remaining();
  const uint64_t file_size =
      rest < 0 ? kUnknownSize : source->position() + static_cast<uint64_t>(rest);

  char id[4];
  uint32_t size = 0;
  if (!ReadId(source, id) || !IdIs(id, "RIFF", 4)) return WavNoRiff;
  ReadU32Le(source, &size);  // the RIFF size is not used
  if (!ReadId(source, id) || !IdIs(id, "WAVE", 4)) return WavNoWave;

  // The first chunk must be "fmt"; its fourth byte is not examined.
  if (!ReadId(source, id) || !IdIs(id, "fmt", 3)) return WavNoFormat;
  uint32_t fmt_size = 0;
  ReadU32Le(source, &fmt_size);
  const uint64_t fmt_body = 20;  // "RIFF", size, "WAVE", "fmt ", size
  uint16_t format_tag = 0;
  if (!ReadU16Le(source, &format_tag) || static_cast<int16_t>(format_tag) != 1) return WavNotPcm;
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  if (ReadU16Le(source, &u16)) format->channel_count = static_cast<int16_t>(u16);
  if (ReadU32Le(source, &u32)) format->sample_rate = static_cast<int32_t>(u32);
  ReadU32Le(source, &u32);  // byte rate, not used
  ReadU16Le(source, &u16);  // block alignment, not used
  if (ReadU16Le(source, &u16)) format->bits_per_sample = static_cast<int16_t>(u16);
  // A fmt chunk longer than 16 bytes (18 with an empty extension) has its extra
  // bytes stepped over. A shorter declared size cannot hold the fields just
  // read, so the body is taken to be 16 bytes then.
  uint64_t position = ChunkEnd(fmt_body, fmt_size < 16 ? 16 : fmt_size);

  // Chunks up to "data": LIST/INFO is read, every other chunk skipped by size.
  bool info_found = false;
  for (;;) {
    if (!SkipTo(source, position)) break;  // no data chunk
    if (!ReadId(source, id) || !ReadU32Le(source, &size)) break;  // no data chunk
    const uint64_t body = position + 8;
    if (IdIs(id, "data", 4)) {
      data->data_found = true;
      data->data_size = size;
      // A size larger than the file (a stream written with 0xFFFFFFFF) means
      // the samples run to the end of the file.
      const uint64_t available =
          file_size == kUnknownSize ? size : (file_size > body ? file_size - body : 0);
      data->data_bytes = Min(size, available);
      return info_found ? WavPcmWithInfo : WavPcm;
    }
    position = ChunkEnd(body, size);
    if (IdIs(id, "LIST", 4) && size >= 4) {
      char list_type[4];
      if (ReadId(source, list_type) && IdIs(list_type, "INFO", 4)) {
        info_found = true;
        ReadInfoList(source, body + 4, body + size, file_size, metadata, &data->out_of_memory);
      }
    }
  }
  return info_found ? WavPcmWithInfo : WavPcm;
}

}  // namespace ruvo
