// The tag block's step-by-step builder, its writer, its parser and its listing.
// Each step checks the state the step before it leaves; a refused step returns
// its code and touches neither the state nor its outputs.
#include "format/ape_tag.h"

#include <cstring>

#include "format/byte_io.h"
#include "platform/allocation.h"

namespace ruvo {
namespace {

constexpr char kPreamble[8] = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
constexpr uint32_t kItemHeadSize = 8;  // value length, flags

// Indexed by ApeTagItemType.
constexpr const char* kKeyTexts[6] = {"Title", "Artist", "Album", "Year", "Genre", "Comment"};
constexpr uint32_t kKeyLengths[6] = {5, 6, 5, 4, 5, 7};

// Names in listing order: a key lists under the first name it begins with.
struct ListedName {
  const char* text;
  uint32_t length;
  TagLine line;
};
constexpr ListedName kListedNames[6] = {
    {"Title", 5, TagLine::kTitle}, {"Artist", 6, TagLine::kArtist},
    {"Album", 5, TagLine::kAlbum}, {"Genre", 5, TagLine::kGenre},
    {"Year", 4, TagLine::kYear},   {"Comment", 7, TagLine::kComment},
};

// Frees every node that the list links to and leaves it empty.
void FreeItems(ApeTagItemList* list) {
  ApeTagItem* item = list->first;
  while (item != nullptr) {
    ApeTagItem* next = item->next;
    Delete(item);
    item = next;
  }
  list->first = nullptr;
  list->last = nullptr;
  list->count = 0;
}

// Item count and size over the items with a value: an item of value length 0
// is neither counted nor written. The size is summed in 64 bits; false, with
// the header untouched, when it exceeds what a block can hold.
bool CountItems(const ApeTagItemList* list, ApeTagHeader* header) {
  uint32_t item_count = 0;
  uint64_t size = 0;
  for (const ApeTagItem* item = list->first; item != nullptr; item = item->next) {
    if (item->value_length == 0) continue;
    ++item_count;
    size += 9ull + item->key_length + item->value_length;
    if (size > kMaxApeTagItemBytes) return false;
  }
  header->item_count = item_count;
  header->size = static_cast<uint32_t>(size);
  return true;
}

}  // namespace

bool SameTagKey(const char* a, size_t a_length, const char* b, size_t b_length) {
  if (a_length != b_length) return false;
  for (size_t i = 0; i < a_length; ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

void AppendApeTagItem(ApeTagItemList* list, ApeTagItem* item) {
  item->next = nullptr;
  if (list->last != nullptr) {
    list->last->next = item;
  } else {
    list->first = item;
  }
  list->last = item;
  ++list->count;
}

int InitApeTag(ApeTagWriter* writer) {
  if (writer == nullptr) return 0;
  writer->state = kApeTagInitialised;
  writer->ready = 1;
  return kApeTagInitialised;
}

int BuildApeTagKeys(ApeTagWriter* writer, ApeTagKeyTable* keys) {
  if (writer == nullptr) return 0;
  if (writer->ready != 1) return kApeTagKeysRefused;
  for (int i = 0; i < 6; ++i) {
    keys->keys[i] = kKeyTexts[i];
    keys->lengths[i] = kKeyLengths[i];
  }
  writer->state = kApeTagKeysBuilt;
  return kApeTagKeysBuilt;
}

int InitApeTagHeader(ApeTagWriter* writer, ApeTagHeader* header) {
  if (writer == nullptr) return 0;
  if (writer->state != kApeTagKeysBuilt) return kApeTagHeaderRefused;
  std::memcpy(header->preamble, kPreamble, sizeof(kPreamble));
  header->version = kApeTagVersion;
  header->size = 0;
  header->item_count = 0;
  header->flags = 0;
  std::memset(header->reserved, 0, sizeof(header->reserved));
  writer->state = kApeTagHeaderReady;
  return kApeTagHeaderReady;
}

int InitApeTagItemList(ApeTagWriter* writer, ApeTagItemList* list) {
  if (writer == nullptr) return 0;
  if (writer->state != kApeTagHeaderReady) return kApeTagListRefused;
  list->first = nullptr;
  list->last = nullptr;
  list->count = 0;
  writer->state = kApeTagListReady;
  return kApeTagListReady;
}

int AddApeTagItems(ApeTagWriter* writer, const InfoMetadata* metadata, ApeTagItemList* list,
                   const ApeTagKeyTable* keys) {
  if (writer == nullptr) return 0;
  if (writer->state != kApeTagListReady) return kApeTagItemsWrongState;
  // Block order is the member order of InfoMetadata, not the key table's.
  const struct {
    const InfoField* field;
    ApeTagItemType type;
  } sources[6] = {
      {&metadata->title, kApeTagTitle}, {&metadata->artist, kApeTagArtist},
      {&metadata->album, kApeTagAlbum}, {&metadata->genre, kApeTagGenre},
      {&metadata->year, kApeTagYear},   {&metadata->comment, kApeTagComment},
  };
  bool any_present = false;
  for (const auto& source : sources) any_present = any_present || source.field->present != 0;
  if (!any_present) return kApeTagItemsNoField;

  // Decision: all six nodes or none. When one cannot be allocated the step
  // refuses with 10 and the list is left as it was, so no tag is written.
  ApeTagItem* nodes[6] = {};
  for (int i = 0; i < 6; ++i) {
    nodes[i] = New<ApeTagItem>();
    if (nodes[i] == nullptr) {
      for (int j = 0; j < i; ++j) Delete(nodes[j]);
      return kApeTagItemsWrongState;
    }
  }
  for (int i = 0; i < 6; ++i) {
    const InfoField& field = *sources[i].field;
    ApeTagItem* item = nodes[i];
    // An absent member, or one without a buffer, has no bytes to write.
    item->value_length = field.present != 0 && field.value != nullptr ? field.length : 0;
    item->flags = 0;
    item->key = keys->keys[sources[i].type];
    item->key_length = keys->lengths[sources[i].type];
    item->key_terminator = 0;
    item->value = field.value;
    AppendApeTagItem(list, item);
  }
  writer->state = kApeTagItemsAdded;
  return kApeTagItemsAdded;
}

int AddApeTagItem(ApeTagWriter* writer, ApeTagItemList* list, const char* key,
                  uint32_t key_length, const uint8_t* value, uint32_t value_length) {
  if (writer == nullptr) return 0;
  if (writer->state != kApeTagListReady && writer->state != kApeTagItemsAdded) {
    return kApeTagItemsWrongState;
  }
  ApeTagItem* item = New<ApeTagItem>();
  if (item == nullptr) return kApeTagItemsWrongState;
  item->value_length = value_length;
  item->flags = 0;
  item->key = key;
  item->key_length = key_length;
  item->key_terminator = 0;
  item->value = value;
  AppendApeTagItem(list, item);
  writer->state = kApeTagItemsAdded;
  return kApeTagItemsAdded;
}

int ComputeApeTagHeader(ApeTagWriter* writer, ApeTagHeader* header, const ApeTagItemList* list) {
  if (writer == nullptr) return 0;
  if (writer->state != kApeTagItemsAdded || !CountItems(list, header)) {
    return kApeTagSizesRefused;
  }
  writer->state = kApeTagSizesComputed;
  return kApeTagSizesComputed;
}

int WriteApeTag(ApeTagWriter* writer, ByteSink* sink, ApeTagHeader* header,
                const ApeTagItemList* list) {
  if (writer == nullptr) return 0;
  if (writer->state != kApeTagSizesComputed || !CountItems(list, header)) {
    return kApeTagWriteRefused;
  }

  uint8_t bytes[kApeTagHeaderSize];
  std::memcpy(bytes, header->preamble, 8);
  StoreU32Le(bytes + 8, header->version);
  StoreU32Le(bytes + 12, header->size);
  StoreU32Le(bytes + 16, header->item_count);
  StoreU32Le(bytes + 20, header->flags);
  std::memcpy(bytes + 24, header->reserved, 8);
  sink->Write(bytes, sizeof(bytes));

  for (const ApeTagItem* item = list->first; item != nullptr; item = item->next) {
    if (item->value_length == 0) continue;
    uint8_t head[kItemHeadSize];
    StoreU32Le(head, item->value_length);
    StoreU32Le(head + 4, item->flags);
    const uint8_t terminator = 0;
    sink->Write(head, sizeof(head));
    sink->Write(item->key, item->key_length);
    sink->Write(&terminator, 1);
    sink->Write(item->value, item->value_length);
  }
  writer->state = kApeTagWritten;
  return kApeTagWritten;
}

int ParseApeTag(ApeTagWriter* writer, const uint8_t* block, uint32_t block_size,
                ApeTagHeader* header, ApeTagItemList* list) {
  if (writer == nullptr) return 0;
  if (writer->state != kApeTagListReady) return kApeTagParseWrongState;
  // The whole header is checked before anything is taken from it, so a
  // rejected block leaves the header and the list as they were.
  if (block == nullptr || block_size < static_cast<uint32_t>(kApeTagHeaderSize)) {
    return kApeTagRejected;
  }
  if (std::memcmp(block, kPreamble, sizeof(kPreamble)) != 0) return kApeTagRejected;
  if (LoadU32Le(block + 8) != kApeTagVersion) return kApeTagRejected;
  if (LoadU32Le(block + 12) != block_size - kApeTagHeaderSize) return kApeTagRejected;
  if (block[24] != 0) return kApeTagRejected;  // the other seven are not examined

  std::memcpy(header->preamble, block, 8);
  header->version = LoadU32Le(block + 8);
  header->size = LoadU32Le(block + 12);
  header->item_count = LoadU32Le(block + 16);
  header->flags = LoadU32Le(block + 20);
  std::memcpy(header->reserved, block + 24, 8);

  // The list owns its nodes: any left from an earlier parse are freed, not lost.
  FreeItems(list);

  // Decision: an item that does not fit in the block (its 8-byte head, its key
  // terminator or its value runs past the end) ends the parse there. The
  // complete items before it are kept and the result is still 16; an item
  // count larger than the block holds therefore ends at the last item that
  // fits. An item node that cannot be allocated ends the parse the same way,
  // and says so.
  uint32_t offset = kApeTagHeaderSize;
  for (uint32_t i = 0; i < header->item_count; ++i) {
    if (block_size - offset < kItemHeadSize) break;
    const uint8_t* key = block + offset + kItemHeadSize;
    const uint32_t key_room = block_size - offset - kItemHeadSize;
    const void* terminator = std::memchr(key, 0, key_room);
    if (terminator == nullptr) break;
    const uint32_t key_length =
        static_cast<uint32_t>(static_cast<const uint8_t*>(terminator) - key);
    const uint32_t value_offset = offset + kItemHeadSize + key_length + 1;
    const uint32_t value_length = LoadU32Le(block + offset);
    if (value_length > block_size - value_offset) break;

    ApeTagItem* item = New<ApeTagItem>();
    if (item == nullptr) return kApeTagParsedShortOfMemory;
    item->value_length = value_length;
    item->flags = LoadU32Le(block + offset + 4);
    item->key = reinterpret_cast<const char*>(key);
    item->key_length = key_length;
    item->key_terminator = 0;
    item->value = block + value_offset;
    AppendApeTagItem(list, item);
    offset = value_offset + value_length;
  }
  return kApeTagParsed;
}

bool ApeTagIsWhole(uint32_t block_size, const ApeTagHeader& header, const ApeTagItemList& list) {
  if (header.flags != 0) return false;
  for (uint8_t byte : header.reserved) {
    if (byte != 0) return false;
  }
  if (list.count < 0 || static_cast<uint32_t>(list.count) != header.item_count) return false;
  uint64_t end = kApeTagHeaderSize;
  for (const ApeTagItem* item = list.first; item != nullptr; item = item->next) {
    end += uint64_t{kItemHeadSize} + item->key_length + 1 + item->value_length;
  }
  return end == block_size;
}

int ListApeTag(ApeTagWriter* writer, const ApeTagItemList* list, TagLineVisitor visit,
               void* context) {
  if (writer == nullptr) return 0;
  if (writer->ready != 1) return kApeTagListNotReady;
  if (list->count <= 0) return kApeTagListEmpty;
  const ApeTagItem* item = list->first;
  for (int32_t i = 0; i < list->count && item != nullptr; ++i, item = item->next) {
    // A key matches a name it begins with, compared over the name's length
    // and case-sensitively ("Titles" lists as a title, "title" not at all);
    // a key shorter than the name never matches and is not read past its end.
    for (const ListedName& name : kListedNames) {
      if (item->key_length >= name.length &&
          std::memcmp(item->key, name.text, name.length) == 0) {
        visit(context, name.line, item->value, item->value_length);
        break;
      }
    }
  }
  return kApeTagListed;
}

int ReleaseApeTag(ApeTagWriter* writer, ApeTagItemList* list) {
  if (writer == nullptr) return 0;
  if (list->count <= 0) return kApeTagListEmpty;
  FreeItems(list);
  return kApeTagReleased;
}

}  // namespace ruvo
