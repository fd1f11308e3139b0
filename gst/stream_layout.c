/* Reads the stream's structure from bytes; see stream_layout.h. Every read
 * is checked against the bytes available before it is made. */
#include "stream_layout.h"

#include <string.h>

/* These are the limits of a valid block; a count above any of them makes the frame damaged rather
   than merely unfinished. */
#define MAX_RICE_PARAMETER 19
#define MAX_COEFFICIENT_WORDS 100
#define MAX_ORDER 100
#define MAX_RESIDUAL_WORDS 2048
#define BLOCK_HEAD_SIZE 5 /* channel index, parameter, word count, order */
#define BLOCK_MID_SIZE 5  /* parameter, word count, sample count */
#define MIN_BLOCK_SIZE (BLOCK_HEAD_SIZE + BLOCK_MID_SIZE)
/* The largest block is 10 + 4 * (100 + 2048) = 8602 bytes; together with MIN_BLOCK_SIZE it bounds
   a frame's length for the seek table checks. */
#define MAX_BLOCK_SIZE (MIN_BLOCK_SIZE + 4 * (MAX_COEFFICIENT_WORDS + MAX_RESIDUAL_WORDS))

static uint16_t u16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

uint32_t ruvo_layout_u32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

uint64_t ruvo_layout_u64(const uint8_t* p) {
  return (uint64_t)ruvo_layout_u32(p) | ((uint64_t)ruvo_layout_u32(p + 4) << 32);
}

/* There is no length check here: p must hold RUVO_HEADER_SIZE bytes, with magic, rate, bits,
   channel count and frame estimate at offsets 0, 4, 8, 10 and 11. */
int ruvo_layout_read_header(const uint8_t* p, ruvo_layout_header* header) {
  if (memcmp(p, "RuVo", 4) != 0) return 0;
  header->sample_rate = (int32_t)ruvo_layout_u32(p + 4);
  header->bits_per_sample = (int16_t)u16(p + 8);
  header->channels = p[10];
  header->estimated_frames = ruvo_layout_u32(p + 11);
  return 1;
}

int ruvo_layout_is_frame_sync(const uint8_t* p) {
  return p[0] == 0x00 && p[1] == 0xFF && p[2] == 0x55 && p[3] == 0xAA;
}

int ruvo_layout_is_metadata_sync(const uint8_t* p) {
  return p[0] == 0xFF && p[1] == 0x00 && p[2] == 0x55 && p[3] == 0xAA;
}

int ruvo_layout_is_trailer_magic(const uint8_t* p) { return memcmp(p, "RuvoTrlr", 8) == 0; }

/* Walks one block per channel: a 5-byte head, 4 bytes per coefficient word, a 5-byte middle and 4
   bytes per residual word. Each step checks the bytes it needs first and reports the length needed
   so far, so the caller can wait and scan again from the same start. Example: two channels with 3
   coefficient and 100 residual words each take 4 + 2 * 422 = 848 bytes. */
ruvo_frame_scan ruvo_layout_scan_frame(const uint8_t* p, size_t available, unsigned channels,
                                       size_t* size, unsigned* samples) {
  if (available < RUVO_FRAME_SYNC_SIZE) {
    *size = RUVO_FRAME_SYNC_SIZE;
    return RUVO_FRAME_NEED_MORE;
  }
  if (!ruvo_layout_is_frame_sync(p)) return RUVO_FRAME_NO_SYNC;
  size_t pos = RUVO_FRAME_SYNC_SIZE;
  unsigned frame_samples = 0;
  for (unsigned c = 0; c < channels; ++c) {
    if (available < pos + BLOCK_HEAD_SIZE) {
      *size = pos + BLOCK_HEAD_SIZE;
      return RUVO_FRAME_NEED_MORE;
    }
    const uint8_t* head = p + pos;
    unsigned coefficient_words = u16(head + 2);
    /* The counts are checked before they size the next read, so a damaged word count cannot push
       pos far beyond the frame. */
    if (head[1] > MAX_RICE_PARAMETER || coefficient_words > MAX_COEFFICIENT_WORDS ||
        head[4] > MAX_ORDER) {
      return RUVO_FRAME_DAMAGED;
    }
    size_t mid_pos = pos + BLOCK_HEAD_SIZE + 4 * (size_t)coefficient_words;
    if (available < mid_pos + BLOCK_MID_SIZE) {
      *size = mid_pos + BLOCK_MID_SIZE;
      return RUVO_FRAME_NEED_MORE;
    }
    const uint8_t* mid = p + mid_pos;
    unsigned residual_words = u16(mid + 1);
    unsigned block_samples = u16(mid + 3);
    if (mid[0] > MAX_RICE_PARAMETER || residual_words > MAX_RESIDUAL_WORDS ||
        block_samples > RUVO_FRAME_SAMPLES) {
      return RUVO_FRAME_DAMAGED;
    }
    /* The frame's samples come from the first channel; the other channels' counts are only checked
       against the limit. */
    if (c == 0) frame_samples = block_samples;
    pos = mid_pos + BLOCK_MID_SIZE + 4 * (size_t)residual_words;
  }
  if (available < pos) {
    *size = pos;
    return RUVO_FRAME_NEED_MORE;
  }
  *size = pos;
  *samples = frame_samples;
  return RUVO_FRAME_COMPLETE;
}

