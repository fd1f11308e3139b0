// Bytes kept as they arrive, for a fed decoder.
#include "format/feed_source.h"

#include <cstring>

namespace ruvo {

Owned<FeedSource> FeedSource::Create() {
  uint8_t* storage = static_cast<uint8_t*>(Allocate(kBufferSize));
  if (storage == nullptr) return Owned<FeedSource>();
  FeedSource* source = New<FeedSource>(storage);
  if (source == nullptr) Release(storage);
  return Owned<FeedSource>(source);
}

FeedSource::~FeedSource() {
  Release(bytes_);
  Release(storage_);
}

// Consumed bytes (position() - base_) are dropped only when room is short. handed_ shrinks by the
// same count, because the reader's buffer took those bytes before they were consumed. Growth
// doubles from kBufferSize: capacity 65536 holding 60000, with 10000 more and none consumed,
// becomes 131072.
bool FeedSource::Append(const void* bytes, size_t size) {
  if (ended_) return false;
  if (size == 0) return true;
  // Bytes behind the reader are no longer needed: they make room first.
  const size_t used = static_cast<size_t>(position() - base_);
  if (size > capacity_ - size_ && used > 0) {
    std::memmove(bytes_, bytes_ + used, size_ - used);
    size_ -= used;
    handed_ -= used;
    base_ += used;
  }
  if (size > capacity_ - size_) {
    if (size > SIZE_MAX / 2 - size_) return false;
    size_t capacity = capacity_ > 0 ? capacity_ : kBufferSize;
    while (capacity - size_ < size) capacity *= 2;
    uint8_t* grown = static_cast<uint8_t*>(Allocate(capacity));
    if (grown == nullptr) return false;
    if (size_ > 0) std::memcpy(grown, bytes_, size_);
    Release(bytes_);
    bytes_ = grown;
    capacity_ = capacity;
  }
  std::memcpy(bytes_ + size_, bytes, size);
  size_ += size;
  return true;
}

// The span includes bytes already copied into the reader's buffer but not yet consumed.
const uint8_t* FeedSource::Ahead(size_t* size) const {
  const size_t used = static_cast<size_t>(position() - base_);
  *size = size_ - used;
  return bytes_ + used;
}

size_t FeedSource::ReadRaw(uint8_t* out, size_t n) {
  // Once every held byte has been handed over, this returns 0, which the base takes as the end
  // until Resume.
  const size_t take = n < size_ - handed_ ? n : size_ - handed_;
  if (take > 0) std::memcpy(out, bytes_ + handed_, take);
  handed_ += take;
  return take;
}

}  // namespace ruvo
