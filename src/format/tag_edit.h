// Changes to a tag's item list, as an encode's extra tags and a stream's
// retagging make them: an item set to a value, or removed, by its key.
#ifndef RUVO_FORMAT_TAG_EDIT_H_
#define RUVO_FORMAT_TAG_EDIT_H_

#include <cstddef>
#include <cstdint>

#include "format/ape_tag.h"

namespace ruvo {

// Flags of an item whose value is bytes, not UTF-8 text.
constexpr uint32_t kApeTagBinaryItem = 2;

// The binary item that holds a WAV file's chunks besides the samples.
constexpr char kWavChunksKey[] = "RuvoWavChunks";

struct TagEdit {
  const char* key;  // key_length bytes; must outlive the list it is applied to
  uint32_t key_length;
  const uint8_t* value;  // value_length bytes, as key; ignored for a removal
  uint32_t value_length;
  bool remove;
};

// A key a caller may set or remove: 2 to 255 printable ASCII characters
// (0x20 to 0x7E) without '=', and none of the keys the library writes for
// itself (the trailer's mark, the WAV file's chunks), in any case.
bool IsEditableTagKey(const char* key, size_t length);

// Applies the edits in order. A value replaces the value of the first item
// with its key (text, flags 0; any later items of that key go), which keeps
// the key as it was spelt, or, without one, is appended; a removal unlinks
// every item with its key. Keys compare without regard to ASCII case
// ("title" is "Title"), as APEv2 readers take them. False when a node cannot
// be allocated (the list stays valid).
bool ApplyTagEdits(ApeTagItemList* list, const TagEdit* edits, size_t count);

}  // namespace ruvo

#endif  // RUVO_FORMAT_TAG_EDIT_H_
