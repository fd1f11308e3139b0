// The encoder's WAV front end and the decoder's WAV back end.
#include "driver/wav_transcode.h"

#include <cstdint>

#include "codec/limits.h"
#include "driver/stream_decoder.h"
#include "driver/stream_encoder.h"
#include "driver/wav_lookahead.h"
#include "format/info_chunk.h"
#include "format/wav_chunks_item.h"
#include "format/sample_digest.h"
#include "format/stream.h"
#include "format/wav_header.h"
#include "format/wav_reader.h"
#include "platform/allocation.h"

namespace ruvo {
namespace {

// Frees the text fields on every path out of an encode.
struct MetadataHolder {
  InfoMetadata fields;
  MetadataHolder() { ClearInfoMetadata(&fields); }
  ~MetadataHolder() { ReleaseInfoMetadata(&fields); }
};

// Everything the WAV header check can end the call with, in the order checked.
EngineResult CheckWavHeader(WavHeaderResult result, const WavFormat& format, const WavData& data,
                            EngineListener* listener) {
  switch (result) {
    case WavNoRiff: return EngineResult::kNoRiff;
    case WavNoWave: return EngineResult::kNoWave;
    case WavNoFormat: return EngineResult::kNoFormat;
    case WavNotPcm: return EngineResult::kNotPcm;
    case WavPcm:
    case WavPcmWithInfo: break;
  }
  listener->OnWavAccepted();
  if (format.bits_per_sample != 16) return EngineResult::kNot16Bits;
  // The stream holds 8 bits of channel count, and 0 channels would divide by zero.
  if (format.channel_count < 1 || format.channel_count > kMaxChannels) {
    return EngineResult::kBadChannelCount;
  }
  if (format.sample_rate <= 0) return EngineResult::kBadSampleRate;
  if (!data.data_found) return EngineResult::kNoDataChunk;
  // A stream without a text field the WAV file holds would lose it silently.
  if (data.out_of_memory) return EngineResult::kOutOfMemory;
  return EngineResult::kOk;
}

void SwapBytesOnBigEndian(int16_t* samples, size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (size_t i = 0; i < count; ++i) {
    const uint16_t v = static_cast<uint16_t>(samples[i]);
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>((v >> 8) | (v << 8)));
  }
#else
  (void)samples;
  (void)count;
#endif
}

// Stands in for a caller who listens to nothing.
class SilentListener final : public EngineListener {};

void ListToListener(void* context, TagLine line, const uint8_t* text, uint32_t length) {
  static_cast<EngineListener*>(context)->OnTagLine(line, text, length);
}

}  // namespace

