// The integrity trailer: a record after a stream's last frame that holds the
// frame and sample counts, a hash of all decoded samples and one check value
// per run of frames, closed by a check over the trailer itself. A run's check
// is the low 32 bits of the hash of every sample from the stream's start to
// the run's end (a prefix hash), so that one pass over the samples serves the
// checks and the whole hash, and the first check that differs names the first
// damaged run. It does not
// begin with the frame sync word, so every stream reader stops in front of it
// and decodes exactly what it would without it. Layout: docs/format.md.
#ifndef RUVO_FORMAT_INTEGRITY_TRAILER_H_
#define RUVO_FORMAT_INTEGRITY_TRAILER_H_

#include <cstddef>
#include <cstdint>

#include "format/byte_sink.h"
#include "format/byte_source.h"

namespace ruvo {

constexpr uint8_t kTrailerMagic[8] = {'R', 'u', 'v', 'o', 'T', 'r', 'l', 'r'};
constexpr uint16_t kTrailerVersion = 1;
constexpr uint32_t kTrailerHeadSize = 48;  // magic to the last fixed field
constexpr uint32_t kTrailerTailSize = 8;   // trailer length and self-check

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
};

// Check values for frame_count frames in runs of frames_per_check.
uint32_t TrailerCheckCount(uint32_t frame_count, uint32_t frames_per_check);
// Whole bytes of a trailer with check_count check values.
uint64_t TrailerLength(uint32_t check_count);
// The fewest frames per check that keep the trailer and the tag's mark within
// a thousandth of the stream's length (one check for all frames when even
// that is too much).
uint32_t ChooseFramesPerCheck(uint32_t frame_count, uint64_t stream_length);
// Writes the trailer for facts and the prefix hashes of all facts.frame_count
// frames (prefix_hashes[i]: the low 32 bits of the sample hash through frame
// i). False when the sink failed.
bool WriteTrailer(ByteSink* sink, const TrailerFacts& facts, const uint32_t* prefix_hashes);

// What was found where a trailer may begin.
enum class TrailerRead {
  kAbsent,       // the bytes there do not begin with the trailer's magic
  kValid,        // a whole trailer whose self-check holds
  kUnknownVersion,  // a self-consistent trailer of a later version; not checked further
  kBroken,       // the magic, then a trailer that is cut short or fails its own checks
  kReadFailed,
};

// A trailer read against the frames a reader decoded.
struct TrailerComparison {
  TrailerFacts facts;
  // The first check value that differs from the decoded frames' (a run that
  // reaches past the frames decoded differs), or facts' check count when all agree.
  uint32_t first_bad_check = 0;
};

// Reads a trailer from source, comparing its check values on the way with the
// prefix hashes of the decoded_frames frames a reader decoded. Reads at most the trailer's
// own length and never allocates, whatever the bytes say.
TrailerRead ReadTrailer(ByteSource* source, const uint32_t* prefix_hashes, uint32_t decoded_frames,
                        TrailerComparison* comparison);

}  // namespace ruvo

#endif  // RUVO_FORMAT_INTEGRITY_TRAILER_H_
