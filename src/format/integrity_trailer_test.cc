// The trailer reads back what was written, finds the first run of frames that
// differs, and takes no changed or cut trailer for a valid one.
#include "format/integrity_trailer.h"

#include <gtest/gtest.h>

#include <vector>

#include "format/byte_io.h"
#include "format/xxhash.h"

namespace ruvo {
namespace {

struct Written {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> hashes;  // the frames' prefix hashes
};

// Seven frames in runs of two: three whole runs and a last one of one frame.
Written SevenFrames() {
  Written w;
  for (uint32_t i = 0; i < 7; ++i) w.hashes.push_back(0x9E3779B9u * (i + 1));
  TrailerFacts facts;
  facts.frame_count = 7;
  facts.frames_per_check = 2;
  facts.samples_per_channel = 6 * 2048 + 5;
  facts.pcm_hash = 0x0123456789ABCDEFull;
  facts.stream_length = 123456;
  Owned<MemorySink> sink(New<MemorySink>());
  EXPECT_TRUE(WriteTrailer(sink.get(), facts, w.hashes.data()));
  w.bytes.assign(sink->data(), sink->data() + sink->size());
  return w;
}

struct ReadBack {
  TrailerRead read;
  TrailerComparison comparison;
  uint64_t consumed;
};

ReadBack Read(const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& hashes,
              uint32_t decoded) {
  Owned<ByteSource> source = NewMemorySource(bytes.data(), bytes.size());
  ReadBack back{};
  back.read = ReadTrailer(source.get(), hashes.data(), decoded, &back.comparison);
  back.consumed = source->position();
  return back;
}

TEST(IntegrityTrailerTest, ReadsBackAndFindsTheFirstRunThatDiffers) {
  const Written w = SevenFrames();
  ASSERT_EQ(w.bytes.size(), TrailerLength(4));
  const ReadBack whole = Read(w.bytes, w.hashes, 7);
  ASSERT_EQ(whole.read, TrailerRead::kValid);
  EXPECT_EQ(whole.consumed, w.bytes.size());
  EXPECT_EQ(whole.comparison.first_bad_check, 4u);
  EXPECT_EQ(whole.comparison.facts.frame_count, 7u);
  EXPECT_EQ(whole.comparison.facts.samples_per_channel, 6u * 2048 + 5);
  EXPECT_EQ(whole.comparison.facts.pcm_hash, 0x0123456789ABCDEFull);
  EXPECT_EQ(whole.comparison.facts.stream_length, 123456u);

  const struct {
    uint32_t changed_frame;  // 7: none
    uint32_t decoded;
    uint32_t first_bad;
  } cases[] = {{7, 7, 4}, {0, 7, 0}, {3, 7, 1}, {6, 7, 3}, {7, 6, 3}, {7, 4, 2}, {7, 0, 0}};
  for (const auto& c : cases) {
    // A changed frame changes the prefix hash of every frame from it on.
    std::vector<uint32_t> hashes = w.hashes;
    for (uint32_t i = c.changed_frame; i < 7; ++i) hashes[i] ^= 1;
    const ReadBack back = Read(w.bytes, hashes, c.decoded);
    ASSERT_EQ(back.read, TrailerRead::kValid);
    EXPECT_EQ(back.comparison.first_bad_check, c.first_bad)
        << "frame " << c.changed_frame << " changed, " << c.decoded << " decoded";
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
  // A later version is passed over by its length when its self-check holds.
  std::vector<uint8_t> later = w.bytes;
  StoreU16Le(later.data() + 8, 2);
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
      EXPECT_LE(TrailerLength(TrailerCheckCount(c.frames, per_check)) + 64,
                c.stream_length / 1000);
    }
  }
}

}  // namespace
}  // namespace ruvo