EngineResult EncodeWav(ByteSource* wav, ByteSink* out, EngineListener* listener,
                       const WavEncodeOptions& options, EncodeSummary* summary) {
  EncodeSummary ignored;
  if (summary == nullptr) summary = &ignored;
  *summary = EncodeSummary();
  SampleDigest digest;
  SilentListener silent;
  if (listener == nullptr) listener = &silent;
  MetadataHolder metadata;
  // The carried chunks come back as they were only when the tag holds every
  // INFO field they hold.
  const bool all_info = options.all_info || options.keep_wav_chunks;
  metadata.fields.keep_extras = all_info;
  WavFormat format{};
  WavData data{};
  WavLookahead ahead;
  if (options.keep_wav_chunks && !CopyWavHead(wav, &ahead)) return EngineResult::kOutOfMemory;
  const WavHeaderResult parsed = ParseWavHeader(wav, &format, &data, &metadata.fields);
  if (format.extensible_other_depth) summary->bits_refused = format.bits_per_sample;
  const EngineResult checked = CheckWavHeader(parsed, format, data, listener);
  if (checked != EngineResult::kOk) return checked;

  bool has_info = parsed == WavPcmWithInfo;
  const bool unknown_size = data.data_size == 0 || data.data_size == 0xFFFFFFFFu;
  const bool run_to_end = options.unknown_sizes_run_to_end && unknown_size;
  const uint32_t block_align = 2u * static_cast<uint32_t>(format.channel_count);
  // An input whose length is known shows a cut or a partial sample before
  // anything is written.
  if (options.refuse_incomplete && !run_to_end &&
      (data.data_bytes < data.data_declared || data.data_bytes % block_align != 0)) {
    summary->data_truncated = data.data_bytes < data.data_declared;
    summary->partial_sample_bytes = static_cast<uint32_t>(data.data_bytes % block_align);
    return EngineResult::kWavIncomplete;
  }
  if (all_info) {
    const EngineResult looked = LookAhead(wav, data, run_to_end, options.keep_wav_chunks,
                                          &metadata.fields, &has_info, &ahead);
    if (looked != EngineResult::kOk) return looked;
  }
  listener->OnStreamProperties(format.sample_rate, format.bits_per_sample, format.channel_count);
  listener->OnWavMetadata(metadata.fields, has_info);

  const uint32_t channel_count = static_cast<uint32_t>(format.channel_count);
  const size_t frame_samples = static_cast<size_t>(channel_count) * kFrameLength;
  Owned<StreamEncoder> encoder = StreamEncoder::Create(channel_count);
  OwnedArray<int16_t> samples = AllocateArray<int16_t>(frame_samples);
  if (encoder == nullptr || samples == nullptr) return EngineResult::kOutOfMemory;
  encoder->set_effort(options.effort);
  encoder->set_simd_level(options.simd_level);
  encoder->set_trailer(options.trailer);
  TagAdditions additions;
  additions.wav_chunks = ahead.chunks_value.get();
  additions.wav_chunks_size = ahead.chunks_size;
  additions.edits = options.tag_edits;
  additions.edit_count = options.tag_edit_count;
  encoder->set_tag_additions(additions);
  const EngineResult threaded = encoder->SetThreads(options.threads);
  if (threaded != EngineResult::kOk) return threaded;

  const StreamHeader header = {format.sample_rate, format.bits_per_sample,
                               static_cast<uint8_t>(channel_count),
                               EstimateFrameCount(data.data_size, channel_count)};
  // Memory ends the call here; a refused write keeps the loop below from
  // reading anything and is reported when the frames end.
  EngineResult written =
      encoder->Begin(out, header, has_info ? &metadata.fields : nullptr, listener);
  if (written == EngineResult::kOutOfMemory) return written;

  // Frame by frame until a read comes up short: the data chunk (or the input)
  // has ended. A short read that ends a frame exactly is followed by an empty
  // frame, as a stream reader expects after a whole last frame. An incomplete
  // last group of samples (fewer than one per channel) and an odd last byte
  // are dropped. The first refused write or failed read ends the loop: nothing
  // more is read, coded or written.
  uint64_t remaining = run_to_end ? UINT64_MAX : data.data_bytes;
  bool ran_out = false;  // the input ended before the data did
  uint64_t data_read = 0;  // bytes of the data chunk read, a partial sample's too
  while (written == EngineResult::kOk) {
    const size_t want_bytes =
        remaining < frame_samples * 2 ? static_cast<size_t>(remaining) & ~static_cast<size_t>(1)
                                      : frame_samples * 2;
    const size_t got_bytes = wav->Read(samples.get(), want_bytes);
    if (wav->failed()) break;
    data_read += got_bytes;
    ran_out = got_bytes < want_bytes;
    const size_t got = got_bytes / 2;
    remaining -= static_cast<uint64_t>(got) * 2;
    SwapBytesOnBigEndian(samples.get(), got);
    const size_t instants = got / channel_count;
    if (options.digest_samples) digest.Add(samples.get(), instants * channel_count);
    summary->pcm_frames += instants;
    written = encoder->Write(samples.get(), instants);
    if (got < frame_samples) break;
  }
  summary->data_truncated = !unknown_size && (data.data_bytes < data.data_size || ran_out);
  // The data's last bytes that made no whole sample per channel: what was
  // read past the last whole group, and an odd byte the reads left.
  const uint64_t data_held = ran_out || run_to_end ? data_read : data.data_bytes;
  const uint64_t whole_bytes = summary->pcm_frames * block_align;
  summary->partial_sample_bytes =
      data_held > whole_bytes ? static_cast<uint32_t>(data_held - whole_bytes) : 0;
  if (all_info && written == EngineResult::kOk && !wav->failed()) {
    ListChunksAfterData(wav, data, &ahead);
  }
  summary->not_carried = ahead.not_carried;
  if (options.digest_samples) summary->samples_digest = digest.Value();
  const EngineResult finished =
      written == EngineResult::kOk && !wav->failed() ? encoder->Finish() : written;
  listener->OnFramesEnd();
  summary->input_bytes = wav->KnownSize();
  summary->output_bytes = out->position();
  if (wav->failed()) return EngineResult::kReadFailed;
  if (finished != EngineResult::kOk) return finished;
  if (options.refuse_incomplete &&
      (summary->data_truncated || summary->partial_sample_bytes > 0)) {
    return EngineResult::kWavIncomplete;
  }
  listener->OnEncodeStatistics(encoder->frames_written(), format.sample_rate, wav->KnownSize(),
                               out->position());
  return EngineResult::kOk;
}

