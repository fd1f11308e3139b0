// Reads the header of a WAV file to be encoded: the RIFF (or RF64 and its
// ds64) and WAVE ids, the "fmt " chunk (PCM, or extensible with the PCM
// sub-format), any LIST/INFO text fields, and where the "data" chunk's samples
// start and end. Chunks are walked by their declared sizes (plus the pad byte
// of an odd size), so header bytes and trailing chunks never pass for samples.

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
  if (!metadata->keep_extras) return nullptr;
  for (uint32_t i = 0; i < metadata->extra_count; ++i) {
    if (IdIs(metadata->extras[i].id, id, 4)) return &metadata->extras[i].field;
  }
  // A new id: the array grows by doubling (null when memory is short).
  if (metadata->extra_count == metadata->extra_capacity) {
    const uint32_t capacity = metadata->extra_capacity == 0 ? 8 : 2 * metadata->extra_capacity;
    InfoExtraField* grown =
        static_cast<InfoExtraField*>(Allocate(sizeof(InfoExtraField) * capacity));
    if (grown == nullptr) return nullptr;
    if (metadata->extra_count > 0) {
      std::memcpy(grown, metadata->extras, sizeof(InfoExtraField) * metadata->extra_count);
    }
    Release(metadata->extras);
    metadata->extras = grown;
    metadata->extra_capacity = capacity;
  }
  InfoExtraField* extra = &metadata->extras[metadata->extra_count++];
  std::memcpy(extra->id, id, 4);
  extra->field = InfoField{nullptr, 0, 0};
  return &extra->field;
}

