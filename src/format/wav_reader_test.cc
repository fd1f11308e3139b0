// Tests of the WAV header reader: ids and codes, the chunk walk by declared
// sizes, the data chunk's bounds, and the LIST/INFO text fields.
#include "format/wav_reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "format/byte_source.h"
#include "test_support.h"

namespace ruvo {
namespace {

using ruvo_test::Cat;
using ruvo_test::Chunk;
using ruvo_test::PutText;
using ruvo_test::PutU16;
using ruvo_test::PutU32;
using Bytes = std::vector<uint8_t>;

// --- Fixture builders -------------------------------------------------------

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A chunk header whose size is given, not measured.
Bytes ChunkHeader(const std::string& id, uint32_t size) {
  // The size is written as given rather than measured, so a case can declare more bytes than
  // follow: the streamed data chunk's 0xFFFFFFFF, the JUNK of 1000, or a sub-chunk claiming more
  // than its LIST holds.
  Bytes out;
  PutText(&out, id);
  PutU32(&out, size);
  return out;
}

// Every fixture's fmt body carries these stream properties, and ExpectFormat checks parsed results
// against them.
constexpr uint16_t kChannels = 2;
constexpr uint32_t kRate = 44100;
constexpr uint16_t kBits = 16;

// Builds the 16-byte fmt body: byte rate 44100 * 2 * 16 / 8 = 176400 and block align 4. `extra`
// zero bytes make it 18 or 19 bytes long, to show that the reader honours the fmt chunk's declared
// size.
Bytes FmtBody(uint16_t tag = 1, size_t extra = 0) {
  Bytes body;
  PutU16(&body, tag);
  PutU16(&body, kChannels);
  PutU32(&body, kRate);
  PutU32(&body, kRate * kChannels * kBits / 8);
  PutU16(&body, kChannels * kBits / 8);
  PutU16(&body, kBits);
  body.resize(body.size() + extra, 0);
  return body;
}

Bytes Fmt(uint16_t tag = 1) { return Chunk("fmt ", FmtBody(tag)); }

Bytes Riff(const Bytes& chunks, const std::string& riff = "RIFF",
           const std::string& form = "WAVE") {
  Bytes out;
  PutText(&out, riff);
  // The RIFF size counts the form type plus the chunks. For the canonical file that is 4 + 24 + 16
  // = 44, eight less than its 52 bytes.
  PutU32(&out, static_cast<uint32_t>(chunks.size() + 4));
  PutText(&out, form);
  out.insert(out.end(), chunks.begin(), chunks.end());
  return out;
}

// Eight sample bytes, so every case whose data chunk is Data() expects a data_size of 8.
const Bytes kSamples = {1, 2, 3, 4, 5, 6, 7, 8};
Bytes Data() { return Chunk("data", kSamples); }

// The LIST body starts with the "INFO" form type, followed by the sub-chunks exactly as given.
Bytes Info(std::initializer_list<Bytes> subchunks) {
  Bytes body = Text("INFO");
  for (const Bytes& sub : subchunks) body.insert(body.end(), sub.begin(), sub.end());
  return Chunk("LIST", body);
}

// An INFO sub-chunk whose value is the text with a zero byte, padded to even.
Bytes Sub(const std::string& id, const std::string& text) {
  // The zero byte is counted in the declared size, so the stored length of "Title" is 6, not 5.
  Bytes value = Text(text);
  value.push_back(0);
  return Chunk(id, value);
}

// --- Running the reader -----------------------------------------------------

struct FieldCopy {
  bool present = false;
  uint32_t length = 0;
  // Holds exactly `length` bytes, because a stored value may carry no terminator.
  std::string bytes;  // exactly length bytes of the value
};

struct Parsed {
  // -1 marks a result that never ran, because ParseFile, Parse and ParseThroughCallback return a
  // default Parsed on setup failure.
  int code = -1;
  WavFormat format{};
  WavData data{};
  int64_t position = -1;  // source position after the parse
  FieldCopy title, artist, album, genre, year, comment;
  Bytes samples;  // up to data_bytes bytes read after the parse when data was found
  bool any_present() const {
    return title.present || artist.present || album.present || genre.present || year.present ||
           comment.present;
  }
};

FieldCopy CopyField(const InfoField& field) {
  FieldCopy copy;
  copy.present = field.present != 0;
  copy.length = field.length;
  // Copies only a present field, whose buffer may lack a zero byte, so it is copied by its length
  // rather than as a C string.
  if (copy.present) copy.bytes.assign(reinterpret_cast<const char*>(field.value), field.length);
  return copy;
}

// Only the first three members get the -7 sentinel and both bools start false. Codes 0 to 3 must
// leave the sentinel in place.
constexpr WavFormat kUntouched = {-7, -7, -7};

Parsed ParseSource(ByteSource* source) {
  Parsed parsed;
  InfoMetadata metadata;
  ClearInfoMetadata(&metadata);
  // Both outputs are prefilled with values the parser must overwrite. For data these are found
  // true, sizes 99 and out_of_memory true, so a case expecting data_found false, sizes 0 or no
  // memory failure proves the parser wrote them.
  parsed.format = kUntouched;
  parsed.data = {true, 99, 99, true};
  parsed.code = ParseWavHeader(source, &parsed.format, &parsed.data, &metadata);
  // The position is taken before the samples are read, so it is the offset of the first sample
  // byte.
  parsed.position = static_cast<int64_t>(source->position());
  parsed.title = CopyField(metadata.title);
  parsed.artist = CopyField(metadata.artist);
  parsed.album = CopyField(metadata.album);
  parsed.genre = CopyField(metadata.genre);
  parsed.year = CopyField(metadata.year);
  parsed.comment = CopyField(metadata.comment);
  // The fields are released only after every one was copied into std::string, so the copies stay
  // valid.
  ReleaseInfoMetadata(&metadata);
  if (parsed.data.data_found) {
    parsed.samples.resize(static_cast<size_t>(parsed.data.data_bytes));
    // Shrinks to what Read returned, so a short read shows up as fewer samples.
    parsed.samples.resize(source->Read(parsed.samples.data(), parsed.samples.size()));
  }
  return parsed;
}

// A file read through a file source.
Parsed ParseFile(const std::string& path) {
  // The source is declared after the file and is destroyed first, so it never outlives the FILE
  // that fclose closes on every return path.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (file == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return Parsed();
  }
  Owned<ByteSource> source = NewFileSource(file.get());
  if (source == nullptr) {
    ADD_FAILURE() << "no source for " << path;
    return Parsed();
  }
  return ParseSource(source.get());
}

// Bytes read from memory, where the input's length is known.
Parsed Parse(const Bytes& bytes) {
  // A memory source knows the input's length, so a data chunk claiming more than the input holds
  // is cut to the bytes present.
  Owned<ByteSource> source = NewMemorySource(bytes.data(), bytes.size());
  if (source == nullptr) {
    ADD_FAILURE() << "no memory source";
    return Parsed();
  }
  return ParseSource(source.get());
}

// A caller's reader that hands out at most `piece` bytes per call, as a pipe
// does; the input's length is not known.
struct Pipe {
  const Bytes* bytes;
  size_t next;
  size_t piece;
};
// Returns the smallest of the bytes left, the size asked for, and `piece`, and returns 0 once the
// input is used up. For the 52-byte canonical file with a piece of 5, that is ten reads of 5 and
// one of 2.
size_t ReadPiece(void* user, void* buffer, size_t size) {
  Pipe* pipe = static_cast<Pipe*>(user);
  size_t n = pipe->bytes->size() - pipe->next;
  if (n > size) n = size;
  if (n > pipe->piece) n = pipe->piece;
  if (n > 0) std::memcpy(buffer, pipe->bytes->data() + pipe->next, n);
  pipe->next += n;
  return n;
}

Parsed ParseThroughCallback(const Bytes& bytes, size_t piece) {
  Pipe pipe{&bytes, 0, piece};
  Owned<ByteSource> source = NewCallbackSource(ReadPiece, &pipe);
  if (source == nullptr) {
    ADD_FAILURE() << "no callback source";
    return Parsed();
  }
  // -1 is how the callback source reports an unknown length, which is the path these cases are
  // meant to exercise.
  EXPECT_EQ(source->Remaining(), -1);
  return ParseSource(source.get());
}

void ExpectFormat(const Parsed& parsed) {
  EXPECT_EQ(parsed.format.sample_rate, static_cast<int32_t>(kRate));
  EXPECT_EQ(parsed.format.channel_count, kChannels);
  EXPECT_EQ(parsed.format.bits_per_sample, kBits);
}

void ExpectField(const FieldCopy& field, const std::string& bytes) {
  EXPECT_TRUE(field.present);
  // The expected length is the declared sub-chunk size, which includes any zero bytes of the
  // value.
  EXPECT_EQ(field.length, bytes.size());
  EXPECT_EQ(field.bytes, bytes);
}

// --- Ids, codes and the chunk walk -------------------------------------------

struct HeaderCase {
  const char* name;
  Bytes file;
  int code;
  bool data_found;
  uint32_t data_size;
  uint64_t data_bytes;
  // This is the offset of the first sample: 44 plus the bytes of every chunk that stands in front
  // of the data chunk.
  int64_t position;  // expected position after the parse when data was found
};

std::vector<HeaderCase> HeaderCases() {
  // A 44-byte header followed by 8 samples: 12 bytes of RIFF header, a 24-byte fmt chunk, and an
  // 8-byte data header.
  const Bytes canonical = Riff(Cat({Fmt(), Data()}));
  Bytes fmt_any_fourth = canonical;
  // Byte 15 is the fourth byte of the fmt id, which occupies bytes 12 to 15, and the case expects
  // PCM whatever that byte holds.
  fmt_any_fourth[15] = 'X';
  Bytes cut_riff = canonical;
  cut_riff.resize(3);
  Bytes cut_in_fmt_size = canonical;
  // The fmt size occupies bytes 16 to 19, so a cut at 18 leaves it half read, and the case expects
  // WavNotPcm rather than WavNoFormat.
  cut_in_fmt_size.resize(18);
  Bytes cut_in_tag = canonical;
  // The format tag occupies bytes 20 and 21, so only its first byte survives.
  cut_in_tag.resize(21);
  Bytes cut_in_data_size = canonical;
  // The data size occupies bytes 40 to 43. The format is accepted, but no data chunk is found.
  cut_in_data_size.resize(42);
  const Bytes list_after_data = Riff(Cat({Fmt(), Data(), Info({Sub("INAM", "late")})}));
  const Bytes streamed =
      Riff(Cat({Fmt(), ChunkHeader("data", 0xFFFFFFFFu), Bytes(10, 0x55)}));
  const Bytes cut_data = Riff(Cat({Fmt(), ChunkHeader("data", 1000), Bytes(6, 0x55)}));
  // A 19-byte fmt body plus its pad byte puts the samples at 12 + 8 + 20 + 8 = 48.
  const Bytes odd_fmt = Riff(Cat({Chunk("fmt ", FmtBody(1, 3)), Data()}));
  // Each position adds chunk header, body and pad to 44. A 4-byte JUNK chunk gives 56, a 5-byte
  // bext gives 44 + 14 = 58, a 3-byte JUNK plus a 28-byte cue gives 44 + 12 + 36 = 92, and an adtl
  // LIST of 4 + 10 bytes gives 66.
  return {
      {"Canonical44ByteHeader", canonical, WavPcm, true, 8, 8, 44},
      {"FmtIdWithAnyFourthByte", fmt_any_fourth, WavPcm, true, 8, 8, 44},
      {"BigEndianRifx", Riff(Cat({Fmt(), Data()}), "RIFX"), WavNoRiff, false, 0, 0, 0},
      {"AviForm", Riff(Cat({Fmt(), Data()}), "RIFF", "AVI "), WavNoWave, false, 0, 0, 0},
      // Mended: chunks before fmt are skipped by their declared size.
      {"JunkBeforeFmt", Riff(Cat({Chunk("JUNK", Bytes(4, 0)), Fmt(), Data()})), WavPcm, true, 8, 8,
       56},
      {"DataBeforeFmt", Riff(Cat({Data(), Fmt()})), WavNoFormat, false, 0, 0, 0},
      {"JunkRunningPastTheEnd", Riff(Cat({ChunkHeader("JUNK", 1000), Fmt(), Data()})), WavNoFormat,
       false, 0, 0, 0},
      {"InfoBeforeAFloatFmt", Riff(Cat({Info({Sub("INAM", "t")}), Fmt(3), Data()})), WavNotPcm,
       false, 0, 0, 0},
      {"FloatTag3", Riff(Cat({Fmt(3), Data()})), WavNotPcm, false, 0, 0, 0},
      {"ExtensibleWithoutItsExtension", Riff(Cat({Fmt(0xFFFE), Data()})), WavNotPcm, false, 0, 0,
       0},
      {"CutInsideRiffId", cut_riff, WavNoRiff, false, 0, 0, 0},
      {"CutInsideFmtSize", cut_in_fmt_size, WavNotPcm, false, 0, 0, 0},
      {"CutInsideFormatTag", cut_in_tag, WavNotPcm, false, 0, 0, 0},
      {"CutInsideDataSize", cut_in_data_size, WavPcm, false, 0, 0, 0},
      // Mended: the fmt chunk's declared size is honoured.
      {"Fmt18Bytes", Riff(Cat({Chunk("fmt ", FmtBody(1, 2)), Data()})), WavPcm, true, 8, 8, 46},
      {"FmtOddSizeWithPad", odd_fmt, WavPcm, true, 8, 8, 48},
      // Mended: chunks between fmt and data are skipped by their declared size.
      {"FactBeforeData", Riff(Cat({Fmt(), Chunk("fact", Bytes(4, 9)), Data()})), WavPcm, true, 8, 8,
       56},
      {"OddBextWithPadBeforeData", Riff(Cat({Fmt(), Chunk("bext", Bytes(5, 9)), Data()})), WavPcm,
       true, 8, 8, 58},
      {"JunkAndCueBeforeData",
       Riff(Cat({Fmt(), Chunk("JUNK", Bytes(3, 0)), Chunk("cue ", Bytes(28, 1)), Data()})), WavPcm,
       true, 8, 8, 92},
      {"ListAdtlSkipped", Riff(Cat({Fmt(), Chunk("LIST", Cat({Text("adtl"), Sub("labl", "x")})),
                                    Data()})),
       WavPcm, true, 8, 8, 66},
      {"ListShorterThanItsType", Riff(Cat({Fmt(), Chunk("LIST", Text("IN")), Data()})), WavPcm,
       true, 8, 8, 54},
      // Mended: the data chunk bounds the samples; what follows is not audio.
      {"ListAfterDataNotCounted", list_after_data, WavPcm, true, 8, 8, 44},
      {"StreamedDataSizeRunsToEnd", streamed, WavPcm, true, 0xFFFFFFFFu, 10, 44},
      {"DataSizeBeyondFileEnd", cut_data, WavPcm, true, 1000, 6, 44},
      {"EmptyDataChunk", Riff(Cat({Fmt(), Chunk("data", {})})), WavPcm, true, 0, 0, 44},
      {"NoDataChunk", Riff(Cat({Fmt(), Chunk("fact", Bytes(4, 9))})), WavPcm, false, 0, 0, 0},
      {"NoChunkAfterFmt", Riff(Fmt()), WavPcm, false, 0, 0, 0},
      {"InfoButNoDataChunk", Riff(Cat({Fmt(), Info({Sub("INAM", "t")})})), WavPcmWithInfo, false, 0,
       0, 0},
  };
}

TEST(WavReaderTest, HeaderCodesAndDataBounds) {
  for (const HeaderCase& c : HeaderCases()) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = Parse(c.file);
    EXPECT_EQ(parsed.code, c.code);
    EXPECT_EQ(parsed.data.data_found, c.data_found);
    EXPECT_EQ(parsed.data.data_size, c.data_size);
    EXPECT_EQ(parsed.data.data_bytes, c.data_bytes);
    EXPECT_FALSE(parsed.data.out_of_memory);
    if (c.data_found) {
      EXPECT_EQ(parsed.position, c.position);
      // The source stands at the first sample byte.
      const auto first = c.file.begin() + c.position;
      // The bytes read after the parse must be exactly the file's bytes at the expected position,
      // no more than data_bytes.
      EXPECT_EQ(parsed.samples, Bytes(first, first + static_cast<std::ptrdiff_t>(c.data_bytes)));
    }
    if (c.code >= WavPcm) {
      ExpectFormat(parsed);
    } else {
      // Codes 0 to 3 leave the format unwritten.
      EXPECT_EQ(parsed.format.sample_rate, kUntouched.sample_rate);
      EXPECT_EQ(parsed.format.channel_count, kUntouched.channel_count);
      EXPECT_EQ(parsed.format.bits_per_sample, kUntouched.bits_per_sample);
    }
    // For InfoBeforeAFloatFmt, this checks that a title read before the refusal is not left
    // present.
    if (c.code != WavPcmWithInfo) {
      EXPECT_FALSE(parsed.any_present());
    }
  }
}

