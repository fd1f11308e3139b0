/*
 * Exposes a library decoder over a ByteInput to Python. The constructor reads the stream head and
 * caches its info. The guarded methods hold the busy flag, check that the object is open, and
 * release the GIL around library calls that may read input. On failure, they raise the input's
 * stored exception before the library's error. ReadInto decodes into a numpy array, either
 * directly as int16 or through an int16 piece buffer converted to int32 or floats, then forces the
 * end-of-stream checks.
 */
#include "decoder_object.h"

#include <string>

#include "busy_guard.h"
#include "errors.h"
#include "sized.h"

namespace py = pybind11;

namespace {

// Frames per piece when converting to a type other than int16: small enough
// to stay in cache, large enough that the call overhead does not show.
constexpr size_t kPieceFrames = 4096;

// These results mean the bytes themselves were bad, so RaiseFor asks the decoder where the damage
// lies.
bool IsDecodeError(ruvo_result result) {
  return result == RUVO_ERROR_CORRUPT_STREAM || result == RUVO_ERROR_INTEGRITY ||
         result == RUVO_ERROR_CUT_SHORT;
}

// int16 to the types soundfile gives for 16-bit files: floats are the value
// divided by 32768 (exact), int32 holds it in its top 16 bits.
inline void Convert(int16_t v, double* out) { *out = static_cast<double>(v) * (1.0 / 32768.0); }
inline void Convert(int16_t v, float* out) { *out = static_cast<float>(v) * (1.0f / 32768.0f); }
// For example, -32768 becomes -2147483648 and 1 becomes 65536; in the float forms -32768 gives
// exactly -1.0.
inline void Convert(int16_t v, int32_t* out) { *out = static_cast<int32_t>(v) * 65536; }

}  // namespace

DecoderObject::DecoderObject(std::unique_ptr<ByteInput> input) : input_(std::move(input)) {
  ruvo_result result;
  {
    py::gil_scoped_release nogil;
    // The GIL is released because creating the decoder reads the head through the input's
    // callbacks, which take the GIL themselves.
    result = ruvo_decoder_create(input_->source(), &decoder_);
  }
  if (result != RUVO_RESULT_OK) {
    // Cleared so that neither the destructor nor RaiseFor touches a decoder that was never made.
    decoder_ = nullptr;
    RaiseFor(result, "reading the stream's head");
  }
  info_ = Sized<ruvo_stream_info>();
  ruvo_decoder_info(decoder_, &info_);
}

DecoderObject::~DecoderObject() {
  if (decoder_ != nullptr) ruvo_decoder_destroy(decoder_);
}

void DecoderObject::CheckOpen() const {
  if (decoder_ == nullptr) throw py::value_error("I/O operation on a closed Ruvo file");
}

void DecoderObject::RaiseFor(ruvo_result result, const char* context) {
  // A stored file object exception comes first, since a library error after a failed read follows
  // from it.
  input_->RaisePending();
  if (decoder_ != nullptr && IsDecodeError(result)) {
    ruvo_damage damage = Sized<ruvo_damage>();
    if (ruvo_decoder_damage(decoder_, &damage) == RUVO_RESULT_OK) {
      DamagePlace place{damage.frame_index, damage.offset, damage.pcm_frames_delivered,
                        damage.what};
      // The damage place is attached only when the decoder can report it; otherwise the plain
      // error below is raised.
      ThrowResult(result, context, &place);
    }
  }
  ThrowResult(result, context);
}

py::list DecoderObject::Tags() {
  BusyGuard guard(busy_);
  CheckOpen();
  py::list items;
  const size_t count = ruvo_decoder_tag_count(decoder_);
  for (size_t i = 0; i < count; ++i) {
    ruvo_tag_item item = Sized<ruvo_tag_item>();
    // Items the library fails to return are skipped, so the list can be shorter than the count.
    if (ruvo_decoder_tag(decoder_, i, &item) != RUVO_RESULT_OK) continue;
    items.append(py::make_tuple(py::bytes(item.key, item.key_length),
                                py::bytes(reinterpret_cast<const char*>(item.value),
                                          item.value_length),
                                item.flags));
  }
  return items;
}

