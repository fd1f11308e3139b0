// The trailer reads back what was written, finds the first run of frames that
// differs, takes no changed or cut trailer for a valid one, and hands its seek
// table to a reader from the end only when it fits the stream.
#include "format/integrity_trailer.h"

#include <gtest/gtest.h>

#include <vector>

#include "format/byte_io.h"
#include "format/stream.h"
#include "format/xxhash.h"

namespace ruvo {
namespace {

struct Written {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> hashes;  // the frames' prefix hashes
  TrailerFacts facts;
  std::vector<SeekPoint> points;
};

// Seven mono frames in runs of two (three whole runs and a last one of one
// frame), with seek points at frames 0 and 4.
Written SevenFrames() {
  Written w;
  for (uint32_t i = 0; i < 7; ++i) w.hashes.push_back(0x9E3779B9u * (i + 1));
  w.facts.frame_count = 7;
  w.facts.frames_per_check = 2;
  w.facts.samples_per_channel = 6 * 2048 + 5;
  w.facts.pcm_hash = 0x0123456789ABCDEFull;
  w.facts.stream_length = 20000;
  w.facts.frames_per_seek_point = 4;
  w.points = {SeekPoint{15, {{1, 2, 3, 4}}}, SeekPoint{10000, {{5, 6, 7, 8}}}};
  Owned<MemorySink> sink(New<MemorySink>());
  EXPECT_TRUE(WriteTrailer(sink.get(), w.facts, w.hashes.data(), w.points.data()));
  w.bytes.assign(sink->data(), sink->data() + sink->size());
  return w;
}

struct ReadBack {
  TrailerRead read;
  TrailerComparison comparison;
  uint64_t consumed;
};

ReadBack Read(const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& hashes,
              uint32_t decoded, uint32_t first_hashed = 0) {
  Owned<ByteSource> source = NewMemorySource(bytes.data(), bytes.size());
  ReadBack back{};
  DecodedFrames frames;
  frames.prefix_hashes = hashes.data() + first_hashed;
  frames.first_frame = first_hashed;
  frames.end_frame = decoded;
  back.read = ReadTrailer(source.get(), frames, &back.comparison);
  back.consumed = source->position();
  return back;
}

TEST(IntegrityTrailerTest, ReadsBackAndFindsTheFirstRunThatDiffers) {
  const Written w = SevenFrames();
  ASSERT_EQ(w.bytes.size(), TrailerLength(4, 2));
  const ReadBack whole = Read(w.bytes, w.hashes, 7);
  ASSERT_EQ(whole.read, TrailerRead::kValid);
  EXPECT_EQ(whole.consumed, w.bytes.size());
  EXPECT_EQ(whole.comparison.first_bad_check, 4u);
  EXPECT_EQ(whole.comparison.facts.frame_count, 7u);
  EXPECT_EQ(whole.comparison.facts.samples_per_channel, 6u * 2048 + 5);
  EXPECT_EQ(whole.comparison.facts.pcm_hash, 0x0123456789ABCDEFull);
  EXPECT_EQ(whole.comparison.facts.stream_length, 20000u);
  EXPECT_EQ(whole.comparison.facts.frames_per_seek_point, 4u);

  const struct {
    uint32_t changed_frame;  // 7: none
    uint32_t decoded;
    uint32_t first_hashed;   // a reader that began at a seek point hashed from there
    uint32_t first_bad;
  } cases[] = {{7, 7, 0, 4}, {0, 7, 0, 0}, {3, 7, 0, 1}, {6, 7, 0, 3}, {7, 6, 0, 3},
               {7, 4, 0, 2}, {7, 0, 0, 0}, {7, 7, 4, 4}, {5, 7, 4, 2}, {0, 7, 4, 2},
               {7, 5, 4, 2}, {2, 7, 4, 2}};
  for (const auto& c : cases) {
    // A changed frame changes the prefix hash of every frame from it on.
    std::vector<uint32_t> hashes = w.hashes;
    for (uint32_t i = c.changed_frame; i < 7; ++i) hashes[i] ^= 1;
    const ReadBack back = Read(w.bytes, hashes, c.decoded, c.first_hashed);
    ASSERT_EQ(back.read, TrailerRead::kValid);
    EXPECT_EQ(back.comparison.first_bad_check, c.first_bad)
        << "frame " << c.changed_frame << " changed, " << c.decoded << " decoded from "
        << c.first_hashed;
  }
}

TEST(IntegrityTrailerTest, NoChangedOrCutTrailerPasses) {
  const Written w = SevenFrames();
  for (size_t i = 0; i < w.bytes.size(); ++i) {
    for (uint8_t bit : {0x01, 0x80}) {
      std::vector<uint8_t> changed = w.bytes;
      changed[i] ^= bit;
      const ReadBack back = Read(changed, w.hashes, 7);
      EXPECT_TRUE(back.read == (i < 8 ? TrailerRead::kAbsent : TrailerRead::kBroken))
          << "byte " << i << " bit " << int{bit};
      EXPECT_LE(back.consumed, w.bytes.size());
    }
  }
  for (size_t size = 0; size < w.bytes.size(); ++size) {
    const std::vector<uint8_t> cut(w.bytes.begin(), w.bytes.begin() + size);
    const ReadBack back = Read(cut, w.hashes, 7);
    EXPECT_EQ(back.read, size < 8 ? TrailerRead::kAbsent : TrailerRead::kBroken) << size;
  }
  // Counts that promise gigabytes in a few bytes cost nothing but the bytes.
  std::vector<uint8_t> huge = w.bytes;
  StoreU32Le(huge.data() + 16, 0xFFFFFFFFu);
  StoreU32Le(huge.data() + 20, 1);
  StoreU32Le(huge.data() + 12, 0xFFFFFFF8u);
  EXPECT_EQ(Read(huge, w.hashes, 7).read, TrailerRead::kBroken);
  // Another version is passed over by its length when its self-check holds.
  std::vector<uint8_t> later = w.bytes;
  StoreU16Le(later.data() + 8, 3);
  EXPECT_EQ(Read(later, w.hashes, 7).read, TrailerRead::kBroken);
  StoreU32Le(later.data() + later.size() - 4, HashXxh32(later.data(), later.size() - 4));
  const ReadBack passed_over = Read(later, w.hashes, 7);
  EXPECT_EQ(passed_over.read, TrailerRead::kUnknownVersion);
  EXPECT_EQ(passed_over.consumed, later.size());
}

TEST(IntegrityTrailerTest, RunsOfFramesKeepTheTrailerWithinAThousandth) {
  const struct {
    uint32_t frames;
    uint64_t stream_length;
    uint32_t per_check;
  } cases[] = {
      {0, 0, 1},                // nothing to check
      {41, 300000, 1},          // stereo music: one check per frame fits
      {41, 246000, 2},
      {100, 150000, 15},        // 7 checks fit in 150 bytes beside the fixed 56 and the mark's 64
      {5, 1000, 5},             // too small for any budget: one check for all
      {3000000, 12100000000ull, 1},
      {3000000, 1200000000ull, 11},
      {5, 124000, 5},           // no room for more than one check
  };
  for (const auto& c : cases) {
    const uint32_t per_check = ChooseFramesPerCheck(c.frames, c.stream_length);
    EXPECT_EQ(per_check, c.per_check) << c.frames << " frames, " << c.stream_length << " bytes";
    if (per_check < c.frames) {
      // The head's 8 bytes for the seek table count against the table's budget.
      EXPECT_LE(TrailerLength(TrailerCheckCount(c.frames, per_check), 0) - 8 + 64,
                c.stream_length / 1000);
    }
  }
}

TEST(IntegrityTrailerTest, SeekTablesWithinATwoThousandthAtStateSpacing) {
  const struct {
    uint32_t frames;
    uint64_t stream_length;
    uint32_t per_point;
  } cases[] = {
      {0, 0, 0},
      {1508, 7000000, 20},   // 70 s of CD stereo: 87 points fit, every 18 frames, rounded to 4
      {100, 95999, 0},       // not one point fits beside the table's 8 bytes in the head
      {100, 96000, 100},     // one point: the first frame
      {77520, 400000000, 16},
  };
  for (const auto& c : cases) {
    const uint32_t per_point = ChooseFramesPerSeekPoint(c.frames, c.stream_length, 4);
    EXPECT_EQ(per_point, c.per_point) << c.frames << " frames, " << c.stream_length << " bytes";
    if (per_point > 0) {
      EXPECT_LE(8 + uint64_t{kSeekPointSize} * SeekPointCount(c.frames, per_point),
                c.stream_length / 2000);
    }
  }
}

// The trailer of SevenFrames behind 20000 bytes of stream, found from the end.
struct AtEnd {
  TrailerRead read;
  TrailerAtEnd trailer;
};
AtEnd ReadFromEnd(const std::vector<uint8_t>& trailer) {
  std::vector<uint8_t> stream(20000, 0);
  stream.insert(stream.end(), trailer.begin(), trailer.end());
  Owned<ByteSource> source = NewMemorySource(stream.data(), stream.size());
  AtEnd at_end;
  at_end.read = ReadTrailerAtEnd(source.get(), &at_end.trailer);
  return at_end;
}

// Rewrites a seek point's offset and the self-check, as a forger would.
std::vector<uint8_t> WithPointOffset(const Written& w, uint32_t point, uint64_t offset) {
  std::vector<uint8_t> bytes = w.bytes;
  StoreU64Le(bytes.data() + kTrailerHeadSize + 4 * 4 + kSeekPointSize * point, offset);
  StoreU32Le(bytes.data() + bytes.size() - 4, HashXxh32(bytes.data(), bytes.size() - 4));
  return bytes;
}

TEST(IntegrityTrailerTest, SeekTableFromTheEndIsUsedOnlyWhereItFitsTheStream) {
  const Written w = SevenFrames();
  const AtEnd genuine = ReadFromEnd(w.bytes);
  ASSERT_EQ(genuine.read, TrailerRead::kValid);
  ASSERT_NE(genuine.trailer.seek_points, nullptr);
  EXPECT_EQ(genuine.trailer.seek_points[1].offset, 10000u);
  EXPECT_EQ(genuine.trailer.seek_points[1].lanes.lane[3], 8u);
  EXPECT_TRUE(SeekTableFits(genuine.trailer.facts, genuine.trailer.seek_points.get(), 15, 1));

  // Not at the end of the stream, or damaged: not read.
  std::vector<uint8_t> longer = w.bytes;
  longer.push_back(0);
  EXPECT_EQ(ReadFromEnd(longer).read, TrailerRead::kAbsent);
  std::vector<uint8_t> changed = w.bytes;
  changed[kTrailerHeadSize + 20] ^= 1;
  EXPECT_EQ(ReadFromEnd(changed).read, TrailerRead::kBroken);

  const struct {
    uint32_t point;
    uint64_t offset;
    uint64_t first_frame_offset;
    const char* why;
  } lies[] = {
      {0, 16, 15, "the first point is not the first frame"},
      {1, 15, 15, "offsets do not rise"},
      {1, 20000, 15, "a point at the trailer"},
      {1, 30, 15, "four frames in 15 bytes"},
      {1, 19990, 15, "three frames in 10 bytes"},
      {1, 15 + 4 * MaxFrameSize(1) + 1, 15, "four frames longer than frames can be"},
  };
  for (const auto& lie : lies) {
    const AtEnd forged = ReadFromEnd(WithPointOffset(w, lie.point, lie.offset));
    ASSERT_EQ(forged.read, TrailerRead::kValid) << lie.why;
    EXPECT_FALSE(SeekTableFits(forged.trailer.facts, forged.trailer.seek_points.get(),
                               lie.first_frame_offset, 1))
        << lie.why;
  }
}

}  // namespace
}  // namespace ruvo
