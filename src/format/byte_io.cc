// Little-endian field readers and writers over byte sources and sinks.
#include "format/byte_io.h"

#include <cstring>
#include <utility>

namespace ruvo {

// The four bytes are built first and sent in one sink write; the result is the sink's.
bool WriteU32Le(ByteSink* sink, uint32_t value) {
  uint8_t bytes[4];
  StoreU32Le(bytes, value);
  return sink->Write(bytes, 4);
}

bool ReadU16Le(ByteSource* source, uint16_t* value) {
  uint8_t bytes[2];
  if (!source->ReadExact(bytes, 2)) return false;
  *value = LoadU16Le(bytes);
  return true;
}

bool ReadU32Le(ByteSource* source, uint32_t* value) {
  uint8_t bytes[4];
  if (!source->ReadExact(bytes, 4)) return false;
  *value = LoadU32Le(bytes);
  return true;
}

bool ReadU32LeArray(ByteSource* source, uint32_t* words, size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // On a little-endian host the words' memory layout already matches the stream, so bytes go
  // straight into them.
  return source->ReadExact(words, 4 * count);
#else
  uint8_t chunk[1024];
  while (count > 0) {
    // At most 256 words per pass through the 1024-byte chunk.
    const size_t n = count < sizeof(chunk) / 4 ? count : sizeof(chunk) / 4;
    // Dividing by 4 drops a partial final word; complete words are converted before false is
    // returned.
    const size_t got = source->Read(chunk, 4 * n) / 4;
    for (size_t i = 0; i < got; ++i) words[i] = LoadU32Le(chunk + 4 * i);
    if (got != n) return false;
    words += n;
    count -= n;
  }
  return true;
#endif
}

SizedRead ReadSized(ByteSource* source, uint32_t size, OwnedArray<uint8_t>* out) {
  out->reset();
  const int64_t remaining = source->Remaining();
  // With a known length that is too short, refuse before allocating anything.
  if (remaining >= 0 && static_cast<int64_t>(size) > remaining) return SizedRead::kShort;
  // With a known length the whole buffer is taken at once; otherwise it grows
  // from 64 KiB as the bytes come in.
  constexpr size_t kFirstPiece = 64 * 1024;
  // With an unknown length and size 300 KiB, capacity goes 64, 128, 256 KiB, then 300, since 256 >
  // 150.
  size_t capacity = remaining >= 0 || size <= kFirstPiece ? size : kFirstPiece;
  // A size of 0 still allocates one byte, so kOk always hands back a buffer.
  OwnedArray<uint8_t> buffer = AllocateArray<uint8_t>(capacity == 0 ? 1 : capacity);
  size_t filled = 0;
  for (;;) {
    // Allocation failed: skip the rest; kNoMemory only when every remaining byte was there.
    if (buffer == nullptr) {
      return source->Skip(size - filled) == size - filled ? SizedRead::kNoMemory
                                                         : SizedRead::kShort;
    }
    const size_t got = source->Read(buffer.get() + filled, capacity - filled);
    filled += got;
    if (filled == size) break;
    // Fewer bytes than the room given means the input ended.
    if (filled < capacity) return SizedRead::kShort;
    const size_t grown = capacity > size / 2 ? size : capacity * 2;
    OwnedArray<uint8_t> larger = AllocateArray<uint8_t>(grown);
    // A failed growth makes buffer null, which the top of the loop handles.
    if (larger != nullptr) std::memcpy(larger.get(), buffer.get(), filled);
    buffer = std::move(larger);
    capacity = grown;
  }
  *out = std::move(buffer);
  return SizedRead::kOk;
}

}  // namespace ruvo
