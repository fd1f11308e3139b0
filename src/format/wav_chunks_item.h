// The binary tag item that carries a WAV file's chunks besides its samples,
// so that decoding can give the file back byte for byte: its bytes in front
// of the first sample (RIFF header, every chunk before the data, the data
// chunk's head) and its bytes after the data chunk (chunks written after the
// samples). Value: head length (4, little-endian), head, tail. Layout and
// rules: docs/format.md.
#ifndef RUVO_FORMAT_WAV_CHUNKS_ITEM_H_
#define RUVO_FORMAT_WAV_CHUNKS_ITEM_H_

#include <cstdint>

#include "format/ape_tag.h"
#include "format/byte_sink.h"
#include "platform/allocation.h"

namespace ruvo {

// Most bytes the item carries: a WAV file with more besides its samples has
// them reported as not carried.
constexpr uint32_t kMaxWavChunksBytes = 16u << 20;

// The two parts, pointing into an item's value or a caller's buffers.
struct WavChunks {
  const uint8_t* head = nullptr;
  uint32_t head_length = 0;
  const uint8_t* tail = nullptr;
  uint32_t tail_length = 0;
};

// The item's value for chunks; false when memory is short or they exceed
// kMaxWavChunksBytes (with the 4 bytes of the head's length).
bool BuildWavChunksValue(const WavChunks& chunks, OwnedArray<uint8_t>* value, uint32_t* size);

// The first binary item under kWavChunksKey whose value holds a usable head:
// RIFF or RF64, WAVE, and the data chunk's id and size as its last 8 bytes.
// False when there is none (a damaged item, or one larger than
// kMaxWavChunksBytes, which no encoder writes, is ignored as if absent).
bool FindWavChunks(const ApeTagItemList& items, WavChunks* chunks);

// Null when the carried chunks describe the stream's samples: the head's
// chunks run exactly to the data chunk's id, exactly one of them is a fmt
// chunk of 16-bit integer PCM (plain or extensible) with the stream's
// channel count, sample rate and block align, and no other data chunk stands in the head
// or the tail (which holds no fmt chunk either). Else a few words on what
// does not fit, for the message of a decoder that drops them.
const char* WavChunksProblem(const WavChunks& chunks, uint32_t channel_count,
                             int32_t sample_rate);

// The chunks to write for a tag: the carried ones as they are when their
// LIST/INFO fields are exactly the tag's INFO fields (as BuildInfoChunk maps
// them; none when `with_tags` is false); else without their LIST/INFO
// chunks, and with the tag's LIST/INFO chunk (if any) just before the data
// chunk, the RIFF size corrected. *out points into *storage or the original.
// False when memory is short.
bool ChunksForTag(const WavChunks& carried, const ApeTagItemList& items, bool with_tags,
                  OwnedArray<uint8_t>* storage, WavChunks* out);

// A copy of the chunks in *storage whose RIFF file says "unknown" in its
// RIFF size and data size (0xFFFFFFFF), as a file written where its sizes
// cannot be completed says it; RF64 stays as it is. False when memory is short.
bool WithUnknownSizes(const WavChunks& chunks, OwnedArray<uint8_t>* storage, WavChunks* out);

// Sets the RIFF size and the data size of a file written as `written` (its
// head first) whose samples end at data_end and that ends at the sink's
// position; nothing on a sink that cannot seek or for RF64 (whose sizes stand
// in ds64). False when the sink failed.
bool PatchRestoredSizes(ByteSink* sink, const WavChunks& written, uint64_t data_end);

}  // namespace ruvo

#endif  // RUVO_FORMAT_WAV_CHUNKS_ITEM_H_
