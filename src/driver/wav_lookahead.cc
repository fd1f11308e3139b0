// Looking past the samples of a WAV file before encoding them.
#include "driver/wav_lookahead.h"

#include <cstring>

#include "format/byte_io.h"
#include "format/wav_chunks_item.h"

namespace ruvo {
namespace {

// All bits set marks a file size that is not known. ListChunksAfterData also passes it as the end
// bound when reading chunks up to wherever the input stops.
constexpr uint64_t kUnknown = ~static_cast<uint64_t>(0);

// Where the chunks after the data begin: behind its declared size and pad byte.
uint64_t TailStart(const WavData& data) {
  // A data chunk declared as 1001 bytes from offset 44 has a pad byte, so the chunks after it
  // start at 44 + 1001 + 1 = 1046.
  return data.data_start + data.data_declared + (data.data_declared & 1);
}

void AddAll(const ChunkIdList& from, ChunkIdList* to) {
  for (uint32_t i = 0; i < from.count; ++i) AddChunkId(to, from.ids[i]);
  // AddChunkId is called once per listed id, so adding total minus count keeps the ids that the
  // source counted but could not list.
  to->total += from.total - from.count;
}

}  // namespace

bool CopyWavHead(ByteSource* wav, WavLookahead* ahead) {
  const uint8_t* bytes = nullptr;
  const size_t shown = wav->Peek(ByteSource::kBufferSize, &bytes);
  // At least one byte is allocated, so an empty peek still succeeds, with a copy size of 0.
  ahead->head_copy = AllocateArray<uint8_t>(shown > 0 ? shown : 1);
  if (ahead->head_copy == nullptr) return false;
  if (shown > 0) std::memcpy(ahead->head_copy.get(), bytes, shown);
  ahead->head_copy_size = shown;
  return true;
}

EngineResult LookAhead(ByteSource* wav, const WavData& data, bool samples_run_to_end,
                       bool keep_chunks, InfoMetadata* fields, bool* has_info,
                       WavLookahead* ahead) {
  ClearChunkIds(&ahead->not_carried);
  ChunkIdList tail_ids{};
  OwnedArray<uint8_t> tail;
  uint64_t tail_size = 0;
  const uint64_t tail_start = TailStart(data);
  // In these cases nothing is read now. For a pipe, tail_read stays false so ListChunksAfterData
  // looks at the chunks after the samples.
  if (samples_run_to_end || !wav->CanSeek() || data.file_size == kUnknown) {
    // Samples that run to the end leave nothing after them; a pipe is looked
    // at after the samples.
    ahead->tail_read = samples_run_to_end;
  } else {
    ahead->tail_read = true;
    if (tail_start < data.file_size) {
      bool out_of_memory = false;
      if (!wav->SeekTo(tail_start)) return EngineResult::kReadFailed;
      ReadTrailingChunks(wav, tail_start, data.file_size, fields, has_info, &out_of_memory,
                         &tail_ids);
      if (out_of_memory) return EngineResult::kOutOfMemory;
      tail_size = data.file_size - tail_start;
      // The tail bytes are kept only within the item's limit. Otherwise tail stays null, tail_kept
      // below is false, and the ids of the tail's chunks go to not_carried.
      if (keep_chunks && tail_size <= kMaxWavChunksBytes) {
        if (!wav->SeekTo(tail_start)) return EngineResult::kReadFailed;
        if (ReadSized(wav, static_cast<uint32_t>(tail_size), &tail) == SizedRead::kNoMemory) {
          return EngineResult::kOutOfMemory;
        }
      }
    }
    // The source goes back to the first sample, because the encode loop reads the samples from the
    // current position.
    if (!wav->SeekTo(data.data_start)) return EngineResult::kReadFailed;
  }
  if (wav->failed()) return EngineResult::kReadFailed;

  // The head: the copy taken before parsing, or read again from the start.
  OwnedArray<uint8_t> head_read;
  const uint8_t* head = nullptr;
  // The copy serves only when it covers every byte up to the data. Otherwise the head is read
  // again only on a seekable source within the limit, and a null head carries nothing.
  if (keep_chunks && data.data_start <= ahead->head_copy_size) {
    head = ahead->head_copy.get();
  } else if (keep_chunks && wav->CanSeek() && data.data_start <= kMaxWavChunksBytes) {
    if (!wav->SeekTo(0)) return EngineResult::kReadFailed;
    if (ReadSized(wav, static_cast<uint32_t>(data.data_start), &head_read) ==
        SizedRead::kNoMemory) {
      return EngineResult::kOutOfMemory;
    }
    if (!wav->SeekTo(data.data_start)) return EngineResult::kReadFailed;
    head = head_read.get();
  }
  WavChunks chunks;
  chunks.head = head;
  chunks.head_length = static_cast<uint32_t>(data.data_start);
  chunks.tail = tail.get();
  chunks.tail_length = tail != nullptr ? static_cast<uint32_t>(tail_size) : 0;
  const bool tail_kept = tail != nullptr || tail_size == 0;
  // Chunks beyond the item's limit are named as not carried; memory that is
  // short ends the encode.
  const bool fits = uint64_t{4} + chunks.head_length + chunks.tail_length <= kMaxWavChunksBytes;
  // The sum is done in 64 bits, so head and tail lengths near the 32-bit limit cannot wrap past
  // the check.
  if (head != nullptr && fits &&
      !BuildWavChunksValue(chunks, &ahead->chunks_value, &ahead->chunks_size)) {
    return EngineResult::kOutOfMemory;
  }
  const bool carried = head != nullptr && fits;
  if (!carried) {
    ahead->chunks_size = 0;
    AddAll(data.foreign, &ahead->not_carried);
  }
  if (!carried || !tail_kept) AddAll(tail_ids, &ahead->not_carried);
  // The head copy is freed here because nothing reads it after this point.
  ahead->head_copy.reset();
  return wav->failed() ? EngineResult::kReadFailed : EngineResult::kOk;
}

void ListChunksAfterData(ByteSource* wav, const WavData& data, WavLookahead* ahead) {
  const uint64_t tail_start = TailStart(data);
  // This is skipped when the chunks were already read ahead, or when the source has moved past
  // them. Only ids are gathered, and the info and memory flags are discarded.
  if (ahead->tail_read || wav->position() > tail_start) return;
  bool info_found = false;
  bool out_of_memory = false;
  ReadTrailingChunks(wav, tail_start, kUnknown, nullptr, &info_found, &out_of_memory,
                     &ahead->not_carried);
}

}  // namespace ruvo