bool DecoderObject::TrailerExpected() {
  BusyGuard guard(busy_);
  CheckOpen();
  ruvo_integrity integrity = Sized<ruvo_integrity>();
  ruvo_decoder_integrity(decoder_, &integrity);
  return integrity.trailer_expected != 0;
}

py::tuple DecoderObject::Integrity() {
  BusyGuard guard(busy_);
  CheckOpen();
  ruvo_integrity integrity = Sized<ruvo_integrity>();
  ruvo_decoder_integrity(decoder_, &integrity);
  return py::make_tuple(integrity.status, integrity.trailer_expected != 0,
                        integrity.stated_frames);
}

py::object DecoderObject::Length() {
  BusyGuard guard(busy_);
  CheckOpen();
  uint64_t frames = 0;
  ruvo_result result;
  {
    py::gil_scoped_release nogil;
    result = ruvo_decoder_length(decoder_, &frames);
  }
  // An unknown length is not an error and gives None, though a stored file object exception still
  // raises.
  if (result == RUVO_ERROR_LENGTH_UNKNOWN) {
    input_->RaisePending();
    return py::none();
  }
  if (result != RUVO_RESULT_OK) RaiseFor(result, "measuring the stream's length");
  return py::int_(frames);
}

uint64_t DecoderObject::Tell() {
  BusyGuard guard(busy_);
  CheckOpen();
  uint64_t frame = 0;
  ruvo_decoder_tell(decoder_, &frame);
  return frame;
}

void DecoderObject::Seek(uint64_t frame) {
  BusyGuard guard(busy_);
  CheckOpen();
  ruvo_result result;
  {
    py::gil_scoped_release nogil;
    result = ruvo_decoder_seek(decoder_, frame);
  }
  if (result != RUVO_RESULT_OK) RaiseFor(result, ("seeking to frame " + std::to_string(frame)).c_str());
}

template <class T>
ruvo_result DecoderObject::ReadConverted(T* out, size_t frames, size_t* done) {
  const size_t channels = info_.channels;
  *done = 0;
  while (*done < frames) {
    // For example, 10000 frames are decoded in pieces of 4096, 4096 and 1808.
    const size_t want = frames - *done < kPieceFrames ? frames - *done : kPieceFrames;
    size_t got = 0;
    const ruvo_result result = ruvo_decoder_read(decoder_, piece_.data(), want, &got);
    if (result != RUVO_RESULT_OK) return result;
    // The target starts done frames in, that is done * channels samples.
    T* target = out + *done * channels;
    for (size_t i = 0; i < got * channels; ++i) Convert(piece_[i], &target[i]);
    *done += got;
  }
  return RUVO_RESULT_OK;
}

