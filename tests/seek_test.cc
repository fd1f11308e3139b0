// Random access through the C interface: a seek to any sample gives exactly
// the samples a straight decode gives from there, on every kind of stream and
// source; the length is exact; damage is reported as reading reports it; a
// seek table that does not lead to its frames is not believed; and runs of
// frames read whole after a seek still check against the trailer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "format/byte_io.h"
#include "format/xxhash.h"
#include "ruvo/ruvo.h"
#include "signals.h"
#include "test_support.h"

namespace {

using ruvo_test::MakeSignal;
using ruvo_test::Random;
using ruvo_test::Signal;

// Samples per channel in one encoded frame, as the tests assume whenever they turn a frame index
// into a sample position or back.
constexpr uint64_t kFrame = 2048;

// An encoded stream kept beside the interleaved samples it was made from, so any decoded range can
// be checked against the source.
struct Stream {
  std::vector<uint8_t> bytes;
  std::vector<int16_t> samples;
  unsigned channels;
  // Samples per channel; for example 2 channels with 409,602 interleaved samples give 204,801.
  uint64_t length() const { return samples.size() / channels; }
};

// Describes one stream to encode: its channel count, per-channel length, whether the encoder
// writes a trailer and a title tag, and which generated signal it carries.
struct Kind {
  const char* name;
  unsigned channels;
  uint64_t length;  // samples per channel
  bool trailer;
  bool tag;
  Signal signal;
};

// Encodes the kind's signal at 44100 Hz with seed 7 into a memory sink and copies the bytes out,
// so the result owns its data.
Stream EncodeStream(const Kind& kind) {
  Stream stream;
  stream.channels = kind.channels;
  stream.samples = MakeSignal(kind.signal, static_cast<int>(kind.channels),
                              static_cast<int>(kind.length), 44100, 7);
  ruvo_sink* sink = ruvo_sink_memory();
  ruvo_encoder* encoder = nullptr;
  EXPECT_EQ(ruvo_encoder_create(sink, 44100, kind.channels, kind.length, &encoder),
            RUVO_RESULT_OK);
  // Set before any samples are written, so the choice holds for the whole stream.
  ruvo_encoder_set_trailer(encoder, kind.trailer ? 1 : 0);
  if (kind.tag) ruvo_encoder_set_tag(encoder, RUVO_TAG_TITLE, "Seeking", 7);
  EXPECT_EQ(ruvo_encoder_write(encoder, stream.samples.data(), kind.length), RUVO_RESULT_OK);
  EXPECT_EQ(ruvo_encoder_finish(encoder), RUVO_RESULT_OK);
  size_t size = 0;
  const uint8_t* data = static_cast<const uint8_t*>(ruvo_sink_memory_data(sink, &size));
  // The copy is made before the sink is destroyed, because the pointer comes from the sink.
  stream.bytes.assign(data, data + size);
  // The encoder goes first, since it was created over the sink.
  ruvo_encoder_destroy(encoder);
  ruvo_sink_destroy(sink);
  return stream;
}

// Frames per seek point in a stream's trailer; 0 without a table.
uint32_t SeekSpacing(const Stream& stream) {
  // Reads the trailer's own length from the eight bytes at the stream's end. This assumes the
  // stream has a trailer, and each caller checks that first.
  const size_t size = stream.bytes.size();
  const uint32_t length = ruvo::LoadU32Le(stream.bytes.data() + size - 8);
  // The trailer starts length bytes before the end, and its spacing field is 48 bytes into it.
  return ruvo::LoadU32Le(stream.bytes.data() + size - length + 48);
}

// The five ways a decoder can be given its input. Each test runs over one or more of them to show
// that results do not depend on the source.
enum class SourceKind { kMemory, kFile, kFileAtOffset, kCallback, kPipe };

const char* SourceName(SourceKind kind) {
  switch (kind) {
    case SourceKind::kMemory: return "memory";
    case SourceKind::kFile: return "file";
    case SourceKind::kFileAtOffset: return "file after 7 other bytes";
    case SourceKind::kCallback: return "seekable callback";
    case SourceKind::kPipe: return "forward-only callback";
  }
  return "?";
}

// A caller's input over bytes in memory, read in pieces of random size.
struct CallerInput {
  // Not owned; the stream must outlive this input.
  const std::vector<uint8_t>* bytes;
  // Seek may move this past the end; Read then treats the bytes left as zero.
  int64_t position = 0;
  // A fixed seed makes the piece sizes the same on every run.
  Random random{99};

