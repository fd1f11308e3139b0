// Setting and removing tag items by key.
#include "format/tag_edit.h"

#include <cstring>

#include "format/integrity_trailer.h"
#include "platform/allocation.h"

namespace ruvo {
namespace {

// Key match for one list item, with the same comparison SameTagKey applies everywhere else in this
// file.
bool SameKey(const ApeTagItem& item, const char* key, uint32_t length) {
  return SameTagKey(item.key, item.key_length, key, length);
}

bool Reserved(const char* key, size_t length, const char* reserved, size_t reserved_length) {
  return SameTagKey(key, length, reserved, reserved_length);
}

// Unlinks every item with the key after `keep` (all of them when keep is null).
void RemoveItems(ApeTagItemList* list, const char* key, uint32_t length, const ApeTagItem* keep) {
  // Trails the last item that was kept, so a removed item can be spliced out; while it is null,
  // every item so far has gone, and the list's head moves instead.
  ApeTagItem* previous = nullptr;
  ApeTagItem* item = list->first;
  while (item != nullptr) {
    // Read before Delete so the walk can go on past the freed node.
    ApeTagItem* next = item->next;
    if (item != keep && SameKey(*item, key, length)) {
      if (previous != nullptr) {
        previous->next = next;
      } else {
        list->first = next;
      }
      // Removing the tail moves last back to the previous kept item, or to null when the list
      // empties.
      if (list->last == item) list->last = previous;
      --list->count;
      Delete(item);
    } else {
      previous = item;
    }
    item = next;
  }
}

}  // namespace

bool IsEditableTagKey(const char* key, size_t length) {
  if (key == nullptr || length < 2 || length > 255) return false;
  for (size_t i = 0; i < length; ++i) {
    // Bytes above 0x7E are refused whether char is signed (they go negative, below 0x20) or
    // unsigned.
    if (key[i] < 0x20 || key[i] > 0x7E || key[i] == '=') return false;
  }
  // sizeof minus 1 leaves the terminator out of the reserved key's length.
  return !Reserved(key, length, kTrailerMarkKey, sizeof(kTrailerMarkKey) - 1) &&
         !Reserved(key, length, kWavChunksKey, sizeof(kWavChunksKey) - 1);
}

bool ApplyTagEdits(ApeTagItemList* list, const TagEdit* edits, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const TagEdit& edit = edits[i];
    ApeTagItem* found = nullptr;
    // Only the first match is kept; the loop stops as soon as found is set.
    for (ApeTagItem* item = list->first; item != nullptr && found == nullptr; item = item->next) {
      if (SameKey(*item, edit.key, edit.key_length)) found = item;
    }
    if (edit.remove) {
      RemoveItems(list, edit.key, edit.key_length, nullptr);
      continue;
    }
    if (found == nullptr) {
      // The new item borrows edit.key rather than copying it. A failure here leaves the earlier
      // edits applied and the list linked.
      found = New<ApeTagItem>();
      if (found == nullptr) return false;
      found->key = edit.key;
      found->key_length = edit.key_length;
      found->key_terminator = 0;
      AppendApeTagItem(list, found);
    }
    found->flags = 0;
    found->value = edit.value;
    found->value_length = edit.value_length;
    // found is the first match, so this drops only later duplicates. Example: Title=A then
    // title=B, with the edit Title=C, leaves one item Title=C.
    RemoveItems(list, edit.key, edit.key_length, found);
  }
  return true;
}

}  // namespace ruvo
