// The compressed stream: a 15-byte StreamHeader, an optional MetadataBlock that
// frames an APEv2 tag block, then StreamFrame records of one ChannelBlock per
// channel. Written and read field by field, little-endian, in one pass.
#ifndef RUVO_FORMAT_STREAM_H_
#define RUVO_FORMAT_STREAM_H_

#include <cstdint>
#include <cstdio>
#include <memory>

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

// Magic and the four header fields.
void WriteStreamHeader(FILE* file, const StreamHeader& header);
// Metadata sync word and block size; the tag block itself follows (ape_tag.h).
void WriteMetadataBlockStart(FILE* file, uint32_t block_size);
void WriteFrameSync(FILE* file);
void WriteChannelBlock(FILE* file, const ChannelBlock& block);

// True when the file starts with the magic (file position then at offset 4).
bool ReadStreamMagic(FILE* file);
// The four fields behind the magic; kDamaged when the file ends inside them.
ReadResult ReadStreamHeader(FILE* file, StreamHeader* header);

// Reads the word after the header. A metadata sync word is followed by the
// block size and the block, which lands in *block (heap, *block_size bytes;
// kOk with *present = true). Any other word is stepped back over (kOk with
// *present = false). A block size beyond the rest of the file is kDamaged and
// nothing of that size is allocated.
ReadResult ReadMetadataBlock(FILE* file, bool* present, std::unique_ptr<uint8_t[]>* block,
                             uint32_t* block_size);

// kOk when the next 4 bytes are the frame sync word; kEndOfStream for anything
// else, including the end of the file or fewer than 4 stray bytes.
ReadResult ReadFrameSync(FILE* file);

// Reads one ChannelBlock field by field into *block (whose word pointers must be
// set). kDamaged when the file ends inside it or a field breaks a limit; the
// word arrays are never written beyond their capacity.
ReadResult ReadChannelBlock(FILE* file, ChannelBlock* block);

}  // namespace ruvo

#endif  // RUVO_FORMAT_STREAM_H_
