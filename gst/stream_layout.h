/* The parts of the stream layout the plugin reads itself (docs/format.md):
 * the header, the metadata block's extent, a frame's extent from its blocks'
 * word counts, and the integrity trailer's counts and seek table. Decoding
 * and the tag's items go through the library. Plain C over byte arrays, so
 * that the typefinder, the parser and the tests share it. */
#ifndef RUVO_GST_STREAM_LAYOUT_H_
#define RUVO_GST_STREAM_LAYOUT_H_

#include <stddef.h>
#include <stdint.h>

#define RUVO_HEADER_SIZE 15
#define RUVO_METADATA_HEAD_SIZE 8
#define RUVO_FRAME_SYNC_SIZE 4
#define RUVO_FRAME_SAMPLES 2048
#define RUVO_TRAILER_MAGIC_SIZE 8
#define RUVO_TRAILER_MIN_SIZE 64
#define RUVO_TRAILER_HEAD_SIZE 56
#define RUVO_SEEK_POINT_SIZE 40

typedef struct ruvo_layout_header {
  int32_t sample_rate;
  int16_t bits_per_sample;
  unsigned channels;
  uint32_t estimated_frames;
} ruvo_layout_header;

uint32_t ruvo_layout_u32(const uint8_t* p);
uint64_t ruvo_layout_u64(const uint8_t* p);

/* 1 when the 15 bytes at p begin with the magic; fills header. */
int ruvo_layout_read_header(const uint8_t* p, ruvo_layout_header* header);

/* 1 when the 4 bytes at p are the frame sync word. */
int ruvo_layout_is_frame_sync(const uint8_t* p);
/* 1 when the 4 bytes at p are the metadata sync word. */
int ruvo_layout_is_metadata_sync(const uint8_t* p);
/* 1 when the 8 bytes at p are the trailer's magic. */
int ruvo_layout_is_trailer_magic(const uint8_t* p);

/* A frame's extent, from available bytes at its start. */
typedef enum ruvo_frame_scan {
  RUVO_FRAME_COMPLETE,   /* *size is the frame's length, *samples its samples per channel */
  RUVO_FRAME_NEED_MORE,  /* at least *size bytes are needed to go on */
  RUVO_FRAME_NO_SYNC,    /* no frame sync word: the frames end here */
  RUVO_FRAME_DAMAGED     /* a count beyond the format's limits */
} ruvo_frame_scan;
ruvo_frame_scan ruvo_layout_scan_frame(const uint8_t* p, size_t available, unsigned channels,
                                       size_t* size, unsigned* samples);

/* The header's frame estimate when the writer did not know the length:
 * 0, or the estimate of the WAV "unknown size" 0xFFFFFFFF. */
int ruvo_layout_estimate_is_unknown(uint32_t estimate, unsigned channels);

/* The integrity trailer's fields the parser uses. */
typedef struct ruvo_layout_trailer {
  uint32_t length;             /* T */
  uint32_t frame_count;        /* F */
  uint64_t pcm_frames;         /* samples per channel */
  uint64_t sample_hash;        /* xxHash64 of the samples */
  uint64_t stream_length;      /* bytes in front of the trailer */
  uint32_t frames_per_point;   /* S; 0: no seek table */
  uint32_t point_count;        /* P */
  size_t points_offset;        /* where the seek points begin in the trailer */
} ruvo_layout_trailer;

/* The trailer's version (from its first 10 bytes). */
unsigned ruvo_layout_trailer_version(const uint8_t* p);
/* The trailer's length from the last 8 bytes of a stream (its tail). */
uint32_t ruvo_layout_trailer_length_from_tail(const uint8_t* tail8);
/* 1 when the T bytes at p form a version 2 trailer the reader must accept:
 * magic, version, head size, counts, T twice and the self-check. */
int ruvo_layout_read_trailer(const uint8_t* p, size_t length, ruvo_layout_trailer* trailer);
/* 1 when the trailer's counts fit a stream of channels whose frames begin at
 * first_frame and whose trailer begins at stream_length, and its seek table
 * leads to frames (first point on the first frame, rising offsets, gaps as
 * long as S frames can be). offsets receives the P frame offsets. */
int ruvo_layout_read_seek_table(const uint8_t* trailer_bytes, const ruvo_layout_trailer* trailer,
                                unsigned channels, uint64_t first_frame, uint64_t* offsets);

/* xxHash32 with seed 0, the trailer's self-check. */
uint32_t ruvo_layout_xxh32(const uint8_t* p, size_t length);

#endif
