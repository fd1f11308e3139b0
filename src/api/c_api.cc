// The engine's C interface: opaque handles over the driver's objects, results
// as ruvo_result, progress through a callback, and nothing printed.
#include <cstdio>
#include <cstring>

#include "api/console_listener.h"
#include "api/sized_struct.h"
#include "api/tag_arguments.h"
#include "driver/engine_result.h"
#include "driver/pcm_reader.h"
#include "driver/push_feed.h"
#include "driver/stream_decoder.h"
#include "driver/stream_encoder.h"
#include "driver/stream_retag.h"
#include "driver/wav_transcode.h"
#include "format/byte_sink.h"
#include "format/byte_source.h"
#include "format/info_chunk.h"
#include "format/feed_source.h"
#include "format/integrity_trailer.h"
#include "format/stream.h"
#include "format/tag_edit.h"
#include "format/wav_reader.h"
#include "platform/allocation.h"
#include "ruvo/ruvo.h"

using ruvo::EngineResult;
using ruvo::Owned;

// Handle that owns one byte source; the decoder functions borrow its source by raw pointer, so the
// handle must outlive any decoder made over it.
struct ruvo_source {
  Owned<ruvo::ByteSource> source;
};

struct ruvo_sink {
  Owned<ruvo::ByteSink> sink;
  // Non-null only for handles made by ruvo_sink_memory; it lets ruvo_sink_memory_data reach the
  // buffer without a cast, and it never owns anything.
  ruvo::MemorySink* memory = nullptr;  // the same object, when it is one
};

namespace {

static_assert(static_cast<int>(ruvo::kReadError == RUVO_READ_ERROR), "read error value");

// Translates each engine result to its public code one to one; the return after the switch is
// reached only by a value outside the listed enumerators.
ruvo_result ToResult(EngineResult result) {
  switch (result) {
    case EngineResult::kOk: return RUVO_RESULT_OK;
    case EngineResult::kEndOfStream: return RUVO_RESULT_END;
    case EngineResult::kNoRiff: return RUVO_ERROR_NOT_RIFF;
    case EngineResult::kNoWave: return RUVO_ERROR_NOT_WAVE;
    case EngineResult::kNoFormat: return RUVO_ERROR_NO_FORMAT_CHUNK;
    case EngineResult::kNotPcm: return RUVO_ERROR_NOT_PCM;
    case EngineResult::kNot16Bits: return RUVO_ERROR_NOT_16_BITS;
    case EngineResult::kBadChannelCount: return RUVO_ERROR_CHANNEL_COUNT;
    case EngineResult::kBadSampleRate: return RUVO_ERROR_SAMPLE_RATE;
    case EngineResult::kNoDataChunk: return RUVO_ERROR_NO_DATA_CHUNK;
    case EngineResult::kNotRuvo: return RUVO_ERROR_NOT_RUVO;
    case EngineResult::kCorruptStream: return RUVO_ERROR_CORRUPT_STREAM;
    case EngineResult::kStreamCutShort: return RUVO_ERROR_CUT_SHORT;
    case EngineResult::kIntegrityFailed: return RUVO_ERROR_INTEGRITY;
    case EngineResult::kOutOfMemory: return RUVO_ERROR_OUT_OF_MEMORY;
    case EngineResult::kReadFailed: return RUVO_ERROR_READ;
    case EngineResult::kWriteFailed: return RUVO_ERROR_WRITE;
    case EngineResult::kInvalidArgument: return RUVO_ERROR_INVALID_ARGUMENT;
    case EngineResult::kNotSeekable: return RUVO_ERROR_NOT_SEEKABLE;
    case EngineResult::kOutOfRange: return RUVO_ERROR_OUT_OF_RANGE;
    case EngineResult::kLengthUnknown: return RUVO_ERROR_LENGTH_UNKNOWN;
    case EngineResult::kWavIncomplete: return RUVO_ERROR_WAV_INCOMPLETE;
    case EngineResult::kNeedInput: return RUVO_RESULT_NEED_INPUT;
  }
  return RUVO_ERROR_INVALID_ARGUMENT;
}

// Same one-to-one mapping for integrity states, with pending as the answer for any value the
// switch does not list.
int ToIntegrityStatus(ruvo::IntegrityStatus status) {
  switch (status) {
    case ruvo::IntegrityStatus::kPending: return RUVO_INTEGRITY_PENDING;
    case ruvo::IntegrityStatus::kVerified: return RUVO_INTEGRITY_VERIFIED;
    case ruvo::IntegrityStatus::kNoTrailer: return RUVO_INTEGRITY_NO_TRAILER;
    case ruvo::IntegrityStatus::kUnknownVersion: return RUVO_INTEGRITY_UNKNOWN_VERSION;
    case ruvo::IntegrityStatus::kDamaged: return RUVO_INTEGRITY_DAMAGED;
    case ruvo::IntegrityStatus::kUnchecked: return RUVO_INTEGRITY_UNCHECKED;
  }
  return RUVO_INTEGRITY_PENDING;
}

// Compares two strings character by character at compile time: true when both reach the
// terminating zero together, false at the first differing character, so the assertion below ties
// the public key text to the engine's.
constexpr bool SameText(const char* a, const char* b) {
  return *a == *b && (*a == '\0' || SameText(a + 1, b + 1));
}
static_assert(SameText(RUVO_TRAILER_MARK_KEY, ruvo::kTrailerMarkKey), "one key for the mark");

// The tag item that announces the trailer; ruvo_integrity tells it, the
// listing of the caller's items leaves it out.
bool IsTrailerMark(const ruvo::ApeTagItem& item) {
  // The length test comes first, so memcmp only runs when the key is exactly as long as the mark's
  // text without its terminating zero; a longer key that merely begins with the mark does not
  // match.
  return item.key_length == sizeof(ruvo::kTrailerMarkKey) - 1 &&
         std::memcmp(item.key, ruvo::kTrailerMarkKey, item.key_length) == 0;
}

// Any value other than RUVO_EFFORT_BEST falls to the default effort; the public setters check the
// value before calling this.
ruvo::EncoderEffort ToEffort(int effort) {
  return effort == RUVO_EFFORT_BEST ? ruvo::EncoderEffort::kBest : ruvo::EncoderEffort::kDefault;
}

// Hands the engine's frame counts to a caller's progress function.
class ProgressListener final : public ruvo::EngineListener {
 public:
  // A null progress function is allowed and makes OnProgress do nothing.
  ProgressListener(ruvo_progress_fn progress, void* user) : progress_(progress), user_(user) {}
  void OnProgress(int32_t frames_done, uint32_t estimated_frame_count) override {
    if (progress_ != nullptr) {
      // The engine's signed frame count is cast to the callback's unsigned type.
      progress_(user_, static_cast<uint32_t>(frames_done), estimated_frame_count);
    }
  }

 private:
  ruvo_progress_fn progress_;
  void* user_;
};

// The WAV helpers' listener: the file functions' report on the caller's
// stream when one is given, and the progress callback.
class ReportingListener final : public ruvo::ConsoleListener {
 public:
  // damaged defaults to null, as the encoder side uses it; the decoder side passes the caller's
  // damage function.
  ReportingListener(ruvo::Side side, FILE* report, ruvo_progress_fn progress, void* user,
                    ruvo_damage_fn damaged = nullptr)
      : ConsoleListener(side, report),
        report_(report),
        progress_(progress, user),
        damaged_(damaged),
        user_(user) {
    // The banner is printed as soon as the listener is built, so the public functions build it
    // only after their arguments have been checked.
    if (report_ != nullptr) ruvo::PrintBanner(side, report_);
  }
  // The message that ends a failed conversion, and the report flushed.
  void Finish(EngineResult result) {
    // Without a report stream nothing is printed or flushed; the progress and damage callbacks do
    // not depend on this.
    if (report_ == nullptr) return;
    ruvo::PrintFailure(result, report_);
    std::fflush(report_);
  }