  // The total handed out by Read, which one test uses to bound how much a run of seeks costs.
  uint64_t bytes_read = 0;

  // Hands out between 1 and 9000 bytes, limited by the buffer and by what is left. For example,
  // with a 4096-byte buffer, 100 bytes left and a draw of 5000, it copies 100. At or past the end
  // it returns 0.
  static size_t Read(void* user, void* buffer, size_t size) {
    CallerInput& in = *static_cast<CallerInput*>(user);
    const int64_t left = static_cast<int64_t>(in.bytes->size()) - in.position;
    size_t take = 1 + in.random.Next() % 9000;
    if (take > size) take = size;
    if (static_cast<int64_t>(take) > left) take = static_cast<size_t>(left < 0 ? 0 : left);
    if (take > 0) std::memcpy(buffer, in.bytes->data() + in.position, take);
    in.position += static_cast<int64_t>(take);
    in.bytes_read += take;
    return take;
  }
  // RUVO_SEEK_END counts from the end, and any other origin is taken as absolute. Only negative
  // targets are refused; positions past the end are accepted.
  static int Seek(void* user, int64_t offset, int origin) {
    CallerInput& in = *static_cast<CallerInput*>(user);
    const int64_t to = origin == RUVO_SEEK_END ? static_cast<int64_t>(in.bytes->size()) + offset
                                               : offset;
    if (to < 0) return -1;
    in.position = to;
    return 0;
  }
  static int64_t Tell(void* user) { return static_cast<CallerInput*>(user)->position; }
};

// A decoder over one kind of source, and everything it needs kept alive.
class Opened {
 public:
  // The memory and callback sources point into stream.bytes, so the stream must outlive this
  // object.
  Opened(const Stream& stream, SourceKind kind) : input_{&stream.bytes} {
    switch (kind) {
      case SourceKind::kMemory:
        source_ = ruvo_source_memory(stream.bytes.data(), stream.bytes.size());
        break;
      case SourceKind::kFile:
      case SourceKind::kFileAtOffset: {
        // Each file source writes its own temporary file, which is closed in the destructor.
        file_ = std::tmpfile();
        const long prefix = kind == SourceKind::kFileAtOffset ? 7 : 0;
        // For kFileAtOffset, 7 bytes of text come before the stream. This checks that the decoder
        // takes the file's current position as the stream start.
        std::fwrite("garbage", 1, static_cast<size_t>(prefix), file_);
        std::fwrite(stream.bytes.data(), 1, stream.bytes.size(), file_);
        // Leaves the file positioned at the stream's first byte before the source is made over it.
        std::fseek(file_, prefix, SEEK_SET);
        source_ = ruvo_source_file(file_);
        break;
      }
      case SourceKind::kCallback:
        // The source holds the address of the member input_, which is why copying is deleted: a
        // copy would share a source pointing into the original.
        source_ = ruvo_source_seekable_callback(CallerInput::Read, CallerInput::Seek,
                                                CallerInput::Tell, &input_);
        break;
      case SourceKind::kPipe:
        source_ = ruvo_source_callback(CallerInput::Read, &input_);
        break;
    }
    // The decoder is created at once, so get() is ready after construction.
    EXPECT_EQ(ruvo_decoder_create(source_, &decoder_), RUVO_RESULT_OK);
  }
  // Torn down in reverse order of use: the decoder reads from the source, and the source reads
  // from the file.
  ~Opened() {
    ruvo_decoder_destroy(decoder_);
    ruvo_source_destroy(source_);
    if (file_ != nullptr) std::fclose(file_);
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  ruvo_decoder* get() const { return decoder_; }
  // Bytes the decoder read through a callback source.
  uint64_t bytes_read() const { return input_.bytes_read; }

 private:
  CallerInput input_;
  FILE* file_ = nullptr;
  ruvo_source* source_ = nullptr;
  ruvo_decoder* decoder_ = nullptr;
};

// Reads up to count samples per channel; the last result in *result.
std::vector<int16_t> ReadSamples(ruvo_decoder* decoder, unsigned channels, uint64_t count,
                                 ruvo_result* result) {
  // Pulls at most 1000 samples per channel per call. For example, a count of 2500 becomes reads of
  // 1000, 1000 and 500.
  std::vector<int16_t> out;
  std::vector<int16_t> piece(1000 * channels);
  *result = RUVO_RESULT_OK;
  // A count of 0 skips the loop and leaves *result as OK.
  while (out.size() < count * channels) {
    const uint64_t want = count - out.size() / channels;
    size_t got = 0;
    *result = ruvo_decoder_read(decoder, piece.data(), want < 1000 ? want : 1000, &got);
    // Samples from a call that failed or ended are kept, so the caller sees everything delivered
    // before the stop.
    out.insert(out.end(), piece.begin(), piece.begin() + got * channels);
    // END or any error ends the loop early; reaching the count leaves the last call's result.
    if (*result != RUVO_RESULT_OK) break;
  }
  return out;
}

std::vector<int16_t> Slice(const Stream& stream, uint64_t from, uint64_t count) {
  // The end is clamped to the stream length. For example, with length 204,801, from 204,000 and
  // count 4096, the slice holds 801 samples per channel, and from == length gives an empty slice.
  const uint64_t end = from + count < stream.length() ? from + count : stream.length();
  return std::vector<int16_t>(stream.samples.begin() + from * stream.channels,
                              stream.samples.begin() + end * stream.channels);
}

// Five kinds: with and without a trailer and a tag, 1 to 3 channels, and lengths that end on a
// partial frame or on whole frames.
const Kind kKinds[] = {
    {"stereo, trailer with table, tag, last frame of 1 sample", 2, 100 * kFrame + 1, true, true,
     Signal::kMixedSines},
    {"mono, no trailer, no tag", 1, 100 * kFrame + 700, false, false, Signal::kSpeechBursts},
    {"three channels, trailer with table", 3, 60 * kFrame + 1000, true, false,
     Signal::kMixedSines},
    {"stereo, no trailer, whole frames and an empty last one", 2, 90 * kFrame, false, true,
     Signal::kChirp},
    {"mono, short: trailer without table", 1, 20 * kFrame + 1, true, true, Signal::kMixedSines},
};

TEST(SeekTest, EveryTargetGivesTheSamplesOfAStraightDecode) {
  for (const Kind& kind : kKinds) {
    const Stream stream = EncodeStream(kind);
    const uint64_t length = stream.length();
    // Long streams with a trailer must carry a seek table, or the seek-point cases would fall back
    // to skimming and test nothing else.
    if (kind.trailer && kind.length > 50 * kFrame) ASSERT_GT(SeekSpacing(stream), 0u) << kind.name;
    // Targets on both sides of the first frame boundary, inside a frame, exactly on a frame start,
    // the last sample, the end itself (a valid seek) and one past the end (out of range).
    const uint64_t targets[] = {0,          1,          2047,       2048,   2049,
                                17 * kFrame + 3, 16 * kFrame, length - 1, length, length + 1,
                                5 * kFrame - 1};
    for (SourceKind source : {SourceKind::kMemory, SourceKind::kFile, SourceKind::kFileAtOffset,
                              SourceKind::kCallback, SourceKind::kPipe}) {
      SCOPED_TRACE(std::string(kind.name) + " from a " + SourceName(source));
      // One decoder takes every target in turn, backwards too, where the
      // source can seek; a forward-only source gets a decoder per target.
      Opened shared(stream, source);
      // A forward-only source cannot know the length before it has read to the end; every seekable
      // source must report the exact length.
      uint64_t total = 0;
      if (source == SourceKind::kPipe) {
        EXPECT_EQ(ruvo_decoder_length(shared.get(), &total), RUVO_ERROR_LENGTH_UNKNOWN);
      } else {
        ASSERT_EQ(ruvo_decoder_length(shared.get(), &total), RUVO_RESULT_OK);
        EXPECT_EQ(total, length);
      }
      for (const uint64_t target : targets) {
        SCOPED_TRACE("target " + std::to_string(target));
        // A fresh decoder is opened for every target, but only the forward-only source uses it,
        // because it cannot go back to an earlier target.
        Opened own(stream, source);
        ruvo_decoder* decoder = source == SourceKind::kPipe ? own.get() : shared.get();
        uint64_t before = 0;
        // The position before the seek, used to confirm that a refused seek does not move a
        // seekable decoder.
        ruvo_decoder_tell(decoder, &before);
        const ruvo_result seek = ruvo_decoder_seek(decoder, target);
        uint64_t at = 0;
        ruvo_decoder_tell(decoder, &at);
        if (target > length) {
          EXPECT_EQ(seek, RUVO_ERROR_OUT_OF_RANGE);
          // The position of a forward-only decoder after a refused seek is not checked.
          if (source != SourceKind::kPipe) EXPECT_EQ(at, before);
          continue;
        }
        ASSERT_EQ(seek, RUVO_RESULT_OK);
        EXPECT_EQ(at, target);
        ruvo_result result;
        const std::vector<int16_t> got = ReadSamples(decoder, stream.channels, 4096, &result);
        // Near the end the slice is clamped, so fewer than 4096 samples per channel are expected.
        EXPECT_TRUE(got == Slice(stream, target, 4096));
        // Once the read has reached the end, one more read must deliver nothing and report END.
        if (target + 4096 >= length) {
          EXPECT_EQ(ReadSamples(decoder, stream.channels, 1, &result).size(), 0u);
          EXPECT_EQ(result, RUVO_RESULT_END);
        }
      }
      if (source == SourceKind::kPipe) {
        // Backwards is refused; the length is known once the frames ended.
        Opened pipe(stream, source);
        // A forward seek skips ahead, while any earlier target is refused.
        ASSERT_EQ(ruvo_decoder_seek(pipe.get(), 3000), RUVO_RESULT_OK);
        EXPECT_EQ(ruvo_decoder_seek(pipe.get(), 2999), RUVO_ERROR_NOT_SEEKABLE);
        ruvo_result result;
        // Reads on from 3000; the count of length cannot be met, so the read stops at END, after
        // which the length is known.
        ReadSamples(pipe.get(), stream.channels, length, &result);
        ASSERT_EQ(ruvo_decoder_length(pipe.get(), &total), RUVO_RESULT_OK);
        EXPECT_EQ(total, length);
      }
    }
  }
}

TEST(SeekTest, RandomSeeksInRandomOrder) {
  // Only the first two kinds are used: one with a seek table and one without a trailer.
  for (const Kind& kind : {kKinds[0], kKinds[1]}) {
    const Stream stream = EncodeStream(kind);
    for (SourceKind source : {SourceKind::kMemory, SourceKind::kCallback}) {
      SCOPED_TRACE(std::string(kind.name) + " from a " + SourceName(source));
      Opened opened(stream, source);
      Random random(1234);
      uint64_t position = 0;
      // 150 steps from a fixed seed, so a failure repeats with the same positions.
      for (int i = 0; i < 150; ++i) {
        // Mostly seeks, sometimes a read goes on from where the last ended.
        if (random.Next() % 4 != 0) {
          // The range includes the end itself, which must be accepted and then read as empty.
          position = random.Next() % (stream.length() + 1);
          ASSERT_EQ(ruvo_decoder_seek(opened.get(), position), RUVO_RESULT_OK) << position;
        }
        const uint64_t count = 1 + random.Next() % 5000;
        ruvo_result result;
        const std::vector<int16_t> got = ReadSamples(opened.get(), stream.channels, count,
                                                     &result);
        ASSERT_TRUE(got == Slice(stream, position, count)) << "at " << position;
        // Advances by what was actually delivered, which falls short near the end, so the next
        // unseeked read is checked from the right place.
        position += got.size() / stream.channels;
      }
    }
  }
}

// What a read or seek reported about damage.
struct Report {
  // The result of a read or seek, with the damage details when that result was an error.
  ruvo_result result;
  ruvo_damage damage;
};

// Damage is only asked for when the result is negative, meaning an error. OK and END leave the
// initial damage value untouched.
Report DamageOf(ruvo_decoder* decoder, ruvo_result result) {
  Report report{result, ruvo_test::Sized<ruvo_damage>()};
  if (result < 0) EXPECT_EQ(ruvo_decoder_damage(decoder, &report.damage), RUVO_RESULT_OK);
  return report;
}

TEST(SeekTest, DamageBeforeAtAndAfterTheTargetIsReportedAsReadingReportsIt) {
  // The damaged frame's index. It lies past the first seek points and before frame 50, which the
  // no-table case aims at.
  constexpr uint32_t kDamaged = 30;
  for (const Kind& kind : {kKinds[0], kKinds[1]}) {
    const Stream sound = EncodeStream(kind);
    Stream stream = sound;
    // A Rice parameter beyond the format's limit in the damaged frame's first block.
    const std::vector<size_t> offsets = ruvo_test::StreamFrameOffsets(stream.bytes);
    // The frame offset plus 4 skips the frame's 4-byte sync word, and the next byte is
    // overwritten.
    stream.bytes[offsets[kDamaged] + 4 + 1] = 25;
    SCOPED_TRACE(kind.name);

    Opened straight(stream, SourceKind::kMemory);
    ruvo_result result;
    // A straight read must stop cleanly after the 30 intact frames, 30 × 2048 = 61,440 samples per
    // channel, and report the damaged frame's index and byte offset.
    const std::vector<int16_t> before = ReadSamples(straight.get(), stream.channels,
                                                    stream.length(), &result);
    EXPECT_TRUE(before == Slice(sound, 0, kDamaged * kFrame));
    const Report read = DamageOf(straight.get(), result);
    ASSERT_EQ(read.result, RUVO_ERROR_CORRUPT_STREAM);
    EXPECT_EQ(read.damage.frame_index, kDamaged);
    EXPECT_EQ(read.damage.offset, offsets[kDamaged]);
    EXPECT_EQ(read.damage.pcm_frames_delivered, kDamaged * kFrame);

    // Without a trailer there is no table, so the spacing is taken as 0.
    const uint32_t spacing = kind.trailer ? SeekSpacing(stream) : 0;
    const struct {
      uint64_t target;
      bool damaged;  // the seek reaches the damaged frame
    } cases[] = {
        {10 * kFrame + 5, false},
        {kDamaged * kFrame, true},
        {kDamaged * kFrame + 2047, true},
        // A table jumps from the seek point past the frame; the index skims through it.
        {(spacing == 0 ? 50 : (kDamaged / spacing + 1) * spacing) * kFrame + 9, spacing == 0},
    };
    // One decoder serves every case, so each seek must work even right after an earlier seek has
    // failed.
    Opened opened(stream, SourceKind::kFile);
    for (const auto& c : cases) {
      SCOPED_TRACE("target " + std::to_string(c.target));
      const Report seek = DamageOf(opened.get(), ruvo_decoder_seek(opened.get(), c.target));
      if (!c.damaged) {
        ASSERT_EQ(seek.result, RUVO_RESULT_OK);
        const std::vector<int16_t> got = ReadSamples(opened.get(), stream.channels, 3000, &result);
        EXPECT_TRUE(got == Slice(sound, c.target, 3000));
        continue;
      }
      ASSERT_EQ(seek.result, RUVO_ERROR_CORRUPT_STREAM);
      // A seek that hits the damage must report the same frame, offset, delivered count and text
      // as the straight read did.
      EXPECT_EQ(seek.damage.frame_index, read.damage.frame_index);
      EXPECT_EQ(seek.damage.offset, read.damage.offset);
      EXPECT_EQ(seek.damage.pcm_frames_delivered, read.damage.pcm_frames_delivered);
      EXPECT_STREQ(seek.damage.what, read.damage.what);
      size_t got = 0;
      int16_t sample[3];
      // After a failed seek the decoder stays failed: reads keep reporting the damage until a new
      // seek succeeds. The 3-sample buffer covers one sample per channel for both kinds.
      EXPECT_EQ(ruvo_decoder_read(opened.get(), sample, 1, &got), RUVO_ERROR_CORRUPT_STREAM);
    }
    // A seek back in front of the damage reads again.
    ASSERT_EQ(ruvo_decoder_seek(opened.get(), 100), RUVO_RESULT_OK);
    EXPECT_TRUE(ReadSamples(opened.get(), stream.channels, 500, &result) == Slice(sound, 100, 500));
  }
}

// Rewrites seek point `point`'s offset and the trailer's self-check.
void ForgePoint(Stream* stream, uint32_t point, uint64_t offset) {
  // Works in place on a stream that must carry a trailer with a seek table.
  std::vector<uint8_t>& bytes = stream->bytes;
  const size_t size = bytes.size();
  const uint32_t length = ruvo::LoadU32Le(bytes.data() + size - 8);
  uint8_t* trailer = bytes.data() + size - length;
  const uint32_t frames = ruvo::LoadU32Le(trailer + 16);
  const uint32_t per_check = ruvo::LoadU32Le(trailer + 20);
  // One 4-byte check per group of per_check frames, rounding up. For example, 101 frames at 8 per
  // check give 13 checks.
  const uint32_t checks = (frames + per_check - 1) / per_check;
  // The points follow the 56-byte fixed part and the checks, at 40 bytes each, with the offset as
  // each point's first 8 bytes.
  ruvo::StoreU64Le(trailer + 56 + 4 * checks + 40 * point, offset);
  // The last 4 bytes hold XXH32 over the rest of the trailer. Recomputing it lets the forged table
  // pass that check, so only the point's own mismatch can give it away.
  ruvo::StoreU32Le(bytes.data() + size - 4, ruvo::HashXxh32(trailer, length - 4));
}

TEST(SeekTest, ASeekTableThatDoesNotLeadToItsFramesIsNotBelieved) {
  const Stream sound = EncodeStream(kKinds[0]);
  const uint32_t spacing = SeekSpacing(sound);
  ASSERT_GT(spacing, 0u);
  const std::vector<size_t> offsets = ruvo_test::StreamFrameOffsets(sound.bytes);
  const struct {
    const char* lie;
    uint32_t point;
    uint64_t offset;
  } lies[] = {
      {"a point on the next frame", 2, offsets[2 * spacing + 1]},
      {"a point on the frame before", 3, offsets[3 * spacing - 1]},
      {"a point inside a frame", 2, offsets[2 * spacing] + 4},
      {"a point beyond the stream", 1, sound.bytes.size() + 100},
  };
  for (const auto& lie : lies) {
    SCOPED_TRACE(lie.lie);
    Stream stream = sound;
    ForgePoint(&stream, lie.point, lie.offset);
    {
      // A verifying read from the start finds the point elsewhere than its frame.
      Opened whole(stream, SourceKind::kMemory);
      ruvo_result end;
      ReadSamples(whole.get(), stream.channels, stream.length() + 1, &end);
      // A full verifying read that meets the points on the way must end in an integrity error, not
      // END.
      EXPECT_EQ(end, RUVO_ERROR_INTEGRITY);
    }
    Opened opened(stream, SourceKind::kMemory);
    // Targets just past the forged point, inside the interval of the point before it, and the
    // start. Every seek must still succeed and give the true samples, so the forged offset cannot
    // mislead it.
    for (const uint64_t target : {uint64_t{lie.point} * spacing * kFrame + 7,
                                  (uint64_t{lie.point} - 1) * spacing * kFrame + 3, uint64_t{0}}) {
      ASSERT_EQ(ruvo_decoder_seek(opened.get(), target), RUVO_RESULT_OK) << target;
      ruvo_result result;
      EXPECT_TRUE(ReadSamples(opened.get(), stream.channels, 2500, &result) ==
                  Slice(sound, target, 2500))
          << target;
    }
  }
}

// Rebuilds the trailer with per_point frames per seek point, a multiple of
// the writer's spacing: every check stays, and the points that remain.
void ForgeSpacing(Stream* stream, uint32_t per_point) {
  // Replaces the trailer in place. per_point must be a multiple of the stream's spacing, or old
  // and new points would not line up.
  std::vector<uint8_t>& bytes = stream->bytes;
  const uint32_t length = ruvo::LoadU32Le(bytes.data() + bytes.size() - 8);
  const std::vector<uint8_t> old(bytes.end() - length, bytes.end());
  bytes.resize(bytes.size() - length);
  const uint32_t frames = ruvo::LoadU32Le(old.data() + 16);
  const uint32_t per_check = ruvo::LoadU32Le(old.data() + 20);
  const uint32_t spacing = ruvo::LoadU32Le(old.data() + 48);
  const uint32_t checks = (frames + per_check - 1) / per_check;
  const uint32_t points = (frames + per_point - 1) / per_point;
  // 56 fixed bytes, the checks, 40 bytes per point, and 8 closing bytes for the length and the
  // hash.
  const uint32_t new_length = 64 + 4 * checks + 40 * points;
  // The fixed part and every check are kept unchanged; only the length and spacing fields are
  // rewritten.
  std::vector<uint8_t> trailer(old.begin(), old.begin() + 56 + 4 * checks);
  ruvo::StoreU32Le(trailer.data() + 12, new_length);
  ruvo::StoreU32Le(trailer.data() + 48, per_point);
  for (uint32_t p = 0; p < points; ++p) {
    // New point p covers the same frame as old point p × (per_point / spacing), because both
    // tables count from frame 0.
    const size_t at = 56 + 4 * checks + 40 * size_t{p * (per_point / spacing)};
    trailer.insert(trailer.end(), old.begin() + at, old.begin() + at + 40);
  }
  // Room for the closing length and the XXH32 over everything before it, so the trailer's
  // self-check passes.
  trailer.resize(trailer.size() + 8);
  ruvo::StoreU32Le(trailer.data() + new_length - 8, new_length);
  ruvo::StoreU32Le(trailer.data() + new_length - 4,
                   ruvo::HashXxh32(trailer.data(), new_length - 4));
  bytes.insert(bytes.end(), trailer.begin(), trailer.end());
}

// A table forged down to one point passes every other check of the table;
// used, it would make every seek skim the stream from its start. Its spacing
// is wider than a writer's, so seeks go through the index (whose skims are
// kept), and a verifying read does not call the trailer whole.
TEST(SeekTest, ATableSpacedWiderThanAWritersIsNotUsedNorCalledWhole) {
  const Stream sound = EncodeStream(kKinds[0]);
  const uint32_t spacing = SeekSpacing(sound);
  ASSERT_GT(spacing, 0u);
  // Frames rounded up; the first kind's 100 × 2048 + 1 samples give 101.
  const uint32_t frames = static_cast<uint32_t>((sound.length() + kFrame - 1) / kFrame);
  Stream forged = sound;
  // The spacing becomes the frame count rounded up to a multiple of the old spacing, which leaves
  // a single point at frame 0.
  ForgeSpacing(&forged, (frames + spacing - 1) / spacing * spacing);
  // A callback source, so the bytes the decoder reads can be counted.
  Opened opened(forged, SourceKind::kCallback);
  Random random(5);
  for (int i = 0; i < 60; ++i) {
    // Kept 100 below the end, so each read gets its full 100 samples per channel.
    const uint64_t target = random.Next() % (sound.length() - 100);
    ASSERT_EQ(ruvo_decoder_seek(opened.get(), target), RUVO_RESULT_OK) << target;
    ruvo_result result;
    EXPECT_TRUE(ReadSamples(opened.get(), sound.channels, 100, &result) ==
                Slice(sound, target, 100))
        << target;
  }
  // One skim of the stream, a frame or two per seek, and the trailer.
  EXPECT_LT(opened.bytes_read(), 3 * forged.bytes.size());

  Opened whole(forged, SourceKind::kMemory);
  ruvo_result end;
  // Every sample still decodes, but the read ends in an integrity error whose text names the seek
  // table.
  EXPECT_TRUE(ReadSamples(whole.get(), sound.channels, sound.length() + 1, &end) == sound.samples);
  EXPECT_EQ(end, RUVO_ERROR_INTEGRITY);
  ruvo_damage damage = ruvo_test::Sized<ruvo_damage>();
  ASSERT_EQ(ruvo_decoder_damage(whole.get(), &damage), RUVO_RESULT_OK);
  EXPECT_NE(std::string(damage.what).find("seek table"), std::string::npos) << damage.what;
}

// The stream with one bit of `frame` changed where the frame still decodes,
// to other samples: only the trailer can tell.
Stream FlipABitThatStillDecodes(const Stream& sound, uint32_t frame) {
  // Bits of the first residual words of the frame's first block.
  const size_t block = ruvo_test::StreamFrameOffsets(sound.bytes)[frame] + 4;
  // Counts forward from the block start using a 16-bit count stored 2 bytes into the block, which
  // steps over 4 bytes per counted entry.
  const size_t residuals = block + 5 + 4 * ruvo::LoadU16Le(sound.bytes.data() + block + 2) + 5;
  // Tries the first 64 bits from there, each on a fresh copy, until one decodes to the end but to
  // different samples.
  for (size_t bit = 8 * residuals; bit < 8 * residuals + 64; ++bit) {
    Stream flipped = sound;
    flipped.bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    Opened opened(flipped, SourceKind::kMemory);
    ruvo_result end;
    const std::vector<int16_t> got =
        ReadSamples(opened.get(), sound.channels, sound.length() + 1, &end);
    // Only a flip that ends in an integrity error qualifies; a flip that breaks decoding reports
    // corruption instead and is skipped.
    if (end == RUVO_ERROR_INTEGRITY && got != sound.samples) return flipped;
  }
  // If no bit qualifies, the failure is recorded and the unchanged stream is returned, so the
  // cases that use it fail visibly.
  ADD_FAILURE() << "no bit of frame " << frame << " changes samples and still decodes";
  return sound;
}

ruvo_integrity IntegrityAfterReadingFrom(const Stream& stream, uint64_t target,
                                         ruvo_result* end) {
  Opened opened(stream, SourceKind::kMemory);
  EXPECT_EQ(ruvo_decoder_seek(opened.get(), target), RUVO_RESULT_OK);
  // Asking for length + 1 samples makes the read run into END or an error, so the decoder has gone
  // through every frame after the target.
  ReadSamples(opened.get(), stream.channels, stream.length() + 1, end);
  ruvo_integrity integrity = ruvo_test::Sized<ruvo_integrity>();
  ruvo_decoder_integrity(opened.get(), &integrity);
  return integrity;
}

TEST(SeekTest, FramesReadWholeAfterASeekStillCheckAgainstTheTrailer) {
  // The three-channel kind has 60 × 2048 + 1000 samples, which is 61 frames.
  const Stream sound = EncodeStream(kKinds[2]);
  const uint32_t spacing = SeekSpacing(sound);
  ASSERT_GT(spacing, 0u);
  const uint64_t frames = (sound.length() + kFrame - 1) / kFrame;
  // The first frame of the last seek point; if the spacing were 8, (61 − 1) / 8 × 8 = 56.
  const uint64_t last_point = (frames - 1) / spacing * spacing;
  // Two frames past the last point must still lie inside the stream, so that case reads real
  // frames.
  ASSERT_LT((last_point + 2) * kFrame, sound.length());
  // The flipped frame lies between seek points 2 and 3. Reading from point 1 crosses it, while
  // starting at point 3 does not.
  const Stream flipped = FlipABitThatStillDecodes(sound, 2 * spacing + 3);
  const struct {
    const char* name;
    const Stream* stream;
    uint64_t target;
    ruvo_result end;
    int status;
  } cases[] = {
      {"from the start", &sound, 0, RUVO_RESULT_END, RUVO_INTEGRITY_VERIFIED},
      {"from a seek point", &sound, spacing * kFrame, RUVO_RESULT_END, RUVO_INTEGRITY_VERIFIED},
      {"between points: checked from the next", &sound, spacing * kFrame + 100, RUVO_RESULT_END,
       RUVO_INTEGRITY_VERIFIED},
      {"after the last point", &sound, (last_point + 2) * kFrame, RUVO_RESULT_END,
       RUVO_INTEGRITY_UNCHECKED},
      {"damage after the seek", &flipped, spacing * kFrame + 5, RUVO_ERROR_INTEGRITY,
       RUVO_INTEGRITY_DAMAGED},
      {"damage in front of the seek", &flipped, 3 * spacing * kFrame, RUVO_RESULT_END,
       RUVO_INTEGRITY_VERIFIED},
  };
  for (const auto& c : cases) {
    ruvo_result end;
    // Each case opens its own decoder, so no verification state carries over between cases.
    const ruvo_integrity integrity = IntegrityAfterReadingFrom(*c.stream, c.target, &end);
    EXPECT_EQ(end, c.end) << c.name;
    EXPECT_EQ(integrity.status, c.status) << c.name;
  }
}

}  // namespace
