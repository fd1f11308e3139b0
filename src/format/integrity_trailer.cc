// Writing and reading the integrity trailer. The reader streams the check
// values through a small buffer, so a forged length costs reading, never memory.
#include "format/integrity_trailer.h"

#include <cstring>

#include "format/byte_io.h"
#include "format/xxhash.h"

namespace ruvo {
namespace {

// Check values moved at a time.
constexpr uint32_t kChecksPerPiece = 256;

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
}

// One past the last frame that check value `check` covers.
uint32_t RunEnd(const TrailerFacts& facts, uint32_t check) {
  const uint64_t end = (uint64_t{check} + 1) * facts.frames_per_check;
  return end < facts.frame_count ? static_cast<uint32_t>(end) : facts.frame_count;
}

// Reads and hashes n bytes that carry nothing this reader understands.
bool SkipHashed(ByteSource* source, uint64_t n, Xxh32* hash) {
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
  hash->Update(tail, 4);
  return LoadU32Le(tail) == trailer_length && LoadU32Le(tail + 4) == hash->Digest();
}

}  // namespace

uint32_t TrailerCheckCount(uint32_t frame_count, uint32_t frames_per_check) {
  return frame_count / frames_per_check + (frame_count % frames_per_check != 0 ? 1 : 0);
}

uint64_t TrailerLength(uint32_t check_count) {
  return kTrailerHeadSize + 4ull * check_count + kTrailerTailSize;
}

uint32_t ChooseFramesPerCheck(uint32_t frame_count, uint64_t stream_length) {
  const uint64_t budget = stream_length / 1000;
  // The mark in the tag costs at most a metadata block of its own (61 bytes).
  const uint64_t fixed = kTrailerHeadSize + kTrailerTailSize + 64;
  const uint64_t checks = budget > fixed ? (budget - fixed) / 4 : 0;
  if (frame_count == 0) return 1;
  if (checks == 0) return frame_count;
  const uint64_t per_check = (frame_count + checks - 1) / checks;
  return static_cast<uint32_t>(per_check);
}

bool WriteTrailer(ByteSink* sink, const TrailerFacts& facts, const uint32_t* prefix_hashes) {
  const uint32_t per_check = facts.frames_per_check;
  const uint32_t check_count = TrailerCheckCount(facts.frame_count, per_check);
  const uint32_t trailer_length = static_cast<uint32_t>(TrailerLength(check_count));
  Xxh32 self_check;
  uint8_t head[kTrailerHeadSize];
  StoreHead(head, facts, trailer_length);
  self_check.Update(head, sizeof(head));
  sink->Write(head, sizeof(head));

  uint8_t piece[4 * kChecksPerPiece];
  uint32_t in_piece = 0;
  for (uint32_t check = 0; check < check_count; ++check) {
    StoreU32Le(piece + 4 * in_piece, prefix_hashes[RunEnd(facts, check) - 1]);
    if (++in_piece == kChecksPerPiece || check + 1 == check_count) {
      self_check.Update(piece, 4 * in_piece);
      sink->Write(piece, 4 * in_piece);
      in_piece = 0;
    }
  }

  uint8_t tail[kTrailerTailSize];
  StoreU32Le(tail, trailer_length);
  self_check.Update(tail, 4);
  StoreU32Le(tail + 4, self_check.Digest());
  sink->Write(tail, sizeof(tail));
  return !sink->failed();
}

TrailerRead ReadTrailer(ByteSource* source, const uint32_t* prefix_hashes, uint32_t decoded_frames,
                        TrailerComparison* comparison) {
  const uint8_t* magic = nullptr;
  if (source->Peek(sizeof(kTrailerMagic), &magic) < sizeof(kTrailerMagic) ||
      std::memcmp(magic, kTrailerMagic, sizeof(kTrailerMagic)) != 0) {
    return source->failed() ? TrailerRead::kReadFailed : TrailerRead::kAbsent;
  }
  const auto broken = [source] {
    return source->failed() ? TrailerRead::kReadFailed : TrailerRead::kBroken;
  };
  uint8_t head[kTrailerHeadSize];
  if (!source->ReadExact(head, sizeof(head))) return broken();
  Xxh32 self_check;
  self_check.Update(head, sizeof(head));
  const uint16_t version = LoadU16Le(head + 8);
  const uint16_t head_size = LoadU16Le(head + 10);
  const uint32_t trailer_length = LoadU32Le(head + 12);

  if (version != kTrailerVersion) {
    // A later version says how long it is; its self-check still tells a
    // trailer from random bytes.
    if (version == 0 || trailer_length < kTrailerHeadSize + kTrailerTailSize) return broken();
    if (!SkipHashed(source, trailer_length - kTrailerHeadSize - kTrailerTailSize, &self_check) ||
        !TailHolds(source, trailer_length, &self_check)) {
      return broken();
    }
    return TrailerRead::kUnknownVersion;
  }

  TrailerFacts facts;
  facts.frame_count = LoadU32Le(head + 16);
  facts.frames_per_check = LoadU32Le(head + 20);
  facts.samples_per_channel = LoadU64Le(head + 24);
  facts.pcm_hash = LoadU64Le(head + 32);
  facts.stream_length = LoadU64Le(head + 40);
  if (head_size != kTrailerHeadSize || facts.frames_per_check == 0) return broken();
  const uint32_t check_count = TrailerCheckCount(facts.frame_count, facts.frames_per_check);
  if (TrailerLength(check_count) != trailer_length) return broken();

  // Each stored value is compared with the run it covers as it goes past.
  uint32_t first_bad = check_count;
  uint8_t piece[4 * kChecksPerPiece];
  for (uint32_t done = 0; done < check_count;) {
    const uint32_t take = check_count - done < kChecksPerPiece ? check_count - done
                                                               : kChecksPerPiece;
    if (!source->ReadExact(piece, 4 * take)) return broken();
    self_check.Update(piece, 4 * take);
    for (uint32_t i = 0; i < take && first_bad == check_count; ++i) {
      const uint32_t run_end = RunEnd(facts, done + i);
      if (run_end > decoded_frames || prefix_hashes[run_end - 1] != LoadU32Le(piece + 4 * i)) {
        first_bad = done + i;
      }
    }
    done += take;
  }
  if (!TailHolds(source, trailer_length, &self_check)) return broken();
  comparison->facts = facts;
  comparison->first_bad_check = first_bad;
  return TrailerRead::kValid;
}

}  // namespace ruvo
