// The encoder object: buffers samples into frames, codes each frame (or a
// batch of them on several threads) and writes the frames in order.
#include "driver/stream_encoder.h"

#include <cstring>

#include "codec/limits.h"
#include "format/ape_tag.h"
#include "format/integrity_trailer.h"
#include "format/tag_edit.h"

namespace ruvo {
namespace {

// An INFO id can name a tag item only when its four bytes are printable
// ASCII, as a tag key must be: an id with a zero or control byte would write
// a key that no reader parses back (the chunk itself still travels in the
// kept chunks, where they are asked for).
bool IsTagKey(const char* id) {
  for (int i = 0; i < 4; ++i) {
    const unsigned char c = static_cast<unsigned char>(id[i]);
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Builds the tag block from the text fields (when given, with any extra INFO
// fields they hold), the additions and the trailer's mark (when asked for)
// and writes the metadata block. With none of them there is no tag and
// nothing is written.
EngineResult WriteMetadata(ByteSink* sink, const InfoMetadata* fields,
                           const TagAdditions& additions, bool mark_trailer) {
  ApeTagWriter writer{};
  ApeTagKeyTable keys{};
  ApeTagHeader tag_header{};
  ApeTagItemList items{};
  InitApeTag(&writer);
  BuildApeTagKeys(&writer, &keys);
  InitApeTagHeader(&writer, &tag_header);
  InitApeTagItemList(&writer, &items);
  // With fields present, the only refusal left is a node that could not be allocated.
  int added = fields != nullptr ? AddApeTagItems(&writer, fields, &items, &keys)
                                : kApeTagItemsNoField;
  bool ok = added == kApeTagItemsAdded || added == kApeTagItemsNoField;
  for (uint32_t i = 0; ok && fields != nullptr && i < fields->extra_count; ++i) {
    const InfoExtraField& extra = fields->extras[i];
    if (!extra.field.present || extra.field.value == nullptr || !IsTagKey(extra.id)) continue;
    ok = AddApeTagItem(&writer, &items, extra.id, 4, extra.field.value, extra.field.length) ==
         kApeTagItemsAdded;
  }
  if (ok && additions.wav_chunks_size > 0) {
    ok = AddApeTagItem(&writer, &items, kWavChunksKey, sizeof(kWavChunksKey) - 1,
                       additions.wav_chunks, additions.wav_chunks_size) == kApeTagItemsAdded;
    if (ok) items.last->flags = kApeTagBinaryItem;
  }
  ok = ok && ApplyTagEdits(&items, additions.edits, additions.edit_count);
  if (ok && mark_trailer) {
    ok = AddApeTagItem(&writer, &items, kTrailerMarkKey, sizeof(kTrailerMarkKey) - 1,
                       reinterpret_cast<const uint8_t*>(kTrailerMarkValue),
                       sizeof(kTrailerMarkValue) - 1) == kApeTagItemsAdded;
  }
  bool fits = true;
  if (ok && items.count > 0) {
    writer.state = kApeTagItemsAdded;  // edits may have added the only items
    fits = ComputeApeTagHeader(&writer, &tag_header, &items) == kApeTagSizesComputed;
    if (fits) {
      WriteMetadataBlockStart(sink, tag_header.size + kApeTagHeaderSize);
      WriteApeTag(&writer, sink, &tag_header, &items);
    }
  }
  ReleaseApeTag(&writer, &items);
  if (!ok) return EngineResult::kOutOfMemory;
  if (!fits) return EngineResult::kInvalidArgument;
  return sink->failed() ? SinkFailure(*sink) : EngineResult::kOk;
}

}  // namespace

Owned<StreamEncoder> StreamEncoder::Create(uint32_t channel_count) {
  FrameCoder coder;
  if (!AllocateFrameCoder(&coder)) {
    ReleaseFrameCoder(&coder);
    return Owned<StreamEncoder>();
  }
  Owned<FrameBatch> batch = FrameBatch::Create(channel_count, 1, coder);
  StreamEncoder* encoder =
      batch == nullptr ? nullptr
                       : New<StreamEncoder>(channel_count, coder,
                                            static_cast<Owned<FrameBatch>&&>(batch));
  if (encoder == nullptr) ReleaseFrameCoder(&coder);
  return Owned<StreamEncoder>(encoder);
}

StreamEncoder::StreamEncoder(uint32_t channel_count, const FrameCoder& coder,
                             Owned<FrameBatch> batch)
    : channel_count_(channel_count),
      coder_(coder),
      batch_(static_cast<Owned<FrameBatch>&&>(batch)) {}

StreamEncoder::~StreamEncoder() {
  // The batch's threads code with coder_ too: they end first.
  batch_.reset();
  ReleaseFrameCoder(&coder_);
}

EngineResult StreamEncoder::SetThreads(unsigned threads) {
  if (sink_ != nullptr || threads < 1 || threads > kMaxEncoderThreads) {
    return EngineResult::kInvalidArgument;
  }
  // The new batch replaces the old one only once it is there, so that a
  // refusal leaves the encoder as it was.
  Owned<FrameBatch> batch = FrameBatch::Create(channel_count_, threads, coder_);
  if (batch == nullptr) return EngineResult::kOutOfMemory;
  batch_.reset();
  batch_ = static_cast<Owned<FrameBatch>&&>(batch);
  return EngineResult::kOk;
}

EngineResult StreamEncoder::Begin(ByteSink* sink, const StreamHeader& header,
                                  const InfoMetadata* tag_fields, EngineListener* listener) {
  if (sink_ != nullptr) return EngineResult::kInvalidArgument;
  sink_ = sink;
  listener_ = listener;
  estimated_frame_count_ = header.estimated_frame_count;
  stream_start_ = sink->position();
  WriteStreamHeader(sink, header);
  const bool additions = additions_.wav_chunks_size > 0 || additions_.edit_count > 0;
  if (tag_fields != nullptr || trailer_ || additions) {
    const EngineResult tagged = WriteMetadata(sink, tag_fields, additions_, trailer_);
    if (tagged != EngineResult::kOk) return tagged;
  }
  return sink->failed() ? SinkFailure(*sink) : EngineResult::kOk;
}

void StreamEncoder::QueueFrame(uint16_t samples_per_channel) {
  batch_->Queue(samples_per_channel);
  if (batch_->full()) EncodeBatch();
}

void StreamEncoder::EncodeBatch() {
  batch_->Code(effort_);
  for (size_t i = 0; i < batch_->count() && Status() == EngineResult::kOk; ++i) {
    EmitFrame(batch_->bytes(i), batch_->size(i), batch_->samples(i),
              batch_->samples_per_channel(i));
  }
  batch_->Clear();
}

void StreamEncoder::EmitFrame(const uint8_t* bytes, size_t size, const int16_t* interleaved,
                              uint16_t samples_per_channel) {
  if (trailer_ && !ledger_.Add(interleaved, channel_count_, samples_per_channel,
                               sink_->position() - stream_start_)) {
    out_of_memory_ = true;
  }
  sink_->Write(bytes, size);
  ++frames_written_;
  if (listener_ != nullptr) listener_->OnProgress(frames_written_, estimated_frame_count_);
}

EngineResult StreamEncoder::Write(const int16_t* interleaved, size_t pcm_frames) {
  if (sink_ == nullptr || finished_) return EngineResult::kInvalidArgument;
  if (pcm_frames > 0 && interleaved == nullptr) return EngineResult::kInvalidArgument;
  const size_t frame = kFrameLength;
  // A refused write (or memory) ends the coding at once: nothing after it
  // could reach the sink.
  while (pcm_frames > 0 && Status() == EngineResult::kOk) {
    const size_t take = pcm_frames < frame - pending_frames_ ? pcm_frames : frame - pending_frames_;
    std::memcpy(batch_->next_samples() + pending_frames_ * channel_count_, interleaved,
                take * channel_count_ * sizeof(int16_t));
    pending_frames_ += take;
    interleaved += take * channel_count_;
    pcm_frames -= take;
    if (pending_frames_ == frame) {
      QueueFrame(kFrameLength);
      pending_frames_ = 0;
    }
  }
  return Status();
}

EngineResult StreamEncoder::Finish() {
  if (sink_ == nullptr || finished_) return EngineResult::kInvalidArgument;
  finished_ = true;
  if (Status() != EngineResult::kOk) return Status();
  // A stream reader takes a frame shorter than 2048 samples as the last one,
  // so samples that filled whole frames are followed by an empty frame.
  QueueFrame(static_cast<uint16_t>(pending_frames_));
  pending_frames_ = 0;
  if (batch_->count() > 0) EncodeBatch();
  if (trailer_ && !out_of_memory_) WriteIntegrityTrailer();
  if (Status() != EngineResult::kOk) return Status();
  return sink_->Flush() ? EngineResult::kOk : SinkFailure(*sink_);
}

EngineResult StreamEncoder::Status() const {
  if (out_of_memory_) return EngineResult::kOutOfMemory;
  return sink_->failed() ? SinkFailure(*sink_) : EngineResult::kOk;
}

void StreamEncoder::WriteIntegrityTrailer() {
  TrailerFacts facts;
  facts.frame_count = ledger_.end_frame();
  facts.samples_per_channel = ledger_.samples_per_channel();
  facts.pcm_hash = ledger_.pcm_hash();
  facts.stream_length = sink_->position() - stream_start_;
  facts.frames_per_check = ChooseFramesPerCheck(facts.frame_count, facts.stream_length);
  facts.frames_per_seek_point =
      ChooseFramesPerSeekPoint(facts.frame_count, facts.stream_length, kSeekStateSpacing);
  const uint32_t point_count = SeekPointCount(facts.frame_count, facts.frames_per_seek_point);
  OwnedArray<SeekPoint> points = AllocateArray<SeekPoint>(point_count);
  if (point_count > 0 && points == nullptr) {
    out_of_memory_ = true;
    return;
  }
  for (uint32_t i = 0; i < point_count; ++i) {
    const uint32_t frame = i * facts.frames_per_seek_point;
    points[i].offset = ledger_.frame_offset(frame);
    points[i].lanes = ledger_.seek_state(frame / kSeekStateSpacing);
  }
  WriteTrailer(sink_, facts, ledger_.prefix_hashes(), points.get());
}

}  // namespace ruvo
