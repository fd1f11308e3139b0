// Writing and reading the integrity trailer. The forward reader streams the
// check values and seek points through a small buffer, so a forged length
// costs reading, never memory; the reader from the end keeps the seek table,
// whose size the source's own length bounds.
#include "format/integrity_trailer.h"

#include <cstring>

#include "codec/limits.h"
#include "format/byte_io.h"
#include "format/stream.h"

namespace ruvo {
namespace {

// The head's fields that describe the seek table.
constexpr uint32_t kSeekTableHeadSize = 8;
// Check values moved at a time.
constexpr uint32_t kChecksPerPiece = 256;

// Writes the fixed head in little-endian at fixed offsets. The magic is at 0, the version at 8,
// the head size at 10 and the trailer length at 12, followed by the counts, the hash, the stream
// length and the seek spacing. LoadHead, ReadTrailer and ShiftTrailer read these same offsets, so
// moving a field means changing all four.
void StoreHead(uint8_t* head, const TrailerFacts& facts, uint32_t trailer_length) {
  std::memcpy(head, kTrailerMagic, sizeof(kTrailerMagic));
  StoreU16Le(head + 8, kTrailerVersion);
  StoreU16Le(head + 10, static_cast<uint16_t>(kTrailerHeadSize));
  StoreU32Le(head + 12, trailer_length);
  StoreU32Le(head + 16, facts.frame_count);
  StoreU32Le(head + 20, facts.frames_per_check);
  StoreU64Le(head + 24, facts.samples_per_channel);
  StoreU64Le(head + 32, facts.pcm_hash);
  StoreU64Le(head + 40, facts.stream_length);
  StoreU32Le(head + 48, facts.frames_per_seek_point);
  StoreU32Le(head + 52, kSeekPointSize);
}

// The head's fields; false unless it is a head of this version whose counts
// give its length.
bool LoadHead(const uint8_t* head, TrailerFacts* facts) {
  // Facts are filled before the checks below, so they are written even when the result is false.
  // The magic and version are not checked here; callers check them first.
  facts->frame_count = LoadU32Le(head + 16);
  facts->frames_per_check = LoadU32Le(head + 20);
  facts->samples_per_channel = LoadU64Le(head + 24);
  facts->pcm_hash = LoadU64Le(head + 32);
  facts->stream_length = LoadU64Le(head + 40);
  facts->frames_per_seek_point = LoadU32Le(head + 48);
  // A frames_per_check of zero is refused here because TrailerCheckCount divides by it.
  if (LoadU16Le(head + 10) != kTrailerHeadSize || facts->frames_per_check == 0 ||
      LoadU32Le(head + 52) != kSeekPointSize) {
    return false;
  }
  // The stored length must equal the one the counts imply, which ties frame_count and both
  // spacings to bytes that really follow. For example, 7 frames, 2 per check and 4 per point give
  // 4 checks and 2 points: 56 + 16 + 80 + 8 = 160 bytes.
  const uint32_t checks = TrailerCheckCount(facts->frame_count, facts->frames_per_check);
  const uint32_t points = SeekPointCount(facts->frame_count, facts->frames_per_seek_point);
  return TrailerLength(checks, points) == LoadU32Le(head + 12);
}

// A seek point is stored as the 8-byte offset followed by four 8-byte lanes, 40 bytes in all.
void StoreSeekPoint(uint8_t* p, const SeekPoint& point) {
  StoreU64Le(p, point.offset);
  for (int i = 0; i < 4; ++i) StoreU64Le(p + 8 + 8 * i, point.lanes.lane[i]);
}

SeekPoint LoadSeekPoint(const uint8_t* p) {
  SeekPoint point;
  point.offset = LoadU64Le(p);
  for (int i = 0; i < 4; ++i) point.lanes.lane[i] = LoadU64Le(p + 8 + 8 * i);
  return point;
}

// One past the last frame that check value `check` covers.
uint32_t RunEnd(const TrailerFacts& facts, uint32_t check) {
  // The product is taken in 64 bits so it cannot wrap, and the last run is clipped to frame_count.
  // With 7 frames in runs of 2, check 3 gives 8, clipped to 7.
  const uint64_t end = (uint64_t{check} + 1) * facts.frames_per_check;
  return end < facts.frame_count ? static_cast<uint32_t>(end) : facts.frame_count;
}

// Reads and hashes n bytes that this reader passes over.
bool SkipHashed(ByteSource* source, uint64_t n, Xxh32* hash) {
  // A fixed 1 KiB stack buffer means a large n from a stored length costs reads but never memory.
  uint8_t piece[1024];
  while (n > 0) {
    const size_t take = n < sizeof(piece) ? static_cast<size_t>(n) : sizeof(piece);
    if (!source->ReadExact(piece, take)) return false;
    hash->Update(piece, take);
    n -= take;
  }
  return true;
}

// Reads the tail: the trailer length again and the self-check over all bytes before it.
bool TailHolds(ByteSource* source, uint32_t trailer_length, Xxh32* hash) {
  uint8_t tail[kTrailerTailSize];
  if (!source->ReadExact(tail, sizeof(tail))) return false;
  // Only the length's four bytes are hashed; the self-check covers every byte in front of its own
  // four.
  hash->Update(tail, 4);
  return LoadU32Le(tail) == trailer_length && LoadU32Le(tail + 4) == hash->Digest();
}

}  // namespace

uint32_t TrailerCheckCount(uint32_t frame_count, uint32_t frames_per_check) {
  // This is a ceiling division, so frames_per_check must be nonzero: 7 frames in runs of 2 give 3
  // + 1 = 4 checks.
  return frame_count / frames_per_check + (frame_count % frames_per_check != 0 ? 1 : 0);
}

uint32_t SeekPointCount(uint32_t frame_count, uint32_t frames_per_seek_point) {
  if (frames_per_seek_point == 0) return 0;
  return TrailerCheckCount(frame_count, frames_per_seek_point);
}

// The sum is taken in 64 bits so counts from a forged head cannot wrap it.
uint64_t TrailerLength(uint32_t check_count, uint32_t seek_points) {
  return kTrailerHeadSize + 4ull * check_count + uint64_t{kSeekPointSize} * seek_points +
         kTrailerTailSize;
}

uint32_t ChooseFramesPerCheck(uint32_t frame_count, uint64_t stream_length) {
  // The budget is a thousandth of the stream. For example, 100 frames and 150000 bytes give a
  // budget of 150 and fixed costs of 56 - 8 + 8 + 64 = 120. That leaves room for (150 - 120) / 4 =
  // 7 checks, so each check covers ceil(100 / 7) = 15 frames.
  const uint64_t budget = stream_length / 1000;
  // The mark in the tag costs at most a metadata block of its own (61 bytes);
  // the head's two seek table fields count against the table's budget.
  const uint64_t fixed = kTrailerHeadSize - kSeekTableHeadSize + kTrailerTailSize + 64;
  const uint64_t checks = budget > fixed ? (budget - fixed) / 4 : 0;
  // Returning 1 for an empty stream keeps the later division by frames_per_check away from zero.
  if (frame_count == 0) return 1;
  // When no check fits, a single check covers every frame.
  if (checks == 0) return frame_count;
  const uint64_t per_check = (frame_count + checks - 1) / checks;
  return static_cast<uint32_t>(per_check);
}

uint32_t ChooseFramesPerSeekPoint(uint32_t frame_count, uint64_t stream_length, uint32_t spacing) {
  // Points get (budget - 8) / 40 bytes each, with spacing rounded up to a multiple of spacing,
  // which must be nonzero. For example, 1508 frames and 7000000 bytes give a budget of 3500 and 87
  // points. That is ceil(1508 / 87) = 18 frames per point, rounded up to 20 for a spacing of 4.
  const uint64_t budget = stream_length / 2000;
  const uint64_t points =
      budget > kSeekTableHeadSize ? (budget - kSeekTableHeadSize) / kSeekPointSize : 0;
  if (frame_count == 0 || points == 0) return 0;
  const uint64_t per_point = (frame_count + points - 1) / points;
  const uint64_t rounded = (per_point + spacing - 1) / spacing * spacing;
  // If rounding up leaves 32 bits, the result is 0, meaning no table.
  return rounded > UINT32_MAX ? 0 : static_cast<uint32_t>(rounded);
}

bool WriteTrailer(ByteSink* sink, const TrailerFacts& facts, const uint32_t* prefix_hashes,
                  const SeekPoint* seek_points) {
  // Counts are derived from facts exactly as the readers derive them, so the stored length matches
  // what LoadHead checks.
  const uint32_t check_count = TrailerCheckCount(facts.frame_count, facts.frames_per_check);
  const uint32_t point_count = SeekPointCount(facts.frame_count, facts.frames_per_seek_point);
  const uint32_t trailer_length = static_cast<uint32_t>(TrailerLength(check_count, point_count));
  // Every written byte except the last four goes into self_check, in the order it is written.
  Xxh32 self_check;
  uint8_t head[kTrailerHeadSize];
  StoreHead(head, facts, trailer_length);
  self_check.Update(head, sizeof(head));
  sink->Write(head, sizeof(head));

  // Check values are batched 256 at a time, and a batch is flushed when full or at the last check.
  uint8_t piece[4 * kChecksPerPiece];
  uint32_t in_piece = 0;
  for (uint32_t check = 0; check < check_count; ++check) {
    // A run's check is the prefix hash of its last frame, so prefix_hashes must hold frame_count
    // entries. For example, run 1 of two-frame runs stores prefix_hashes[3].
    StoreU32Le(piece + 4 * in_piece, prefix_hashes[RunEnd(facts, check) - 1]);
    if (++in_piece == kChecksPerPiece || check + 1 == check_count) {
      self_check.Update(piece, 4 * in_piece);
      sink->Write(piece, 4 * in_piece);
      in_piece = 0;
    }
  }
  for (uint32_t point = 0; point < point_count; ++point) {
    uint8_t bytes[kSeekPointSize];
    StoreSeekPoint(bytes, seek_points[point]);
    self_check.Update(bytes, sizeof(bytes));
    sink->Write(bytes, sizeof(bytes));
  }

  uint8_t tail[kTrailerTailSize];
  StoreU32Le(tail, trailer_length);
  self_check.Update(tail, 4);
  StoreU32Le(tail + 4, self_check.Digest());
  sink->Write(tail, sizeof(tail));
  // Individual writes are not checked; the sink's failed flag reports any of them.
  return !sink->failed();
}

TrailerRead ReadTrailer(ByteSource* source, const DecodedFrames& frames,
                        TrailerComparison* comparison) {
  const uint8_t* magic = nullptr;
  if (source->Peek(sizeof(kTrailerMagic), &magic) < sizeof(kTrailerMagic) ||
      std::memcmp(magic, kTrailerMagic, sizeof(kTrailerMagic)) != 0) {
    // Fewer than eight bytes, or eight that differ from the magic, mean no trailer, unless the
    // source itself failed.
    return source->failed() ? TrailerRead::kReadFailed : TrailerRead::kAbsent;
  }
  const auto broken = [source] {
    return source->failed() ? TrailerRead::kReadFailed : TrailerRead::kBroken;
  };
  // The version, head size and length stand in the same place in every version.
  constexpr uint32_t kCommonHead = 16;
  uint8_t head[kTrailerHeadSize];
  // Only the 16 bytes that every version shares are read before the version is known.
  if (!source->ReadExact(head, kCommonHead)) return broken();
  Xxh32 self_check;
  self_check.Update(head, kCommonHead);
  const uint16_t version = LoadU16Le(head + 8);
  const uint32_t trailer_length = LoadU32Le(head + 12);

  if (version != kTrailerVersion) {
    // Another version says how long it is; its self-check still tells a
    // trailer from random bytes.
    if (version == 0 || trailer_length < kCommonHead + kTrailerTailSize) return broken();
    if (!SkipHashed(source, trailer_length - kCommonHead - kTrailerTailSize, &self_check) ||
        !TailHolds(source, trailer_length, &self_check)) {
      return broken();
    }
    return TrailerRead::kUnknownVersion;
  }

  // The rest of this version's head is read here; LoadHead then checks the sizes and that the
  // length matches the counts.
  if (!source->ReadExact(head + kCommonHead, kTrailerHeadSize - kCommonHead)) return broken();
  self_check.Update(head + kCommonHead, kTrailerHeadSize - kCommonHead);
  TrailerFacts facts;
  if (!LoadHead(head, &facts)) return broken();
  const uint32_t check_count = TrailerCheckCount(facts.frame_count, facts.frames_per_check);
  const uint32_t point_count = SeekPointCount(facts.frame_count, facts.frames_per_seek_point);

  // Each stored value is compared with the run it covers as it goes past.
  // Runs that begin before the first hashed frame are passed over.
  uint32_t first_bad = check_count;
  uint8_t piece[4 * kChecksPerPiece];
  // Every check value is read and hashed even after a bad one is found, since the self-check needs
  // them all. Once first_bad is set, only the comparing stops.
  for (uint32_t done = 0; done < check_count;) {
    const uint32_t take = check_count - done < kChecksPerPiece ? check_count - done
                                                               : kChecksPerPiece;
    if (!source->ReadExact(piece, 4 * take)) return broken();
    self_check.Update(piece, 4 * take);
    for (uint32_t i = 0; i < take && first_bad == check_count; ++i) {
      const uint64_t run_start = uint64_t{done + i} * facts.frames_per_check;
      // Runs are skipped when no hashes were kept or the run begins before the first hashed frame.
      // With first_frame 4 and runs of 2, runs 0 and 1 are skipped and run 2 is compared.
      if (frames.prefix_hashes == nullptr || run_start < frames.first_frame) continue;
      const uint32_t run_end = RunEnd(facts, done + i);
      // A run ending past the decoded frames counts as bad: with 6 of 7 frames decoded, run 3 ends
      // at 7, which is past 6. The hash index is relative to first_frame.
      if (run_end > frames.end_frame ||
          frames.prefix_hashes[run_end - 1 - frames.first_frame] != LoadU32Le(piece + 4 * i)) {
        first_bad = done + i;
      }
    }
    done += take;
  }
  // Each point's offset is compared with where its frame began, when that
  // frame was decoded.
  uint32_t first_bad_point = point_count;
  for (uint32_t point = 0; point < point_count; ++point) {
    uint8_t bytes[kSeekPointSize];
    if (!source->ReadExact(bytes, sizeof(bytes))) return broken();
    self_check.Update(bytes, sizeof(bytes));
    // A point is compared only when offsets are known, its frame lies among those decoded and no
    // earlier point differed.
    const uint64_t frame = uint64_t{point} * facts.frames_per_seek_point;
    if (first_bad_point == point_count && frames.frame_offsets != nullptr &&
        frame >= frames.first_frame && frame < frames.end_frame &&
        frames.frame_offsets[frame - frames.first_frame] != LoadU64Le(bytes)) {
      first_bad_point = point;
    }
  }
  // The tail is checked last, and comparison is written only after it holds. On any earlier
  // return, comparison is left as it was.
  if (!TailHolds(source, trailer_length, &self_check)) return broken();
  comparison->facts = facts;
  comparison->first_bad_check = first_bad;
  comparison->first_bad_point = first_bad_point;
  return TrailerRead::kValid;
}

TrailerRead ReadTrailerAtEnd(ByteSource* source, TrailerAtEnd* trailer) {
  const uint64_t size = source->KnownSize();
  uint8_t tail[kTrailerTailSize];
  // The tail is read from the last 8 bytes, which requires a seekable source whose size can hold
  // at least a head and a tail.
  if (!source->CanSeek() || size < kTrailerHeadSize + kTrailerTailSize ||
      !source->SeekTo(size - kTrailerTailSize) || !source->ReadExact(tail, sizeof(tail))) {
    return source->failed() ? TrailerRead::kReadFailed : TrailerRead::kAbsent;
  }
  const uint32_t trailer_length = LoadU32Le(tail);
  uint8_t head[kTrailerHeadSize];
  // The length must lie between the smallest trailer and the source size before size -
  // trailer_length is used to find the head.
  if (trailer_length < kTrailerHeadSize + kTrailerTailSize || trailer_length > size ||
      !source->SeekTo(size - trailer_length) || !source->ReadExact(head, sizeof(head)) ||
      std::memcmp(head, kTrailerMagic, sizeof(kTrailerMagic)) != 0) {
    return source->failed() ? TrailerRead::kReadFailed : TrailerRead::kAbsent;
  }
  TrailerFacts facts;
  // Another version is reported without its self-check being tested.
  if (LoadU16Le(head + 8) != kTrailerVersion) return TrailerRead::kUnknownVersion;
  // The stated stream length must end exactly where the trailer begins.
  if (!LoadHead(head, &facts) || facts.stream_length != size - trailer_length) {
    return TrailerRead::kBroken;
  }
  Xxh32 self_check;
  self_check.Update(head, sizeof(head));
  const uint32_t check_count = TrailerCheckCount(facts.frame_count, facts.frames_per_check);
  const uint32_t point_count = SeekPointCount(facts.frame_count, facts.frames_per_seek_point);
  // Check values are hashed for the self-check but not kept.
  if (!SkipHashed(source, 4ull * check_count, &self_check)) return TrailerRead::kBroken;
  // The length check above ties the table's size to bytes the source holds.
  OwnedArray<SeekPoint> points = AllocateArray<SeekPoint>(point_count);
  // An allocation failure is reported as kBroken; with zero points, a null array is accepted.
  if (point_count > 0 && points == nullptr) return TrailerRead::kBroken;
  for (uint32_t i = 0; i < point_count; ++i) {
    uint8_t bytes[kSeekPointSize];
    if (!source->ReadExact(bytes, sizeof(bytes))) return TrailerRead::kBroken;
    self_check.Update(bytes, sizeof(bytes));
    points[i] = LoadSeekPoint(bytes);
  }
  if (!TailHolds(source, trailer_length, &self_check)) return TrailerRead::kBroken;
  trailer->facts = facts;
  // The table is moved into trailer only once the tail holds, so failed reads leave trailer
  // unchanged.
  trailer->seek_points = static_cast<OwnedArray<SeekPoint>&&>(points);
  return TrailerRead::kValid;
}

bool TrailerCountsFitBytes(const TrailerFacts& facts, uint64_t first_frame_offset,
                           uint32_t channel_count) {
  // The bytes between first_frame_offset and the trailer must exist before they are measured.
  if (facts.stream_length < first_frame_offset) return false;
  if (facts.frame_count == 0) return facts.samples_per_channel == 0;
  // Every frame but the last holds kFrameLength samples, and the last holds the rest, at most
  // kFrameLength. For example, 7 frames and 6 * 2048 + 5 samples leave 5 for the last frame.
  const uint64_t full = uint64_t{facts.frame_count - 1} * kFrameLength;
  if (facts.samples_per_channel < full ||
      facts.samples_per_channel - full > uint64_t{kFrameLength}) {
    return false;
  }
  const uint64_t last = facts.samples_per_channel - full;
  // The fewest bytes these frames can take, full frames at their smallest size plus the short last
  // one, must fit between the first frame and the trailer.
  const uint64_t least = uint64_t{facts.frame_count - 1} *
                             SmallestFrameBytes(channel_count, kFrameLength) +
                         SmallestFrameBytes(channel_count, static_cast<uint32_t>(last));
  return least <= facts.stream_length - first_frame_offset;
}

bool SeekSpacingFits(const TrailerFacts& facts, uint64_t first_frame_offset, uint32_t spacing) {
  if (facts.frames_per_seek_point == 0 || facts.stream_length < first_frame_offset) return true;
  const uint64_t frame_bytes = facts.stream_length - first_frame_offset;
  // Measuring behind the stream header alone gives the smallest stream length and so the fewest
  // points, which is the widest spacing a writer could choose. A result of 0 means no table fits,
  // so any spacing passes.
  const uint32_t widest =
      ChooseFramesPerSeekPoint(facts.frame_count, kStreamHeaderSize + frame_bytes, spacing);
  return widest == 0 || facts.frames_per_seek_point <= widest;
}

bool SeekTableFits(const TrailerFacts& facts, const SeekPoint* points, uint64_t first_frame_offset,
                   uint32_t channel_count) {
  const uint32_t count = SeekPointCount(facts.frame_count, facts.frames_per_seek_point);
  // With no points, or none given, there is no table to trust.
  if (count == 0 || points == nullptr) return false;
  if (points[0].offset != first_frame_offset) return false;
  // Each frame is taken to be at least 4 + 10 bytes per channel and at most MaxFrameSize long.
  const uint64_t smallest_frame = 4 + 10ull * channel_count;
  const uint64_t largest_frame = MaxFrameSize(channel_count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t first = uint64_t{i} * facts.frames_per_seek_point;
    const uint64_t next = first + facts.frames_per_seek_point;
    // The last point may cover fewer frames: with 7 frames and 4 per point, point 1 covers 3.
    const uint64_t frames = (next < facts.frame_count ? next : facts.frame_count) - first;
    // The last gap runs to the trailer's start, and offsets must rise strictly.
    const uint64_t end = i + 1 < count ? points[i + 1].offset : facts.stream_length;
    if (end <= points[i].offset) return false;
    const uint64_t gap = end - points[i].offset;
    // For example, a point at 30 after one at 15 leaves 15 bytes for four mono frames, against a
    // least of 4 * 14 = 56, so the table is refused.
    if (gap < frames * smallest_frame || gap > frames * largest_frame) return false;
  }
  return true;
}

bool ShiftTrailer(uint8_t* trailer, uint64_t length, int64_t shift) {
  // Every field is validated before anything is written: magic, version, head size, the length at
  // both ends and the self-check. A length of at least 64 keeps the reads near the end within the
  // buffer.
  if (length < kTrailerHeadSize + kTrailerTailSize ||
      std::memcmp(trailer, kTrailerMagic, sizeof(kTrailerMagic)) != 0 ||
      LoadU16Le(trailer + 8) != kTrailerVersion || LoadU16Le(trailer + 10) != kTrailerHeadSize ||
      LoadU32Le(trailer + 12) != length || LoadU32Le(trailer + length - 8) != length ||
      HashXxh32(trailer, static_cast<size_t>(length - 4)) != LoadU32Le(trailer + length - 4)) {
    return false;
  }
  const uint32_t frames = LoadU32Le(trailer + 16);
  const uint32_t per_check = LoadU32Le(trailer + 20);
  const uint32_t per_point = LoadU32Le(trailer + 48);
  if (per_check == 0 || LoadU32Le(trailer + 52) != kSeekPointSize) return false;
  const uint32_t checks = TrailerCheckCount(frames, per_check);
  const uint32_t points = SeekPointCount(frames, per_point);
  if (TrailerLength(checks, points) != length) return false;
  // This is the offset of the first seek point, just past the head and the check values.
  const size_t table = kTrailerHeadSize + 4 * static_cast<size_t>(checks);
  // Every offset is checked before any is written.
  const auto fits = [shift](uint64_t offset) {
    return shift >= 0 ? offset <= UINT64_MAX - static_cast<uint64_t>(shift)
                      : offset >= static_cast<uint64_t>(-shift);
  };
  // The stream length at offset 40 moves together with the seek points.
  if (!fits(LoadU64Le(trailer + 40))) return false;
  for (uint32_t i = 0; i < points; ++i) {
    if (!fits(LoadU64Le(trailer + table + size_t{kSeekPointSize} * i))) return false;
  }
  // For a negative shift, adding the unsigned cast wraps to a subtraction, which fits has already
  // kept in range. A shift of -10 takes 1000 to 990.
  StoreU64Le(trailer + 40, LoadU64Le(trailer + 40) + static_cast<uint64_t>(shift));
  for (uint32_t i = 0; i < points; ++i) {
    uint8_t* offset = trailer + table + size_t{kSeekPointSize} * i;
    StoreU64Le(offset, LoadU64Le(offset) + static_cast<uint64_t>(shift));
  }
  // The self-check is recomputed last, over the changed offsets; the counts, checks and lanes stay
  // untouched.
  StoreU32Le(trailer + length - 4, HashXxh32(trailer, static_cast<size_t>(length - 4)));
  return true;
}

}  // namespace ruvo
