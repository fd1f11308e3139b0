// The APEv2 tag block that carries a WAV file's text fields inside a stream:
// a 32-byte header (no footer, flags 0, size counting the items only) and
// key/value items, built step by step and parsed back without copying.
#ifndef RUVO_FORMAT_APE_TAG_H_
#define RUVO_FORMAT_APE_TAG_H_

#include <cstddef>
#include <cstdint>

#include "format/byte_sink.h"
#include "format/wav_reader.h"

namespace ruvo {

constexpr int kApeTagHeaderSize = 32;
constexpr uint32_t kApeTagVersion = 2000;
// The most item bytes a block holds: the metadata block's size field (32
// bits) counts the header too.
constexpr uint64_t kMaxApeTagItemBytes = 0xFFFFFFFFull - kApeTagHeaderSize;

// Step results: the state reached, or a refusal code.
enum ApeTagCode : int32_t {
  kApeTagInitialised = 1,
  kApeTagKeysBuilt = 3,
  kApeTagKeysRefused = 4,
  kApeTagHeaderReady = 5,
  kApeTagHeaderRefused = 6,
  kApeTagListReady = 7,
  kApeTagListRefused = 8,
  kApeTagItemsAdded = 9,
  kApeTagItemsWrongState = 10,
  kApeTagItemsNoField = 11,
  kApeTagSizesComputed = 12,
  kApeTagSizesRefused = 13,
  kApeTagWritten = 14,
  kApeTagWriteRefused = 15,
  kApeTagParsed = 16,
  kApeTagParseWrongState = 17,
  kApeTagListed = 18,
  kApeTagListNotReady = 19,
  kApeTagListEmpty = 20,
  kApeTagReleased = 21,
  kApeTagParsedShortOfMemory = 22,  // parsed up to an item whose node could not be allocated
  kApeTagRejected = -1,
};

enum ApeTagItemType : int {
  kApeTagTitle = 0,
  kApeTagArtist = 1,
  kApeTagAlbum = 2,
  kApeTagYear = 3,
  kApeTagGenre = 4,
  kApeTagComment = 5,
};

// The fields a tag lists, in the order of the metadata lines.
enum class TagLine { kTitle, kArtist, kAlbum, kGenre, kYear, kComment };
using TagLineVisitor = void (*)(void* context, TagLine line, const uint8_t* text,
                                uint32_t length);

struct ApeTagWriter {
  int32_t state;  // code of the last step that succeeded
  int32_t ready;  // 1 once InitApeTag ran
};

struct ApeTagHeader {
  char preamble[8];     // "APETAGEX"
  uint32_t version;     // 2000
  uint32_t size;        // sum over items of 9 + key length + value length
  uint32_t item_count;
  uint32_t flags;       // 0
  uint8_t reserved[8];  // zero
};

struct ApeTagItem {
  uint32_t value_length;
  uint32_t flags;
  const char* key;         // not owned: the key table or the parsed block
  uint32_t key_length;
  uint8_t key_terminator;  // 0
  const uint8_t* value;    // not owned: the InfoMetadata buffer or the parsed block
  ApeTagItem* next;
};

// Owns its item nodes, never their keys or values.
struct ApeTagItemList {
  ApeTagItem* first;
  ApeTagItem* last;
  int32_t count;
};

// The six keys without terminators, indexed by ApeTagItemType.
struct ApeTagKeyTable {
  const char* keys[6];
  uint32_t lengths[6];
};

// Whether two keys are one key: equal but for ASCII case, as APEv2 readers
// take them ("title" is "Title").
bool SameTagKey(const char* a, size_t a_length, const char* b, size_t b_length);

// Links a node the list then owns at its end.
void AppendApeTagItem(ApeTagItemList* list, ApeTagItem* item);

int InitApeTag(ApeTagWriter* writer);
int BuildApeTagKeys(ApeTagWriter* writer, ApeTagKeyTable* keys);
int InitApeTagHeader(ApeTagWriter* writer, ApeTagHeader* header);
int InitApeTagItemList(ApeTagWriter* writer, ApeTagItemList* list);
// Values point into *metadata, which must outlive WriteApeTag.
int AddApeTagItems(ApeTagWriter* writer, const InfoMetadata* metadata, ApeTagItemList* list,
                   const ApeTagKeyTable* keys);
// Appends one item of the caller's own (key and value must outlive
// WriteApeTag), with or without AddApeTagItems before it: 9, or 10 in the
// wrong state or when the node cannot be allocated.
int AddApeTagItem(ApeTagWriter* writer, ApeTagItemList* list, const char* key,
                  uint32_t key_length, const uint8_t* value, uint32_t value_length);
// Refused (13) when the items with a value sum to more than
// kMaxApeTagItemBytes, counted in 64 bits.
int ComputeApeTagHeader(ApeTagWriter* writer, ApeTagHeader* header, const ApeTagItemList* list);
// Writes the header and the items with a value at the sink's position;
// refused (15), writing nothing, when they have grown beyond the limit.
int WriteApeTag(ApeTagWriter* writer, ByteSink* sink, ApeTagHeader* header,
                const ApeTagItemList* list);
// Items point into block, which must outlive the list. kApeTagParsed, or
// kApeTagParsedShortOfMemory when an item node could not be allocated (the
// items before it are kept).
int ParseApeTag(ApeTagWriter* writer, const uint8_t* block, uint32_t block_size,
                ApeTagHeader* header, ApeTagItemList* list);
// Whether a block that ParseApeTag took into header and list holds exactly
// what a writer makes of them: flags and every reserved byte 0, as many items
// as the header counts, and the last one ending at the block's end. A block
// that is not whole would lose items or bytes if it were written again.
bool ApeTagIsWhole(uint32_t block_size, const ApeTagHeader& header, const ApeTagItemList& list);
// Hands each item whose key begins with a listed name to visit, in item order,
// with the value's bytes (to be shown up to length bytes or the first zero).
int ListApeTag(ApeTagWriter* writer, const ApeTagItemList* list, TagLineVisitor visit,
               void* context);
int ReleaseApeTag(ApeTagWriter* writer, ApeTagItemList* list);

}  // namespace ruvo

#endif  // RUVO_FORMAT_APE_TAG_H_
