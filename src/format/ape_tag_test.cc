// The tag block byte for byte, the step states and refusals, the items handed
// to the listing visitor, and parsing of rejected, truncated and forged blocks.
#include "format/ape_tag.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "api/console.h"
#include "format/byte_io.h"
#include "format/byte_sink.h"
#include "format/byte_source.h"
#include "format/stream.h"
#include "test_support.h"

namespace ruvo {
namespace {

using Bytes = std::vector<uint8_t>;
using ruvo_test::PutU32;
using ruvo_test::PutText;

// Text fields held for an InfoMetadata; the metadata points into them.
class Fields {
 public:
  // metadata_{} value-initialises every member, so members never passed to Set stay zeroed and
  // count as absent.
  Fields() : metadata_{} {}
  Fields& Set(InfoField InfoMetadata::*member, const std::string& value) {
    // Each value gets its own heap buffer owned by a unique_ptr, so field.value pointers stay
    // valid when buffers_ grows and its unique_ptrs move.
    buffers_.push_back(std::make_unique<Bytes>(value.begin(), value.end()));
    buffers_.back()->push_back(0xEE);  // a byte past the length that must never be written
    InfoField& field = metadata_.*member;
    field.value = buffers_.back()->data();
    field.present = 1;
    // The length counts only the value's own bytes, without the 0xEE byte; a zero byte passed in
    // the value, as in "Song\0", is counted.
    field.length = static_cast<uint32_t>(value.size());
    return *this;
  }
  const InfoMetadata* metadata() const { return &metadata_; }

