// Writing and reading the records of the compressed stream. Every field is
// encoded on its own, little-endian; a channel block is assembled in a local
// byte array first and written with one stdio call.
#include "format/stream.h"

#include <sys/types.h>

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "codec/limits.h"
#include "format/byte_io.h"

namespace ruvo {
namespace {

constexpr int kStreamFieldsSize = kStreamHeaderSize - 4;  // behind the magic
constexpr int kBlockHeadSize = 5;  // channel index, parameter, word count, order
constexpr int kBlockMidSize = 5;   // residual parameter, word count, sample count

// Bytes between the current position and the end of the file, or -1 when the
// file cannot be measured. The position is restored. Positions are 64-bit so
// that files beyond 2 GiB measure right.
int64_t RemainingBytes(FILE* file) {
  const off_t here = ftello(file);
  if (here < 0) return -1;
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t end = ftello(file);
  if (fseeko(file, here, SEEK_SET) != 0 || end < 0) return -1;
  return end >= here ? static_cast<int64_t>(end - here) : 0;
}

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

void WriteStreamHeader(FILE* file, const StreamHeader& header) {
  uint8_t bytes[kStreamHeaderSize];
  std::memcpy(bytes, kStreamMagic, 4);
  StoreU32Le(bytes + 4, static_cast<uint32_t>(header.sample_rate));
  StoreU16Le(bytes + 8, static_cast<uint16_t>(header.bits_per_sample));
  bytes[10] = header.channel_count;
  StoreU32Le(bytes + 11, header.estimated_frame_count);
  std::fwrite(bytes, 1, sizeof(bytes), file);
}

void WriteMetadataBlockStart(FILE* file, uint32_t block_size) {
  uint8_t bytes[8];
  StoreU32Le(bytes, kMetadataSyncWord);
  StoreU32Le(bytes + 4, block_size);
  std::fwrite(bytes, 1, sizeof(bytes), file);
}

void WriteFrameSync(FILE* file) { WriteU32Le(file, kFrameSyncWord); }

void WriteChannelBlock(FILE* file, const ChannelBlock& block) {
  // The whole block is laid out in memory and written with one call.
  uint8_t bytes[kBlockHeadSize + kBlockMidSize + 4 * (kMaxCoefficientWords + kMaxResidualWords)];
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
  std::fwrite(bytes, 1, static_cast<size_t>(p - bytes), file);
}

bool ReadStreamMagic(FILE* file) {
  char magic[4];
  if (std::fread(magic, 1, 4, file) != 4) return false;
  return std::memcmp(magic, kStreamMagic, 4) == 0;
}

ReadResult ReadStreamHeader(FILE* file, StreamHeader* header) {
  uint8_t bytes[kStreamFieldsSize];
  if (std::fread(bytes, 1, sizeof(bytes), file) != sizeof(bytes)) return ReadResult::kDamaged;
  header->sample_rate = static_cast<int32_t>(LoadU32Le(bytes));
  header->bits_per_sample = static_cast<int16_t>(LoadU16Le(bytes + 4));
  header->channel_count = bytes[6];
  header->estimated_frame_count = LoadU32Le(bytes + 7);
  // A stream has 1 to 255 channels. The fields are filled in either case; 0
  // channels is reported as damage because no frame could hold a block.
  if (header->channel_count == 0) return ReadResult::kDamaged;
  return ReadResult::kOk;
}

ReadResult ReadMetadataBlock(FILE* file, bool* present, std::unique_ptr<uint8_t[]>* block,
                             uint32_t* block_size) {
  *present = false;
  block->reset();
  *block_size = 0;

  uint8_t word[4];
  const size_t got = std::fread(word, 1, 4, file);
  if (got != 4 || LoadU32Le(word) != kMetadataSyncWord) {
    // Not a metadata block: step back over exactly what was read, so that the
    // word is read again as the first frame's sync word (or as the stray bytes
    // that end the stream). Stepping back also clears the end-of-file flag.
    if (got > 0) fseeko(file, -static_cast<off_t>(got), SEEK_CUR);
    return ReadResult::kOk;
  }

  uint32_t size = 0;
  if (!ReadU32Le(file, &size)) return ReadResult::kDamaged;
  // A size beyond the rest of the file is damage; nothing of that size is
  // ever allocated.
  const int64_t remaining = RemainingBytes(file);
  if (remaining < 0 || static_cast<int64_t>(size) > remaining) return ReadResult::kDamaged;

  *present = true;
  *block_size = size;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
  if (!bytes) {
    // Decision: a block the file holds but memory does not is skipped. The
    // stream stays readable; *block stays null, which the tag parser rejects,
    // so the metadata heading is listed with nothing under it.
    if (fseeko(file, static_cast<off_t>(size), SEEK_CUR) != 0) return ReadResult::kDamaged;
    return ReadResult::kOk;
  }
  if (std::fread(bytes.get(), 1, size, file) != size) return ReadResult::kDamaged;
  *block = std::move(bytes);
  return ReadResult::kOk;
}

ReadResult ReadFrameSync(FILE* file) {
  uint8_t word[4];
  if (std::fread(word, 1, 4, file) != 4) return ReadResult::kEndOfStream;
  return LoadU32Le(word) == kFrameSyncWord ? ReadResult::kOk : ReadResult::kEndOfStream;
}

ReadResult ReadChannelBlock(FILE* file, ChannelBlock* block) {
  // WATCHOUT: each count is checked against the capacity of its array before
  // any word is read into it; the arrays are sized by limits.h.
  uint8_t head[kBlockHeadSize];
  if (std::fread(head, 1, sizeof(head), file) != sizeof(head)) return ReadResult::kDamaged;
  block->channel_index = head[0];
  block->coefficient_parameter = head[1];
  block->coefficient_word_count = LoadU16Le(head + 2);
  block->order = head[4];
  if (block->coefficient_parameter > kMaxRiceParameter ||
      block->coefficient_word_count > kMaxCoefficientWords || block->order > kMaxOrder) {
    return ReadResult::kDamaged;
  }
  if (!ReadU32LeArray(file, block->coefficient_words, block->coefficient_word_count)) {
    return ReadResult::kDamaged;
  }

  uint8_t mid[kBlockMidSize];
  if (std::fread(mid, 1, sizeof(mid), file) != sizeof(mid)) return ReadResult::kDamaged;
  block->residual_parameter = mid[0];
  block->residual_word_count = LoadU16Le(mid + 1);
  block->sample_count = LoadU16Le(mid + 3);
  if (block->residual_parameter > kMaxRiceParameter ||
      block->residual_word_count > kMaxResidualWords || block->sample_count > kFrameLength) {
    return ReadResult::kDamaged;
  }
  if (!ReadU32LeArray(file, block->residual_words, block->residual_word_count)) {
    return ReadResult::kDamaged;
  }
  return ReadResult::kOk;
}

}  // namespace ruvo
