// The C interface's structs carry their own size as their first member, so
// that they can grow at their ends within one SONAME. These helpers are the
// one place where a caller's struct is read or written: an options struct is
// read only to its struct_size (the rest keeps its defaults), a struct the
// library fills is written only to its struct_size (never past it).
#ifndef RUVO_API_SIZED_STRUCT_H_
#define RUVO_API_SIZED_STRUCT_H_

#include <cstddef>
#include <cstring>

#include "ruvo/ruvo.h"

namespace ruvo {

// Bytes of a struct's 1.0 layout, up to the end of its last 1.0 member: the
// least struct_size accepted. Members added later lie past it.
template <typename T>
struct SizedStructBaseline;

#define RUVO_SIZED_STRUCT_BASELINE(Type, last_member)                                    \
  template <>                                                                            \
  struct SizedStructBaseline<Type> {                                                     \
    static constexpr size_t kSize = offsetof(Type, last_member) + sizeof(Type::last_member); \
  }

RUVO_SIZED_STRUCT_BASELINE(ruvo_stream_info, has_tag);
RUVO_SIZED_STRUCT_BASELINE(ruvo_tag_item, value_length);
RUVO_SIZED_STRUCT_BASELINE(ruvo_damage, what);
RUVO_SIZED_STRUCT_BASELINE(ruvo_integrity, pcm_hash);
RUVO_SIZED_STRUCT_BASELINE(ruvo_encode_options, allocator);
RUVO_SIZED_STRUCT_BASELINE(ruvo_encode_summary, data_truncated);
RUVO_SIZED_STRUCT_BASELINE(ruvo_decode_options, allocator);
RUVO_SIZED_STRUCT_BASELINE(ruvo_allocator, release);
RUVO_SIZED_STRUCT_BASELINE(ruvo_decode_summary, cut_to_sound_frames);
RUVO_SIZED_STRUCT_BASELINE(ruvo_capture_options, channels);
RUVO_SIZED_STRUCT_BASELINE(ruvo_frame_extent, pcm_frames);
RUVO_SIZED_STRUCT_BASELINE(ruvo_trailer_facts, frames_per_seek_point);

#undef RUVO_SIZED_STRUCT_BASELINE

// True when a caller's struct declares at least its 1.0 layout.
template <typename T>
bool SizedStructAccepted(const T& caller) {
  static_assert(offsetof(T, struct_size) == 0, "struct_size comes first");
  return caller.struct_size >= SizedStructBaseline<T>::kSize;
}

// Fills *options with the caller's options: all defaults (zero) for null,
// else the first struct_size bytes of *caller over the defaults. False, with
// *options all defaults, when the caller's struct_size is too small.
template <typename T>
bool ReadSizedOptions(const T* caller, T* options) {
  *options = T{};
  options->struct_size = sizeof(T);
  if (caller == nullptr) return true;
  if (!SizedStructAccepted(*caller)) return false;
  const size_t known = caller->struct_size < sizeof(T) ? caller->struct_size : sizeof(T);
  std::memcpy(reinterpret_cast<char*>(options) + sizeof(size_t),
              reinterpret_cast<const char*>(caller) + sizeof(size_t), known - sizeof(size_t));
  return true;
}

// A struct the library fills: filled in a whole local copy, then copied out to
// the caller's first struct_size bytes (struct_size itself stays the
// caller's). Optional ones may be null and are then not written.
template <typename T>
class SizedOut {
 public:
  explicit SizedOut(T* caller) : caller_(caller) {
    value_ = T{};
    value_.struct_size = sizeof(T);
  }
  // False for a struct_size below the 1.0 layout, and for null when required.
  bool Accepted(bool required) const {
    return caller_ == nullptr ? !required : SizedStructAccepted(*caller_);
  }
  T* operator->() { return &value_; }
  T& value() { return value_; }
  // Hands the filled struct to the caller. REQUIRES: Accepted().
  void CopyOut() const {
    if (caller_ == nullptr) return;
    const size_t known = caller_->struct_size < sizeof(T) ? caller_->struct_size : sizeof(T);
    std::memcpy(reinterpret_cast<char*>(caller_) + sizeof(size_t),
                reinterpret_cast<const char*>(&value_) + sizeof(size_t), known - sizeof(size_t));
  }

 private:
  T* caller_;
  T value_;
};

}  // namespace ruvo

#endif  // RUVO_API_SIZED_STRUCT_H_
