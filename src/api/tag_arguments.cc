// The C interface's tag arguments and chunk lists in the engine's terms.
#include "api/tag_arguments.h"

#include <cstring>

namespace ruvo {

// The caller's keys and values as tag edits (pointing into them); a null
// value removes. RUVO_ERROR_INVALID_ARGUMENT for a key that may not be edited
// or a value too long for a tag.
ruvo_result ReadTagEdits(size_t count, const char* const* keys, const char* const* values,
                         OwnedArray<TagEdit>* edits) {
  if (count == 0) return RUVO_RESULT_OK;
  if (keys == nullptr || values == nullptr) return RUVO_ERROR_INVALID_ARGUMENT;
  *edits = AllocateArray<TagEdit>(count);
  if (*edits == nullptr) return RUVO_ERROR_OUT_OF_MEMORY;
  for (size_t i = 0; i < count; ++i) {
    const size_t key_length = keys[i] != nullptr ? std::strlen(keys[i]) : 0;
    const size_t value_length = values[i] != nullptr ? std::strlen(values[i]) : 0;
    if (!IsEditableTagKey(keys[i], key_length) || value_length > 0xFFFFFF00u) {
      return RUVO_ERROR_INVALID_ARGUMENT;
    }
    TagEdit& edit = (*edits)[i];
    edit.key = keys[i];
    edit.key_length = static_cast<uint32_t>(key_length);
    edit.value = reinterpret_cast<const uint8_t*>(values[i]);
    edit.value_length = static_cast<uint32_t>(value_length);
    edit.remove = values[i] == nullptr;
  }
  return RUVO_RESULT_OK;
}

// Chunk ids as the summary's text: "bext cue LIST", an id's trailing spaces
// dropped, bytes outside printable ASCII as '?', "..." when more did not fit.
void ChunkIdText(const ChunkIdList& ids, char* text, size_t size) {
  size_t length = 0;
  uint32_t written = 0;
  for (; written < ids.count; ++written) {
    size_t id_length = 4;
    while (id_length > 0 && ids.ids[written][id_length - 1] == ' ') --id_length;
    // Room for a separator, this id, and " ..." with its terminator.
    if (length + 1 + id_length + 5 > size) break;
    if (length > 0) text[length++] = ' ';
    for (size_t c = 0; c < id_length; ++c) {
      const char byte = ids.ids[written][c];
      text[length++] = byte >= 0x20 && byte <= 0x7E ? byte : '?';
    }
  }
  if (written < ids.total) {
    if (length > 0) text[length++] = ' ';
    std::memcpy(text + length, "...", 3);
    length += 3;
  }
  text[length] = '\0';
}

}  // namespace ruvo
