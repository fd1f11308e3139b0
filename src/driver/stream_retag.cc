// Rewriting a stream's tag around its frames.
#include "driver/stream_retag.h"

#include "driver/stream_decoder.h"
#include "format/ape_tag.h"
#include "format/byte_io.h"
#include "format/integrity_trailer.h"
#include "format/stream.h"
#include "platform/allocation.h"

namespace ruvo {
namespace {

// The trailer that ends a source of `size` bytes, read whole into *bytes;
// false when the last bytes are not a valid trailer that begins at its
// stated stream length.
bool ReadEndingTrailer(ByteSource* source, uint64_t size, OwnedArray<uint8_t>* bytes,
                       uint32_t* length) {
  uint8_t tail[kTrailerTailSize];
  if (size < kTrailerHeadSize + kTrailerTailSize || !source->SeekTo(size - kTrailerTailSize) ||
      !source->ReadExact(tail, sizeof(tail))) {
    return false;
  }
  const uint32_t stated = LoadU32Le(tail);
  if (stated < kTrailerHeadSize + kTrailerTailSize || stated > size ||
      !source->SeekTo(size - stated) || ReadSized(source, stated, bytes) != SizedRead::kOk) {
    return false;
  }
  // A shift of nothing checks the trailer without changing it.
  if (!ShiftTrailer(bytes->get(), stated, 0) || LoadU64Le(bytes->get() + 40) != size - stated) {
    return false;
  }
  *length = stated;
  return true;
}

// A copy of items (nodes only; keys and values still point into the
// decoder's block) to edit.
struct EditableTag {
  ApeTagWriter writer{};
  ApeTagKeyTable keys{};
  ApeTagHeader header{};
  ApeTagItemList items{};
  EditableTag() {
    InitApeTag(&writer);
    BuildApeTagKeys(&writer, &keys);
    InitApeTagHeader(&writer, &header);
    InitApeTagItemList(&writer, &items);
  }
  ~EditableTag() { ReleaseApeTag(&writer, &items); }
  bool CopyFrom(const ApeTagItemList& from) {
    for (const ApeTagItem* item = from.first; item != nullptr; item = item->next) {
      if (AddApeTagItem(&writer, &items, item->key, item->key_length, item->value,
                        item->value_length) != kApeTagItemsAdded) {
        return false;
      }
      items.last->flags = item->flags;
    }
    return true;
  }
  bool HasItems() const {
    for (const ApeTagItem* item = items.first; item != nullptr; item = item->next) {
      if (item->value_length > 0) return true;
    }
    return false;
  }
  // Sizes the block; false when its items exceed what a block holds.
  bool Measure() {
    writer.state = kApeTagItemsAdded;
    return ComputeApeTagHeader(&writer, &header, &items) == kApeTagSizesComputed;
  }
  // The metadata block measured last, when any item has a value.
  void Write(ByteSink* sink) {
    if (!HasItems()) return;
    WriteMetadataBlockStart(sink, header.size + kApeTagHeaderSize);
    WriteApeTag(&writer, sink, &header, &items);
  }
};

// Copies count bytes from the source's position to the sink.
bool CopyBytes(ByteSource* source, ByteSink* sink, uint64_t count) {
  while (count > 0) {
    const uint8_t* piece = nullptr;
    const size_t want = count < ByteSource::kBufferSize ? static_cast<size_t>(count)
                                                        : ByteSource::kBufferSize;
    const size_t got = source->Peek(want, &piece);
    if (got == 0 || !sink->Write(piece, got)) return false;
    source->Consume(got);
    count -= got;
  }
  return true;
}

}  // namespace

EngineResult RetagStream(ByteSource* source, ByteSink* sink, const TagEdit* edits, size_t count) {
  if (!source->CanSeek()) return EngineResult::kNotSeekable;
  const uint64_t size = source->KnownSize();
  Owned<StreamDecoder> decoder = StreamDecoder::Create();
  if (decoder == nullptr) return EngineResult::kOutOfMemory;
  const EngineResult opened = decoder->Open(source);
  if (opened != EngineResult::kOk) return opened;
  // Items that did not parse would be dropped without a word.
  if (decoder->tag_damaged()) return EngineResult::kCorruptStream;
  const uint64_t frames_start = decoder->first_frame_offset();

  OwnedArray<uint8_t> trailer;
  uint32_t trailer_length = 0;
  const bool has_trailer = ReadEndingTrailer(source, size, &trailer, &trailer_length);
  if (source->failed()) return EngineResult::kReadFailed;
  if (decoder->trailer_expected() && !has_trailer) return EngineResult::kIntegrityFailed;
  const uint64_t frames_end = has_trailer ? size - trailer_length : size;
  if (frames_end < frames_start) return EngineResult::kCorruptStream;

  EditableTag tag;
  if (!tag.CopyFrom(decoder->tag_items()) || !ApplyTagEdits(&tag.items, edits, count)) {
    return EngineResult::kOutOfMemory;
  }
  if (!tag.Measure()) return EngineResult::kInvalidArgument;
  const uint64_t stream_start = sink->position();
  WriteStreamHeader(sink, decoder->header());
  tag.Write(sink);
  const int64_t shift = static_cast<int64_t>(sink->position() - stream_start) -
                        static_cast<int64_t>(frames_start);
  if (has_trailer && !ShiftTrailer(trailer.get(), trailer_length, shift)) {
    return EngineResult::kIntegrityFailed;
  }
  if (!source->SeekTo(frames_start) || !CopyBytes(source, sink, frames_end - frames_start)) {
    if (source->failed()) return EngineResult::kReadFailed;
    if (!sink->failed()) return EngineResult::kCorruptStream;
  }
  if (has_trailer) sink->Write(trailer.get(), trailer_length);
  if (!sink->Flush()) return SinkFailure(*sink);
  return EngineResult::kOk;
}

}  // namespace ruvo
