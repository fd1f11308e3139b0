// The encoder object: buffers samples into frames and writes each frame's
// channel blocks.
#include "driver/stream_encoder.h"

#include <cstring>

#include "codec/limits.h"
#include "format/ape_tag.h"
#include "format/integrity_trailer.h"

namespace ruvo {
namespace {

// Builds the tag block from the text fields (when given) and the trailer's
// mark (when asked for) and writes the metadata block. With neither there is
// no tag and nothing is written.
EngineResult WriteMetadata(ByteSink* sink, const InfoMetadata* fields, bool mark_trailer) {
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
  if (mark_trailer && (added == kApeTagItemsAdded || added == kApeTagItemsNoField)) {
    added = AddApeTagItem(&writer, &items, kTrailerMarkKey, sizeof(kTrailerMarkKey) - 1,
                          reinterpret_cast<const uint8_t*>(kTrailerMarkValue),
                          sizeof(kTrailerMarkValue) - 1);
  }
  if (added == kApeTagItemsAdded) {
    ComputeApeTagHeader(&writer, &tag_header, &items);
    WriteMetadataBlockStart(sink, tag_header.size + kApeTagHeaderSize);
    WriteApeTag(&writer, sink, &tag_header, &items);
  }
  ReleaseApeTag(&writer, &items);
  if (added != kApeTagItemsAdded && added != kApeTagItemsNoField) return EngineResult::kOutOfMemory;
  return sink->failed() ? SinkFailure(*sink) : EngineResult::kOk;
}

}  // namespace

Owned<StreamEncoder> StreamEncoder::Create(uint32_t channel_count) {
  EncoderWork* work = static_cast<EncoderWork*>(Allocate(sizeof(EncoderWork)));
  SearchWork* search = New<SearchWork>();
  int16_t* pending =
      static_cast<int16_t*>(Allocate(sizeof(int16_t) * channel_count * kFrameLength));
  StreamEncoder* encoder = nullptr;
  if (work != nullptr && search != nullptr && pending != nullptr) {
    encoder = New<StreamEncoder>(channel_count, work, search, pending);
  }
  if (encoder == nullptr) {
    Release(work);
    Delete(search);
    Release(pending);
  }
  return Owned<StreamEncoder>(encoder);
}

StreamEncoder::StreamEncoder(uint32_t channel_count, EncoderWork* work, SearchWork* search,
                             int16_t* pending)
    : channel_count_(channel_count), work_(work), search_(search), pending_(pending) {}

StreamEncoder::~StreamEncoder() {
  Release(work_);
  Delete(search_);
  Release(pending_);
}

EngineResult StreamEncoder::Begin(ByteSink* sink, const StreamHeader& header,
                                  const InfoMetadata* tag_fields, EngineListener* listener) {
  if (sink_ != nullptr) return EngineResult::kInvalidArgument;
  sink_ = sink;
  listener_ = listener;
  estimated_frame_count_ = header.estimated_frame_count;
  stream_start_ = sink->position();
  WriteStreamHeader(sink, header);
  if (tag_fields != nullptr || trailer_) {
    const EngineResult tagged = WriteMetadata(sink, tag_fields, trailer_);
    if (tagged != EngineResult::kOk) return tagged;
  }
  return sink->failed() ? SinkFailure(*sink) : EngineResult::kOk;
}

void StreamEncoder::EncodeFrame(const int16_t* interleaved, uint16_t samples_per_channel) {
  if (trailer_ && !ledger_.Add(interleaved, channel_count_, samples_per_channel,
                               sink_->position() - stream_start_)) {
    out_of_memory_ = true;
  }
  WriteFrameSync(sink_);
  ++frames_written_;
  for (uint32_t channel = 0; channel < channel_count_; ++channel) {
    ChannelBlock block;
    if (effort_ == EncoderEffort::kBest) {
      SearchChannelBlock(work_, search_, interleaved, channel_count_, channel, samples_per_channel,
                         &block, nullptr);
    } else {
      CodeChannelBlock(work_, interleaved, channel_count_, channel, samples_per_channel, &block);
    }
    WriteChannelBlock(sink_, block);
  }
  if (listener_ != nullptr) listener_->OnProgress(frames_written_, estimated_frame_count_);
}

EngineResult StreamEncoder::Write(const int16_t* interleaved, size_t pcm_frames) {
  if (sink_ == nullptr || finished_) return EngineResult::kInvalidArgument;
  if (pcm_frames > 0 && interleaved == nullptr) return EngineResult::kInvalidArgument;
  const size_t frame = kFrameLength;
  while (pcm_frames > 0) {
    if (pending_frames_ == 0 && pcm_frames >= frame) {
      // Whole frames are coded straight from the caller's samples.
      EncodeFrame(interleaved, kFrameLength);
      interleaved += frame * channel_count_;
      pcm_frames -= frame;
      continue;
    }
    const size_t take = pcm_frames < frame - pending_frames_ ? pcm_frames : frame - pending_frames_;
    std::memcpy(pending_ + pending_frames_ * channel_count_, interleaved,
                take * channel_count_ * sizeof(int16_t));
    pending_frames_ += take;
    interleaved += take * channel_count_;
    pcm_frames -= take;
    if (pending_frames_ == frame) {
      EncodeFrame(pending_, kFrameLength);
      pending_frames_ = 0;
    }
  }
  return Status();
}

EngineResult StreamEncoder::Finish() {
  if (sink_ == nullptr || finished_) return EngineResult::kInvalidArgument;
  finished_ = true;
  // A stream reader takes a frame shorter than 2048 samples as the last one,
  // so samples that filled whole frames are followed by an empty frame.
  EncodeFrame(pending_, static_cast<uint16_t>(pending_frames_));
  pending_frames_ = 0;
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
  facts.frame_count = ledger_.frames();
  facts.samples_per_channel = ledger_.samples_per_channel();
  facts.pcm_hash = ledger_.pcm_hash();
  facts.stream_length = sink_->position() - stream_start_;
  facts.frames_per_check = ChooseFramesPerCheck(facts.frame_count, facts.stream_length);
  WriteTrailer(sink_, facts, ledger_.prefix_hashes());
}

}  // namespace ruvo
