// The decoder object: the stream's head at Open, then frame by frame.
#include "driver/stream_decoder.h"

#include "codec/limits.h"

namespace ruvo {
namespace {

// Header values a WAV file can be written for; anything else is a damaged or
// foreign stream.
bool IsUsableHeader(const StreamHeader& header) {
  return header.channel_count >= 1 && header.bits_per_sample == 16 && header.sample_rate > 0;
}

}  // namespace

const char* DamageKindText(DamageKind kind) {
  switch (kind) {
    case DamageKind::kNone: return "no damage";
    case DamageKind::kCutShort: return "the stream ends inside the frame";
    case DamageKind::kBadBlock: return "a channel block breaks the format's limits or does not decode";
    case DamageKind::kLengthMismatch: return "the frame's channel blocks hold different numbers of samples";
  }
  return "unknown damage";
}

Owned<StreamDecoder> StreamDecoder::Create() {
  DecoderWork* work = static_cast<DecoderWork*>(Allocate(sizeof(DecoderWork)));
  if (work == nullptr) return Owned<StreamDecoder>();
  StreamDecoder* decoder = New<StreamDecoder>(work);
  if (decoder == nullptr) Release(work);
  return Owned<StreamDecoder>(decoder);
}

StreamDecoder::~StreamDecoder() {
  ReleaseApeTag(&writer_, &items_);
  Release(frame_);
  Release(work_);
}

EngineResult StreamDecoder::Open(ByteSource* source) {
  if (source_ != nullptr) return EngineResult::kInvalidArgument;
  source_ = source;
  if (!ReadStreamMagic(source)) return final_ = EngineResult::kNotRuvo;
  InitApeTag(&writer_);
  BuildApeTagKeys(&writer_, &keys_);
  InitApeTagHeader(&writer_, &tag_header_);
  InitApeTagItemList(&writer_, &items_);
  uint32_t block_size = 0;
  if (ReadStreamHeader(source, &header_) != ReadResult::kOk || !IsUsableHeader(header_) ||
      ReadMetadataBlock(source, &has_metadata_, &metadata_block_, &block_size) !=
          ReadResult::kOk) {
    return final_ = source->failed() ? EngineResult::kReadFailed : EngineResult::kCorruptStream;
  }
  // A tag the stream holds but memory does not would be lost silently.
  if (has_metadata_ && metadata_block_ == nullptr) return final_ = EngineResult::kOutOfMemory;
  if (has_metadata_) {
    // A rejected tag leaves the list empty.
    ParseApeTag(&writer_, metadata_block_.get(), block_size, &tag_header_, &items_);
  }
  return EngineResult::kOk;
}

void StreamDecoder::ListTag(TagLineVisitor visit, void* context) {
  if (has_metadata_) ListApeTag(&writer_, &items_, visit, context);
}

EngineResult StreamDecoder::DecodeFrame() {
  if (source_ == nullptr) return EngineResult::kInvalidArgument;
  if (final_ != EngineResult::kOk) return final_;
  const uint32_t channel_count = header_.channel_count;
  if (frame_ == nullptr) {
    frame_ = static_cast<int16_t*>(Allocate(sizeof(int16_t) * channel_count * kFrameLength));
    if (frame_ == nullptr) return final_ = EngineResult::kOutOfMemory;
  }
  frame_length_ = 0;
  const uint64_t frame_start = source_->position();
  if (ReadFrameSync(source_) != ReadResult::kOk) {
    return final_ = source_->failed() ? EngineResult::kReadFailed : EngineResult::kEndOfStream;
  }
  ++frames_read_;
  // Every block of a frame must hold the same number of samples.
  uint16_t samples_per_channel = 0;
  for (uint32_t channel = 0; channel < channel_count; ++channel) {
    uint16_t count = 0;
    const bool decoded = DecodeChannelBlock(work_, source_, frame_, channel_count, channel,
                                            &count) == ReadResult::kOk;
    if (!decoded || (channel > 0 && count != samples_per_channel)) {
      if (source_->failed()) return final_ = EngineResult::kReadFailed;
      const uint8_t* next = nullptr;
      damage_offset_ = frame_start;
      damage_kind_ = decoded                        ? DamageKind::kLengthMismatch
                     : source_->Peek(1, &next) == 0 ? DamageKind::kCutShort
                                                    : DamageKind::kBadBlock;
      return final_ = EngineResult::kCorruptStream;
    }
    samples_per_channel = count;
  }
  frame_length_ = samples_per_channel;
  return EngineResult::kOk;
}

}  // namespace ruvo