 private:
  InfoMetadata metadata_;
  std::vector<std::unique_ptr<Bytes>> buffers_;
};

// The encoder's four preparing steps.
struct Builder {
  // Value-initialised, so the writer's state starts at 0, from which only InitApeTag moves on;
  // every other step refuses a zeroed writer.
  ApeTagWriter writer{};
  ApeTagKeyTable keys{};
  ApeTagHeader header{};
  ApeTagItemList list{};
  // The four steps must run in this order, each returning its own success code; afterwards the
  // state is kApeTagListReady, the state both adding items and parsing start from.
  Builder() {
    EXPECT_EQ(InitApeTag(&writer), kApeTagInitialised);
    EXPECT_EQ(BuildApeTagKeys(&writer, &keys), kApeTagKeysBuilt);
    EXPECT_EQ(InitApeTagHeader(&writer, &header), kApeTagHeaderReady);
    EXPECT_EQ(InitApeTagItemList(&writer, &list), kApeTagListReady);
  }
  ~Builder() {
    // Release only when the list holds items, since releasing an empty list is refused with
    // kApeTagListEmpty.
    if (list.count > 0) ReleaseApeTag(&writer, &list);
  }
};

Bytes Contents(const MemorySink& sink) { return Bytes(sink.data(), sink.data() + sink.size()); }

// The tag block a builder writes for fields, or the codes of its steps.
Bytes Build(const Fields& fields, int* add = nullptr, int* compute = nullptr,
            int* write = nullptr) {
  // All three steps run even when an earlier one refuses, so a test can see how each later step
  // answers that refusal through the optional code pointers.
  Builder builder;
  Owned<MemorySink> sink = NewMemorySink();
  const int add_code =
      AddApeTagItems(&builder.writer, fields.metadata(), &builder.list, &builder.keys);
  const int compute_code = ComputeApeTagHeader(&builder.writer, &builder.header, &builder.list);
  const int write_code = WriteApeTag(&builder.writer, sink.get(), &builder.header, &builder.list);
  if (add != nullptr) *add = add_code;
  if (compute != nullptr) *compute = compute_code;
  if (write != nullptr) *write = write_code;
  // The sink must not fail even when every step refused and nothing was written.
  EXPECT_FALSE(sink->failed());
  return Contents(*sink);
}

// One call of the listing visitor: the line and the value's length bytes.
struct Line {
  TagLine line;
  std::string text;
  bool operator==(const Line& other) const {
    return line == other.line && text == other.text;
  }
};
// gtest finds this overload for failure messages; the byte count is printed because values may
// hold zero bytes that do not show in the text.
void PrintTo(const Line& line, std::ostream* out) {
  *out << "{line " << static_cast<int>(line.line) << ", " << line.text.size() << " bytes "
       << testing::PrintToString(line.text) << "}";
}
using Lines = std::vector<Line>;

// context must point at a Lines; copying exactly length bytes keeps inner and trailing zero bytes,
// so tests compare the whole value.
void RecordLine(void* context, TagLine line, const uint8_t* text, uint32_t length) {
  static_cast<Lines*>(context)->push_back(
      Line{line, std::string(reinterpret_cast<const char*>(text), length)});
}

// Parses block (copied to a heap buffer of exactly its size) and returns the
// visitor's calls when it is listed.
struct Parsed {
  int code;
  int32_t count;
  Lines lines;
};
Parsed ParseAndList(const Bytes& block) {
  // An empty block still gets a one-byte allocation so the parser receives a real pointer with
  // length 0; otherwise the buffer is exactly the block's size, so any read past it lands outside
  // the allocation.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[block.size() + (block.empty() ? 1 : 0)]);
  if (!block.empty()) std::memcpy(copy.get(), block.data(), block.size());
  Builder reader;
  Parsed parsed{};
  parsed.code = ParseApeTag(&reader.writer, copy.get(), static_cast<uint32_t>(block.size()),
                            &reader.header, &reader.list);
  // Taken after parsing and before listing; unlisted items such as unknown keys are still counted
  // here.
  parsed.count = reader.list.count;
  ListApeTag(&reader.writer, &reader.list, RecordLine, &parsed.lines);
  return parsed;
}

// Title "Song" and year "2015", each with its zero byte.
const Bytes kSongBlock = {
    0x41, 0x50, 0x45, 0x54, 0x41, 0x47, 0x45, 0x58, 0xD0, 0x07, 0x00, 0x00, 0x25, 0x00,
    0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00,                                // header
    0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x54, 0x69, 0x74, 0x6C, 0x65, 0x00,
    0x53, 0x6F, 0x6E, 0x67, 0x00,                          // Title
    0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x59, 0x65, 0x61, 0x72, 0x00,
    0x32, 0x30, 0x31, 0x35, 0x00,                          // Year
};

// A tag block around hand-made items; the size field matches the items.
Bytes TagBlock(uint32_t item_count, const Bytes& items) {
  Bytes block;
  // Header layout: 8-byte preamble, version at 8, item byte count at 12, item count at 16, flags
  // at 20, then zeros up to 32 for the reserved bytes.
  PutText(&block, "APETAGEX");
  PutU32(&block, 2000);
  PutU32(&block, static_cast<uint32_t>(items.size()));
  PutU32(&block, item_count);
  PutU32(&block, 0);
  block.resize(32, 0);
  block.insert(block.end(), items.begin(), items.end());
  return block;
}

// Item layout: 4-byte value length, 4 flag bytes, key, one zero, then the value with no terminator
// added, so Item("Title", "Song\0") is 8 + 6 + 5 = 19 bytes.
Bytes Item(const std::string& key, const std::string& value) {
  Bytes item;
  PutU32(&item, static_cast<uint32_t>(value.size()));
  PutU32(&item, 0);
  PutText(&item, key);
  item.push_back(0);
  PutText(&item, value);
  return item;
}

TEST(ApeTagTest, SongAndYearBlockByteForByte) {
  Fields fields;
  fields.Set(&InfoMetadata::title, std::string("Song\0", 5))
      .Set(&InfoMetadata::year, std::string("2015\0", 5));

  // Through the stream's metadata block framing, as the encoder writes it: the
  // tag goes where the sink stands, behind the block start.
  Owned<MemorySink> sink = NewMemorySink();
  Builder builder;
  ASSERT_EQ(AddApeTagItems(&builder.writer, fields.metadata(), &builder.list, &builder.keys),
            kApeTagItemsAdded);
  EXPECT_EQ(builder.list.count, 6);
  ASSERT_EQ(ComputeApeTagHeader(&builder.writer, &builder.header, &builder.list),
            kApeTagSizesComputed);
  EXPECT_EQ(builder.header.item_count, 2u);
  // 37 is the title item's 8 + 6 + 5 = 19 bytes plus the year item's 8 + 5 + 5 = 18 bytes.
  EXPECT_EQ(builder.header.size, 37u);
  // The framing carries the whole tag length, 37 + 32 = 69, which shows up as the fifth byte of
  // the expected prefix.
  WriteMetadataBlockStart(sink.get(), builder.header.size + kApeTagHeaderSize);
  EXPECT_EQ(WriteApeTag(&builder.writer, sink.get(), &builder.header, &builder.list),
            kApeTagWritten);
  EXPECT_EQ(builder.writer.state, kApeTagWritten);

  Bytes expected = {0xFF, 0x00, 0x55, 0xAA, 69, 0, 0, 0};
  expected.insert(expected.end(), kSongBlock.begin(), kSongBlock.end());
  EXPECT_EQ(Contents(*sink), expected);

  // The unframed block is parsed back, checking that writing and parsing agree.
  const Parsed parsed = ParseAndList(kSongBlock);
  EXPECT_EQ(parsed.code, kApeTagParsed);
  EXPECT_EQ(parsed.count, 2);
  EXPECT_EQ(parsed.lines, (Lines{{TagLine::kTitle, std::string("Song\0", 5)},
                                 {TagLine::kYear, std::string("2015\0", 5)}}));
}

// Items follow the member order of the metadata, not the key table's; members
// absent or present with length 0 give no item in the block.
TEST(ApeTagTest, WritesPresentMembersInMemberOrder) {
  struct Case {
    const char* name;
    Fields fields;
    Bytes expected_items;
    uint32_t item_count;
    Lines lines;
  };
  // Each Case owns its Fields and so its value buffers; the array stays alive for the whole loop.
  Case cases[3];
  cases[0].name = "only a comment";
  cases[0].fields.Set(&InfoMetadata::comment, "nice");
  cases[0].expected_items = Item("Comment", "nice");
  cases[0].item_count = 1;
  cases[0].lines = {{TagLine::kComment, "nice"}};

  cases[1].name = "all six";
  // Members are set in reverse of the expected order, so item order can only come from the member
  // order.
  cases[1].fields.Set(&InfoMetadata::comment, "c").Set(&InfoMetadata::year, "1999")
      .Set(&InfoMetadata::genre, "g").Set(&InfoMetadata::album, "al")
      .Set(&InfoMetadata::artist, "ar").Set(&InfoMetadata::title, "t");
  for (const Bytes& item : {Item("Title", "t"), Item("Artist", "ar"), Item("Album", "al"),
                            Item("Genre", "g"), Item("Year", "1999"), Item("Comment", "c")}) {
    cases[1].expected_items.insert(cases[1].expected_items.end(), item.begin(), item.end());
  }
  cases[1].item_count = 6;
  cases[1].lines = {{TagLine::kTitle, "t"}, {TagLine::kArtist, "ar"}, {TagLine::kAlbum, "al"},
                    {TagLine::kGenre, "g"}, {TagLine::kYear, "1999"}, {TagLine::kComment, "c"}};

  cases[2].name = "empty title, artist";
  // The empty title is marked present but has length 0, so only Artist becomes an item.
  cases[2].fields.Set(&InfoMetadata::title, "").Set(&InfoMetadata::artist, "Band");
  cases[2].expected_items = Item("Artist", "Band");
  cases[2].item_count = 1;
  cases[2].lines = {{TagLine::kArtist, "Band"}};

  for (const Case& c : cases) {
    const Bytes block = Build(c.fields);
    // TagBlock builds the expected header from the count and item bytes, so each case only lists
    // its items.
    EXPECT_EQ(block, TagBlock(c.item_count, c.expected_items)) << c.name;
    const Parsed parsed = ParseAndList(block);
    EXPECT_EQ(parsed.code, kApeTagParsed) << c.name;
    EXPECT_EQ(parsed.lines, c.lines) << c.name;
  }
}

TEST(ApeTagTest, LongValueLengthField) {
  Fields fields;
  fields.Set(&InfoMetadata::comment, std::string(200, 'x'));
  const Bytes block = Build(fields);
  // 32 header bytes, 8 bytes of length and flags, 8 for "Comment" and its zero, and the 200 value
  // bytes.
  ASSERT_EQ(block.size(), 32u + 8 + 8 + 200);
  // 200 is stored low byte first as 0xC8 followed by three zeros.
  EXPECT_EQ(Bytes(block.begin() + 32, block.begin() + 36), (Bytes{0xC8, 0x00, 0x00, 0x00}));
  Builder reader;
  ASSERT_EQ(ParseApeTag(&reader.writer, block.data(), static_cast<uint32_t>(block.size()),
                        &reader.header, &reader.list),
            kApeTagParsed);
  ASSERT_EQ(reader.list.count, 1);
  EXPECT_EQ(reader.list.first->value_length, 200u);
  // key_length is 7 for "Comment", not counting the key's zero byte.
  EXPECT_EQ(reader.list.first->key_length, 7u);
}

TEST(ApeTagTest, NoMemberPresentRefusesEveryLaterStep) {
  int add = 0, compute = 0, write = 0;
  // A default Fields has no member present, so adding finds nothing and every later step refuses.
  const Bytes block = Build(Fields(), &add, &compute, &write);
  EXPECT_EQ(add, kApeTagItemsNoField);
  EXPECT_EQ(compute, kApeTagSizesRefused);
  EXPECT_EQ(write, kApeTagWriteRefused);
  EXPECT_TRUE(block.empty());
}

TEST(ApeTagTest, WriteBeforeComputeWritesNothing) {
  Fields fields;
  fields.Set(&InfoMetadata::title, "Song");
  Builder builder;
  ASSERT_EQ(AddApeTagItems(&builder.writer, fields.metadata(), &builder.list, &builder.keys),
            kApeTagItemsAdded);
  Owned<MemorySink> sink = NewMemorySink();
  EXPECT_EQ(WriteApeTag(&builder.writer, sink.get(), &builder.header, &builder.list),
            kApeTagWriteRefused);
  EXPECT_EQ(sink->size(), 0u);
  // The refused write leaves the state at kApeTagItemsAdded, so computing the header can still
  // follow.
  EXPECT_EQ(builder.writer.state, kApeTagItemsAdded);
}

// Every step on a writer that was never initialised refuses with its own code
// and leaves the state alone; without a writer every step returns 0.
TEST(ApeTagTest, StepsRefuseOutOfOrder) {
  Fields fields;
  fields.Set(&InfoMetadata::title, "Song");
  ApeTagKeyTable keys{};
  ApeTagHeader header{};
  ApeTagItemList list{};
  Owned<MemorySink> sink = NewMemorySink();
  Lines lines;
  struct Case {
    const char* step;
    std::function<int(ApeTagWriter*)> call;
    int refusal;
  };
  const Case kCases[] = {
      {"BuildApeTagKeys", [&](ApeTagWriter* w) { return BuildApeTagKeys(w, &keys); },
       kApeTagKeysRefused},
      {"InitApeTagHeader", [&](ApeTagWriter* w) { return InitApeTagHeader(w, &header); },
       kApeTagHeaderRefused},
      {"InitApeTagItemList", [&](ApeTagWriter* w) { return InitApeTagItemList(w, &list); },
       kApeTagListRefused},
      {"AddApeTagItems",
       [&](ApeTagWriter* w) { return AddApeTagItems(w, fields.metadata(), &list, &keys); },
       kApeTagItemsWrongState},
      {"ComputeApeTagHeader",
       [&](ApeTagWriter* w) { return ComputeApeTagHeader(w, &header, &list); },
       kApeTagSizesRefused},
      {"WriteApeTag", [&](ApeTagWriter* w) { return WriteApeTag(w, sink.get(), &header, &list); },
       kApeTagWriteRefused},
      {"ParseApeTag",
       [&](ApeTagWriter* w) {
         return ParseApeTag(w, kSongBlock.data(), static_cast<uint32_t>(kSongBlock.size()),
                            &header, &list);
       },
       kApeTagParseWrongState},
      {"ListApeTag", [&](ApeTagWriter* w) { return ListApeTag(w, &list, RecordLine, &lines); },
       kApeTagListNotReady},
      {"ReleaseApeTag", [&](ApeTagWriter* w) { return ReleaseApeTag(w, &list); },
       kApeTagListEmpty},
  };
  for (const Case& c : kCases) {
    // A fresh zeroed writer per case keeps one step's refusal from affecting the next.
    ApeTagWriter writer{};
    EXPECT_EQ(c.call(&writer), c.refusal) << c.step;
    EXPECT_EQ(writer.state, 0) << c.step;
    // The shared list stays empty, showing no refused step added or parsed items into it.
    EXPECT_EQ(list.count, 0) << c.step;
    // With a null writer each step returns 0, which differs from its refusal code.
    EXPECT_EQ(c.call(nullptr), 0) << c.step;
  }
  EXPECT_EQ(sink->size(), 0u);
  EXPECT_TRUE(lines.empty());

  // Ready but empty: listing and release refuse with 20.
  Builder builder;
  EXPECT_EQ(ListApeTag(&builder.writer, &builder.list, RecordLine, &lines), kApeTagListEmpty);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(ReleaseApeTag(&builder.writer, &builder.list), kApeTagListEmpty);
  // Parsing leaves the state at 7; building again from there is refused.
  ASSERT_EQ(ParseApeTag(&builder.writer, kSongBlock.data(),
                        static_cast<uint32_t>(kSongBlock.size()), &builder.header, &builder.list),
            kApeTagParsed);
  // After a parse the state stays kApeTagListReady, while ComputeApeTagHeader needs items added by
  // AddApeTagItems first, so it refuses.
  EXPECT_EQ(builder.writer.state, kApeTagListReady);
  EXPECT_EQ(ComputeApeTagHeader(&builder.writer, &builder.header, &builder.list),
            kApeTagSizesRefused);
  // Decision: a second parse frees the nodes of the first (LeakSanitizer checks).
  ASSERT_EQ(ParseApeTag(&builder.writer, kSongBlock.data(),
                        static_cast<uint32_t>(kSongBlock.size()), &builder.header, &builder.list),
            kApeTagParsed);
  // Two items, not four: the second parse did not append to the first parse's list.
  EXPECT_EQ(builder.list.count, 2);
  EXPECT_EQ(ReleaseApeTag(&builder.writer, &builder.list), kApeTagReleased);
  // Release leaves the list with count 0, so Builder's destructor does not release again.
  EXPECT_EQ(builder.list.count, 0);
}

TEST(ApeTagTest, RejectsForeignHeaders) {
  // The block is taken by value, so each case patches its own copy and kSongBlock stays unchanged.
  const auto patched = [](Bytes block, size_t offset, const Bytes& value) {
    std::copy(value.begin(), value.end(), block.begin() + static_cast<long>(offset));
    return block;
  };
  struct Case {
    const char* name;
    Bytes block;
  };
  // "size field 10 against block 40": TagBlock(0, eight zeros) is 32 + 8 = 40 bytes whose size
  // field says 8. "one short": 36 against 37 item bytes. The size must match the bytes after the
  // header exactly.
  const Case kCases[] = {
      {"preamble", patched(kSongBlock, 0, {'a'})},
      {"version 1000", patched(kSongBlock, 8, {0xE8, 0x03})},
      {"size field 10 against block 40", patched(TagBlock(0, Bytes(8, 0)), 12, {10})},
      {"size field one short", patched(kSongBlock, 12, {36})},
      {"first reserved byte", patched(kSongBlock, 24, {1})},
      {"shorter than a header", Bytes(kSongBlock.begin(), kSongBlock.begin() + 31)},
      {"empty", Bytes()},
  };
  for (const Case& c : kCases) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[c.block.size() + 1]);
    std::copy(c.block.begin(), c.block.end(), copy.get());
    Builder reader;
    const ApeTagHeader untouched = reader.header;
    // The empty case passes nullptr with length 0 rather than the one-byte buffer.
    EXPECT_EQ(ParseApeTag(&reader.writer, c.block.empty() ? nullptr : copy.get(),
                          static_cast<uint32_t>(c.block.size()), &reader.header, &reader.list),
              kApeTagRejected)
        << c.name;
    EXPECT_EQ(reader.list.count, 0) << c.name;
    EXPECT_EQ(reader.list.first, nullptr) << c.name;
    // A byte-for-byte comparison shows a rejected parse writes nothing into the header.
    EXPECT_EQ(std::memcmp(&untouched, &reader.header, sizeof(untouched)), 0) << c.name;
    // The state stays kApeTagListReady, so the same reader could parse another block.
    EXPECT_EQ(reader.writer.state, kApeTagListReady) << c.name;
  }
  // The other seven reserved bytes are not examined.
  Bytes block = kSongBlock;
  // Offsets 25 to 31 are set to 0xFF; only offset 24 is checked by the parser.
  std::fill(block.begin() + 25, block.begin() + 32, 0xFF);
  EXPECT_EQ(ParseAndList(block).code, kApeTagParsed);
}