EngineResult DecodeToWav(ByteSource* input, ByteSink* wav, EngineListener* listener,
                         const WavDecodeOptions& options, DecodeSummary* summary) {
  if (summary != nullptr) *summary = DecodeSummary();
  Owned<StreamDecoder> decoder = StreamDecoder::Create();
  if (decoder == nullptr) return EngineResult::kOutOfMemory;
  decoder->set_verify(options.verify);
  decoder->set_simd_level(options.simd_level);
  const EngineResult opened = decoder->Open(input);
  if (opened != EngineResult::kOk) return opened;
  PcmReader reader(decoder.get());
  return WriteDecodedWav(&reader, wav, listener, options, summary);
}

namespace {

// Samples per channel to ask for next: a frame's worth, or what is left of
// the range.
size_t PiecePcmFrames(const PcmReader& reader, uint64_t end_pcm_frame) {
  if (end_pcm_frame == 0) return kFrameLength;
  const uint64_t left = end_pcm_frame > reader.position() ? end_pcm_frame - reader.position() : 0;
  return left < kFrameLength ? static_cast<size_t>(left) : kFrameLength;
}

// The sizes of the WAV file of the stream (or the range of it) when its
// length can be counted beforehand and they fit 32 bits.
bool KnownWavSizes(PcmReader* reader, const WavDecodeOptions& options, uint32_t text_size,
                   WavHeader* header) {
  uint64_t length = 0;
  if (reader->decoder().Length(&length) != EngineResult::kOk) return false;
  const uint64_t end = options.end_pcm_frame != 0 && options.end_pcm_frame < length
                           ? options.end_pcm_frame
                           : length;
  if (options.first_pcm_frame > end) return false;
  const uint64_t data_bytes = (end - options.first_pcm_frame) * header->block_align;
  const uint64_t riff_bytes = data_bytes + kWavHeaderSize - 8 + text_size;
  if (riff_bytes > 0xFFFFFFFEull) return false;
  header->data_size = static_cast<uint32_t>(data_bytes);
  header->riff_size = static_cast<uint32_t>(riff_bytes);
  return true;
}

}  // namespace