  // Each console override below forwards to ConsoleListener only when a report stream exists, so a
  // null stream keeps the library silent.
  void OnWavAccepted() override { if (report_ != nullptr) ConsoleListener::OnWavAccepted(); }
  void OnStreamProperties(int32_t rate, int16_t bits, int channels) override {
    if (report_ != nullptr) ConsoleListener::OnStreamProperties(rate, bits, channels);
  }
  void OnWavMetadata(const ruvo::InfoMetadata& metadata, bool has_info_chunk) override {
    if (report_ != nullptr) ConsoleListener::OnWavMetadata(metadata, has_info_chunk);
  }
  void OnTagLine(ruvo::TagLine line, const uint8_t* text, uint32_t length) override {
    if (report_ != nullptr) ConsoleListener::OnTagLine(line, text, length);
  }
  void OnNoMetadata() override { if (report_ != nullptr) ConsoleListener::OnNoMetadata(); }
  // Progress goes both to the report and to the caller's callback; the ProgressListener checks for
  // a null callback itself.
  void OnProgress(int32_t frames_done, uint32_t estimated_frame_count) override {
    if (report_ != nullptr) ConsoleListener::OnProgress(frames_done, estimated_frame_count);
    progress_.OnProgress(frames_done, estimated_frame_count);
  }
  void OnFramesEnd() override { if (report_ != nullptr) ConsoleListener::OnFramesEnd(); }
  void OnEncodeStatistics(int32_t frames, int32_t rate, uint64_t in, uint64_t out) override {
    if (report_ != nullptr) ConsoleListener::OnEncodeStatistics(frames, rate, in, out);
  }
  void OnDecodeStatistics(int32_t frames, int32_t rate) override {
    if (report_ != nullptr) ConsoleListener::OnDecodeStatistics(frames, rate);
  }
  void OnConcealed(uint64_t offset, uint32_t frame_index, uint64_t first_sample,
                   const char* what) override {
    // Damage reports depend only on the caller's function, not on the report stream.
    if (damaged_ == nullptr) return;
    // The first field is set to the struct's own size; the rest carry the engine's report
    // unchanged.
    const ruvo_damage damage = {sizeof damage, offset, frame_index, first_sample, what};
    damaged_(user_, &damage);
  }

 private:
  FILE* report_;
  ProgressListener progress_;
  ruvo_damage_fn damaged_;
  void* user_;
};

// A null source from a factory gives a null handle, so each public constructor reports failure as
// null whether the object or its handle could not be made.
ruvo_source* WrapSource(Owned<ruvo::ByteSource> source) {
  if (source == nullptr) return nullptr;
  ruvo_source* handle = ruvo::New<ruvo_source>();
  if (handle != nullptr) handle->source = std::move(source);
  return handle;
}

// memory is either null or the same object as sink seen as a MemorySink; the handle only keeps it
// for ruvo_sink_memory_data.
ruvo_sink* WrapSink(Owned<ruvo::ByteSink> sink, ruvo::MemorySink* memory) {
  if (sink == nullptr) return nullptr;
  ruvo_sink* handle = ruvo::New<ruvo_sink>();
  if (handle != nullptr) {
    handle->sink = std::move(sink);
    handle->memory = memory;
  }
  return handle;
}

}  // namespace

struct ruvo_encoder {
  ruvo::AllocatorHooks heap{};  // the caller's heap, when it gave one
  // True only when heap holds a caller's hooks; HeapOf reads it to choose the heap for every later
  // call.
  bool own_heap = false;
  Owned<ruvo::StreamEncoder> encoder;
  // Borrowed from the ruvo_sink given at creation; that sink must stay alive while the encoder
  // writes.
  ruvo::ByteSink* sink = nullptr;
  // Filled once by CreateEncoder and handed to the engine at the first write or finish.
  ruvo::StreamHeader header{};
  // Set with ruvo_encoder_set_tag; cleared by the constructor and released by the destructor.
  ruvo::InfoMetadata tags{};
  // True once any tag has been set; otherwise Begin receives no tag block at all.
  bool has_tags = false;
  // Set by the first write or finish; each setter refuses to change settings after it.
  bool begun = false;
  // Begin receives this member's address, so ruvo_encoder_set_progress replaces the callback the
  // engine uses even after the stream has begun.
  ProgressListener listener{nullptr, nullptr};
  EngineResult failure = EngineResult::kOk;  // the first error, repeated after it

  ruvo_encoder() { ruvo::ClearInfoMetadata(&tags); }
  ~ruvo_encoder() { ruvo::ReleaseInfoMetadata(&tags); }

  // Begin runs at the first write or finish, not at creation, so tags, trailer, effort and threads
  // set in between reach it; begun is set before Begin, so a failed Begin is not tried again and
  // the caller keeps its result in failure.
  EngineResult BeginOnce() {
    if (begun) return EngineResult::kOk;
    begun = true;
    return encoder->Begin(sink, header, has_tags ? &tags : nullptr, &listener);
  }
};

// Hands each damaged frame given as silence to a caller's function.
class ConcealedListener final : public ruvo::EngineListener {
 public:
  // Null until ruvo_decoder_conceal_damage sets it; with a null function reports are dropped.
  ruvo_damage_fn damaged = nullptr;
  void* user = nullptr;
  void OnConcealed(uint64_t offset, uint32_t frame_index, uint64_t first_sample,
                   const char* what) override {
    if (damaged == nullptr) return;
    const ruvo_damage damage = {sizeof damage, offset, frame_index, first_sample, what};
    damaged(user, &damage);
  }
};

struct ruvo_decoder {
  // reader is built over decoder.get(), which works because decoder is declared before reader and
  // so is constructed first; reordering these members would hand the reader a decoder not yet set.
  explicit ruvo_decoder(Owned<ruvo::StreamDecoder> engine)
      : decoder(std::move(engine)), reader(decoder.get()) {}
  ConcealedListener concealed;  // the reads' listener once concealment is on
  ruvo::AllocatorHooks heap{};  // the caller's heap, when it gave one
  // True only when heap holds a caller's hooks; HeapOf reads it.
  bool own_heap = false;
  Owned<ruvo::StreamDecoder> decoder;
  // Reads, seeks, positions and summaries all go through this reader.
  ruvo::PcmReader reader;  // every sample goes out through it, and it sums them up
  // The caller's tag items (the trailer's mark left out) in their order, so
  // that each is found at once by its index.
  ruvo::OwnedArray<const ruvo::ApeTagItem*> user_tags;
  // Zero leaves user_tags unallocated; every index is then refused.
  size_t user_tag_count = 0;
  // A fed decoder's input and gate; its head is read once it has arrived
  // (opened), and what that reading gave stays.
  ruvo::ByteSource* source = nullptr;  // where the decoder reads
  // Only fed decoders have feed and gate; a null feed is how the functions below tell a decoder
  // made over a source from a fed one.
  Owned<ruvo::FeedSource> feed;
  Owned<ruvo::PushFeed> gate;
  // True for decoders opened at creation; a fed decoder starts false and turns true once its head
  // has been read.
  bool opened = true;
  // The first failure of reading a fed head; once set, it is returned on every later call and no
  // new read is tried.
  EngineResult open_failure = EngineResult::kOk;
};

