// Building, finding and reconciling the item of a WAV file's chunks.
#include "format/wav_chunks_item.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "format/byte_io.h"
#include "format/info_chunk.h"
#include "format/tag_edit.h"

namespace ruvo {
namespace {

constexpr uint32_t kRiffHeadSize = 12;  // "RIFF", size, "WAVE"
constexpr uint32_t kChunkHeadSize = 8;

// Needs 12 bytes for "LIST", the size and "INFO". A size of at least 4 puts the form type inside
// the declared body.
bool IsInfoList(const uint8_t* chunk, uint64_t room) {
  return room >= 12 && std::memcmp(chunk, "LIST", 4) == 0 && LoadU32Le(chunk + 4) >= 4 &&
         std::memcmp(chunk + 8, "INFO", 4) == 0;
}

// The end of the chunk at `at` within [at, end): its head, body and pad byte,
// cut at end.
uint32_t ChunkEndIn(const uint8_t* bytes, uint32_t at, uint32_t end) {
  // Under 8 bytes left: the remainder counts as one cut chunk, so the walk ends.
  if (end - at < kChunkHeadSize) return end;
  const uint64_t size = LoadU32Le(bytes + at + 4);
  // Taken in 64 bits so a size near 4 GiB cannot wrap. Example: at 12 with size 5 gives 12 + 8 + 5
  // + 1 pad = 26.
  const uint64_t next = uint64_t{at} + kChunkHeadSize + size + (size & 1);
  return next > end ? end : static_cast<uint32_t>(next);
}

// Calls visit(id, value, length) for every sub-chunk of every LIST/INFO chunk
// in bytes[begin, end); returns the number visited. Sub-chunks that run past
// their list end the walk of that list.
template <typename Visit>
uint32_t ForEachInfoField(const uint8_t* bytes, uint32_t begin, uint32_t end, Visit visit) {
  uint32_t count = 0;
  // Each step moves at least 8 bytes or lands on end, so the walk always finishes.
  for (uint32_t at = begin; at + kChunkHeadSize <= end; at = ChunkEndIn(bytes, at, end)) {
    const uint32_t chunk_end = ChunkEndIn(bytes, at, end);
    if (!IsInfoList(bytes + at, chunk_end - at)) continue;
    uint32_t field = at + 12;
    while (field + kChunkHeadSize <= chunk_end) {
      const uint32_t length = LoadU32Le(bytes + field + 4);
      // Written as a subtraction so a huge length cannot overflow. The loop condition keeps
      // chunk_end - field at 8 or more.
      if (length > chunk_end - field - kChunkHeadSize) break;
      visit(bytes + field, bytes + field + kChunkHeadSize, length);
      ++count;
      // The pad byte may carry field past chunk_end; the loop test then stops the walk.
      field += kChunkHeadSize + length + (length & 1);
    }
  }
  return count;
}

// One INFO field: its four-character id and its value.
struct InfoField {
  const uint8_t* id;
  const uint8_t* value;
  uint32_t length;
};

bool FieldBefore(const InfoField& a, const InfoField& b) {
  const int ids = std::memcmp(a.id, b.id, 4);
  if (ids != 0) return ids < 0;
  if (a.length != b.length) return a.length < b.length;
  // The length test keeps memcmp from being handed zero-length values. Equal fields compare as
  // neither before the other, which keeps the order strict for std::sort.
  return a.length > 0 && std::memcmp(a.value, b.value, a.length) < 0;
}

bool SameField(const InfoField& a, const InfoField& b) {
  return std::memcmp(a.id, b.id, 4) == 0 && a.length == b.length &&
         (a.length == 0 || std::memcmp(a.value, b.value, a.length) == 0);
}

// True when the tag's INFO fields are exactly those of the carried chunks, as
// two sorted lists compared once: the work grows with the fields' count times
// its logarithm, never with the product of the tag's and the chunks' counts.
// *failed is set when memory is short.
bool SameInfoFields(const WavChunks& carried, const ApeTagItemList& items, bool with_tags,
                    bool* failed) {
  // First pass only counts, so one array of the right size can be allocated.
  const auto ignore = [](const uint8_t*, const uint8_t*, uint32_t) {};
  // The head range [12, head_length - 8) skips the RIFF header and the data chunk's own 8-byte
  // head.
  const uint32_t carried_count =
      ForEachInfoField(carried.head, kRiffHeadSize, carried.head_length - 8, ignore) +
      ForEachInfoField(carried.tail, 0, carried.tail_length, ignore);
  uint32_t tag_count = 0;
  // Without tags, tag_count stays 0, so the two match only when the carried chunks hold no INFO
  // fields.
  for (const ApeTagItem* item = items.first; with_tags && item != nullptr; item = item->next) {
    if (InfoIdForKey(*item) != nullptr && item->value_length > 0) ++tag_count;
  }
  // Differing counts settle the answer without allocating.
  if (carried_count != tag_count) return false;
  if (tag_count == 0) return true;
  // One block holds both halves; the size_t product cannot overflow 32 bits.
  OwnedArray<InfoField> fields = AllocateArray<InfoField>(2 * size_t{tag_count});
  if (fields == nullptr) {
    *failed = true;
    return false;
  }
  InfoField* tag_fields = fields.get();
  InfoField* carried_fields = fields.get() + tag_count;
  uint32_t n = 0;
  for (const ApeTagItem* item = items.first; item != nullptr; item = item->next) {
    const char* id = InfoIdForKey(*item);
    if (id == nullptr || item->value_length == 0) continue;
    tag_fields[n++] = {reinterpret_cast<const uint8_t*>(id), item->value, item->value_length};
  }
  n = 0;
  const auto collect = [&](const uint8_t* id, const uint8_t* value, uint32_t length) {
    // The counts were found equal, so exactly tag_count entries land in the second half.
    carried_fields[n++] = {id, value, length};
  };
  ForEachInfoField(carried.head, kRiffHeadSize, carried.head_length - 8, collect);
  ForEachInfoField(carried.tail, 0, carried.tail_length, collect);
  // Sorting both sides and comparing pairwise treats each side as a multiset. Order does not
  // matter, but duplicates must match in number. Example: INAM "x", IART "y" in the tag equals
  // IART "y", INAM "x" in the chunks.
  std::sort(tag_fields, tag_fields + tag_count, FieldBefore);
  std::sort(carried_fields, carried_fields + tag_count, FieldBefore);
  for (uint32_t i = 0; i < tag_count; ++i) {
    if (!SameField(tag_fields[i], carried_fields[i])) return false;
  }
  return true;
}

// Copies the chunks of bytes[begin, end) but the LIST/INFO ones to *out.
uint8_t* CopyWithoutInfo(const uint8_t* bytes, uint32_t begin, uint32_t end, uint8_t* out) {
  // Trailing bytes too short for a chunk head are copied as one cut chunk.
  uint32_t at = begin;
  while (at < end) {
    const uint32_t next = ChunkEndIn(bytes, at, end);
    if (!IsInfoList(bytes + at, next - at)) {
      std::memcpy(out, bytes + at, next - at);
      out += next - at;
    }
    at = next;
  }
  return out;
}

}  // namespace

const char* WavChunksProblem(const WavChunks& chunks, uint32_t channel_count,
                             int32_t sample_rate) {
  const uint8_t* head = chunks.head;
  // Offset of the data chunk's id, which FindWavChunks has checked is the head's last 8 bytes.
  const uint32_t data_id = chunks.head_length - kChunkHeadSize;
  uint32_t formats = 0;
  uint32_t at = kRiffHeadSize;
  while (at + kChunkHeadSize <= data_id) {
    const uint8_t* chunk = head + at;
    const uint64_t chunk_size = LoadU32Le(chunk + 4);
    const uint64_t next = uint64_t{at} + kChunkHeadSize + chunk_size + (chunk_size & 1);
    // A chunk that runs over the data chunk's head would hide it from readers.
    if (next > data_id) break;
    // at advances before the checks, so each continue moves on to the next chunk.
    at = static_cast<uint32_t>(next);
    if (std::memcmp(chunk, "data", 4) == 0) return "a second data chunk stands before the samples";
    if (std::memcmp(chunk, "fmt ", 4) != 0) continue;
    // What a reader frames the samples by; the byte rate, which some writers
    // get wrong, is only informative.
    if (++formats > 1) return "more than one fmt chunk";
    const uint32_t size = static_cast<uint32_t>(chunk_size);
    // Under 16 bytes the reads of format, channels, rate, block align and bits below would go past
    // the body.
    if (size < 16) return "the fmt chunk is cut short";
    const uint8_t* body = chunk + kChunkHeadSize;
    const uint16_t tag = LoadU16Le(body);
    // For WAVE_FORMAT_EXTENSIBLE, the first 16 bits of the sub-format at body offset 24 must be 1,
    // and the body must be at least 40 bytes long.
    const bool extensible_pcm =
        tag == 0xFFFE && size >= 40 && LoadU16Le(body + 24) == 1;
    // 16-bit samples give a block align of 2 per channel. Example: stereo needs 4.
    if ((tag != 1 && !extensible_pcm) || LoadU16Le(body + 14) != 16 ||
        LoadU16Le(body + 2) != channel_count ||
        LoadU32Le(body + 4) != static_cast<uint32_t>(sample_rate) ||
        LoadU16Le(body + 12) != 2 * channel_count) {
      return "the fmt chunk describes other samples than the stream holds";
    }
  }
  // A chunk that overran the data head broke the loop early, leaving at short of data_id.
  if (at != data_id) return "the chunks in front of the samples do not end at the data chunk";
  if (formats == 0) return "there is no fmt chunk";
  // The tail is walked by ids only; its fmt or data bodies are never read.
  for (uint32_t t = 0; t + kChunkHeadSize <= chunks.tail_length;
       t = ChunkEndIn(chunks.tail, t, chunks.tail_length)) {
    if (std::memcmp(chunks.tail + t, "data", 4) == 0 ||
        std::memcmp(chunks.tail + t, "fmt ", 4) == 0) {
      return "a data or fmt chunk follows the samples";
    }
  }
  return nullptr;
}

bool BuildWavChunksValue(const WavChunks& chunks, OwnedArray<uint8_t>* value, uint32_t* size) {
  // The 4 bytes are the head-length prefix. The sum is taken in 64 bits so it cannot wrap before
  // the limit test.
  const uint64_t total = 4ull + chunks.head_length + chunks.tail_length;
  if (total > kMaxWavChunksBytes) return false;
  OwnedArray<uint8_t> bytes = AllocateArray<uint8_t>(static_cast<size_t>(total));
  if (bytes == nullptr) return false;
  StoreU32Le(bytes.get(), chunks.head_length);
  std::memcpy(bytes.get() + 4, chunks.head, chunks.head_length);
  // Skipped when the tail is empty, since its pointer may then be null.
  if (chunks.tail_length > 0) {
    std::memcpy(bytes.get() + 4 + chunks.head_length, chunks.tail, chunks.tail_length);
  }
  *value = std::move(bytes);
  *size = static_cast<uint32_t>(total);
  return true;
}

bool FindWavChunks(const ApeTagItemList& items, WavChunks* chunks) {
  for (const ApeTagItem* item = items.first; item != nullptr; item = item->next) {
    // The key must match byte for byte, and the value must be binary. value_length of at least 4
    // guards the subtraction below.
    if (item->key_length != sizeof(kWavChunksKey) - 1 ||
        std::memcmp(item->key, kWavChunksKey, item->key_length) != 0 ||
        item->flags != kApeTagBinaryItem || item->value_length < 4 ||
        item->value_length > kMaxWavChunksBytes) {
      continue;
    }
    const uint8_t* value = item->value;
    const uint32_t head_length = LoadU32Le(value);
    // At least 20 bytes, so the RIFF header and the data chunk's head both fit, and the "data"
    // test at head_length - 8 stays inside the head.
    if (head_length > item->value_length - 4 || head_length < kRiffHeadSize + kChunkHeadSize) {
      continue;
    }
    const uint8_t* head = value + 4;
    if ((std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0) ||
        std::memcmp(head + 8, "WAVE", 4) != 0 ||
        std::memcmp(head + head_length - 8, "data", 4) != 0) {
      continue;
    }
    // The pointers borrow the item's value, so they stay valid only while that item lives.
    chunks->head = head;
    chunks->head_length = head_length;
    chunks->tail = head + head_length;
    chunks->tail_length = item->value_length - 4 - head_length;
    return true;
  }
  return false;
}

bool ChunksForTag(const WavChunks& carried, const ApeTagItemList& items, bool with_tags,
                  OwnedArray<uint8_t>* storage, WavChunks* out) {
  bool failed = false;
  // Unchanged fields reuse the carried bytes as they are; *storage is left untouched.
  if (SameInfoFields(carried, items, with_tags, &failed)) {
    *out = carried;
    return true;
  }
  // Separates memory shortage from a real mismatch, which goes on to rebuild the chunks.
  if (failed) return false;
  OwnedArray<uint8_t> info;
  uint32_t info_size = 0;
  // Stands in for the items when tags are not wanted.
  ApeTagItemList none{};
  if (!BuildInfoChunk(with_tags ? items : none, &info, &info_size)) return false;
  OwnedArray<uint8_t> bytes = AllocateArray<uint8_t>(
      static_cast<size_t>(carried.head_length) + info_size + carried.tail_length + 1);
  if (bytes == nullptr) return false;
  // The head: RIFF header, its chunks without LIST/INFO, the tag's LIST/INFO,
  // the data chunk's head. Then the tail without LIST/INFO.
  uint8_t* p = bytes.get();
  // The RIFF header is copied as is; its size is corrected below.
  std::memcpy(p, carried.head, kRiffHeadSize);
  p = CopyWithoutInfo(carried.head, kRiffHeadSize, carried.head_length - 8, p + kRiffHeadSize);
  if (info_size > 0) std::memcpy(p, info.get(), info_size);
  p += info_size;
  // The data chunk's head goes last, so the head still ends with its id and size, as FindWavChunks
  // and WavChunksProblem expect.
  std::memcpy(p, carried.head + carried.head_length - 8, 8);
  p += 8;
  out->head = bytes.get();
  out->head_length = static_cast<uint32_t>(p - bytes.get());
  // The tail follows the head in the same buffer.
  uint8_t* tail_end = CopyWithoutInfo(carried.tail, 0, carried.tail_length, p);
  out->tail = p;
  out->tail_length = static_cast<uint32_t>(tail_end - p);
  // A RIFF size grows or shrinks with the bytes; RF64 keeps its sizes in ds64.
  if (std::memcmp(bytes.get(), "RIFF", 4) == 0) {
    // Example: head 100 and tail 0 become head 80 (a 30-byte INFO dropped, a 10-byte one added).
    // The change is -20, so a RIFF size of 1000 becomes 980.
    const int64_t change = static_cast<int64_t>(out->head_length) + out->tail_length -
                           carried.head_length - carried.tail_length;
    StoreU32Le(bytes.get() + 4,
               static_cast<uint32_t>(static_cast<int64_t>(LoadU32Le(carried.head + 4)) + change));
  }
  *storage = std::move(bytes);
  return true;
}

bool WithUnknownSizes(const WavChunks& chunks, OwnedArray<uint8_t>* storage, WavChunks* out) {
  *out = chunks;
  // RF64 comes back as the original, and *storage is left untouched.
  if (std::memcmp(chunks.head, "RIFF", 4) != 0) return true;
  OwnedArray<uint8_t> head = AllocateArray<uint8_t>(chunks.head_length);
  if (head == nullptr) return false;
  std::memcpy(head.get(), chunks.head, chunks.head_length);
  StoreU32Le(head.get() + 4, 0xFFFFFFFFu);
  // head_length - 4 is the data chunk's size field, the last 4 bytes of the head.
  StoreU32Le(head.get() + chunks.head_length - 4, 0xFFFFFFFFu);
  out->head = head.get();
  *storage = std::move(head);
  return true;
}

bool PatchRestoredSizes(ByteSink* sink, const WavChunks& written, uint64_t data_end) {
  // With nothing to patch, the result is only the sink's own state.
  if (!sink->CanSeek() || std::memcmp(written.head, "RIFF", 4) != 0) return !sink->failed();
  const auto saturated = [](uint64_t size) {
    // Files beyond 4 GiB cannot state their sizes in 32 bits, so the value clamps to 0xFFFFFFFF.
    return static_cast<uint32_t>(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size);
  };
  uint8_t riff_size[4];
  uint8_t data_size[4];
  // The RIFF size counts everything after its own id and size field.
  StoreU32Le(riff_size, saturated(sink->position() - 8));
  // The samples start right after the head. Example: head 44 and data_end 1044 give 1000.
  StoreU32Le(data_size, saturated(data_end - written.head_length));
  // The data size is written only if the RIFF size was.
  return sink->Overwrite(4, riff_size, 4) &&
         sink->Overwrite(written.head_length - 4, data_size, 4);
}

}  // namespace ruvo