/* Repeats the writer's float arithmetic and rounds up. Example: with 2 channels, 4294967295 as a
   float is 4294967296, and dividing by 8192 gives exactly 524288, so an estimate of 524288 counts
   as unknown. */
int ruvo_layout_estimate_is_unknown(uint32_t estimate, unsigned channels) {
  /* The writer computes it in single precision; so does this. */
  float unknown_size = (float)4294967295u;
  double unknown = (double)(unknown_size / (float)(channels * 4096u));
  uint32_t unknown_estimate = (uint32_t)unknown;
  if ((double)unknown_estimate < unknown) ++unknown_estimate;
  return estimate == 0 || estimate == unknown_estimate;
}

unsigned ruvo_layout_trailer_version(const uint8_t* p) { return u16(p + 8); }

uint32_t ruvo_layout_trailer_length_from_tail(const uint8_t* tail8) {
  return ruvo_layout_u32(tail8);
}

/* The last 8 bytes of a trailer hold T again and the xxHash32 of everything before them. The
   56-byte head sits in front of one 4-byte word per check group, followed by the seek points. */
int ruvo_layout_read_trailer(const uint8_t* p, size_t length, ruvo_layout_trailer* trailer) {
  if (length < RUVO_TRAILER_MIN_SIZE || !ruvo_layout_is_trailer_magic(p)) return 0;
  if (u16(p + 8) != 2 || u16(p + 10) != RUVO_TRAILER_HEAD_SIZE) return 0;
  uint32_t stated_length = ruvo_layout_u32(p + 12);
  uint32_t frames = ruvo_layout_u32(p + 16);
  uint32_t frames_per_check = ruvo_layout_u32(p + 20);
  uint32_t frames_per_point = ruvo_layout_u32(p + 48);
  if (stated_length != length || frames_per_check == 0 ||
      ruvo_layout_u32(p + 52) != RUVO_SEEK_POINT_SIZE) {
    return 0;
  }
  /* Example: F 10 with 4 frames per check and 4 per point gives 3 checks and 3 points, so T must
     be 64 + 12 + 120 = 196, and the points begin at 56 + 12 = 68. */
  uint64_t checks = ((uint64_t)frames + frames_per_check - 1) / frames_per_check;
  uint64_t points =
      frames_per_point ? ((uint64_t)frames + frames_per_point - 1) / frames_per_point : 0;
  uint64_t expected = RUVO_TRAILER_MIN_SIZE + 4 * checks + RUVO_SEEK_POINT_SIZE * points;
  if (expected != length) return 0;
  if (ruvo_layout_u32(p + length - 8) != length) return 0;
  if (ruvo_layout_u32(p + length - 4) != ruvo_layout_xxh32(p, length - 4)) return 0;
  trailer->length = stated_length;
  trailer->frame_count = frames;
  trailer->pcm_frames = ruvo_layout_u64(p + 24);
  trailer->sample_hash = ruvo_layout_u64(p + 32);
  trailer->stream_length = ruvo_layout_u64(p + 40);
  trailer->frames_per_point = frames_per_point;
  trailer->point_count = (uint32_t)points;
  trailer->points_offset = RUVO_TRAILER_HEAD_SIZE + 4 * (size_t)checks;
  return 1;
}