namespace {

// The heap an object takes its memory from: its caller's, or null for the C
// library's.
template <typename Object>
const ruvo::AllocatorHooks* HeapOf(const Object* object) {
  // Null-checked here, so the public functions can open an AllocatorScope before checking their
  // argument.
  return object != nullptr && object->own_heap ? &object->heap : nullptr;
}

// A caller's allocator as the heap's hooks; false when it is not one.
bool ReadAllocator(const ruvo_allocator* caller, ruvo::AllocatorHooks* hooks) {
  // The caller's struct is read through ReadSizedOptions into a local copy; both functions must be
  // present, while user may hold anything.
  ruvo_allocator allocator;
  if (caller == nullptr || !ruvo::ReadSizedOptions(caller, &allocator) ||
      allocator.allocate == nullptr || allocator.release == nullptr) {
    return false;
  }
  *hooks = ruvo::AllocatorHooks{allocator.user, allocator.allocate, allocator.release};
  return true;
}

// Lists the decoder's tag items that are not the trailer's mark; false when
// the list cannot be held.
bool IndexUserTags(ruvo_decoder* decoder) {
  const ruvo::ApeTagItemList& items = decoder->decoder->tag_items();
  size_t count = 0;
  for (const ruvo::ApeTagItem* item = items.first; item != nullptr; item = item->next) {
    if (!IsTrailerMark(*item)) ++count;
  }
  // No user items: nothing is allocated, user_tags stays null and the count stays zero.
  if (count == 0) return true;
  // Two passes over the list: the first counts so the array is allocated once at its exact size,
  // the second fills it in list order; items A, mark, B give count 2 and user_tags {A, B}.
  decoder->user_tags = ruvo::AllocateArray<const ruvo::ApeTagItem*>(count);
  if (decoder->user_tags == nullptr) return false;
  for (const ruvo::ApeTagItem* item = items.first; item != nullptr; item = item->next) {
    if (!IsTrailerMark(*item)) decoder->user_tags[decoder->user_tag_count++] = item;
  }
  return true;
}

// A decoder object over in, taking its memory from heap (null: the C
// library's); *decoder is null on failure.
EngineResult CreateDecoder(ruvo_source* in, const ruvo::AllocatorHooks* heap,
                           ruvo_decoder** decoder) {
  *decoder = nullptr;
  // The scope opens before anything is made, so the engine, the handle and the tag index all come
  // from the caller's heap when one is given.
  ruvo::AllocatorScope scope(heap);
  Owned<ruvo::StreamDecoder> engine = ruvo::StreamDecoder::Create();
  if (engine == nullptr) return EngineResult::kOutOfMemory;
  // Open reads the stream's head before any handle exists; on failure no handle is made and the
  // engine goes with the Owned pointer.
  const EngineResult opened = engine->Open(in->source.get());
  if (opened != EngineResult::kOk) return opened;
  *decoder = ruvo::New<ruvo_decoder>(std::move(engine));
  if (*decoder == nullptr) return EngineResult::kOutOfMemory;
  (*decoder)->source = in->source.get();
  if (heap != nullptr) {
    (*decoder)->heap = *heap;
    (*decoder)->own_heap = true;
  }
  // A tag index that cannot be held undoes the whole creation, under the same allocator scope.
  if (!IndexUserTags(*decoder)) {
    ruvo::Delete(*decoder);
    *decoder = nullptr;
    return EngineResult::kOutOfMemory;
  }
  return EngineResult::kOk;
}

// A fed decoder reads its head once the head has arrived (or the input
// ended); kNeedInput before, then what the reading gave, every time.
EngineResult OpenFedHead(ruvo_decoder* decoder) {
  // Decoders made over a source are opened at creation and pass straight through.
  if (decoder->opened) return EngineResult::kOk;
  if (decoder->open_failure != EngineResult::kOk) return decoder->open_failure;
  // Until the gate reports the head ready, the decoder is not touched and the caller is asked for
  // more bytes.
  if (decoder->gate->HeadReady() != EngineResult::kOk) return EngineResult::kNeedInput;
  EngineResult opened = decoder->decoder->Open(decoder->feed.get());
  // A tag index that cannot be held counts as a failed open and is kept like any other failure.
  if (opened == EngineResult::kOk && !IndexUserTags(decoder)) opened = EngineResult::kOutOfMemory;
  // The assignment stores the failure so the next call returns it without reading again.
  if (opened != EngineResult::kOk) return decoder->open_failure = opened;
  decoder->opened = true;
  return EngineResult::kOk;
}

// A fed decoder whose head has not arrived: kNeedInput (or what reading it
// gave); kOk for every other decoder.
EngineResult HeadState(const ruvo_decoder* decoder) {
  // Unlike OpenFedHead this only reports the state and never reads, so const functions can use it.
  if (decoder->opened) return EngineResult::kOk;
  return decoder->open_failure != EngineResult::kOk ? decoder->open_failure
                                                     : EngineResult::kNeedInput;
}

// The one translation of a decode's summary, for the decoder object and the
// WAV helper alike.
void ToPublicSummary(const ruvo::DecodeSummary& done, ruvo_decode_summary* summary) {
  summary->pcm_frames = done.pcm_frames;
  summary->samples_digest = done.samples_digest;
  // The engine's frame count is narrowed to the public 32-bit field.
  summary->frames = static_cast<uint32_t>(done.frames);
  summary->damage_offset = done.damage_offset;
  summary->damage = done.damage;
  summary->damage_frame = done.damage_frame;
  summary->integrity = ToIntegrityStatus(done.integrity);
  summary->stated_frames = done.stated_frames;
  summary->cut_to_sound_frames = done.cut_to_sound_frames ? 1 : 0;
  summary->conceal_stopped = done.conceal_stopped ? 1 : 0;
  summary->conceal_stop_offset = done.conceal_stop_offset;
  summary->wav_chunks_dropped = done.wav_chunks_dropped;
}

// The WAV file of an open decoder that has given out nothing yet, with the
// report of RuvoDecode on `listener`.
ruvo_result WriteWav(ruvo_decoder* decoder, ruvo_sink* wav, const ruvo_decode_options& options,
                     ReportingListener* listener, ruvo_decode_summary* summary) {
  ruvo::WavDecodeOptions engine_options;
  engine_options.write_tags = options.write_tags != 0;
  engine_options.rf64_when_estimate_large = options.large_files != 0;
  // Verification follows whatever the decoder was set to, not the options.
  engine_options.verify = decoder->decoder->verifying();
  engine_options.keep_sound_frames_only = options.keep_sound_frames_only != 0;
  // An end of zero means no end; any other end must not lie before the first frame: first 100 with
  // end 50 is refused, first 100 with end 0 runs to the stream's end.
  if (options.end_pcm_frame != 0 && options.end_pcm_frame < options.first_pcm_frame) {
    return RUVO_ERROR_INVALID_ARGUMENT;
  }
  engine_options.first_pcm_frame = options.first_pcm_frame;
  engine_options.end_pcm_frame = options.end_pcm_frame;
  engine_options.restore_wav_chunks = options.restore_wav_chunks != 0;
  engine_options.conceal_damage = options.conceal_damage != 0;
  engine_options.exact_sizes = options.exact_sizes != 0;
  // Concealing damage and keeping only sound frames cannot be asked for together.
  if (engine_options.conceal_damage && engine_options.keep_sound_frames_only) {
    return RUVO_ERROR_INVALID_ARGUMENT;
  }
  ruvo::DecodeSummary done;
  const EngineResult result =
      ruvo::WriteDecodedWav(&decoder->reader, wav->sink.get(), listener, engine_options, &done);
  // The failure message is printed before the summary is copied; the summary is filled even when
  // the conversion failed.
  listener->Finish(result);
  if (summary != nullptr) ToPublicSummary(done, summary);
  return ToResult(result);
}

// An encoder object; its memory from heap (null: the C library's).
ruvo_result CreateEncoder(ruvo_sink* out, uint32_t sample_rate, unsigned channels,
                          uint64_t total_pcm_frames, const ruvo::AllocatorHooks* heap,
                          ruvo_encoder** encoder) {
  // A null result pointer is refused before anything is written; past this point *encoder is null
  // on every failure.
  if (encoder == nullptr) return RUVO_ERROR_INVALID_ARGUMENT;
  *encoder = nullptr;
  if (out == nullptr) return RUVO_ERROR_INVALID_ARGUMENT;
  if (channels < 1 || channels > static_cast<unsigned>(ruvo::kMaxChannels)) {
    return RUVO_ERROR_CHANNEL_COUNT;
  }
  // The upper bound is the largest int32_t, since the header keeps the rate signed.
  if (sample_rate < 1 || sample_rate > 0x7FFFFFFFu) return RUVO_ERROR_SAMPLE_RATE;
  ruvo::AllocatorScope scope(heap);
  ruvo_encoder* handle = ruvo::New<ruvo_encoder>();
  if (handle == nullptr) return RUVO_ERROR_OUT_OF_MEMORY;
  if (heap != nullptr) {
    handle->heap = *heap;
    handle->own_heap = true;
  }
  // Made after the handle so the allocator scope above covers it; on failure the handle is deleted
  // within the same scope.
  handle->encoder = ruvo::StreamEncoder::Create(channels);
  if (handle->encoder == nullptr) {
    ruvo::Delete(handle);
    return RUVO_ERROR_OUT_OF_MEMORY;
  }
  handle->sink = out->sink.get();
  // The estimate is made from the data size a WAV file would declare, which
  // holds 32 bits.
  const uint64_t bytes = total_pcm_frames > 0xFFFFFFFFull / (2 * channels)
                             ? 0xFFFFFFFFull
                             : total_pcm_frames * 2 * channels;
  // With 2 channels the clamp begins above 1,073,741,823 frames (0xFFFFFFFF / 4); 1,000,000 frames
  // give 4,000,000 bytes, and zero frames give zero. Bits are fixed at 16, and the channel checks
  // above let the count fit uint8_t when kMaxChannels does.
  handle->header = {static_cast<int32_t>(sample_rate), 16, static_cast<uint8_t>(channels),
                    ruvo::EstimateFrameCount(static_cast<uint32_t>(bytes), channels)};
  *encoder = handle;
  return RUVO_RESULT_OK;
}

}  // namespace

