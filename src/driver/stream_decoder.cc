// The decoder object: the stream's head at Open, then frame by frame.
#include "driver/stream_decoder.h"

#include <cstring>

#include "codec/limits.h"

namespace ruvo {
namespace {

// Header values a WAV file can be written for; anything else is a damaged or
// foreign stream.
bool IsUsableHeader(const StreamHeader& header) {
  return header.channel_count >= 1 && header.bits_per_sample == 16 && header.sample_rate > 0;
}

// A trailer's counts fit together: every frame but the last holds 2048
// samples per channel, and the last holds up to 2048.
bool TrailerCountsAgree(const TrailerFacts& facts) {
  const uint64_t full = uint64_t{facts.frame_count} * kFrameLength;
  return facts.samples_per_channel <= full && facts.samples_per_channel + kFrameLength >= full;
}

}  // namespace

DamageKind FrameDamage(ByteSource* source, bool blocks_read) {
  if (blocks_read) return DamageKind::kLengthMismatch;
  const uint8_t* next = nullptr;
  return source->Peek(1, &next) == 0 ? DamageKind::kCutShort : DamageKind::kBadBlock;
}

const char* DamageKindText(DamageKind kind) {
  switch (kind) {
    case DamageKind::kNone: return "no damage";
    case DamageKind::kCutShort: return "the stream ends inside the frame";
    case DamageKind::kBadBlock: return "a channel block breaks the format's limits or does not decode";
    case DamageKind::kLengthMismatch: return "the frame's channel blocks hold different numbers of samples";
    case DamageKind::kMissingSync: return "the frame's sync word is missing";
    case DamageKind::kShortOfEstimate:
      return "the stream ends before its header's estimate: a cut stream, or one made from a cut WAV";
    case DamageKind::kTrailerMissing:
      return "the stream ends without the integrity trailer its tag announces";
    case DamageKind::kTrailerDamaged: return "the integrity trailer is damaged";
    case DamageKind::kFramesMissing: return "the stream ends before the trailer's last frame";
    case DamageKind::kExtraFrames: return "the stream holds more frames than its trailer counts";
    case DamageKind::kCheckMismatch: return "the samples differ from the trailer's check";
    case DamageKind::kHashMismatch: return "the samples differ from the trailer's hash";
    case DamageKind::kSeekTableMismatch:
      return "the trailer's seek table does not fit the frames";
    case DamageKind::kConcealLimit:
      return "damage too dense for the input's size to stand for more silence: the output ends here";
  }
  return "unknown damage";
}

Owned<StreamDecoder> StreamDecoder::Create() {
  DecoderWork* work = static_cast<DecoderWork*>(Allocate(sizeof(DecoderWork)));
  if (work == nullptr) return Owned<StreamDecoder>();
  work->simd_level = SupportedSimdLevel();
  StreamDecoder* decoder = New<StreamDecoder>(work);
  if (decoder == nullptr) Release(work);
  return Owned<StreamDecoder>(decoder);
}

StreamDecoder::~StreamDecoder() {
  ReleaseApeTag(&writer_, &items_);
  Release(frame_);
  Release(held_);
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
  first_frame_offset_ = source->position();
  // The header's frame estimate sizes the index when the input could hold
  // that many frames. A whole frame is at least a sync word and, per
  // channel, a block's 10 bytes and one bit per residual code (64 words).
  const uint64_t smallest_frame = SmallestFrameBytes(header_.channel_count, kFrameLength);
  const bool plausible = uint64_t{header_.estimated_frame_count} <=
                         1 + source->KnownSize() / smallest_frame;
  index_.Reset(first_frame_offset_,
               source->CanSeek() && plausible ? header_.estimated_frame_count : 0);
  if (has_metadata_) {
    // A rejected tag leaves the list empty; items the stream holds but
    // memory does not would be lost silently.
    const int parsed =
        ParseApeTag(&writer_, metadata_block_.get(), block_size, &tag_header_, &items_);
    if (parsed == kApeTagParsedShortOfMemory) return final_ = EngineResult::kOutOfMemory;
    tag_damaged_ = parsed != kApeTagParsed || !ApeTagIsWhole(block_size, tag_header_, items_);
  }
  for (const ApeTagItem* item = items_.first; item != nullptr; item = item->next) {
    if (item->key_length == sizeof(kTrailerMarkKey) - 1 &&
        std::memcmp(item->key, kTrailerMarkKey, item->key_length) == 0) {
      trailer_expected_ = true;
    }
  }
  opened_ = true;
  return EngineResult::kOk;
}

void StreamDecoder::ListTag(TagLineVisitor visit, void* context) {
  if (has_metadata_) ListApeTag(&writer_, &items_, visit, context);
}

EngineResult StreamDecoder::SetThreads(unsigned threads) {
  if (!opened_ || decoding_started_ || threads < 1 ||
      threads > kMaxDecoderThreads) {
    return EngineResult::kInvalidArgument;
  }
  if (threads == 1) {
    batch_.reset();
    return EngineResult::kOk;
  }
  Owned<DecodeBatch> batch = DecodeBatch::Create(header_.channel_count, threads, work_->simd_level);
  if (batch == nullptr) return EngineResult::kOutOfMemory;
  // A team the system gave no helper decodes as one thread does.
  if (batch->threads() > 1) batch_ = std::move(batch);
  return EngineResult::kOk;
}

EngineResult StreamDecoder::DecodeFrame() {
  if (source_ == nullptr) return EngineResult::kInvalidArgument;
  if (final_ != EngineResult::kOk) return final_;
  decoding_started_ = true;
  // Concealment searches the bytes after a damaged frame one by one: it
  // decodes on the calling thread.
  return batch_ != nullptr && !conceal_ ? DecodeBatchedFrame() : DecodeOwnFrame();
}

bool StreamDecoder::AccountFrame(uint16_t samples_per_channel, uint64_t frame_start) {
  frame_length_ = samples_per_channel;
  next_frame_sample_ += samples_per_channel;
  return !verify_ || !ledger_on_ ||
         ledger_.Add(shown_, header_.channel_count, samples_per_channel, frame_start);
}

// The frame the batch read and decoded, judged as DecodeOwnFrame judges it.
EngineResult StreamDecoder::DecodeBatchedFrame() {
  if (batch_->drained()) batch_->Fill(source_);
  const BatchedFrame& frame = batch_->Next();
  frame_length_ = 0;
  ResumeLedger();
  if (frame.no_sync) {
    if (frame.source_failed) return final_ = EngineResult::kReadFailed;
    return final_ = FinishFrames();
  }
  ++frames_read_;
  if (frame.damaged) {
    if (frame.source_failed) return final_ = EngineResult::kReadFailed;
    damage_offset_ = frame.start;
    damage_frame_ = static_cast<uint32_t>(frames_read_ - 1);
    damage_sample_ = next_frame_sample_;
    damage_kind_ = frame.damage;
    return final_ = EngineResult::kCorruptStream;
  }
  shown_ = frame.pcm;
  if (!AccountFrame(frame.samples_per_channel, frame.start)) {
    return final_ = EngineResult::kOutOfMemory;
  }
  return EngineResult::kOk;
}

EngineResult StreamDecoder::DecodeOwnFrame() {
  const uint32_t channel_count = header_.channel_count;
  const size_t frame_bytes = sizeof(int16_t) * channel_count * kFrameLength;
  if (frame_ == nullptr) {
    frame_ = static_cast<int16_t*>(Allocate(frame_bytes));
    if (frame_ == nullptr) return final_ = EngineResult::kOutOfMemory;
  }
  if (conceal_ && held_ == nullptr) {
    held_ = static_cast<int16_t*>(Allocate(frame_bytes));
    if (held_ == nullptr) return final_ = EngineResult::kOutOfMemory;
  }
  frame_length_ = 0;
  frame_concealed_ = false;
  ResumeLedger();
  if (has_held_) {
    // The frame that ended the search after damage.
    has_held_ = false;
    int16_t* found = held_;
    held_ = frame_;
    frame_ = found;
    ++frames_read_;
    return Accept(held_length_, held_start_);
  }
  const uint64_t frame_start = source_->position();
  if (ReadFrameSync(source_) != ReadResult::kOk) {
    if (source_->failed()) return final_ = EngineResult::kReadFailed;
    if (conceal_ && source_->CanSeek() && frame_start < FramesLimit()) {
      // Bytes stand where a frame should begin: damage when a frame follows.
      if (Resync(FramesLimit())) {
        ++frames_read_;
        damage_kind_ = DamageKind::kMissingSync;
        return Conceal(frame_start, 0);
      }
      if (source_->failed()) return final_ = EngineResult::kReadFailed;
      if (!source_->SeekTo(frame_start)) return final_ = EngineResult::kReadFailed;
    }
    return final_ = FinishFrames();
  }
  ++frames_read_;
  uint16_t samples_per_channel = 0;
  uint16_t first_count = 0;
  bool blocks_read = false;
  if (!DecodeBlocks(frame_, &samples_per_channel, &blocks_read, &first_count)) {
    if (source_->failed()) return final_ = EngineResult::kReadFailed;
    damage_kind_ = FrameDamage(source_, blocks_read);
    if (conceal_) {
      // A count from a block that decoded is the frame's own length.
      const uint64_t limit = FramesLimit();
      if (source_->CanSeek() && !source_->SeekTo(frame_start + 1)) {
        return final_ = EngineResult::kReadFailed;
      }
      Resync(limit);
      if (source_->failed()) return final_ = EngineResult::kReadFailed;
      return Conceal(frame_start, first_count);
    }
    damage_offset_ = frame_start;
    damage_frame_ = static_cast<uint32_t>(frames_read_ - 1);
    damage_sample_ = next_frame_sample_;
    return final_ = EngineResult::kCorruptStream;
  }
  return Accept(samples_per_channel, frame_start);
}

bool StreamDecoder::DecodeBlocks(int16_t* out, uint16_t* samples, bool* blocks_read,
                                 uint16_t* first_count) {
  const uint32_t channel_count = header_.channel_count;
  // Every block of a frame must hold the same number of samples.
  for (uint32_t channel = 0; channel < channel_count; ++channel) {
    uint16_t count = 0;
    const bool decoded =
        DecodeChannelBlock(work_, source_, out, channel_count, channel, &count) == ReadResult::kOk;
    if (decoded && channel == 0) *first_count = count;
    if (!decoded || (channel > 0 && count != *samples)) {
      *blocks_read = decoded;
      return false;
    }
    *samples = count;
  }
  return true;
}

EngineResult StreamDecoder::Accept(uint16_t samples, uint64_t frame_start) {
  shown_ = frame_;
  if (!AccountFrame(samples, frame_start)) return final_ = EngineResult::kOutOfMemory;
  return EngineResult::kOk;
}

uint64_t StreamDecoder::FramesLimit() {
  if (!source_->CanSeek()) return UINT64_MAX;
  const uint64_t resume = source_->position();
  if (ReadTrailerOnce() != EngineResult::kOk || !source_->SeekTo(resume)) return UINT64_MAX;
  return trailer_state_ == TrailerState::kSeekTable || trailer_state_ == TrailerState::kFactsOnly
             ? trailer_.facts.stream_length
             : source_->KnownSize();
}

bool StreamDecoder::Resync(uint64_t limit) {
  static const uint8_t kSync[4] = {0x00, 0xFF, 0x55, 0xAA};
  for (;;) {
    const uint8_t* bytes = nullptr;
    for (;;) {
      if (source_->position() >= limit || source_->Peek(4, &bytes) < 4) return false;
      if (std::memcmp(bytes, kSync, 4) == 0) break;
      source_->Consume(1);
    }
    const uint64_t candidate = source_->position();
    uint16_t samples = 0;
    uint16_t first_count = 0;
    bool blocks_read = false;
    if (ReadFrameSync(source_) == ReadResult::kOk &&
        DecodeBlocks(held_, &samples, &blocks_read, &first_count)) {
      has_held_ = true;
      held_length_ = samples;
      held_start_ = candidate;
      return true;
    }
    if (source_->failed()) return false;
    // A false sync word: search on from the byte after it where the source
    // can go back, else from where the attempt stopped.
    if (source_->CanSeek() && !source_->SeekTo(candidate + 1)) return false;
  }
}

EngineResult StreamDecoder::Conceal(uint64_t frame_start, uint16_t known_length) {
  damage_offset_ = frame_start;
  damage_frame_ = static_cast<uint32_t>(frames_read_ - 1);
  damage_sample_ = next_frame_sample_;
  uint64_t length = known_length > 0 ? known_length : kFrameLength;
  // Silence stands for the damaged bytes, from this frame's start to the
  // frame found after it (or to where the search ended). All the silence
  // given stays within what the smallest whole frames of those bytes would
  // hold, and one frame more: junk between false sync words ends the output
  // rather than becoming hundreds of times its size.
  const uint64_t span_end = has_held_ ? held_start_ : source_->position();
  concealed_bytes_ += span_end > frame_start ? span_end - frame_start : 0;
  const uint64_t allowed =
      concealed_bytes_ / SmallestFrameBytes(header_.channel_count, kFrameLength) * kFrameLength +
      kFrameLength;
  if (concealed_samples_ + length > allowed) {
    has_held_ = false;
    damage_kind_ = DamageKind::kConcealLimit;
    return final_ = EngineResult::kCorruptStream;
  }
  concealed_samples_ += length;
  ++concealed_frames_;
  frame_concealed_ = true;
  if (!has_held_) {
    // The last frame: the trailer's length tells its own.
    const uint64_t limit = FramesLimit();
    if (known_length == 0 &&
        (trailer_state_ == TrailerState::kSeekTable ||
         trailer_state_ == TrailerState::kFactsOnly) &&
        trailer_.facts.samples_per_channel > next_frame_sample_ &&
        trailer_.facts.samples_per_channel - next_frame_sample_ <= kFrameLength) {
      length = trailer_.facts.samples_per_channel - next_frame_sample_;
    }
    // The frames end here: what follows them is read where they end.
    if (limit != UINT64_MAX && source_->CanSeek() && limit <= source_->KnownSize() &&
        !source_->SeekTo(limit)) {
      return final_ = EngineResult::kReadFailed;
    }
  }
  std::memset(frame_, 0, sizeof(int16_t) * header_.channel_count * length);
  return Accept(static_cast<uint16_t>(length), frame_start);
}

EngineResult StreamDecoder::EndDamaged(DamageKind kind, uint32_t frame, EngineResult result) {
  integrity_ = IntegrityStatus::kDamaged;
  damage_kind_ = kind;
  damage_frame_ = frame;
  const bool accounted = ledger_on_ && frame >= ledger_.first_frame() && frame < ledger_.end_frame();
  damage_offset_ = accounted ? ledger_.frame_offset(frame) : source_->position();
  return result;
}

EngineResult StreamDecoder::FinishFrames() {
  if (!verify_) return EngineResult::kEndOfStream;
  const uint32_t decoded = static_cast<uint32_t>(frames_read_);
  DecodedFrames hashed;
  if (ledger_on_) {
    hashed.prefix_hashes = ledger_.prefix_hashes();
    hashed.first_frame = ledger_.first_frame();
    hashed.end_frame = ledger_.end_frame();
    hashed.frame_offsets = ledger_.frame_offsets();
  }
  TrailerComparison trailer;
  switch (ReadTrailer(source_, hashed, &trailer)) {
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
      // A table that points elsewhere than the frames begin, or spaced wider
      // than a writer spaces it, is not the writer's: seeks pass it over, and
      // the trailer is not called whole.
      const uint32_t points = SeekPointCount(facts.frame_count, facts.frames_per_seek_point);
      if (trailer.first_bad_point < points) {
        return EndDamaged(DamageKind::kSeekTableMismatch,
                          trailer.first_bad_point * facts.frames_per_seek_point,
                          EngineResult::kIntegrityFailed);
      }
      if (!SeekSpacingFits(facts, first_frame_offset_, kSeekStateSpacing)) {
        return EndDamaged(DamageKind::kSeekTableMismatch, 0, EngineResult::kIntegrityFailed);
      }
      if (!ledger_on_) {
        integrity_ = IntegrityStatus::kUnchecked;
        return EngineResult::kEndOfStream;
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

void StreamDecoder::ResumeLedger() {
  if (ledger_on_ || !verify_) return;
  const uint32_t frame = static_cast<uint32_t>(frames_read_);
  if (frame == 0) {
    ledger_.Restart();
    ledger_on_ = true;
  } else if (trailer_state_ == TrailerState::kSeekTable && frame < trailer_.facts.frame_count &&
             frame % trailer_.facts.frames_per_seek_point == 0) {
    ledger_.RestartAt(frame, header_.channel_count,
                      trailer_.seek_points[frame / trailer_.facts.frames_per_seek_point].lanes);
    ledger_on_ = true;
  }
}

EngineResult StreamDecoder::ReadTrailerOnce() {
  if (trailer_state_ != TrailerState::kUnread) return EngineResult::kOk;
  const TrailerRead read = ReadTrailerAtEnd(source_, &trailer_);
  if (read == TrailerRead::kReadFailed) return EngineResult::kReadFailed;
  trailer_state_ = TrailerState::kNone;
  // Counts that the bytes in front of the trailer cannot hold are a lie: the
  // length comes from the frames themselves then.
  if (read != TrailerRead::kValid || !TrailerCountsAgree(trailer_.facts) ||
      !TrailerCountsFitBytes(trailer_.facts, first_frame_offset_, header_.channel_count)) {
    return EngineResult::kOk;
  }
  trailer_state_ = SeekTableFits(trailer_.facts, trailer_.seek_points.get(), first_frame_offset_,
                                 header_.channel_count) &&
                           SeekSpacingFits(trailer_.facts, first_frame_offset_, kSeekStateSpacing)
                       ? TrailerState::kSeekTable
                       : TrailerState::kFactsOnly;
  return EngineResult::kOk;
}

bool StreamDecoder::SkimFrameOf(uint64_t samples) {
  uint16_t count = 0;
  bool blocks_read = false;
  return SkimFrame(source_, header_.channel_count, &count, &blocks_read) == ReadResult::kOk &&
         count == samples;
}

bool StreamDecoder::SeekByTable(uint64_t sample, uint32_t* frame, uint64_t* offset,
                                uint64_t* first_sample) {
  const TrailerFacts& facts = trailer_.facts;
  const uint64_t target = sample / kFrameLength;
  if (target >= facts.frame_count) {
    // The end of the stream, where the trailer begins.
    *frame = facts.frame_count;
    *offset = facts.stream_length;
    *first_sample = facts.samples_per_channel;
    return true;
  }
  // The target's whole segment, from its seek point to the next (or to the
  // trailer), is skimmed: every frame whole, the last one holding the rest of
  // the length, and the segment ending where the next point says. A point
  // moved to another frame does not pass this.
  const uint32_t per_point = facts.frames_per_seek_point;
  const uint32_t point = static_cast<uint32_t>(target / per_point);
  const uint64_t first = uint64_t{point} * per_point;
  const uint64_t end = first + per_point < facts.frame_count ? first + per_point
                                                             : facts.frame_count;
  const uint64_t segment_end = end < facts.frame_count ? trailer_.seek_points[point + 1].offset
                                                       : facts.stream_length;
  if (!source_->SeekTo(trailer_.seek_points[point].offset)) return false;
  for (uint64_t at = first; at < end; ++at) {
    if (at == target) *offset = source_->position();
    const uint64_t rest = facts.samples_per_channel - at * kFrameLength;
    if (!SkimFrameOf(rest < kFrameLength ? rest : kFrameLength)) return false;
  }
  if (source_->position() != segment_end) return false;
  *frame = static_cast<uint32_t>(target);
  *first_sample = target * kFrameLength;
  return true;
}

void StreamDecoder::PositionAt(uint32_t frame, uint64_t first_sample) {
  // Frames read ahead belong to the old position.
  if (batch_ != nullptr) batch_->Clear();
  frames_read_ = static_cast<int32_t>(frame);
  next_frame_sample_ = first_sample;
  has_held_ = false;
  frame_length_ = 0;
  final_ = EngineResult::kOk;
  integrity_ = IntegrityStatus::kPending;
  damage_kind_ = DamageKind::kNone;
  stated_frames_ = 0;
  trailer_pcm_hash_ = 0;
  ledger_on_ = false;
  ResumeLedger();
}

EngineResult StreamDecoder::Seek(uint64_t sample, uint32_t* skip) {
  if (!opened_) return EngineResult::kInvalidArgument;
  if (!source_->CanSeek()) return EngineResult::kNotSeekable;
  const uint64_t resume = source_->position();
  EngineResult result = ReadTrailerOnce();
  if (result != EngineResult::kOk) return final_ = result;
  uint32_t frame = 0;
  uint64_t offset = 0;
  uint64_t first_sample = 0;
  bool found = false;
  if (trailer_state_ == TrailerState::kSeekTable) {
    if (sample > trailer_.facts.samples_per_channel) {
      return source_->SeekTo(resume) ? EngineResult::kOutOfRange : EngineResult::kReadFailed;
    }
    // Where the table does not lead to its frames (damage, or a lie), the
    // index finds them as reading would.
    found = SeekByTable(sample, &frame, &offset, &first_sample);
  }
  if (!found) {
    result = index_.ExtendTo(source_, header_.channel_count, sample);
    if (result != EngineResult::kOk) return final_ = result;
    if (index_.damaged() && sample >= index_.known_samples()) {
      // Reading would have stopped at this frame; so does the seek.
      PositionAt(index_.frames(), index_.known_samples());
      damage_offset_ = index_.end_offset();
      damage_frame_ = index_.frames();
      damage_sample_ = index_.known_samples();
      damage_kind_ = index_.damage();
      return final_ = EngineResult::kCorruptStream;
    }
    if (sample > index_.known_samples() ||
        (sample == index_.known_samples() && !index_.complete())) {
      return source_->SeekTo(resume) ? EngineResult::kOutOfRange : EngineResult::kReadFailed;
    }
    if (sample == index_.known_samples()) {
      frame = index_.frames();
      offset = index_.end_offset();
      first_sample = sample;
    } else {
      frame = index_.FrameAtOrBefore(sample);
      offset = index_.frame_offset(frame);
      first_sample = index_.frame_first_sample(frame);
    }
  }
  if (!source_->SeekTo(offset)) return final_ = EngineResult::kReadFailed;
  PositionAt(frame, first_sample);
  *skip = static_cast<uint32_t>(sample - first_sample);
  return EngineResult::kOk;
}

EngineResult StreamDecoder::Length(uint64_t* samples) {
  if (!opened_) return EngineResult::kInvalidArgument;
  const bool frames_ended = final_ == EngineResult::kEndOfStream ||
                            final_ == EngineResult::kIntegrityFailed ||
                            final_ == EngineResult::kStreamCutShort;
  if (!source_->CanSeek()) {
    if (!frames_ended) return EngineResult::kLengthUnknown;
    *samples = next_frame_sample_;
    return EngineResult::kOk;
  }
  const uint64_t resume = source_->position();
  EngineResult result = ReadTrailerOnce();
  if (result == EngineResult::kOk && trailer_state_ != TrailerState::kSeekTable &&
      trailer_state_ != TrailerState::kFactsOnly) {
    result = index_.ExtendTo(source_, header_.channel_count, UINT64_MAX);
    if (result == EngineResult::kOk && index_.damaged()) result = EngineResult::kCorruptStream;
  }
  if (!source_->SeekTo(resume)) return final_ = EngineResult::kReadFailed;
  if (result != EngineResult::kOk) return result;
  *samples = trailer_state_ == TrailerState::kNone ? index_.known_samples()
                                                   : trailer_.facts.samples_per_channel;
  return EngineResult::kOk;
}

}  // namespace ruvo