// The visitor gets the whole value with its length; showing it up to its first
// zero is the printer's work.
TEST(ApeTagTest, ListsKeysByPrefixCaseSensitively) {
  struct Case {
    const char* name;
    Bytes items;
    uint32_t count;
    Lines lines;
  };
  // The lambda runs at once: a Title item with no zero byte, followed by an Artist item.
  const Bytes unterminated_then_artist = [] {
    Bytes items = Item("Title", "Song");  // value without a zero byte
    const Bytes artist = Item("Artist", std::string("Band\0", 5));
    items.insert(items.end(), artist.begin(), artist.end());
    return items;
  }();
  // Keys match a line when the stored key begins with its name, case-sensitively: "Titles" begins
  // with "Title", but "Tit" and "title" do not; unmatched items are parsed and counted but produce
  // no line.
  const Case kCases[] = {
      {"Titles lists as a title", Item("Titles", "x"), 1, {{TagLine::kTitle, "x"}}},
      {"lower case title is not listed", Item("title", "x"), 1, {}},
      {"shorter key than the name", Item("Tit", "x"), 1, {}},
      {"empty key", Item("", "x"), 1, {}},
      {"Yearly lists as a year", Item("Yearly", " 42nd"), 1, {{TagLine::kYear, " 42nd"}}},
      {"unknown key", Item("Composer", "x"), 1, {}},
      {"value with a zero inside", Item("Album", std::string("A\0B", 3)), 1,
       {{TagLine::kAlbum, std::string("A\0B", 3)}}},
      {"value without zero byte, then an item", unterminated_then_artist, 2,
       {{TagLine::kTitle, "Song"}, {TagLine::kArtist, std::string("Band\0", 5)}}},
      {"empty value", Item("Genre", ""), 1, {{TagLine::kGenre, ""}}},
  };
  for (const Case& c : kCases) {
    const Parsed parsed = ParseAndList(TagBlock(c.count, c.items));
    EXPECT_EQ(parsed.code, kApeTagParsed) << c.name;
    // count includes unlisted items, which is why every case expects its full item count even with
    // no lines.
    EXPECT_EQ(parsed.count, static_cast<int32_t>(c.count)) << c.name;
    EXPECT_EQ(parsed.lines, c.lines) << c.name;
  }
}

