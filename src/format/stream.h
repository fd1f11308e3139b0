// The compressed stream: a 15-byte StreamHeader, an optional MetadataBlock that
// frames an APEv2 tag block, then StreamFrame records of one ChannelBlock per
// channel. Written and read field by field, little-endian, in one pass.
#ifndef RUVO_FORMAT_STREAM_H_
#define RUVO_FORMAT_STREAM_H_

#include <cstddef>
#include <cstdint>

#include "format/byte_sink.h"
#include "format/byte_source.h"
#include "platform/allocation.h"

namespace ruvo {

constexpr uint32_t kMetadataSyncWord = 0xAA5500FF;  // on disk FF 00 55 AA
constexpr uint32_t kFrameSyncWord = 0xAA55FF00;     // on disk 00 FF 55 AA
constexpr char kStreamMagic[4] = {'R', 'u', 'V', 'o'};
constexpr int kStreamHeaderSize = 15;

enum class ReadResult {
  kOk,           // the record was read and keeps every limit
  kEndOfStream,  // no further record: the stream ended where it may end
  kDamaged,      // the file ends inside a record or a field breaks a limit
};

struct StreamHeader {
  int32_t sample_rate;             // samples per second per channel
  int16_t bits_per_sample;         // 16 in every stream the encoder writes
  uint8_t channel_count;           // 1..255 in a valid stream
  uint32_t estimated_frame_count;  // progress display only
};

// One channel of one frame. The word arrays belong to the caller: reading fills
// them (capacity kMaxCoefficientWords and kMaxResidualWords), writing reads them.
struct ChannelBlock {
  uint8_t channel_index;            // position in the frame, from 0; not checked
  uint8_t coefficient_parameter;    // Rice parameter, 0..19
  uint16_t coefficient_word_count;  // 0..100
  uint8_t order;                    // predictor order, 0..100; number of coefficient codes
  uint32_t* coefficient_words;
  uint8_t residual_parameter;       // Rice parameter, 0..19
  uint16_t residual_word_count;     // 0..2048
  uint16_t sample_count;            // 0..2048; number of residual codes
  uint32_t* residual_words;
};

// ceil(float(data_size) / float(channel_count * 4096)), computed in single
// precision as the stream has always stored it. 0 channels give 0.
uint32_t EstimateFrameCount(uint32_t data_size, uint32_t channel_count);

// Magic and the four header fields. Writers return false when the sink failed.
bool WriteStreamHeader(ByteSink* sink, const StreamHeader& header);
// Metadata sync word and block size; the tag block itself follows (ape_tag.h).
bool WriteMetadataBlockStart(ByteSink* sink, uint32_t block_size);
bool WriteFrameSync(ByteSink* sink);
bool WriteChannelBlock(ByteSink* sink, const ChannelBlock& block);
// The most bytes a frame of channel_count blocks takes as written: the sync
// word and every block with full word arrays.
size_t MaxFrameSize(uint32_t channel_count);
// The fewest bytes a frame of channel_count blocks holding samples_per_channel
// samples each can take: the sync word, and per block its counts, no
// coefficient and one residual bit per sample (the shortest Rice code).
uint64_t SmallestFrameBytes(uint32_t channel_count, uint32_t samples_per_channel);

// True when the input starts with the magic (4 bytes consumed).
bool ReadStreamMagic(ByteSource* source);
// The four fields behind the magic; kDamaged when the input ends inside them.
ReadResult ReadStreamHeader(ByteSource* source, StreamHeader* header);

// Looks at the word after the header. A metadata sync word is followed by the
// block size and the block, which lands in *block (*block_size bytes; kOk with
// *present = true). Any other word is left unread (kOk with *present = false).
// A block size beyond the rest of the input is kDamaged, and memory is only
// taken for bytes that arrive. A block the input holds but memory does not is
// skipped: *present is true and *block null.
ReadResult ReadMetadataBlock(ByteSource* source, bool* present, OwnedArray<uint8_t>* block,
                             uint32_t* block_size);

// kOk when the next 4 bytes are the frame sync word, which are then taken;
// kEndOfStream for anything else, including the end of the input or fewer
// than 4 stray bytes, which stay unread (a trailer may follow the frames).
ReadResult ReadFrameSync(ByteSource* source);

// Reads one ChannelBlock field by field into *block (whose word pointers must be
// set). kDamaged when the input ends inside it or a field breaks a limit; the
// word arrays are never written beyond their capacity.
ReadResult ReadChannelBlock(ByteSource* source, ChannelBlock* block);
// Passes over the next StreamFrame with the checks ReadChannelBlock makes,
// reading only its sync word and its blocks' counts: how random access finds
// frames without decoding. kOk with the blocks' common *sample_count;
// kEndOfStream where no sync word stands (left unread, as ReadFrameSync
// leaves it); kDamaged when a block breaks a limit or the input ends inside
// it (*blocks_read false), or the blocks hold different counts (true).
ReadResult SkimFrame(ByteSource* source, uint32_t channel_count, uint16_t* sample_count,
                     bool* blocks_read);

}  // namespace ruvo

#endif  // RUVO_FORMAT_STREAM_H_
