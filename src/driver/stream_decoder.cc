// The decoder object: the stream's head at Open, then frame by frame.
#include "driver/stream_decoder.h"

#include <cstring>

#include "codec/limits.h"
#include "format/integrity_trailer.h"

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
    case DamageKind::kShortOfEstimate:
      return "the stream ends before its header's estimate: a cut stream, or one made from a cut WAV";
    case DamageKind::kTrailerMissing:
      return "the stream ends without the integrity trailer its tag announces";
    case DamageKind::kTrailerDamaged: return "the integrity trailer is damaged";
    case DamageKind::kFramesMissing: return "the stream ends before the trailer's last frame";
    case DamageKind::kExtraFrames: return "the stream holds more frames than its trailer counts";
    case DamageKind::kCheckMismatch: return "the samples differ from the trailer's check";
    case DamageKind::kHashMismatch: return "the samples differ from the trailer's hash";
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
  for (const ApeTagItem* item = items_.first; item != nullptr; item = item->next) {
    if (item->key_length == sizeof(kTrailerMarkKey) - 1 &&
        std::memcmp(item->key, kTrailerMarkKey, item->key_length) == 0) {
      trailer_expected_ = true;
    }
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
    if (source_->failed()) return final_ = EngineResult::kReadFailed;
    return final_ = FinishFrames();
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
      damage_frame_ = static_cast<uint32_t>(frames_read_ - 1);
      damage_kind_ = decoded                        ? DamageKind::kLengthMismatch
                     : source_->Peek(1, &next) == 0 ? DamageKind::kCutShort
                                                    : DamageKind::kBadBlock;
      return final_ = EngineResult::kCorruptStream;
    }
    samples_per_channel = count;
  }
  frame_length_ = samples_per_channel;
  if (verify_ && !ledger_.Add(frame_, channel_count, samples_per_channel, frame_start)) {
    return final_ = EngineResult::kOutOfMemory;
  }
  return EngineResult::kOk;
}

EngineResult StreamDecoder::EndDamaged(DamageKind kind, uint32_t frame, EngineResult result) {
  integrity_ = IntegrityStatus::kDamaged;
  damage_kind_ = kind;
  damage_frame_ = frame;
  damage_offset_ = frame < ledger_.frames() ? ledger_.frame_offset(frame) : source_->position();
  return result;
}

EngineResult StreamDecoder::FinishFrames() {
  if (!verify_) return EngineResult::kEndOfStream;
  const uint32_t decoded = ledger_.frames();
  TrailerComparison trailer;
  switch (ReadTrailer(source_, ledger_.prefix_hashes(), decoded, &trailer)) {
    case TrailerRead::kReadFailed:
      return EngineResult::kReadFailed;
    case TrailerRead::kBroken:
      return EndDamaged(DamageKind::kTrailerDamaged, decoded, EngineResult::kIntegrityFailed);
    case TrailerRead::kUnknownVersion:
      integrity_ = IntegrityStatus::kUnknownVersion;
      return EngineResult::kEndOfStream;
    case TrailerRead::kValid: {
      const TrailerFacts& facts = trailer.facts;
      stated_frames_ = facts.frame_count;
      const uint32_t checks = TrailerCheckCount(facts.frame_count, facts.frames_per_check);
      if (trailer.first_bad_check < checks) {
        // A run that reaches past the last decoded frame fails because frames
        // are missing; the stream ends where they begin.
        const uint64_t first = uint64_t{trailer.first_bad_check} * facts.frames_per_check;
        if (first + facts.frames_per_check > decoded && decoded < facts.frame_count) {
          return EndDamaged(DamageKind::kFramesMissing, decoded, EngineResult::kIntegrityFailed);
        }
        return EndDamaged(DamageKind::kCheckMismatch, static_cast<uint32_t>(first),
                          EngineResult::kIntegrityFailed);
      }
      if (decoded > facts.frame_count) {
        return EndDamaged(DamageKind::kExtraFrames, facts.frame_count,
                          EngineResult::kIntegrityFailed);
      }
      if (facts.samples_per_channel != ledger_.samples_per_channel() ||
          facts.pcm_hash != ledger_.pcm_hash()) {
        return EndDamaged(DamageKind::kHashMismatch, 0, EngineResult::kIntegrityFailed);
      }
      integrity_ = IntegrityStatus::kVerified;
      trailer_pcm_hash_ = facts.pcm_hash;
      return EngineResult::kEndOfStream;
    }
    case TrailerRead::kAbsent:
      break;
  }
  if (trailer_expected_) {
    return EndDamaged(DamageKind::kTrailerMissing, decoded, EngineResult::kIntegrityFailed);
  }
  // The encoder writes as many frames as its estimate, or one more, give or
  // take one for the estimate's single-precision rounding. A stream made from
  // a WAV file of unknown length carries that size's estimate, or 0.
  const uint32_t estimate = header_.estimated_frame_count;
  const bool unknown_length =
      estimate == 0 || estimate == EstimateFrameCount(0xFFFFFFFFu, header_.channel_count);
  if (!unknown_length && decoded + 1 < estimate) {
    stated_frames_ = estimate;
    return EndDamaged(DamageKind::kShortOfEstimate, decoded, EngineResult::kStreamCutShort);
  }
  integrity_ = IntegrityStatus::kNoTrailer;
  return EngineResult::kEndOfStream;
}

}  // namespace ruvo