// Decision: an item that does not fit in the block ends the parse; the complete
// items before it are kept and the result is 16. Each block is a heap buffer of
// exactly its size, so any read past it is caught by AddressSanitizer.
TEST(ApeTagTest, EveryTruncationKeepsTheCompleteItems) {
  // 51 is 32 header bytes plus the 19-byte title item.
  const size_t title_end = 32 + 19;
  for (size_t cut = 0; cut < kSongBlock.size(); ++cut) {
    Bytes block(kSongBlock.begin(), kSongBlock.begin() + static_cast<long>(cut));
    // The size field's low byte gets the item bytes kept, e.g. cut 60 gives 28; at most 69 - 1 -
    // 32 = 36, so it fits one byte and the upper bytes are already zero.
    if (cut >= 32) block[12] = static_cast<uint8_t>(cut - 32);  // size field agrees
    const Parsed parsed = ParseAndList(block);
    if (cut < 32) {
      EXPECT_EQ(parsed.code, kApeTagRejected) << "cut at " << cut;
      continue;
    }
    EXPECT_EQ(parsed.code, kApeTagParsed) << "cut at " << cut;
    // Cut 50 leaves the title one byte short, so no item is kept; from cut 51 the title is
    // complete and the partial year is dropped.
    EXPECT_EQ(parsed.count, cut >= title_end ? 1 : 0) << "cut at " << cut;
    const Lines title = {{TagLine::kTitle, std::string("Song\0", 5)}};
    EXPECT_EQ(parsed.lines, cut >= title_end ? title : Lines()) << "cut at " << cut;
  }
}