EngineResult WriteDecodedWav(PcmReader* reader, ByteSink* wav, EngineListener* listener,
                             const WavDecodeOptions& options, DecodeSummary* summary) {
  SilentListener silent;
  if (listener == nullptr) listener = &silent;
  DecodeSummary ignored;
  if (summary == nullptr) summary = &ignored;
  *summary = DecodeSummary();
  if (reader->started()) return EngineResult::kInvalidArgument;
  const StreamDecoder& decoder = reader->decoder();
  const StreamHeader& header = decoder.header();
  listener->OnStreamProperties(header.sample_rate, header.bits_per_sample, header.channel_count);
  if (decoder.has_metadata()) {
    reader->decoder().ListTag(ListToListener, listener);
  } else {
    listener->OnNoMetadata();
  }
  // Every frame but the last holds 2048 samples of 2 bytes per channel.
  const uint64_t estimated_bytes =
      static_cast<uint64_t>(header.estimated_frame_count) * header.channel_count * 4096u;
  // A stream made from a WAV file of unknown length (data size 0xFFFFFFFF)
  // carries exactly that size's estimate, which says nothing about its length.
  const bool unknown_length =
      header.estimated_frame_count == EstimateFrameCount(0xFFFFFFFFu, header.channel_count);
  const WavLayout layout = options.rf64_when_estimate_large && !unknown_length &&
                                   estimated_bytes > 0xFFFFFFFFull
                               ? WavLayout::kRf64WhenLarge
                               : options.layout;
  WavHeader wav_header;
  BuildWavHeader(&wav_header, header.channel_count, header.sample_rate, header.bits_per_sample);
  WavTextChunk text;
  OwnedArray<uint8_t> text_bytes;
  // A stream that carries its WAV file's chunks gives them back around the
  // samples instead of the library's header.
  WavChunks carried;
  WavChunks restored;
  OwnedArray<uint8_t> restored_bytes;
  OwnedArray<uint8_t> unknown_sizes;  // the head again, for a part on a sink that cannot seek
  // Chunks that describe other samples than the stream's (another layout,
  // a second data chunk, none or two fmt chunks) are left out, and the
  // summary says why.
  const char* chunks_problem = nullptr;
  const bool found_chunks =
      options.restore_wav_chunks && FindWavChunks(decoder.tag_items(), &carried);
  if (found_chunks) {
    chunks_problem = WavChunksProblem(carried, header.channel_count, header.sample_rate);
  }
  const bool restore = found_chunks && chunks_problem == nullptr;
  if (restore) {
    const bool range = options.first_pcm_frame > 0 || options.end_pcm_frame > 0;
    if (!ChunksForTag(carried, decoder.tag_items(), options.write_tags, &restored_bytes,
                      &restored) ||
        // A part of the file on a sink that cannot go back to complete its
        // sizes says they are unknown, as the library's own header does.
        (range && !wav->CanSeek() &&
         !WithUnknownSizes(restored, &unknown_sizes, &restored))) {
      return EngineResult::kOutOfMemory;
    }
    wav->Write(restored.head, restored.head_length);
  } else {
    if (options.write_tags) {
      if (!BuildInfoChunk(decoder.tag_items(), &text_bytes, &text.size)) {
        return EngineResult::kOutOfMemory;
      }
      text.bytes = text_bytes.get();
    }
    const bool sizes_final = options.exact_sizes && !wav->CanSeek() &&
                             layout == WavLayout::kCanonical &&
                             KnownWavSizes(reader, options, text.size, &wav_header);
    WriteWavHeader(wav, wav_header, layout, text, sizes_final);
  }
  uint64_t data_end = 0;
  const auto patch_sizes = [&]() {
    if (restore) {
      PatchRestoredSizes(wav, restored, data_end);
    } else {
      PatchWavSizes(wav, wav_header, layout, text.size);
    }
  };

  reader->set_listener(listener);
  if (options.conceal_damage) reader->decoder().set_conceal(true);
  EngineResult result = options.first_pcm_frame > 0 ? reader->Seek(options.first_pcm_frame)
                                                     : EngineResult::kOk;
  const int16_t* samples = nullptr;
  size_t pcm_frames = 0;
  // The first refused write ends the loop: nothing more is read or decoded.
  while (result == EngineResult::kOk && !wav->failed() &&
         (result = reader->Next(PiecePcmFrames(*reader, options.end_pcm_frame), &samples,
                                &pcm_frames)) == EngineResult::kOk) {
    if (pcm_frames == 0) {
      result = EngineResult::kEndOfStream;  // the range's end
      break;
    }
    const size_t count = static_cast<size_t>(header.channel_count) * pcm_frames;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (size_t i = 0; i < count; ++i) {
      const uint16_t v = static_cast<uint16_t>(samples[i]);
      const uint8_t bytes[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
      wav->Write(bytes, 2);
    }
#else
    wav->Write(samples, count * sizeof(int16_t));
#endif
  }
  reader->set_listener(nullptr);
  reader->Summarize(summary);
  summary->wav_chunks_dropped = chunks_problem;
  // A range that the frames end before is not there to write.
  if (options.end_pcm_frame > 0 && reader->position() < options.end_pcm_frame &&
      result == EngineResult::kEndOfStream) {
    result = EngineResult::kOutOfRange;
  }
  data_end = wav->position();
  if (result == EngineResult::kOutOfMemory || result == EngineResult::kOutOfRange ||
      result == EngineResult::kNotSeekable) {
    patch_sizes();
    return result;
  }
  if (restore && restored.tail_length > 0) wav->Write(restored.tail, restored.tail_length);
  listener->OnFramesEnd();
  const bool damaged_frame = result == EngineResult::kCorruptStream;
  // Damage found at the end of the frames comes after a decode that the
  // format itself counts as whole, so it is told after the statistics.
  const bool damaged_whole =
      result == EngineResult::kStreamCutShort || result == EngineResult::kIntegrityFailed;
  uint64_t sound_pcm_frames = 0;
  if (damaged_whole && options.keep_sound_frames_only && options.first_pcm_frame == 0 &&
      reader->PcmFramesBefore(summary->damage_frame, &sound_pcm_frames)) {
    const uint64_t data_start = restore ? restored.head_length
                                        : static_cast<uint64_t>(WavHeaderSize(layout)) + text.size;
    const uint64_t sound_end = data_start + sound_pcm_frames * header.channel_count * sizeof(int16_t);
    summary->cut_to_sound_frames = wav->CutTo(sound_end);
    if (summary->cut_to_sound_frames) data_end = sound_end;
  }
  // Every complete frame before damage stays in the WAV file, and its sizes are
  // patched so that it is a valid file.
  patch_sizes();
  if (damaged_frame) {
    listener->OnDamage(summary->damage_offset, static_cast<int32_t>(summary->damage_frame),
                       summary->damage);
    return result;
  }
  if (result == EngineResult::kReadFailed) return result;
  if (!wav->Flush()) return SinkFailure(*wav);
  listener->OnDecodeStatistics(summary->frames, header.sample_rate);
  if (damaged_whole) {
    listener->OnDamage(summary->damage_offset, static_cast<int32_t>(summary->damage_frame),
                       summary->damage);
    return result;
  }
  return EngineResult::kOk;
}

}  // namespace ruvo
