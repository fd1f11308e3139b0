// What an encode finds in a WAV file besides its samples, before the frames
// are written (the tag block stands in front of them): LIST/INFO chunks after
// the data on an input that can seek, the chunks to carry for a byte-exact
// restore, and the ids of the chunks the stream will not carry.
#ifndef RUVO_DRIVER_WAV_LOOKAHEAD_H_
#define RUVO_DRIVER_WAV_LOOKAHEAD_H_

#include <cstddef>
#include <cstdint>

#include "driver/engine_result.h"
#include "format/byte_source.h"
#include "format/wav_reader.h"
#include "platform/allocation.h"

namespace ruvo {

struct WavLookahead {
  OwnedArray<uint8_t> head_copy;  // the input's first bytes, taken before the header is parsed
  size_t head_copy_size = 0;
  OwnedArray<uint8_t> chunks_value;  // the WAV chunks item's value, when carried
  uint32_t chunks_size = 0;
  ChunkIdList not_carried{};
  // The chunks after the data were read ahead; otherwise, on an input that
  // cannot seek, they are looked at once the samples have been read.
  bool tail_read = false;
};

// Before ParseWavHeader, with keep_chunks: keeps a copy of the first bytes
// the source can show, which hold the head of almost every WAV file.
bool CopyWavHead(ByteSource* wav, WavLookahead* ahead);

// After the header: reads the chunks after the data (on a source that can
// seek, then back to the first sample), their LIST/INFO fields into *fields
// (setting *has_info), and with keep_chunks builds the item of every chunk
// besides the samples. kOutOfMemory when a text field the input
// holds could not be kept; kReadFailed when the source failed.
EngineResult LookAhead(ByteSource* wav, const WavData& data, bool samples_run_to_end,
                       bool keep_chunks, InfoMetadata* fields, bool* has_info,
                       WavLookahead* ahead);

// After the samples, on a source that could not look ahead: lists the chunks
// that follow the data (a LIST/INFO one among them) as not carried.
void ListChunksAfterData(ByteSource* wav, const WavData& data, WavLookahead* ahead);

}  // namespace ruvo

#endif  // RUVO_DRIVER_WAV_LOOKAHEAD_H_