TEST(WavReaderTest, FormatOfATag3FileIsNotDelivered) {
  // Tag 3 is refused whatever its bits per sample; nothing after the tag is read.
  Bytes body = FmtBody(3);
  // Byte 14 of the body is the low byte of bits per sample. It is set to 32, so tag 3 stays
  // refused even at that depth.
  body[14] = 32;
  const Parsed parsed = Parse(Riff(Cat({Chunk("fmt ", body), Data()})));
  EXPECT_EQ(parsed.code, WavNotPcm);
  EXPECT_EQ(parsed.format.bits_per_sample, kUntouched.bits_per_sample);
}

// --- LIST/INFO ------------------------------------------------------------------

TEST(WavReaderTest, InfoBetweenFmtAndDataFillsEveryMember) {
  // ISFT is none of the six kept ids, and ClearInfoMetadata leaves keep_extras false, so that
  // field is stepped over.
  const Bytes info = Info({Sub("INAM", "Title"), Sub("IART", "Artist"), Sub("IPRD", "Album"),
                           Sub("IGNR", "Genre"), Sub("ICRD", "1999"), Sub("ICMT", "Note!"),
                           Sub("ISFT", "Writer")});
  const Bytes file = Riff(Cat({Fmt(), info, Data()}));
  const Parsed parsed = Parse(file);
  EXPECT_EQ(parsed.code, WavPcmWithInfo);
  ExpectFormat(parsed);
  ExpectField(parsed.title, std::string("Title\0", 6));
  ExpectField(parsed.artist, std::string("Artist\0", 7));
  ExpectField(parsed.album, std::string("Album\0", 6));
  ExpectField(parsed.genre, std::string("Genre\0", 6));
  ExpectField(parsed.year, std::string("1999\0", 5));
  ExpectField(parsed.comment, std::string("Note!\0", 6));
  ASSERT_TRUE(parsed.data.data_found);
  EXPECT_EQ(parsed.data.data_size, 8u);
  // The data chunk is last in the file, so its first sample stands 8 bytes before the end.
  EXPECT_EQ(parsed.position, static_cast<int64_t>(file.size() - kSamples.size()));
}