int ruvo_layout_read_seek_table(const uint8_t* trailer_bytes, const ruvo_layout_trailer* trailer,
                                unsigned channels, uint64_t first_frame, uint64_t* offsets) {
  uint64_t frames = trailer->frame_count;
  uint64_t per_point = trailer->frames_per_point;
  /* An empty stream or an empty table fails here. After that, only the last frame may be short: F
     frames hold between (F - 1) * 2048 and F * 2048 samples per channel. */
  if (frames == 0 || per_point == 0 || trailer->point_count == 0) return 0;
  if (trailer->pcm_frames < (frames - 1) * RUVO_FRAME_SAMPLES ||
      trailer->pcm_frames > frames * RUVO_FRAME_SAMPLES) {
    return 0;
  }
  /* These are the bounds on a frame's length for this channel count; with 2 channels a frame takes
     24 to 17208 bytes. Each gap between points must fit S frames of that size. */
  uint64_t min_frame = RUVO_FRAME_SYNC_SIZE + (uint64_t)MIN_BLOCK_SIZE * channels;
  uint64_t max_frame = RUVO_FRAME_SYNC_SIZE + (uint64_t)MAX_BLOCK_SIZE * channels;
  for (uint32_t i = 0; i < trailer->point_count; ++i) {
    offsets[i] =
        ruvo_layout_u64(trailer_bytes + trailer->points_offset + (size_t)i * RUVO_SEEK_POINT_SIZE);
    uint64_t start = i == 0 ? first_frame : offsets[i - 1];
    if (i == 0 && offsets[0] != first_frame) return 0;
    if (i > 0 && (offsets[i] < start + per_point * min_frame ||
                  offsets[i] - start > per_point * max_frame)) {
      return 0;
    }
  }
  /* The last point covers the frames that remain. F 10, S 4 and P 3 leave 2 frames, which must
     fill the bytes up to the trailer. */
  uint64_t last = offsets[trailer->point_count - 1];
  uint64_t last_frames = frames - (uint64_t)(trailer->point_count - 1) * per_point;
  return last < trailer->stream_length &&
         trailer->stream_length - last >= last_frames * min_frame &&
         trailer->stream_length - last <= last_frames * max_frame;
}

/* xxHash32, the published function, seed 0. */
#define XXH_P1 0x9E3779B1u
#define XXH_P2 0x85EBCA77u
#define XXH_P3 0xC2B2AE3Du
#define XXH_P4 0x27D4EB2Fu
#define XXH_P5 0x165667B1u

static uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

static uint32_t xxh_round(uint32_t acc, uint32_t input) {
  return rotl32(acc + input * XXH_P2, 13) * XXH_P1;
}

/* With at least 16 bytes, 16-byte stripes feed four lanes. The tail then goes in 4-byte words,
   then single bytes, before the final mixing. */
uint32_t ruvo_layout_xxh32(const uint8_t* p, size_t length) {
  const uint8_t* end = p + length;
  uint32_t h;
  if (length >= 16) {
    uint32_t v1 = XXH_P1 + XXH_P2, v2 = XXH_P2, v3 = 0, v4 = 0u - XXH_P1;
    for (; end - p >= 16; p += 16) {
      v1 = xxh_round(v1, ruvo_layout_u32(p));
      v2 = xxh_round(v2, ruvo_layout_u32(p + 4));
      v3 = xxh_round(v3, ruvo_layout_u32(p + 8));
      v4 = xxh_round(v4, ruvo_layout_u32(p + 12));
    }
    h = rotl32(v1, 1) + rotl32(v2, 7) + rotl32(v3, 12) + rotl32(v4, 18);
  } else {
    h = XXH_P5;
  }
  h += (uint32_t)length;
  for (; end - p >= 4; p += 4) h = rotl32(h + ruvo_layout_u32(p) * XXH_P3, 17) * XXH_P4;
  for (; p < end; ++p) h = rotl32(h + (*p) * XXH_P5, 11) * XXH_P1;
  h ^= h >> 15;
  h *= XXH_P2;
  h ^= h >> 13;
  h *= XXH_P3;
  h ^= h >> 16;
  return h;
}
