// The LIST/INFO chunk that carries a stream's text fields back into a WAV
// file, so that a WAV file encoded and decoded again keeps them.
#ifndef RUVO_FORMAT_INFO_CHUNK_H_
#define RUVO_FORMAT_INFO_CHUNK_H_

#include <cstdint>

#include "format/ape_tag.h"
#include "platform/allocation.h"

namespace ruvo {

// The four-character INFO id of a tag item (not terminated), or null for an
// item that is no INFO field: the six field names in any case (Title INAM,
// Artist IART, Album IPRD, Genre IGNR, Year ICRD, Comment ICMT), and a text item whose key
// is itself an INFO id (an "I" and three capital letters or digits, "ITRK").
const char* InfoIdForKey(const ApeTagItem& item);

// Builds "LIST", size, "INFO" and one sub-chunk per tag item that
// InfoIdForKey maps, each holding the item's value as stored, padded to
// an even length. *size is 0 (and *chunk null) when no item maps to a field.
// False when memory is short.
bool BuildInfoChunk(const ApeTagItemList& items, OwnedArray<uint8_t>* chunk, uint32_t* size);

}  // namespace ruvo

#endif  // RUVO_FORMAT_INFO_CHUNK_H_
