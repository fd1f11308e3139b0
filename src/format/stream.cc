// Writing and reading the records of the compressed stream. Every field is
// encoded on its own, little-endian; a channel block is assembled in a local
// byte array first and written with one stdio call.
#include "format/stream.h"

#include <cmath>
#include <cstring>

#include "codec/limits.h"
#include "format/byte_io.h"

namespace ruvo {
namespace {

constexpr int kStreamFieldsSize = kStreamHeaderSize - 4;  // behind the magic
constexpr int kBlockHeadSize = 5;  // channel index, parameter, word count, order
constexpr int kBlockMidSize = 5;   // residual parameter, word count, sample count
constexpr int kMaxBlockSize =
    kBlockHeadSize + kBlockMidSize + 4 * (kMaxCoefficientWords + kMaxResidualWords);

// Stores count words little-endian at p; returns the end of what was stored.
uint8_t* StoreU32LeArray(uint8_t* p, const uint32_t* words, size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (count > 0) std::memcpy(p, words, 4 * count);
#else
  for (size_t i = 0; i < count; ++i) StoreU32Le(p + 4 * i, words[i]);
#endif
  return p + 4 * count;
}

}  // namespace

uint32_t EstimateFrameCount(uint32_t data_size, uint32_t channel_count) {
  // Bytes of one full frame: 2048 samples of 2 bytes per channel. The product
  // wraps in 32 bits like the stored value always has; a product of 0 (no
  // channels) would divide by zero, so it gives an estimate of 0.
  const uint32_t frame_bytes = channel_count * 4096u;
  if (frame_bytes == 0) return 0;
  // WATCHOUT: single precision on purpose; the rounding of data_size to a
  // float is part of the value (33554434 mono bytes give 8192, not 8193).
  const float quotient = static_cast<float>(data_size) / static_cast<float>(frame_bytes);
  // The quotient is at most 2^32 / 4096, so the conversion below is in range.
  return static_cast<uint32_t>(std::ceil(static_cast<double>(quotient)));
}

bool WriteStreamHeader(ByteSink* sink, const StreamHeader& header) {
  uint8_t bytes[kStreamHeaderSize];
  std::memcpy(bytes, kStreamMagic, 4);
  StoreU32Le(bytes + 4, static_cast<uint32_t>(header.sample_rate));
  StoreU16Le(bytes + 8, static_cast<uint16_t>(header.bits_per_sample));
  bytes[10] = header.channel_count;
  StoreU32Le(bytes + 11, header.estimated_frame_count);
  return sink->Write(bytes, sizeof(bytes));
}

bool WriteMetadataBlockStart(ByteSink* sink, uint32_t block_size) {
  uint8_t bytes[8];
  StoreU32Le(bytes, kMetadataSyncWord);
  StoreU32Le(bytes + 4, block_size);
  return sink->Write(bytes, sizeof(bytes));
}

bool WriteFrameSync(ByteSink* sink) { return WriteU32Le(sink, kFrameSyncWord); }

bool WriteChannelBlock(ByteSink* sink, const ChannelBlock& block) {
  // The whole block is laid out in memory and written with one call.
  uint8_t bytes[kMaxBlockSize];
  const size_t coefficient_words =
      block.coefficient_word_count < kMaxCoefficientWords ? block.coefficient_word_count
                                                          : kMaxCoefficientWords;
  const size_t residual_words = block.residual_word_count < kMaxResidualWords
                                    ? block.residual_word_count
                                    : kMaxResidualWords;
  uint8_t* p = bytes;
  p[0] = block.channel_index;
  p[1] = block.coefficient_parameter;
  StoreU16Le(p + 2, block.coefficient_word_count);
  p[4] = block.order;
  p = StoreU32LeArray(p + kBlockHeadSize, block.coefficient_words, coefficient_words);
  p[0] = block.residual_parameter;
  StoreU16Le(p + 1, block.residual_word_count);
  StoreU16Le(p + 3, block.sample_count);
  p = StoreU32LeArray(p + kBlockMidSize, block.residual_words, residual_words);
  return sink->Write(bytes, static_cast<size_t>(p - bytes));
}

size_t MaxFrameSize(uint32_t channel_count) {
  return 4 + static_cast<size_t>(channel_count) * kMaxBlockSize;
}

uint64_t SmallestFrameBytes(uint32_t channel_count, uint32_t samples_per_channel) {
  const uint64_t residual_words = (uint64_t{samples_per_channel} + 31) / 32;
  return 4 + uint64_t{channel_count} * (10 + 4 * residual_words);
}

bool ReadStreamMagic(ByteSource* source) {
  char magic[4];
  if (!source->ReadExact(magic, 4)) return false;
  return std::memcmp(magic, kStreamMagic, 4) == 0;
}

ReadResult ReadStreamHeader(ByteSource* source, StreamHeader* header) {
  uint8_t bytes[kStreamFieldsSize];
  if (!source->ReadExact(bytes, sizeof(bytes))) return ReadResult::kDamaged;
  header->sample_rate = static_cast<int32_t>(LoadU32Le(bytes));
  header->bits_per_sample = static_cast<int16_t>(LoadU16Le(bytes + 4));
  header->channel_count = bytes[6];
  header->estimated_frame_count = LoadU32Le(bytes + 7);
  // A stream has 1 to 255 channels. The fields are filled in either case; 0
  // channels is reported as damage because no frame could hold a block.
  if (header->channel_count == 0) return ReadResult::kDamaged;
  return ReadResult::kOk;
}

ReadResult ReadMetadataBlock(ByteSource* source, bool* present, OwnedArray<uint8_t>* block,
                             uint32_t* block_size) {
  *present = false;
  block->reset();
  *block_size = 0;

  // The word is only looked at: when it is not a metadata sync word it is read
  // again as the first frame's sync word (or as the stray bytes that end the
  // stream).
  const uint8_t* word = nullptr;
  if (source->Peek(4, &word) != 4 || LoadU32Le(word) != kMetadataSyncWord) {
    return ReadResult::kOk;
  }
  source->Consume(4);

  uint32_t size = 0;
  if (!ReadU32Le(source, &size)) return ReadResult::kDamaged;
  switch (ReadSized(source, size, block)) {
    case SizedRead::kShort: return ReadResult::kDamaged;
    case SizedRead::kNoMemory:
      // The stream stays readable; the null block is rejected by the tag
      // parser, so the metadata heading is listed with nothing under it.
      *present = true;
      *block_size = size;
      return ReadResult::kOk;
    case SizedRead::kOk: break;
  }
  *present = true;
  *block_size = size;
  return ReadResult::kOk;
}

ReadResult ReadFrameSync(ByteSource* source) {
  const uint8_t* word = nullptr;
  if (source->Peek(4, &word) < 4 || LoadU32Le(word) != kFrameSyncWord) {
    return ReadResult::kEndOfStream;
  }
  source->Consume(4);
  return ReadResult::kOk;
}

namespace {

// The fields in front of a block's coefficient words, within their limits.
bool ReadBlockHead(ByteSource* source, ChannelBlock* block) {
  uint8_t head[kBlockHeadSize];
  if (!source->ReadExact(head, sizeof(head))) return false;
  block->channel_index = head[0];
  block->coefficient_parameter = head[1];
  block->coefficient_word_count = LoadU16Le(head + 2);
  block->order = head[4];
  return block->coefficient_parameter <= kMaxRiceParameter &&
         block->coefficient_word_count <= kMaxCoefficientWords && block->order <= kMaxOrder;
}

// The fields between the coefficient words and the residual words.
bool ReadBlockMid(ByteSource* source, ChannelBlock* block) {
  uint8_t mid[kBlockMidSize];
  if (!source->ReadExact(mid, sizeof(mid))) return false;
  block->residual_parameter = mid[0];
  block->residual_word_count = LoadU16Le(mid + 1);
  block->sample_count = LoadU16Le(mid + 3);
  return block->residual_parameter <= kMaxRiceParameter &&
         block->residual_word_count <= kMaxResidualWords && block->sample_count <= kFrameLength;
}

}  // namespace

ReadResult ReadChannelBlock(ByteSource* source, ChannelBlock* block) {
  // WATCHOUT: each count is checked against the capacity of its array before
  // any word is read into it; the arrays are sized by limits.h.
  if (!ReadBlockHead(source, block) ||
      !ReadU32LeArray(source, block->coefficient_words, block->coefficient_word_count) ||
      !ReadBlockMid(source, block) ||
      !ReadU32LeArray(source, block->residual_words, block->residual_word_count)) {
    return ReadResult::kDamaged;
  }
  return ReadResult::kOk;
}

ReadResult SkimFrame(ByteSource* source, uint32_t channel_count, uint16_t* sample_count,
                     bool* blocks_read) {
  if (ReadFrameSync(source) != ReadResult::kOk) return ReadResult::kEndOfStream;
  for (uint32_t channel = 0; channel < channel_count; ++channel) {
    ChannelBlock block;
    *blocks_read =
        ReadBlockHead(source, &block) &&
        source->Skip(4ull * block.coefficient_word_count) == 4ull * block.coefficient_word_count &&
        ReadBlockMid(source, &block) &&
        source->Skip(4ull * block.residual_word_count) == 4ull * block.residual_word_count;
    if (!*blocks_read || (channel > 0 && block.sample_count != *sample_count)) {
      return ReadResult::kDamaged;
    }
    *sample_count = block.sample_count;
  }
  return ReadResult::kOk;
}

}  // namespace ruvo