extern "C" {

// Returns static text the caller must not free; any value not listed gets "unknown result".
RUVO_API const char* ruvo_result_string(ruvo_result result) {
  switch (result) {
    case RUVO_RESULT_OK: return "success";
    case RUVO_RESULT_END: return "end of stream";
    case RUVO_ERROR_INVALID_ARGUMENT: return "invalid argument";
    case RUVO_ERROR_OUT_OF_MEMORY: return "out of memory";
    case RUVO_ERROR_READ: return "the input could not be read";
    case RUVO_ERROR_WRITE: return "the output could not be written";
    case RUVO_ERROR_NOT_RUVO: return "not a Ruvo stream";
    case RUVO_ERROR_CORRUPT_STREAM: return "corrupt stream";
    case RUVO_ERROR_CUT_SHORT: return "the stream ends before its header's estimate";
    case RUVO_ERROR_INTEGRITY: return "the stream fails its integrity check";
    case RUVO_ERROR_NOT_SEEKABLE: return "the source cannot seek backwards";
    case RUVO_ERROR_OUT_OF_RANGE: return "the position lies beyond the stream's end";
    case RUVO_ERROR_LENGTH_UNKNOWN: return "the stream's length is not known before its end";
    case RUVO_ERROR_WAV_INCOMPLETE:
      return "the WAV file's data is cut short or ends inside a sample";
    case RUVO_RESULT_NEED_INPUT: return "more input is needed";
    case RUVO_ERROR_NOT_RIFF: return "not a WAV file: no RIFF header";
    case RUVO_ERROR_NOT_WAVE: return "not a WAV file: no WAVE form";
    case RUVO_ERROR_NO_FORMAT_CHUNK: return "WAV file without a format chunk";
    case RUVO_ERROR_NOT_PCM: return "WAV file not in integer PCM";
    case RUVO_ERROR_NOT_16_BITS: return "only 16-bit samples are supported";
    case RUVO_ERROR_CHANNEL_COUNT: return "unsupported number of channels";
    case RUVO_ERROR_SAMPLE_RATE: return "unsupported sample rate";
    case RUVO_ERROR_NO_DATA_CHUNK: return "WAV file without a data chunk";
  }
  return "unknown result";
}

RUVO_API const char* ruvo_version_string(void) { return RUVO_VERSION_STRING; }

RUVO_API ruvo_source* ruvo_source_memory(const void* data, size_t size) {
  // A null pointer is allowed only with a zero size, which gives an empty source.
  if (data == nullptr && size > 0) return nullptr;
  return WrapSource(ruvo::NewMemorySource(data, size));
}

RUVO_API ruvo_source* ruvo_source_file(FILE* file) {
  return file == nullptr ? nullptr : WrapSource(ruvo::NewFileSource(file));
}

RUVO_API ruvo_source* ruvo_source_callback(ruvo_read_fn read, void* user) {
  return read == nullptr ? nullptr : WrapSource(ruvo::NewCallbackSource(read, user));
}

RUVO_API ruvo_source* ruvo_source_seekable_callback(ruvo_read_fn read, ruvo_seek_fn seek,
                                                     ruvo_tell_fn tell, void* user) {
  // Seek origins are passed to the engine unchanged, so their values must agree.
  static_assert(RUVO_SEEK_SET == ruvo::kSeekFromStart && RUVO_SEEK_END == ruvo::kSeekFromEnd,
                "one meaning for seek origins");
  // All three callbacks are required.
  if (read == nullptr || seek == nullptr || tell == nullptr) return nullptr;
  return WrapSource(ruvo::NewSeekableCallbackSource(read, seek, tell, user));
}

RUVO_API void ruvo_source_destroy(ruvo_source* source) { ruvo::Delete(source); }

RUVO_API ruvo_sink* ruvo_sink_memory(void) {
  // The typed pointer is kept before ownership moves to the base Owned, so the handle can later
  // reach the memory sink's data; a null sink from the factory gives a null handle.
  Owned<ruvo::MemorySink> memory = ruvo::NewMemorySink();
  ruvo::MemorySink* raw = memory.get();
  return WrapSink(Owned<ruvo::ByteSink>(memory.release()), raw);
}

RUVO_API ruvo_sink* ruvo_sink_file(FILE* file) {
  return file == nullptr ? nullptr : WrapSink(ruvo::NewFileSink(file), nullptr);
}

RUVO_API ruvo_sink* ruvo_sink_callback(ruvo_write_fn write, void* user) {
  return write == nullptr ? nullptr : WrapSink(ruvo::NewCallbackSink(write, user), nullptr);
}

RUVO_API const void* ruvo_sink_memory_data(const ruvo_sink* sink, size_t* size) {
  // *size is zeroed first, so a null or non-memory sink reports an empty buffer alongside the null
  // result.
  if (size != nullptr) *size = 0;
  if (sink == nullptr || sink->memory == nullptr) return nullptr;
  if (size != nullptr) *size = sink->memory->size();
  return sink->memory->data();
}

RUVO_API void ruvo_sink_destroy(ruvo_sink* sink) { ruvo::Delete(sink); }

RUVO_API ruvo_result ruvo_encoder_create(ruvo_sink* out, uint32_t sample_rate, unsigned channels,
                                         uint64_t total_pcm_frames, ruvo_encoder** encoder) {
  return CreateEncoder(out, sample_rate, channels, total_pcm_frames, nullptr, encoder);
}

RUVO_API ruvo_result ruvo_encoder_create_with_allocator(ruvo_sink* out, uint32_t sample_rate,
                                                        unsigned channels,
                                                        uint64_t total_pcm_frames,
                                                        const ruvo_allocator* allocator,
                                                        ruvo_encoder** encoder) {
  ruvo::AllocatorHooks heap;
  // A bad allocator is refused here, and *encoder is cleared since CreateEncoder is not reached.
  if (!ReadAllocator(allocator, &heap)) {
    if (encoder != nullptr) *encoder = nullptr;
    return RUVO_ERROR_INVALID_ARGUMENT;
  }
  return CreateEncoder(out, sample_rate, channels, total_pcm_frames, &heap, encoder);
}

RUVO_API ruvo_result ruvo_encoder_set_tag(ruvo_encoder* encoder, ruvo_tag_field field,
                                          const void* value, size_t length) {
  // The scope opens before the null check; HeapOf tolerates null, and the scope makes the copy
  // below come from the encoder's heap.
  ruvo::AllocatorScope heap(HeapOf(encoder));
  // Tags must be set before the first write or finish, and a value's length must fit the 32-bit
  // field.
  if (encoder == nullptr || encoder->begun || (value == nullptr && length > 0) ||
      length > 0xFFFFFFFFu) {
    return RUVO_ERROR_INVALID_ARGUMENT;
  }
  // The array's order fixes the mapping from ruvo_tag_field: 0 title, 1 artist, 2 album, 3 genre,
  // 4 year, 5 comment.
  ruvo::InfoField* fields[] = {&encoder->tags.title, &encoder->tags.artist, &encoder->tags.album,
                               &encoder->tags.genre, &encoder->tags.year,   &encoder->tags.comment};
  // The cast to unsigned turns a negative field into a large number, so one test refuses both
  // ends.
  if (static_cast<unsigned>(field) >= 6) return RUVO_ERROR_INVALID_ARGUMENT;
  ruvo::InfoField* target = fields[field];
  // The value is copied; the caller's buffer is not kept after the call.
  uint8_t* copy = static_cast<uint8_t*>(ruvo::Allocate(length));
  if (copy == nullptr) return RUVO_ERROR_OUT_OF_MEMORY;
  if (length > 0) std::memcpy(copy, value, length);
  // Setting a field again releases its earlier copy before taking the new one.
  if (target->present) ruvo::Release(target->value);
  target->value = copy;
  target->present = 1;
  target->length = static_cast<uint32_t>(length);
  encoder->has_tags = true;
  return RUVO_RESULT_OK;
}

RUVO_API void ruvo_encoder_set_progress(ruvo_encoder* encoder, ruvo_progress_fn progress,
                                        void* user) {
  // A null progress function turns progress reports off.
  if (encoder != nullptr) encoder->listener = ProgressListener(progress, user);
}

RUVO_API ruvo_result ruvo_encoder_write(ruvo_encoder* encoder, const int16_t* interleaved,
                                        size_t pcm_frames) {
  ruvo::AllocatorScope heap(HeapOf(encoder));
  if (encoder == nullptr || (interleaved == nullptr && pcm_frames > 0)) {
    return RUVO_ERROR_INVALID_ARGUMENT;
  }
  // After any failure every later write returns that same result without touching the engine.
  if (encoder->failure != EngineResult::kOk) return ToResult(encoder->failure);
  // A write of zero frames still begins the stream.
  EngineResult result = encoder->BeginOnce();
  if (result == EngineResult::kOk) result = encoder->encoder->Write(interleaved, pcm_frames);
  if (result != EngineResult::kOk) encoder->failure = result;
  return ToResult(result);
}

RUVO_API ruvo_result ruvo_encoder_finish(ruvo_encoder* encoder) {
  ruvo::AllocatorScope heap(HeapOf(encoder));
  if (encoder == nullptr) return RUVO_ERROR_INVALID_ARGUMENT;
  // A failed write also blocks finish, which returns the write's result.
  if (encoder->failure != EngineResult::kOk) return ToResult(encoder->failure);
  EngineResult result = encoder->BeginOnce();
  if (result == EngineResult::kOk) result = encoder->encoder->Finish();
  // A second finish is out of order; the first result stands for anything else.
  if (result != EngineResult::kOk && result != EngineResult::kInvalidArgument) {
    encoder->failure = result;
  }
  return ToResult(result);
}

RUVO_API void ruvo_encoder_destroy(ruvo_encoder* encoder) {
  ruvo::AllocatorScope heap(HeapOf(encoder));
  // The scope makes the delete return the handle's memory to the heap it came from.
  ruvo::Delete(encoder);
}

RUVO_API ruvo_result ruvo_decoder_create(ruvo_source* in, ruvo_decoder** decoder) {
  // *decoder is cleared before the source is checked, so callers see null on every failure.
  if (decoder == nullptr) return RUVO_ERROR_INVALID_ARGUMENT;
  *decoder = nullptr;
  if (in == nullptr) return RUVO_ERROR_INVALID_ARGUMENT;
  return ToResult(CreateDecoder(in, nullptr, decoder));
}

RUVO_API ruvo_result ruvo_decoder_create_with_allocator(ruvo_source* in,
                                                        const ruvo_allocator* allocator,
                                                        ruvo_decoder** decoder) {
  if (decoder == nullptr) return RUVO_ERROR_INVALID_ARGUMENT;
  *decoder = nullptr;
  ruvo::AllocatorHooks heap;
  // Here the allocator is required; ruvo_decoder_create_fed alone accepts a null one.
  if (in == nullptr || !ReadAllocator(allocator, &heap)) return RUVO_ERROR_INVALID_ARGUMENT;
  return ToResult(CreateDecoder(in, &heap, decoder));
}

RUVO_API ruvo_result ruvo_decoder_create_fed(const ruvo_allocator* allocator,
                                             ruvo_decoder** decoder) {
  if (decoder == nullptr) return RUVO_ERROR_INVALID_ARGUMENT;
  *decoder = nullptr;
  ruvo::AllocatorHooks hooks;
  // A null allocator means the C library's heap; a non-null one that cannot be read is refused.
  if (allocator != nullptr && !ReadAllocator(allocator, &hooks)) return RUVO_ERROR_INVALID_ARGUMENT;
  const ruvo::AllocatorHooks* heap = allocator != nullptr ? &hooks : nullptr;
  ruvo::AllocatorScope scope(heap);
  Owned<ruvo::StreamDecoder> engine = ruvo::StreamDecoder::Create();
  if (engine == nullptr) return RUVO_ERROR_OUT_OF_MEMORY;
  ruvo_decoder* made = ruvo::New<ruvo_decoder>(std::move(engine));
  if (made == nullptr) return RUVO_ERROR_OUT_OF_MEMORY;
  if (heap != nullptr) {
    made->heap = *heap;
    made->own_heap = true;
  }
  // The head is not read now; ruvo_decoder_feed or ruvo_decoder_feed_end reads it once enough
  // bytes have arrived.
  made->opened = false;
  made->feed = ruvo::FeedSource::Create();
  // When the feed cannot be made the gate is never created, so the single null test below covers
  // both failures.
  if (made->feed != nullptr) {
    made->gate.reset(ruvo::New<ruvo::PushFeed>(made->feed.get(), made->decoder.get()));
  }
  if (made->gate == nullptr) {
    ruvo::Delete(made);
    return RUVO_ERROR_OUT_OF_MEMORY;
  }
  // The reader goes through the gate and the decoder's source is the feed buffer, so positions and
  // seeks refer to fed bytes.
  made->reader.set_gate(made->gate.get());
  made->source = made->feed.get();
  *decoder = made;
  return RUVO_RESULT_OK;
}

RUVO_API ruvo_result ruvo_decoder_feed(ruvo_decoder* decoder, const void* bytes, size_t size) {
  ruvo::AllocatorScope heap(HeapOf(decoder));
  // Decoders made over a source, and fed decoders whose input has ended, refuse further bytes.
  if (decoder == nullptr || decoder->feed == nullptr || decoder->feed->ended() ||
      (bytes == nullptr && size > 0)) {
    return RUVO_ERROR_INVALID_ARGUMENT;
  }
  // A stored head failure is returned before appending, so no bytes are added once the head was
  // refused.
  if (HeadState(decoder) != EngineResult::kOk && HeadState(decoder) != EngineResult::kNeedInput) {
    return ToResult(HeadState(decoder));
  }
  if (!decoder->feed->Append(bytes, size)) return RUVO_ERROR_OUT_OF_MEMORY;
  const EngineResult head = OpenFedHead(decoder);
  // Waiting for the head is not an error for a feed, so kNeedInput becomes OK; once opened,
  // OpenFedHead returns kOk at once and the bytes are only appended.
  return head == EngineResult::kNeedInput ? RUVO_RESULT_OK : ToResult(head);
}

RUVO_API ruvo_result ruvo_decoder_feed_end(ruvo_decoder* decoder) {
  ruvo::AllocatorScope heap(HeapOf(decoder));
  if (decoder == nullptr || decoder->feed == nullptr || decoder->feed->ended()) {
    return RUVO_ERROR_INVALID_ARGUMENT;
  }
  // After EndInput the head is read from whatever bytes there are, and that result is returned.
  decoder->feed->EndInput();
  return ToResult(OpenFedHead(decoder));
}

RUVO_API ruvo_result ruvo_stream_head_size(const void* bytes, size_t size, size_t* head_size) {
  if ((bytes == nullptr && size > 0) || head_size == nullptr) return RUVO_ERROR_INVALID_ARGUMENT;
  uint64_t found = 0;
  const EngineResult result =
      ruvo::FindHeadSize(static_cast<const uint8_t*>(bytes), size, &found);
  // A head size that does not fit size_t is reported as out of memory; otherwise *head_size
  // receives what FindHeadSize found even when it did not return kOk.
  if (found > SIZE_MAX) return RUVO_ERROR_OUT_OF_MEMORY;
  *head_size = static_cast<size_t>(found);
  return ToResult(result);
}

RUVO_API ruvo_result ruvo_frame_extent_of(const void* bytes, size_t size, unsigned channels,
                                          ruvo_frame_extent* out) {
  ruvo::SizedOut<ruvo_frame_extent> extent(out);
  // Channel counts outside 1 to 255 are refused before the engine sees them.
  if ((bytes == nullptr && size > 0) || channels < 1 || channels > 255 || !extent.Accepted(true)) {
    return RUVO_ERROR_INVALID_ARGUMENT;
  }
  size_t length = 0;
  uint16_t samples = 0;
  ruvo_result result = RUVO_RESULT_OK;
  switch (ruvo::FindFrameExtent(static_cast<const uint8_t*>(bytes), size, channels, &length,
                                &samples)) {
    case ruvo::FrameExtent::kWhole: break;
    case ruvo::FrameExtent::kNeedMore:
      // A whole frame is never longer than its largest form.
      length = size < ruvo::MaxFrameSize(channels) ? size + 1 : size;
      result = RUVO_RESULT_NEED_INPUT;
      break;
    case ruvo::FrameExtent::kNoFrame: result = RUVO_RESULT_END; break;
    case ruvo::FrameExtent::kDamaged: result = RUVO_ERROR_CORRUPT_STREAM; break;
  }
  // The extent is written out in every case, including the no-frame and damaged ones.
  extent->bytes = length;
  extent->pcm_frames = samples;
  extent.CopyOut();
  return result;
}

RUVO_API ruvo_result ruvo_frame_search(const void* bytes, size_t size, unsigned channels,
                                       size_t* offset) {
  if ((bytes == nullptr && size > 0) || channels < 1 || channels > 255 || offset == nullptr) {
    return RUVO_ERROR_INVALID_ARGUMENT;
  }
  return ToResult(
      ruvo::SearchWholeFrame(static_cast<const uint8_t*>(bytes), size, 1, channels, offset));
}

RUVO_API ruvo_result ruvo_decoder_trailer(ruvo_decoder* decoder, ruvo_trailer_facts* out) {
  ruvo::AllocatorScope heap(HeapOf(decoder));
  ruvo::SizedOut<ruvo_trailer_facts> facts(out);
  if (decoder == nullptr || !facts.Accepted(true)) return RUVO_ERROR_INVALID_ARGUMENT;
  // A fed decoder answers only after its head has been read.
  if (HeadState(decoder) != EngineResult::kOk) return ToResult(HeadState(decoder));
  const ruvo::TrailerAtEnd* trailer = nullptr;
  bool table_fits = false;
  const EngineResult read = decoder->decoder->EndTrailer(&trailer, &table_fits);
  if (read != EngineResult::kOk) return ToResult(read);
  // No trailer at the stream's end is reported as the end result, not as an error.
  if (trailer == nullptr) return RUVO_RESULT_END;
  facts->frames = trailer->facts.frame_count;
  facts->pcm_frames = trailer->facts.samples_per_channel;
  facts->samples_hash = trailer->facts.pcm_hash;
  facts->stream_length = trailer->facts.stream_length;
  facts->frames_per_seek_point = trailer->facts.frames_per_seek_point;
  // The seek-point count comes from the frame count and spacing only when the table fits;
  // otherwise it is zero.
  facts->seek_points = table_fits ? ruvo::SeekPointCount(trailer->facts.frame_count,
                                                         trailer->facts.frames_per_seek_point)
                                  : 0;
  facts.CopyOut();
  return RUVO_RESULT_OK;
}

RUVO_API ruvo_result ruvo_decoder_locate(ruvo_decoder* decoder, uint64_t pcm_frame,
                                         uint64_t* byte_offset, uint64_t* first_pcm_frame) {
  ruvo::AllocatorScope heap(HeapOf(decoder));
  if (decoder == nullptr || byte_offset == nullptr || first_pcm_frame == nullptr) {
    return RUVO_ERROR_INVALID_ARGUMENT;
  }
  if (HeadState(decoder) != EngineResult::kOk) return ToResult(HeadState(decoder));
  // Locating needs a source that can seek; for a fed decoder that source is the feed buffer.
  if (!decoder->source->CanSeek()) return RUVO_ERROR_NOT_SEEKABLE;
  // This moves the reader as ruvo_decoder_seek would, so later reads continue from the located
  // frame.
  const EngineResult sought = decoder->reader.Seek(pcm_frame);
  if (sought != EngineResult::kOk) return ToResult(sought);
  *byte_offset = decoder->source->position();
  *first_pcm_frame = decoder->decoder->next_frame_sample();
  return RUVO_RESULT_OK;
}

RUVO_API ruvo_result ruvo_decoder_info(const ruvo_decoder* decoder, ruvo_stream_info* out) {
  ruvo::SizedOut<ruvo_stream_info> info(out);
  if (decoder == nullptr || !info.Accepted(true)) return RUVO_ERROR_INVALID_ARGUMENT;
  if (HeadState(decoder) != EngineResult::kOk) return ToResult(HeadState(decoder));
  const ruvo::StreamHeader& header = decoder->decoder->header();
  info->sample_rate = static_cast<uint32_t>(header.sample_rate);
  info->bits_per_sample = static_cast<unsigned>(header.bits_per_sample);
  info->channels = header.channel_count;
  info->estimated_frames = header.estimated_frame_count;
  // Only whether metadata exists; the items themselves come from ruvo_decoder_tag.
  info->has_tag = decoder->decoder->has_metadata() ? 1 : 0;
  info.CopyOut();
  return RUVO_RESULT_OK;
}

RUVO_API size_t ruvo_decoder_tag_count(const ruvo_decoder* decoder) {
  // Zero for a fed decoder whose head has not been read yet, since the index is built at open.
  return decoder == nullptr ? 0 : decoder->user_tag_count;
}

RUVO_API ruvo_result ruvo_decoder_tag(const ruvo_decoder* decoder, size_t index,
                                      ruvo_tag_item* out) {
  ruvo::SizedOut<ruvo_tag_item> item(out);
  if (decoder == nullptr || !item.Accepted(true)) return RUVO_ERROR_INVALID_ARGUMENT;
  if (index >= decoder->user_tag_count) return RUVO_ERROR_INVALID_ARGUMENT;
  const ruvo::ApeTagItem* node = decoder->user_tags[index];
  // The item points into the decoder's own tag items, not copies.
  item->key = node->key;
  item->key_length = node->key_length;
  item->value = node->value;
  item->value_length = node->value_length;
  item->flags = node->flags;
  item.CopyOut();
  return RUVO_RESULT_OK;
}

RUVO_API int ruvo_tag_info_id(const char* key, size_t key_length, uint32_t flags, char id[5]) {
  if (id == nullptr) return 0;
  // id is emptied before the other checks, so it reads as an empty string on every failure.
  id[0] = 0;
  if (key == nullptr || key_length > 0xFFFFFFFFu) return 0;
  // A temporary item carries the key and flags so the engine's lookup can run on the caller's
  // text.
  ruvo::ApeTagItem item{};
  item.key = key;
  item.key_length = static_cast<uint32_t>(key_length);
  item.flags = flags;
  const char* found = ruvo::InfoIdForKey(item);
  if (found == nullptr) return 0;
  // Four characters are copied and a terminating zero added, filling all five bytes of id.
  std::memcpy(id, found, 4);
  id[4] = 0;
  return 1;
}

RUVO_API int ruvo_decoder_tag_damaged(const ruvo_decoder* decoder) {
  return decoder != nullptr && decoder->decoder->tag_damaged() ? 1 : 0;
}

RUVO_API ruvo_result ruvo_decoder_set_threads(ruvo_decoder* decoder, unsigned threads) {
  ruvo::AllocatorScope heap(HeapOf(decoder));
  // Threads must be set before the first read.
  if (decoder == nullptr || decoder->reader.started()) return RUVO_ERROR_INVALID_ARGUMENT;
  // A fed decoder's frames arrive one by one: no window of them to share out.
  if (decoder->feed != nullptr) return threads == 1 ? RUVO_RESULT_OK : RUVO_ERROR_INVALID_ARGUMENT;
  // For decoders made over a source the engine decides whether the count is accepted.
  return ToResult(decoder->decoder->SetThreads(threads));
}

RUVO_API ruvo_result ruvo_decoder_read(ruvo_decoder* decoder, int16_t* interleaved,
                                       size_t max_pcm_frames, size_t* pcm_frames_read) {
  ruvo::AllocatorScope heap(HeapOf(decoder));
  // Zeroed first, so the caller sees no frames on any refusal.
  if (pcm_frames_read != nullptr) *pcm_frames_read = 0;
  if (decoder == nullptr || pcm_frames_read == nullptr ||
      (interleaved == nullptr && max_pcm_frames > 0)) {
    return RUVO_ERROR_INVALID_ARGUMENT;
  }
  if (HeadState(decoder) != EngineResult::kOk) return ToResult(HeadState(decoder));
  return ToResult(decoder->reader.Read(interleaved, max_pcm_frames, pcm_frames_read));
}

RUVO_API ruvo_result ruvo_decoder_conceal_damage(ruvo_decoder* decoder, ruvo_damage_fn damaged,
                                                 void* user) {
  // Concealment must be chosen before the first read.
  if (decoder == nullptr || decoder->reader.started()) return RUVO_ERROR_INVALID_ARGUMENT;
  // The engine then gives silence for damaged frames and the reader reports each through the
  // concealed listener; a null damaged function keeps the silence but drops the reports.
  decoder->decoder->set_conceal(true);
  decoder->concealed.damaged = damaged;
  decoder->concealed.user = user;
  decoder->reader.set_listener(&decoder->concealed);
  return RUVO_RESULT_OK;
}

RUVO_API ruvo_result ruvo_decoder_damage(const ruvo_decoder* decoder, ruvo_damage* out) {
  ruvo::SizedOut<ruvo_damage> damage(out);
  if (decoder == nullptr || !damage.Accepted(true)) return RUVO_ERROR_INVALID_ARGUMENT;
  ruvo::DecodeSummary done;
  decoder->reader.Summarize(&done);
  // Without recorded damage there is nothing to describe, and the invalid-argument code is
  // returned.
  if (done.damage == nullptr) return RUVO_ERROR_INVALID_ARGUMENT;
  damage->offset = done.damage_offset;
  damage->frame_index = done.damage_frame;
  // The reader's position, that is the frames given out so far.
  damage->pcm_frames_delivered = decoder->reader.position();
  damage->what = done.damage;
  damage.CopyOut();
  return RUVO_RESULT_OK;
}

RUVO_API ruvo_result ruvo_decoder_seek(ruvo_decoder* decoder, uint64_t pcm_frame) {
  ruvo::AllocatorScope heap(HeapOf(decoder));
  if (decoder == nullptr) return RUVO_ERROR_INVALID_ARGUMENT;
  if (HeadState(decoder) != EngineResult::kOk) return ToResult(HeadState(decoder));
  return ToResult(decoder->reader.Seek(pcm_frame));
}

RUVO_API ruvo_result ruvo_decoder_tell(const ruvo_decoder* decoder, uint64_t* pcm_frame) {
  if (decoder == nullptr || pcm_frame == nullptr) return RUVO_ERROR_INVALID_ARGUMENT;
  *pcm_frame = decoder->reader.position();
  return RUVO_RESULT_OK;
}

RUVO_API ruvo_result ruvo_decoder_length(ruvo_decoder* decoder, uint64_t* pcm_frames) {
  ruvo::AllocatorScope heap(HeapOf(decoder));
  if (decoder == nullptr || pcm_frames == nullptr) return RUVO_ERROR_INVALID_ARGUMENT;
  if (HeadState(decoder) != EngineResult::kOk) return ToResult(HeadState(decoder));
  return ToResult(decoder->decoder->Length(pcm_frames));
}

RUVO_API void ruvo_decoder_destroy(ruvo_decoder* decoder) {
  ruvo::AllocatorScope heap(HeapOf(decoder));
  ruvo::Delete(decoder);
}

RUVO_API ruvo_result ruvo_decoder_integrity(const ruvo_decoder* decoder,
                                            ruvo_integrity* out) {
  ruvo::SizedOut<ruvo_integrity> integrity(out);
  if (decoder == nullptr || !integrity.Accepted(true)) return RUVO_ERROR_INVALID_ARGUMENT;
  // Integrity is read straight from the engine with no head check, so a fed decoder answers from
  // the engine's current state.
  const ruvo::StreamDecoder& engine = *decoder->decoder;
  integrity->status = ToIntegrityStatus(engine.integrity());
  integrity->trailer_expected = engine.trailer_expected() ? 1 : 0;
  integrity->stated_frames = engine.stated_frames();
  integrity->pcm_hash = engine.trailer_pcm_hash();
  integrity.CopyOut();
  return RUVO_RESULT_OK;
}

RUVO_API ruvo_result ruvo_encoder_set_trailer(ruvo_encoder* encoder, int on) {
  ruvo::AllocatorScope heap(HeapOf(encoder));
  // on must be exactly 0 or 1; other non-zero values are refused rather than taken as true.
  if (encoder == nullptr || encoder->begun || (on != 0 && on != 1)) {
    return RUVO_ERROR_INVALID_ARGUMENT;
  }
  encoder->encoder->set_trailer(on == 1);
  return RUVO_RESULT_OK;
}

RUVO_API ruvo_result ruvo_encoder_set_effort(ruvo_encoder* encoder, int effort) {
  ruvo::AllocatorScope heap(HeapOf(encoder));
  // Only the two named efforts are accepted.
  if (encoder == nullptr || encoder->begun ||
      (effort != RUVO_EFFORT_DEFAULT && effort != RUVO_EFFORT_BEST)) {
    return RUVO_ERROR_INVALID_ARGUMENT;
  }
  encoder->encoder->set_effort(ToEffort(effort));
  return RUVO_RESULT_OK;
}

RUVO_API ruvo_result ruvo_encoder_set_threads(ruvo_encoder* encoder, unsigned threads) {
  ruvo::AllocatorScope heap(HeapOf(encoder));
  if (encoder == nullptr || encoder->begun) return RUVO_ERROR_INVALID_ARGUMENT;
  return ToResult(encoder->encoder->SetThreads(threads));
}

RUVO_API ruvo_result ruvo_encode_wav(ruvo_source* wav, ruvo_sink* out,
                                     const ruvo_encode_options* caller_options,
                                     ruvo_encode_summary* caller_summary) {
  ruvo_encode_options options;
  // The options are read before any check so that one refusal path covers bad options too.
  const bool options_read = ruvo::ReadSizedOptions(caller_options, &options);
  ruvo::SizedOut<ruvo_encode_summary> summary(caller_summary);
  ruvo::AllocatorHooks caller_heap;
  // Every check here runs before the listener exists, so a refused call prints nothing.
  if (wav == nullptr || out == nullptr || !options_read || !summary.Accepted(false) ||
      (options.effort != RUVO_EFFORT_DEFAULT && options.effort != RUVO_EFFORT_BEST) ||
      options.threads > ruvo::kMaxEncoderThreads ||
      (options.allocator != nullptr && !ReadAllocator(options.allocator, &caller_heap))) {
    // When the summary pointer is acceptable it is still written out on refusal.
    if (summary.Accepted(false)) summary.CopyOut();
    return RUVO_ERROR_INVALID_ARGUMENT;
  }
  // The scope covers the whole conversion, so every allocation of EncodeWav comes from the
  // caller's heap when one is given.
  ruvo::AllocatorScope heap(options.allocator != nullptr ? &caller_heap : nullptr);
  ReportingListener listener(ruvo::Side::kEncoder, options.report, options.progress,
                             options.user);
  ruvo::WavEncodeOptions engine_options(ToEffort(options.effort));
  engine_options.unknown_sizes_run_to_end = options.streamed_sizes != 0;
  engine_options.digest_samples = options.digest != 0;
  engine_options.trailer = options.trailer != 0;
  // Zero and one both mean a single thread.
  engine_options.threads = options.threads > 1 ? options.threads : 1;
  engine_options.all_info = options.all_info != 0;
  engine_options.keep_wav_chunks = options.keep_wav_chunks != 0;
  engine_options.refuse_incomplete = options.refuse_incomplete != 0;
  ruvo::OwnedArray<ruvo::TagEdit> edits;
  const ruvo_result edits_read =
      ruvo::ReadTagEdits(options.tag_count, options.tag_keys, options.tag_values, &edits);
  // A bad tag list is refused after the banner has been printed, with the summary still written
  // out.
  if (edits_read != RUVO_RESULT_OK) {
    summary.CopyOut();
    return edits_read;
  }
  engine_options.tag_edits = edits.get();
  // The count given to the engine is the caller's, the same one ReadTagEdits was given.
  engine_options.tag_edit_count = options.tag_count;
  ruvo::EncodeSummary done;
  const EngineResult result =
      ruvo::EncodeWav(wav->source.get(), out->sink.get(), &listener, engine_options, &done);
  listener.Finish(result);
  // The summary is filled from the engine's totals whether or not encoding succeeded.
  summary->pcm_frames = done.pcm_frames;
  summary->input_bytes = done.input_bytes;
  summary->output_bytes = done.output_bytes;
  summary->samples_digest = done.samples_digest;
  summary->data_truncated = done.data_truncated ? 1 : 0;
  summary->partial_sample_bytes = done.partial_sample_bytes;
  // The ids of chunks not carried are written as text bounded by the summary's array size.
  ruvo::ChunkIdText(done.not_carried, summary->not_carried, sizeof(summary->not_carried));
  summary->wav_bits_per_sample = done.bits_refused;
  summary.CopyOut();
  return ToResult(result);
}

RUVO_API ruvo_result ruvo_decode_wav(ruvo_source* in, ruvo_sink* wav,
                                     const ruvo_decode_options* caller_options,
                                     ruvo_decode_summary* caller_summary) {
  ruvo_decode_options options;
  const bool options_read = ruvo::ReadSizedOptions(caller_options, &options);
  ruvo::SizedOut<ruvo_decode_summary> summary(caller_summary);
  ruvo::AllocatorHooks caller_heap;
  if (in == nullptr || wav == nullptr || !options_read || !summary.Accepted(false) ||
      (options.allocator != nullptr && !ReadAllocator(options.allocator, &caller_heap))) {
    if (summary.Accepted(false)) summary.CopyOut();
    return RUVO_ERROR_INVALID_ARGUMENT;
  }
  ReportingListener listener(ruvo::Side::kDecoder, options.report, options.progress,
                             options.user, options.damaged);
  ruvo_decoder* decoder = nullptr;
  // A temporary decoder is made for this one conversion, on the caller's heap when one is given.
  const EngineResult opened =
      CreateDecoder(in, options.allocator != nullptr ? &caller_heap : nullptr, &decoder);
  // When the stream cannot be opened, the failure is printed and the summary copied out as it
  // stands.
  if (opened != EngineResult::kOk) {
    listener.Finish(opened);
    summary.CopyOut();
    return ToResult(opened);
  }
  const ruvo_result result = WriteWav(decoder, wav, options, &listener, &summary.value());
  summary.CopyOut();
  // The temporary decoder is destroyed only after the summary has been copied.
  ruvo_decoder_destroy(decoder);
  return result;
}

RUVO_API ruvo_result ruvo_decoder_write_wav(ruvo_decoder* decoder, ruvo_sink* wav,
                                            const ruvo_decode_options* caller_options,
                                            ruvo_decode_summary* caller_summary) {
  ruvo::AllocatorScope heap(HeapOf(decoder));
  ruvo_decode_options options;
  const bool options_read = ruvo::ReadSizedOptions(caller_options, &options);
  ruvo::SizedOut<ruvo_decode_summary> summary(caller_summary);
  // A decoder that has already given out samples is refused, since the WAV is written from the
  // stream's start; a fed decoder must also have ended its input and read its head.
  if (decoder == nullptr || wav == nullptr || decoder->reader.started() || !options_read ||
      !summary.Accepted(false) ||
      (decoder->feed != nullptr && (!decoder->feed->ended() || !decoder->opened))) {
    if (summary.Accepted(false)) summary.CopyOut();
    return RUVO_ERROR_INVALID_ARGUMENT;
  }
  ReportingListener listener(ruvo::Side::kDecoder, options.report, options.progress,
                             options.user, options.damaged);
  const ruvo_result result = WriteWav(decoder, wav, options, &listener, &summary.value());
  summary.CopyOut();
  return result;
}

RUVO_API ruvo_result ruvo_decoder_summary(const ruvo_decoder* decoder,
                                          ruvo_decode_summary* caller_summary) {
  ruvo::SizedOut<ruvo_decode_summary> summary(caller_summary);
  if (decoder == nullptr || !summary.Accepted(true)) return RUVO_ERROR_INVALID_ARGUMENT;
  ruvo::DecodeSummary done;
  // The summary covers whatever the reader has given out so far and can be asked for at any time.
  decoder->reader.Summarize(&done);
  ToPublicSummary(done, &summary.value());
  summary.CopyOut();
  return RUVO_RESULT_OK;
}

RUVO_API ruvo_result ruvo_stream_rewrite_tags(ruvo_source* in, ruvo_sink* out, size_t count,
                                              const char* const* keys,
                                              const char* const* values) {
  if (in == nullptr || out == nullptr) return RUVO_ERROR_INVALID_ARGUMENT;
  ruvo::OwnedArray<ruvo::TagEdit> edits;
  // The edits are checked before the stream is touched; a bad list returns without reading or
  // writing.
  const ruvo_result read = ruvo::ReadTagEdits(count, keys, values, &edits);
  if (read != RUVO_RESULT_OK) return read;
  // count is passed on together with the edits read from it.
  return ToResult(ruvo::RetagStream(in->source.get(), out->sink.get(), edits.get(), count));
}

}  // extern "C"