TEST(ApeTagTest, ForgedCountsAndLengthsStayInsideTheBlock) {
  // The year item begins 19 bytes after the header, right after the title item.
  const size_t year_start = 32 + 19;
  struct Case {
    const char* name;
    size_t offset;
    Bytes value;
    int32_t count;
  };
  // Title's value starts 14 bytes into the 37 item bytes: length 51 ends past the block (0 items);
  // length 23 ends exactly at 37, so only the title remains; year's value starts at 32, so length
  // 6 ends at 38 (only title kept); offset year_start + 12 is the zero after "Year".
  const Case kCases[] = {
      {"item count 3 for 2 items", 16, {3}, 2},
      {"item count 2^32 - 1", 16, {0xFF, 0xFF, 0xFF, 0xFF}, 2},
      {"title value length 2^32 - 1", 32, {0xFF, 0xFF, 0xFF, 0xFF}, 0},
      {"title value length past the block", 32, {51}, 0},
      {"title value reaching exactly the end", 32, {37 - 9 - 5}, 1},
      {"year value length one past the block", year_start, {6}, 1},
      {"year key without a terminator", year_start + 12, {'!'}, 1},
  };
  for (const Case& c : kCases) {
    Bytes block = kSongBlock;
    std::copy(c.value.begin(), c.value.end(), block.begin() + static_cast<long>(c.offset));
    // Without a terminator the key would run into the value; take away its last zero too.
    if (c.offset == year_start + 12) block.back() = '!';
    const Parsed parsed = ParseAndList(block);
    EXPECT_EQ(parsed.code, kApeTagParsed) << c.name;
    // A forged count or length never yields more items than fit, and a count above the held items
    // is ignored.
    EXPECT_EQ(parsed.count, c.count) << c.name;
  }
}