// Chunks that hold nothing a listener of the file would miss: padding, the
// sample count of compressed formats, RF64's sizes.
bool IsBookkeepingChunk(const char id[4]) {
  return IdIs(id, "JUNK", 4) || IdIs(id, "junk", 4) || IdIs(id, "PAD ", 4) ||
         IdIs(id, "fact", 4) || IdIs(id, "ds64", 4);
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
    // Values of other ids are stepped over (or kept as extras when asked).
    InfoField* field = FieldForId(id, metadata);
    if (field == nullptr && metadata->keep_extras) *out_of_memory = true;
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

// The sub-format GUID of integer PCM (00000001-0000-0010-8000-00AA00389B71)
// as a WAVE_FORMAT_EXTENSIBLE fmt chunk stores it.
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The fields of a plain PCM fmt body, and those of an extensible one.
constexpr size_t kPcmFormatSize = 16;
constexpr size_t kExtensibleFormatSize = 40;
// A chunk size that RF64 replaces by the 64-bit size of its ds64 chunk.
constexpr uint32_t kSizeInDs64 = 0xFFFFFFFF;

// True for integer PCM: format tag 1, or WAVE_FORMAT_EXTENSIBLE whose
// extension (at least 22 bytes) names the PCM sub-format with 16 valid bits
// per sample. `size` is the number of body bytes that were read.
bool IsPcm(const uint8_t* body, size_t size) {
  if (size < 2) return false;
  const uint16_t tag = LoadU16Le(body);
  if (tag == kFormatPcm) return true;
  return tag == kFormatExtensible && size >= kExtensibleFormatSize &&
         LoadU16Le(body + 16) >= 22 && LoadU16Le(body + 18) == 16 &&
         std::memcmp(body + 24, kPcmSubFormat, sizeof(kPcmSubFormat)) == 0;
}

// Reads the body of a fmt chunk of the declared size from the source's
// position: at most the 40 bytes of an extensible body (the chunk walk steps
// over the rest), and 16 when the declared size is too small to hold the
// fields. WavPcm writes each property that the bytes read hold.
WavHeaderResult ReadFormat(ByteSource* source, uint32_t size, WavFormat* format) {
  uint8_t body[kExtensibleFormatSize];
  const size_t want = size < kPcmFormatSize          ? kPcmFormatSize
                      : size < kExtensibleFormatSize ? size
                                                     : kExtensibleFormatSize;
  const size_t got = source->Read(body, want);
  if (!IsPcm(body, got)) {
    // Integer PCM of another depth, written as extensible: refused all the
    // same, with the depth kept for the caller's words.
    if (got >= kExtensibleFormatSize && LoadU16Le(body) == kFormatExtensible &&
        LoadU16Le(body + 16) >= 22 &&
        std::memcmp(body + 24, kPcmSubFormat, sizeof(kPcmSubFormat)) == 0) {
      format->extensible_other_depth = true;
      format->bits_per_sample = static_cast<int16_t>(LoadU16Le(body + 18));
    }
    return WavNotPcm;
  }
  format->extensible = LoadU16Le(body) == kFormatExtensible;
  if (got >= 4) format->channel_count = static_cast<int16_t>(LoadU16Le(body + 2));
  if (got >= 8) format->sample_rate = static_cast<int32_t>(LoadU32Le(body + 4));
  if (got >= 16) format->bits_per_sample = static_cast<int16_t>(LoadU16Le(body + 14));
  return WavPcm;
}

// The "ds64" chunk that an RF64 file places first, at offset 12: its 64-bit
// RIFF size, data size and sample count (then a table this reader does not
// need). Gives the data size and where the next chunk starts; false when the
// first chunk is another one or too short to hold the data size.
bool ReadDs64(ByteSource* source, uint64_t* data_size, uint64_t* next) {
  char id[4];
  uint32_t size = 0;
  uint8_t sizes[16];
  if (!ReadId(source, id) || !IdIs(id, "ds64", 4) || !ReadU32Le(source, &size) ||
      size < sizeof(sizes) || !source->ReadExact(sizes, sizeof(sizes))) {
    return false;
  }
  *data_size = LoadU64Le(sizes + 8);
  *next = ChunkEnd(20, size);
  return true;
}

// A refusal leaves no text field behind, even one read before the verdict.
WavHeaderResult Refuse(WavHeaderResult result, InfoMetadata* metadata) {
  ReleaseInfoMetadata(metadata);
  ClearInfoMetadata(metadata);
  return result;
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
  metadata->keep_extras = false;
  metadata->extras = nullptr;
  metadata->extra_count = 0;
  metadata->extra_capacity = 0;
}

void ReleaseInfoMetadata(InfoMetadata* metadata) {
  InfoField* fields[] = {&metadata->title, &metadata->artist, &metadata->album,
                         &metadata->genre, &metadata->year,   &metadata->comment};
  for (InfoField* field : fields) {
    if (field->present) Release(field->value);
  }
  for (uint32_t i = 0; i < metadata->extra_count; ++i) {
    if (metadata->extras[i].field.present) Release(metadata->extras[i].field.value);
  }
  Release(metadata->extras);
}

void ClearChunkIds(ChunkIdList* list) {
  list->count = 0;
  list->total = 0;
}

void AddChunkId(ChunkIdList* list, const char id[4]) {
  for (uint32_t i = 0; i < list->count; ++i) {
    if (IdIs(list->ids[i], id, 4)) return;
  }
  ++list->total;
  if (list->count < ChunkIdList::kMaxIds) std::memcpy(list->ids[list->count++], id, 4);
}

WavHeaderResult ParseWavHeader(ByteSource* source, WavFormat* format, WavData* data,
                               InfoMetadata* metadata) {
  data->data_found = false;
  data->data_size = 0;
  data->data_bytes = 0;
  data->out_of_memory = false;
  data->data_start = 0;
  data->data_declared = 0;
  ClearChunkIds(&data->foreign);
  format->extensible_other_depth = false;
  format->extensible = false;
  const int64_t rest = source->Remaining();
  const uint64_t file_size =
      rest < 0 ? kUnknownSize : source->position() + static_cast<uint64_t>(rest);
  data->file_size = file_size;

  char id[4];
  uint32_t size = 0;
  if (!ReadId(source, id)) return WavNoRiff;
  const bool rf64 = IdIs(id, "RF64", 4);
  if (!rf64 && !IdIs(id, "RIFF", 4)) return WavNoRiff;
  ReadU32Le(source, &size);  // the RIFF size is not used
  if (!ReadId(source, id) || !IdIs(id, "WAVE", 4)) return WavNoWave;
  uint64_t position = 12;
  // RF64 without its ds64 chunk has no sizes to go by: it is not read as RIFF.
  uint64_t ds64_data_size = 0;
  if (rf64 && !ReadDs64(source, &ds64_data_size, &position)) return WavNoRiff;

  // Chunks up to "data", each skipped by its declared size: the first "fmt"
  // chunk (its fourth byte is not examined) gives the format, LIST/INFO the
  // text fields, and any other (JUNK, bext, fact...) is stepped over.
  bool format_found = false;
  bool info_found = false;
  for (;;) {
    if (!SkipTo(source, position) || !ReadId(source, id)) break;
    const bool sized = ReadU32Le(source, &size);
    const uint64_t body = position + 8;
    if (!format_found && IdIs(id, "fmt", 3)) {
      // A size cut off by the end of the file reads as 0: the body is then
      // taken to be 16 bytes long, and cannot be read.
      if (!sized) size = 0;
      if (ReadFormat(source, size, format) != WavPcm) return Refuse(WavNotPcm, metadata);
      format_found = true;
      // The extensible fields (channel mask, sub-format) are not carried.
      if (format->extensible) AddChunkId(&data->foreign, id);
      position = ChunkEnd(body, size < kPcmFormatSize ? kPcmFormatSize : size);
      continue;
    }
    if (!sized) break;
    if (IdIs(id, "data", 4)) {
      // Samples before the format cannot be described: the walk never goes back.
      if (!format_found) break;
      data->data_found = true;
      const uint64_t declared = rf64 && size == kSizeInDs64 ? ds64_data_size : size;
      data->data_start = body;
      data->data_declared = declared;
      // The stream header's frame estimate is made from 32 bits.
      data->data_size = declared > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(declared);
      // A size larger than the file (a stream written with 0xFFFFFFFF) means
      // the samples run to the end of the file.
      const uint64_t available =
          file_size == kUnknownSize ? declared : (file_size > body ? file_size - body : 0);
      data->data_bytes = Min(declared, available);
      return info_found ? WavPcmWithInfo : WavPcm;
    }
    position = ChunkEnd(body, size);
    if (IdIs(id, "LIST", 4) && size >= 4) {
      char list_type[4];
      if (ReadId(source, list_type) && IdIs(list_type, "INFO", 4)) {
        info_found = true;
        ReadInfoList(source, body + 4, body + size, file_size, metadata, &data->out_of_memory);
        continue;
      }
    }
    if (!IsBookkeepingChunk(id) && !IdIs(id, "fmt ", 4)) AddChunkId(&data->foreign, id);
  }
  if (!format_found) return Refuse(WavNoFormat, metadata);
  return info_found ? WavPcmWithInfo : WavPcm;
}

void ReadTrailingChunks(ByteSource* source, uint64_t position, uint64_t file_end,
                        InfoMetadata* metadata, bool* info_found, bool* out_of_memory,
                        ChunkIdList* foreign) {
  char id[4];
  uint32_t size = 0;
  // The walk stops at the end, at a chunk head cut short, or at the first
  // chunk that runs past the end (its body is not there to read).
  while (position + 8 <= file_end && SkipTo(source, position) && ReadId(source, id) &&
         ReadU32Le(source, &size)) {
    const uint64_t body = position + 8;
    position = ChunkEnd(body, size);
    char list_type[4];
    if (metadata != nullptr && IdIs(id, "LIST", 4) && size >= 4 && ReadId(source, list_type) &&
        IdIs(list_type, "INFO", 4)) {
      *info_found = true;
      ReadInfoList(source, body + 4, body + size, file_end, metadata, out_of_memory);
      continue;
    }
    if (!IsBookkeepingChunk(id)) AddChunkId(foreign, id);
  }
}

}  // namespace ruvo