TEST(WavReaderTest, InfoWithoutStoredFieldsStillGivesCode5) {
  const struct {
    const char* name;
    Bytes list;
  } cases[] = {
      {"SizeFour", Chunk("LIST", Text("INFO"))},
      {"OnlySoftwareName", Info({Sub("ISFT", "Lavf60.16.100"), Sub("ISFT", "again")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = Riff(Cat({Fmt(), c.list, Data()}));
    const Parsed parsed = Parse(file);
    EXPECT_EQ(parsed.code, WavPcmWithInfo);
    EXPECT_FALSE(parsed.any_present());
    EXPECT_TRUE(parsed.data.data_found);
    EXPECT_EQ(parsed.position, static_cast<int64_t>(file.size() - kSamples.size()));
  }
}

TEST(WavReaderTest, PadByteAfterOddValueIsSkipped) {
  // "abcd" and its zero byte: 5 bytes, then a pad byte, then the next sub-chunk.
  const Bytes file = Riff(Cat({Fmt(), Info({Sub("INAM", "abcd"), Sub("IART", "xy")}), Data()}));
  const Parsed parsed = Parse(file);
  EXPECT_EQ(parsed.code, WavPcmWithInfo);
  ExpectField(parsed.title, std::string("abcd\0", 5));
  ExpectField(parsed.artist, std::string("xy\0", 3));
  EXPECT_EQ(parsed.position, static_cast<int64_t>(file.size() - kSamples.size()));
}

TEST(WavReaderTest, LaterDuplicateReplacesEarlier) {
  const Parsed parsed = Parse(Riff(
      Cat({Fmt(), Info({Sub("INAM", "first title"), Sub("IART", "a"), Sub("INAM", "2nd")}),
           Data()})));
  // The second INAM replaces the first, and its length is 4, taken from its own declared size.
  ExpectField(parsed.title, std::string("2nd\0", 4));
  ExpectField(parsed.artist, std::string("a\0", 2));
}

TEST(WavReaderTest, ValueIsCopiedUpToFirstZeroThenZeroFilled) {
  const Parsed parsed = Parse(Riff(
      Cat({Fmt(), Info({Chunk("IGNR", Bytes{'a', 'b', 0, 'c', 'd', 'e'})}), Data()})));
  // The declared size of 6 is kept, but the bytes after the first zero come back as zeros, not
  // "cde".
  ExpectField(parsed.genre, std::string("ab\0\0\0\0", 6));
}

TEST(WavReaderTest, ValueWithoutZeroByteIsStoredWithoutTerminator) {
  const Parsed parsed =
      Parse(Riff(Cat({Fmt(), Info({Chunk("ICRD", Text("2026")), Sub("INAM", "t")}), Data()})));
  // Four bytes with no zero byte: the stored value has length 4 and no terminator.
  ExpectField(parsed.year, "2026");
  ExpectField(parsed.title, std::string("t\0", 2));
}

TEST(WavReaderTest, LongValueIsConsumedAndStoredWhole) {
  std::string long_text(299, 'v');
  long_text[0] = 'A';
  // Marking the first and last bytes shows that the 299-character value is copied whole, not cut
  // or shifted.
  long_text[298] = 'Z';
  const Bytes file = Riff(Cat(
      {Fmt(), Info({Sub("ICMT", long_text), Sub("ISFT", std::string(450, 's')), Sub("INAM", "n")}),
       Data()}));
  const Parsed parsed = Parse(file);
  ExpectField(parsed.comment, long_text + std::string(1, '\0'));
  ExpectField(parsed.title, std::string("n\0", 2));
  EXPECT_EQ(parsed.position, static_cast<int64_t>(file.size() - kSamples.size()));
}

TEST(WavReaderTest, InfoIsReadWhereverItStandsBeforeData) {
  // After a fact chunk, with an odd declared size that leaves its pad byte
  // outside the chunk, and in two LIST chunks.
  Bytes odd_list = Text("INFO");
  const Bytes year = Chunk("ICRD", Text("1987"), false);
  const Bytes title = Chunk("INAM", Text("odd"), false);
  odd_list.insert(odd_list.end(), year.begin(), year.end());
  // Built with Chunk's third argument false, each sub-chunk gets no pad byte. The LIST body
  // therefore has an odd size of 27, and its own pad falls outside it.
  odd_list.insert(odd_list.end(), title.begin(), title.end());  // 4 + 12 + 11 = 27 bytes
  const Bytes file = Riff(Cat({Fmt(), Chunk("fact", Bytes(4, 0)), Chunk("LIST", odd_list),
                               Info({Sub("IART", "second list")}), Data()}));
  const Parsed parsed = Parse(file);
  EXPECT_EQ(parsed.code, WavPcmWithInfo);
  ExpectField(parsed.year, "1987");
  ExpectField(parsed.title, "odd");
  // Fields from both LIST chunks are kept, so a second LIST adds to the first rather than
  // replacing it.
  ExpectField(parsed.artist, std::string("second list\0", 12));
  ASSERT_TRUE(parsed.data.data_found);
  EXPECT_EQ(parsed.position, static_cast<int64_t>(file.size() - kSamples.size()));
}

TEST(WavReaderTest, SubChunkClaimingMoreThanItsListIsNotStored) {
  // The LIST chunk holds 12 bytes after its type; its sub-chunk claims more:
  // 20 (which the file holds, so the data chunk would become the title) or
  // 0x7FFFFFF0 (which would be allocated).
  for (uint32_t claimed : {20u, 0x7FFFFFF0u}) {
    SCOPED_TRACE(claimed);
    Bytes body = Text("INFO");
    const Bytes header = ChunkHeader("INAM", claimed);
    body.insert(body.end(), header.begin(), header.end());
    // The body is 16 bytes: the type, an 8-byte header, and "four". After the type it holds 12,
    // while INAM claims 20 or 0x7FFFFFF0.
    PutText(&body, "four");
    const Bytes file = Riff(Cat({Fmt(), Chunk("LIST", body), Data()}));
    const Parsed parsed = Parse(file);
    EXPECT_EQ(parsed.code, WavPcmWithInfo);
    EXPECT_FALSE(parsed.title.present);
    ASSERT_TRUE(parsed.data.data_found);
    EXPECT_EQ(parsed.data.data_size, 8u);
    // The data is still found at the usual place, so the walk resumes by the LIST's own declared
    // size and not by the sub-chunk's claim.
    EXPECT_EQ(parsed.position, static_cast<int64_t>(file.size() - kSamples.size()));
  }
}

TEST(WavReaderTest, TruncatedListNeverStoresStaleData) {
  // Cut the file at every byte from the LIST id to the end. A field that is
  // present must hold one of the values written for it, whole.
  const Bytes head = Riff(Fmt());
  const Bytes list = Info({Sub("INAM", "first"), Sub("IART", "artist"), Sub("INAM", "longer title"),
                           Sub("ICRD", "2001")});
  const Bytes full = Cat({head, list, Data()});
  const std::string first_title("first\0", 6);
  const std::string second_title("longer title\0", 13);
  // The cut runs from the LIST id through the last byte of the LIST, so every cut stops before the
  // data chunk.
  for (size_t cut = head.size(); cut <= head.size() + list.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const Bytes file(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    const Parsed parsed = Parse(file);
    // The LIST id, its size and its "INFO" type take 12 bytes. Code 5 follows from reading the
    // type alone.
    const bool type_read = cut >= head.size() + 12;
    EXPECT_EQ(parsed.code, type_read ? WavPcmWithInfo : WavPcm);
    EXPECT_FALSE(parsed.data.data_found);
    if (parsed.title.present) {
      // A cut inside the second INAM may keep "first" or drop the title, but must never store a
      // partial value or a mixed one.
      EXPECT_TRUE(parsed.title.bytes == first_title || parsed.title.bytes == second_title)
          << parsed.title.length;
    }
    if (parsed.artist.present) ExpectField(parsed.artist, std::string("artist\0", 7));
    if (parsed.year.present) ExpectField(parsed.year, std::string("2001\0", 5));
  }
  // With the whole LIST chunk but no data chunk every field is there.
  const Parsed whole = Parse(Cat({head, list}));
  ExpectField(whole.title, second_title);
  ExpectField(whole.year, std::string("2001\0", 5));
}

// --- Inputs of unknown length ----------------------------------------------------

void ExpectSameField(const FieldCopy& actual, const FieldCopy& expected) {
  EXPECT_EQ(actual.present, expected.present);
  EXPECT_EQ(actual.length, expected.length);
  EXPECT_EQ(actual.bytes, expected.bytes);
}

// Read from a pipe, which says neither its length nor delivers more than a few
// bytes at a time, a WAV file with a LIST/INFO chunk before its data and a
// chunk after it parses as it does from memory: same code, format, fields,
// data bounds, and the same samples after the header.
TEST(WavReaderTest, CallbackSourceReadsAsMemoryDoes) {
  const Bytes info = Info({Sub("INAM", "Title"), Sub("IART", "odd"), Sub("ISFT", "Writer"),
                           Chunk("ICRD", Text("1987"), false), Sub("ICMT", std::string(300, 'c'))});
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"info before data, chunk after it",
       Riff(Cat({Fmt(), Chunk("fact", Bytes(4, 9)), info, Data(), Chunk("id3 ", Bytes(7, 0x49))}))},
      {"reference file", ruvo_test::ReadFileBytes(ruvo_test::GoldenDir() + "/stereo_metadata.wav")},
  };
  for (const auto& c : cases) {
    const Parsed memory = Parse(c.file);
    // These asserts make sure each case actually goes through a LIST/INFO chunk and a data chunk
    // before the pipe runs are compared.
    ASSERT_EQ(memory.code, WavPcmWithInfo) << c.name;
    ASSERT_TRUE(memory.data.data_found) << c.name;
    ASSERT_TRUE(memory.title.present) << c.name;
    // Pieces of 1 and 5 bytes split every header and value. 1 MiB is more than the whole file, so
    // each read is bounded only by the size asked for.
    for (size_t piece : {size_t{1}, size_t{5}, size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(piece) + " bytes per read");
      const Parsed pipe = ParseThroughCallback(c.file, piece);
      EXPECT_EQ(pipe.code, memory.code);
      EXPECT_EQ(pipe.format.sample_rate, memory.format.sample_rate);
      EXPECT_EQ(pipe.format.channel_count, memory.format.channel_count);
      EXPECT_EQ(pipe.format.bits_per_sample, memory.format.bits_per_sample);
      EXPECT_EQ(pipe.data.data_found, memory.data.data_found);
      EXPECT_EQ(pipe.data.data_size, memory.data.data_size);
      EXPECT_EQ(pipe.data.data_bytes, memory.data.data_bytes);
      EXPECT_EQ(pipe.data.out_of_memory, memory.data.out_of_memory);
      // The position must not depend on how the reads were split.
      EXPECT_EQ(pipe.position, memory.position);
      ExpectSameField(pipe.title, memory.title);
      ExpectSameField(pipe.artist, memory.artist);
      ExpectSameField(pipe.album, memory.album);
      ExpectSameField(pipe.genre, memory.genre);
      ExpectSameField(pipe.year, memory.year);
      ExpectSameField(pipe.comment, memory.comment);
      EXPECT_EQ(pipe.samples, memory.samples);
    }
  }
}

// --- Reference inputs ----------------------------------------------------------------

TEST(WavReaderTest, GoldenStereoMetadataFile) {
  // Written with pad bytes after its odd values; the samples follow at byte 182.
  const Parsed parsed = ParseFile(ruvo_test::GoldenDir() + "/stereo_metadata.wav");
  EXPECT_EQ(parsed.code, WavPcmWithInfo);
  ExpectFormat(parsed);
  ExpectField(parsed.title, std::string("Golden Hour\0", 12));
  ExpectField(parsed.artist, std::string("The Reference Players\0", 22));
  ExpectField(parsed.album, std::string("Vectors\0", 8));
  ExpectField(parsed.genre, std::string("Ambient\0", 8));
  ExpectField(parsed.year, std::string("2026\0", 5));
  ExpectField(parsed.comment, std::string("made for round trips\0", 21));
  ASSERT_TRUE(parsed.data.data_found);
  EXPECT_EQ(parsed.position, 182);
  // 529382 - 182 = 529200 bytes, both declared and read: 132300 four-byte stereo frames.
  EXPECT_EQ(parsed.data.data_size, 529382u - 182u);
  EXPECT_EQ(parsed.data.data_bytes, 529382u - 182u);
}

TEST(WavReaderTest, GoldenCanonicalFiles) {
  const struct {
    const char* name;
    int32_t rate;
    int16_t channels;
  } cases[] = {
      {"speech_8k_mono", 8000, 1},
      {"three_channels_22k", 22050, 3},
      {"exactly_2048_mono", 16000, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = ruvo_test::GoldenDir() + "/" + c.name + ".wav";
    // The file's size is read separately, because the data chunk is expected to run to the file's
    // end.
    const uint64_t size = ruvo_test::ReadFileBytes(path).size();
    const Parsed parsed = ParseFile(path);
    EXPECT_EQ(parsed.code, WavPcm);
    EXPECT_EQ(parsed.format.sample_rate, c.rate);
    EXPECT_EQ(parsed.format.channel_count, c.channels);
    EXPECT_EQ(parsed.format.bits_per_sample, 16);
    EXPECT_TRUE(parsed.data.data_found);
    EXPECT_EQ(parsed.position, 44);
    // The data runs from byte 44 to the file's end, so data_bytes is the file size less 44.
    EXPECT_EQ(parsed.data.data_bytes, size - 44);
    EXPECT_FALSE(parsed.any_present());
  }
}

}  // namespace
}  // namespace ruvo