// The reference stream's tag, read from its file, hands the visitor the items
// that, printed one line each, make up its decoder listing.
void PrintLine(void*, TagLine line, const uint8_t* text, uint32_t length) {
  // The context is unused; each line goes through PrintTagLine, whose stderr output the test
  // captures below.
  PrintTagLine(line, text, length);
}

TEST(ApeTagTest, ListsReferenceStreamTag) {
  const std::string golden = ruvo_test::GoldenDir() + "/stereo_metadata";
  // The unique_ptr with fclose closes the file on every exit, including a failed ASSERT.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen((golden + ".ruvo").c_str(), "rb"),
                                             std::fclose);
  ASSERT_NE(file, nullptr);
  Owned<ByteSource> source = NewFileSource(file.get());
  ASSERT_NE(source, nullptr);
  // The stream is read in its own order, magic then header then metadata block, and each read must
  // succeed before the next.
  ASSERT_TRUE(ReadStreamMagic(source.get()));
  StreamHeader stream_header{};
  ASSERT_EQ(ReadStreamHeader(source.get(), &stream_header), ReadResult::kOk);
  bool present = false;
  OwnedArray<uint8_t> block;
  uint32_t block_size = 0;
  ASSERT_EQ(ReadMetadataBlock(source.get(), &present, &block, &block_size), ReadResult::kOk);
  ASSERT_TRUE(present);
  ASSERT_NE(block, nullptr);
  // The metadata block is copied into an exact-size heap buffer before parsing and listing.
  const Parsed parsed = ParseAndList(Bytes(block.get(), block.get() + block_size));
  EXPECT_EQ(parsed.code, kApeTagParsed);
  // The values of the WAV file's text fields, each with its zero byte.
  const Lines expected = {
      {TagLine::kTitle, std::string("Golden Hour\0", 12)},
      {TagLine::kArtist, std::string("The Reference Players\0", 22)},
      {TagLine::kAlbum, std::string("Vectors\0", 8)},
      {TagLine::kGenre, std::string("Ambient\0", 8)},
      {TagLine::kYear, std::string("2026\0", 5)},
      {TagLine::kComment, std::string("made for round trips\0", 21)},
  };
  EXPECT_EQ(parsed.lines, expected);

  // A fresh reader parses again, because ParseAndList's reader and its items are gone once it
  // returns.
  Builder reader;
  ASSERT_EQ(ParseApeTag(&reader.writer, block.get(), block_size, &reader.header, &reader.list),
            kApeTagParsed);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ListApeTag(&reader.writer, &reader.list, PrintLine, nullptr), kApeTagListed);
  const std::string listing = testing::internal::GetCapturedStderr();

  const Bytes text = ruvo_test::ReadFileBytes(golden + ".decode.txt");
  const std::string decode(text.begin(), text.end());
  const std::string heading = "Metadata\n--------\n";
  // The expected listing is the decoder output between the "Metadata" heading and the first
  // progress bar.
  const size_t begin = decode.find(heading) + heading.size();
  const size_t end = decode.find("\r[", begin);  // the first progress bar
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(listing, decode.substr(begin, end - begin));
}

}  // namespace
}  // namespace ruvo