size_t DecoderObject::ReadInto(py::array out) {
  BusyGuard guard(busy_);
  CheckOpen();
  if (!(out.flags() & py::array::c_style)) throw py::value_error("the array must be C-contiguous");
  if (!out.writeable()) throw py::value_error("the array is read-only");
  const size_t channels = info_.channels;
  const auto size = static_cast<size_t>(out.size());
  // For example, 7 samples on 2 channels are refused before any decoding.
  if (size % channels != 0) throw py::value_error("the array must hold whole sample frames");
  const size_t frames = size / channels;
  const py::dtype dtype = out.dtype();
  enum { kInt16, kInt32, kFloat32, kFloat64 } kind;
  if (dtype.is(py::dtype::of<int16_t>()) || dtype.equal(py::dtype::of<int16_t>())) kind = kInt16;
  else if (dtype.equal(py::dtype::of<int32_t>())) kind = kInt32;
  else if (dtype.equal(py::dtype::of<float>())) kind = kFloat32;
  else if (dtype.equal(py::dtype::of<double>())) kind = kFloat64;
  else throw py::value_error("dtype must be int16, int32, float32 or float64");
  // Only the converting paths use the piece buffer. It is sized once from the stream's channel
  // count and then reused.
  if (kind != kInt16 && piece_.empty()) piece_.resize(kPieceFrames * channels);

  void* data = out.mutable_data();
  size_t done = 0;
  ruvo_result result = RUVO_RESULT_OK;
  {
    py::gil_scoped_release nogil;
    switch (kind) {
      case kInt16: {
        // Straight into the array: no copy of the audio.
        auto* target = static_cast<int16_t*>(data);
        while (done < frames) {
          size_t got = 0;
          // Each read lands directly in the array, done frames in, and asks for only what remains.
          result = ruvo_decoder_read(decoder_, target + done * channels, frames - done, &got);
          if (result != RUVO_RESULT_OK) break;
          done += got;
        }
        break;
      }
      case kInt32: result = ReadConverted(static_cast<int32_t*>(data), frames, &done); break;
      case kFloat32: result = ReadConverted(static_cast<float*>(data), frames, &done); break;
      case kFloat64: result = ReadConverted(static_cast<double*>(data), frames, &done); break;
    }
    // The end checks are forced only after an error-free full read, because a read that met the
    // end has already run them.
    if (result == RUVO_RESULT_OK) result = CheckEndReached();
  }
  // END is no error: done then counts the frames decoded before it, fewer than the array holds.
  if (result != RUVO_RESULT_OK && result != RUVO_RESULT_END) RaiseFor(result, "decoding");
  // Raises any exception the file object left behind, even when decoding itself reported nothing
  // wrong.
  input_->RaisePending();
  return done;
}

ruvo_result DecoderObject::CheckEndReached() {
  // The stream's checks run when a read finds the frames' end. A read that
  // stops exactly at the length never gets there, so one more read of
  // nothing is made: it reports the end, or the damage the checks found.
  uint64_t length = 0, position = 0;
  // Nothing is read while the length is unknown or the position is before it. For example, at
  // frame 480000 of 480000 the extra read runs.
  if (ruvo_decoder_length(decoder_, &length) != RUVO_RESULT_OK ||
      ruvo_decoder_tell(decoder_, &position) != RUVO_RESULT_OK || position < length)
    return RUVO_RESULT_OK;
  int16_t spare[256];
  size_t got = 0;
  const ruvo_result result = ruvo_decoder_read(decoder_, spare, 1, &got);
  // END means the checks passed, so it becomes OK; a damage result passes through to the caller.
  return result == RUVO_RESULT_END ? RUVO_RESULT_OK : result;
}

int DecoderObject::Drain() {
  BusyGuard guard(busy_);
  CheckOpen();
  // The samples are decoded into this one-piece buffer and discarded.
  std::vector<int16_t> scratch(kPieceFrames * info_.channels);
  ruvo_result result;
  {
    py::gil_scoped_release nogil;
    size_t got = 0;
    do {
      result = ruvo_decoder_read(decoder_, scratch.data(), kPieceFrames, &got);
    } while (result == RUVO_RESULT_OK);
  }
  // Reading stops at the first result that is not OK; anything but END is a failure.
  if (result != RUVO_RESULT_END) RaiseFor(result, "verifying");
  ruvo_integrity integrity = Sized<ruvo_integrity>();
  ruvo_decoder_integrity(decoder_, &integrity);
  return integrity.status;
}

uint64_t DecoderObject::SamplesDigest() {
  BusyGuard guard(busy_);
  CheckOpen();
  ruvo_decode_summary summary = Sized<ruvo_decode_summary>();
  ruvo_decoder_summary(decoder_, &summary);
  return summary.samples_digest;
}

void DecoderObject::Close() {
  BusyGuard guard(busy_);
  // Close may be called more than once; a second call finds nothing to free.
  if (decoder_ != nullptr) {
    ruvo_decoder_destroy(decoder_);
    decoder_ = nullptr;
  }
  input_.reset();
}
