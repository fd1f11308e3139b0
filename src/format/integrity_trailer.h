// The integrity trailer: a record after a stream's last frame that holds the
// frame and sample counts, a hash of all decoded samples, one check value per
// run of frames and a seek table, closed by a check over the trailer itself.
// A run's check is the low 32 bits of the hash of every sample from the
// stream's start to the run's end (a prefix hash), so that one pass over the
// samples serves the checks and the whole hash, and the first check that
// differs names the first damaged run. A seek point holds a frame's offset and
// the hash's lanes in front of it, so that a reader can jump there and still
// check every run it then reads whole. The trailer does not begin with the
// frame sync word, so every stream reader stops in front of it and decodes
// exactly what it would without it. Layout: docs/format.md.
#ifndef RUVO_FORMAT_INTEGRITY_TRAILER_H_
#define RUVO_FORMAT_INTEGRITY_TRAILER_H_

#include <cstddef>
#include <cstdint>

#include "format/byte_sink.h"
#include "format/byte_source.h"
#include "format/xxhash.h"
#include "platform/allocation.h"

namespace ruvo {

constexpr uint8_t kTrailerMagic[8] = {'R', 'u', 'v', 'o', 'T', 'r', 'l', 'r'};
constexpr uint16_t kTrailerVersion = 2;
constexpr uint32_t kTrailerHeadSize = 56;  // magic to the last fixed field
constexpr uint32_t kTrailerTailSize = 8;   // trailer length and self-check
constexpr uint32_t kSeekPointSize = 40;    // frame offset and four hash lanes

// The tag item that says a stream was written with a trailer, so that a
// trailer cut off with the end of the stream is noticed. Its key begins with
// none of the names a tag listing shows.
constexpr char kTrailerMarkKey[] = "RuvoTrailer";
constexpr char kTrailerMarkValue[] = "1";

// What a trailer states about the stream in front of it.
struct TrailerFacts {
  uint32_t frame_count = 0;        // frames in the stream, the last short one included
  uint32_t frames_per_check = 1;   // frames covered by each check value
  uint64_t samples_per_channel = 0;
  uint64_t pcm_hash = 0;           // xxHash64 of the interleaved little-endian samples
  uint64_t stream_length = 0;      // bytes of the stream in front of the trailer
  uint32_t frames_per_seek_point = 0;  // 0: no seek table
};

// Where frame k * frames_per_seek_point begins, and the sample hash's lanes
// after every frame in front of it.
struct SeekPoint {
  uint64_t offset;  // from the stream's first byte
  Xxh64Lanes lanes;
};

// Check values for frame_count frames in runs of frames_per_check.
uint32_t TrailerCheckCount(uint32_t frame_count, uint32_t frames_per_check);
// Seek points for frame_count frames, one every frames_per_seek_point (0: none).
uint32_t SeekPointCount(uint32_t frame_count, uint32_t frames_per_seek_point);
// Whole bytes of a trailer with check_count check values and seek_points points.
uint64_t TrailerLength(uint32_t check_count, uint32_t seek_points);
// The fewest frames per check that keep the trailer's head, its checks and the
// tag's mark within a thousandth of the stream's length (one check for all
// frames when even that is too much).
uint32_t ChooseFramesPerCheck(uint32_t frame_count, uint64_t stream_length);
// The fewest frames per seek point, a multiple of spacing, that keep the seek
// table within a two-thousandth of the stream's length; 0 (no table) when
// not even one point fits.
uint32_t ChooseFramesPerSeekPoint(uint32_t frame_count, uint64_t stream_length, uint32_t spacing);

// Writes the trailer for facts, the prefix hashes of all facts.frame_count
// frames (prefix_hashes[i]: the low 32 bits of the sample hash through frame
// i) and SeekPointCount(...) seek points. False when the sink failed.
bool WriteTrailer(ByteSink* sink, const TrailerFacts& facts, const uint32_t* prefix_hashes,
                  const SeekPoint* seek_points);

// What was found where a trailer may begin.
enum class TrailerRead {
  kAbsent,       // the bytes there do not begin with the trailer's magic
  kValid,        // a whole trailer whose self-check holds
  kUnknownVersion,  // a self-consistent trailer of another version; not checked further
  kBroken,       // the magic, then a trailer that is cut short or fails its own checks
  kReadFailed,
};

// The frames a reader decoded and hashed: prefix_hashes[i] belongs to frame
// first_frame + i, for frames up to end_frame. Null hashes: none were kept.
struct DecodedFrames {
  const uint32_t* prefix_hashes = nullptr;
  uint32_t first_frame = 0;
  uint32_t end_frame = 0;
  // Where each of those frames began (null: not known); the seek points of
  // the frames among them are compared with these.
  const uint64_t* frame_offsets = nullptr;
};

// A trailer read against the frames a reader decoded.
struct TrailerComparison {
  TrailerFacts facts;
  // The first check value that differs from the decoded frames' (a run that
  // reaches past the frames decoded differs), or facts' check count when all
  // agree. Runs that begin before frames.first_frame are not compared.
  uint32_t first_bad_check = 0;
  // The first seek point whose frame offset differs from where that frame
  // began (with frames.frame_offsets, among the frames decoded), or the
  // point count when all agree.
  uint32_t first_bad_point = 0;
};

// Reads a trailer from source, comparing its check values on the way with the
// prefix hashes of the frames a reader decoded. Reads at most the trailer's
// own length and never allocates, whatever the bytes say.
TrailerRead ReadTrailer(ByteSource* source, const DecodedFrames& frames,
                        TrailerComparison* comparison);

// The trailer at the end of a source that can seek, with its seek table in
// memory (null when it has none). The source's position is left anywhere.
struct TrailerAtEnd {
  TrailerFacts facts;
  OwnedArray<SeekPoint> seek_points;  // SeekPointCount(facts...) entries
};
// kValid only for a whole trailer of this version that ends the source and
// begins at its stated stream length; kOutOfMemory-like failures read as kBroken.
TrailerRead ReadTrailerAtEnd(ByteSource* source, TrailerAtEnd* trailer);

// Moves a whole trailer held in memory (length bytes) to stand `shift` bytes
// further from the stream's start, as a stream whose tag grew or shrank needs
// it: the stream length and every seek point's frame offset change by shift,
// and the self-check is computed again; counts, checks and hash lanes stay.
// False, touching nothing, when the bytes are not a valid trailer of this
// version or an offset would leave 64 bits.
bool ShiftTrailer(uint8_t* trailer, uint64_t length, int64_t shift);

// True when the trailer's counts can describe the frames of a stream whose
// first frame begins at first_frame_offset: its stated frames, each but the
// last of 2048 samples per channel, take no more bytes than stand between
// that offset and the trailer (SmallestFrameBytes each), so that a forged
// count never claims more samples than the input could hold.
bool TrailerCountsFitBytes(const TrailerFacts& facts, uint64_t first_frame_offset,
                           uint32_t channel_count);

// True when a seek table's spacing is one a writer chooses for these frames:
// no wider than ChooseFramesPerSeekPoint gives them behind the smallest head
// (the stream header alone, which makes the widest spacing), rounded to
// `spacing`. Streams too short for any table allow any spacing. A wider one
// would make every seek read a longer run of frames than a writer's table.
bool SeekSpacingFits(const TrailerFacts& facts, uint64_t first_frame_offset, uint32_t spacing);

// True when a seek table can describe the frames of a stream whose first
// frame begins at first_frame_offset: the first point there, offsets rising
// inside the stream, and every gap as long as its frames can be.
bool SeekTableFits(const TrailerFacts& facts, const SeekPoint* points, uint64_t first_frame_offset,
                   uint32_t channel_count);

}  // namespace ruvo

#endif  // RUVO_FORMAT_INTEGRITY_TRAILER_H_