namespace ruvo {
namespace {

// Whether a block parses whole: only what a writer makes of its items does.
TEST(ApeTagTest, OnlyAWholeBlockCountsAsWhole) {
  // Returns a copy of kSongBlock with the single byte at "at" replaced.
  const auto with = [](size_t at, uint8_t value) {
    Bytes block = kSongBlock;
    block[at] = value;
    return block;
  };
  Bytes extra = kSongBlock;
  extra.push_back(0);
  // The size field becomes 38, so the parse accepts the block, but one byte follows the last item.
  StoreU32Le(extra.data() + 12, static_cast<uint32_t>(extra.size() - 32));
  const struct {
    const char* name;
    Bytes block;
    bool whole;
  } cases[] = {
      {"as written", kSongBlock, true},
      {"no items", TagBlock(0, {}), true},
      {"a flag set", with(20, 1), false},
      {"the first reserved byte (rejected)", with(24, 1), false},
      {"the last reserved byte", with(31, 1), false},
      {"one item more counted than held", with(16, 3), false},
      {"one item fewer counted than held", with(16, 1), false},
      {"a byte left over", extra, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> copy = c.block;
    Builder reader;
    const int code = ParseApeTag(&reader.writer, copy.data(), static_cast<uint32_t>(copy.size()),
                                 &reader.header, &reader.list);
    // Both the parse result and ApeTagIsWhole must agree; the rejected reserved-byte case fails on
    // the parse, while the last reserved byte parses yet is not whole.
    EXPECT_EQ(code == kApeTagParsed &&
                  ApeTagIsWhole(static_cast<uint32_t>(copy.size()), reader.header, reader.list),
              c.whole);
  }
}

// Items whose sizes wrap around 32 bits are refused when sized and when
// written, and nothing is written; their values are never read.
TEST(ApeTagTest, ItemsBeyondWhatABlockHoldsAreRefused) {
  // Only 4 bytes, though the lengths below claim far more; sizing must refuse before any value is
  // read.
  const uint8_t small[4] = {'x'};
  Builder builder;
  // Each value length is 0x80000100; two of them sum to 0x100000200, which wraps to 0x200 in 32
  // bits.
  ASSERT_EQ(AddApeTagItem(&builder.writer, &builder.list, "Comment", 7, small, 0x80000100u),
            kApeTagItemsAdded);
  ASSERT_EQ(AddApeTagItem(&builder.writer, &builder.list, "Lyrics", 6, small, 0x80000100u),
            kApeTagItemsAdded);
  EXPECT_EQ(ComputeApeTagHeader(&builder.writer, &builder.header, &builder.list),
            kApeTagSizesRefused);
  // The refused sizing leaves header.size at 0 and the state unchanged.
  EXPECT_EQ(builder.header.size, 0u);
  EXPECT_EQ(builder.writer.state, kApeTagItemsAdded);

  // Items that grow after they were sized are refused by the writer.
  builder.list.last->value_length = 4;
  ASSERT_EQ(ComputeApeTagHeader(&builder.writer, &builder.header, &builder.list),
            kApeTagSizesComputed);
  // The item grows after sizing; WriteApeTag checks the sizes again and refuses before writing any
  // byte.
  builder.list.last->value_length = 0x80000100u;
  Owned<MemorySink> sink = NewMemorySink();
  EXPECT_EQ(WriteApeTag(&builder.writer, sink.get(), &builder.header, &builder.list),
            kApeTagWriteRefused);
  EXPECT_EQ(sink->size(), 0u);
}

}  // namespace
}  // namespace ruvo
