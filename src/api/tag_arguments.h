// Tags as the C interface takes them (zero-terminated keys and values) turned
// into the engine's edits, and the engine's list of chunks not carried turned
// into the summary's text.
#ifndef RUVO_API_TAG_ARGUMENTS_H_
#define RUVO_API_TAG_ARGUMENTS_H_

#include <cstddef>

#include "format/tag_edit.h"
#include "format/wav_reader.h"
#include "platform/allocation.h"
#include "ruvo/ruvo.h"

namespace ruvo {

// The caller's keys and values as tag edits (pointing into them); a null
// value removes. RUVO_ERROR_INVALID_ARGUMENT for a key that may not be edited
// or a value too long for a tag.
ruvo_result ReadTagEdits(size_t count, const char* const* keys, const char* const* values,
                         OwnedArray<TagEdit>* edits);

// Chunk ids as the summary's text of at most size bytes with its terminator:
// "bext cue LIST", an id's trailing spaces dropped, bytes outside printable
// ASCII as '?', "..." when more did not fit.
void ChunkIdText(const ChunkIdList& ids, char* text, size_t size);

}  // namespace ruvo

#endif  // RUVO_API_TAG_ARGUMENTS_H_
