// Tag items to LIST/INFO sub-chunks.
#include "format/info_chunk.h"

#include <cstring>
#include <utility>

#include "format/byte_io.h"

namespace ruvo {
namespace {

// Four-byte id, 32-bit size and the form type, before any sub-chunk.
constexpr uint32_t kListHeadSize = 12;  // "LIST", size, "INFO"

// INFO id characters after the leading 'I' must be uppercase letters or digits.
bool IsIdChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

// Mapped keys come from the table; any other key passes only as a flag-free four-character id, and
// the returned pointer then aliases the item's key, which is not terminated.
const char* InfoIdForKey(const ApeTagItem& item) {
  static constexpr struct {
    const char* key;
    const char* id;
  } kFields[] = {{"Title", "INAM"}, {"Artist", "IART"}, {"Album", "IPRD"},
                 {"Genre", "IGNR"}, {"Year", "ICRD"},   {"Comment", "ICMT"}};
  for (const auto& field : kFields) {
    if (SameTagKey(item.key, item.key_length, field.key, std::strlen(field.key))) return field.id;
  }
  // Any other INFO id travels under its own four characters ("ITRK").
  if (item.key_length == 4 && item.key[0] == 'I' && IsIdChar(item.key[1]) &&
      IsIdChar(item.key[2]) && IsIdChar(item.key[3]) && item.flags == 0) {
    return item.key;
  }
  return nullptr;
}

namespace {

uint64_t SubChunkSize(const ApeTagItem& item) {
  // Id and size take 8 bytes, and odd values get one pad byte: a 5-byte value takes 14.
  return 8 + static_cast<uint64_t>(item.value_length) + (item.value_length & 1);
}

}  // namespace

bool BuildInfoChunk(const ApeTagItemList& items, OwnedArray<uint8_t>* chunk, uint32_t* size) {
  chunk->reset();
  *size = 0;
  // The first pass sizes the chunk and the second writes it; both select items through
  // InfoIdForKey, so they agree on which items and bytes.
  uint64_t total = kListHeadSize;
  for (const ApeTagItem* item = items.first; item != nullptr; item = item->next) {
    if (InfoIdForKey(*item) != nullptr) total += SubChunkSize(*item);
  }
  // Nothing to carry, or more than a RIFF chunk can hold (a tag never is).
  if (total == kListHeadSize || total > 0xFFFFFFF0u) return true;
  OwnedArray<uint8_t> bytes = AllocateArray<uint8_t>(static_cast<size_t>(total));
  if (bytes == nullptr) return false;
  uint8_t* p = bytes.get();
  std::memcpy(p, "LIST", 4);
  // The RIFF size excludes the 8 bytes of "LIST" and the size field itself.
  StoreU32Le(p + 4, static_cast<uint32_t>(total - 8));
  std::memcpy(p + 8, "INFO", 4);
  p += kListHeadSize;
  for (const ApeTagItem* item = items.first; item != nullptr; item = item->next) {
    const char* id = InfoIdForKey(*item);
    if (id == nullptr) continue;
    std::memcpy(p, id, 4);
    // The size field records the unpadded length; the pad byte written below is zero.
    StoreU32Le(p + 4, item->value_length);
    if (item->value_length > 0) std::memcpy(p + 8, item->value, item->value_length);
    if (item->value_length & 1) p[8 + item->value_length] = 0;
    p += SubChunkSize(*item);
  }
  *chunk = std::move(bytes);
  *size = static_cast<uint32_t>(total);
  return true;
}

}  // namespace ruvo
