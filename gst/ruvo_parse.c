/* The parser. The stream's head (header and metadata block) is read first:
 * its tag goes through the library's decoder over the head's bytes, and the
 * head itself is dropped, since the caps carry what the decoder needs (rate
 * and channels). Then every buffer holds whole frames (up to eight that are
 * at hand), their extents found from the blocks' word counts, and its
 * timestamp from the samples before it.
 *
 * In pull mode the parser also reads the end of the input once: a valid
 * integrity trailer gives the exact length and, through its seek table, the
 * byte offset of a frame about every second; without one, the frames' counts
 * are skimmed (no decoding) for the length and the same kind of index. The
 * index goes into GstBaseParse's, which seeks through it; frames reached by
 * a jump get their position from the index entry they start at. */
#include "ruvo_parse.h"

#include <gst/tag/tag.h>
#include <ruvo/ruvo.h>

#include "pull_reader.h"
#include "ruvo_caps.h"
#include "ruvo_dec.h"
#include "ruvo_struct.h"
#include "ruvo_tags.h"

GST_DEBUG_CATEGORY_STATIC(ruvo_parse_debug);
#define GST_CAT_DEFAULT ruvo_parse_debug

/* The head is held whole before it is read; a metadata block beyond this is
 * taken for damage. */
#define MAX_HEAD_SIZE (16 * 1024 * 1024)
/* A trailer read from the end in pull mode is at most this plus 1/256 of
 * the input. */
#define MAX_PLAUSIBLE_TRAILER_BASE 4096
/* A trailer longer than this, met in push mode, is taken for damage. */
#define MAX_TRAILER_SIZE (32 * 1024 * 1024)
/* Frames per output buffer at most (about 0.4 s of 44.1 kHz audio). */
#define MAX_FRAMES_PER_BUFFER 8
/* Frames per index entry when the index is skimmed: about a second. */
#define SKIM_SECONDS_PER_ENTRY 1

struct _GstRuvoParse {
  GstBaseParse parent;

  gboolean have_head;
  ruvo_layout_header header;
  gboolean trailer_expected;
  guint64 first_frame_offset;

  /* The frame the next buffer is expected to be. */
  guint64 next_offset;
  guint64 next_sample;
  guint64 next_frame;
  gboolean position_known;  /* next_frame counts from the first frame */
  gboolean frames_ended;    /* past the last frame: the rest is skipped */

  /* Pull mode: the index (frame offsets every index_step frames) and what
   * the end of the input said. */
  guint64* index_offsets;
  guint32 index_count;
  guint32 index_step;
  guint64 input_size;
  gboolean length_known;
  guint64 total_frames;
  guint64 total_samples;
  gchar* end_error;  /* damage that shows where the frames end, or NULL */

  /* A valid integrity trailer: its counts and sample hash, which the
   * decoder checks when it has decoded the whole stream from its start. */
  gboolean have_trailer;
  guint64 trailer_frames;
  guint64 trailer_samples;
  guint64 trailer_hash;
  guint64 trailer_offset;

  /* Push mode: bytes received, to tell at the end of the input whether
   * GstBaseParse still holds some for a last call. */
  guint64 bytes_received;
};

G_DEFINE_TYPE(GstRuvoParse, gst_ruvo_parse, GST_TYPE_BASE_PARSE);
GST_ELEMENT_REGISTER_DEFINE(ruvoparse, "ruvoparse", GST_RANK_PRIMARY + 1, GST_TYPE_RUVO_PARSE);

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-ruvo"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-ruvo, framed = (boolean) true, rate = (int) [ 1, MAX ], "
                    "channels = (int) [ 1, 255 ]"));

static void reset(GstRuvoParse* self) {
  self->have_head = FALSE;
  self->trailer_expected = FALSE;
  self->first_frame_offset = 0;
  self->next_offset = 0;
  self->next_sample = 0;
  self->next_frame = 0;
  self->position_known = TRUE;
  self->frames_ended = FALSE;
  g_clear_pointer(&self->index_offsets, g_free);
  self->index_count = 0;
  self->index_step = 0;
  self->input_size = 0;
  self->length_known = FALSE;
  self->total_frames = 0;
  self->total_samples = 0;
  g_clear_pointer(&self->end_error, g_free);
  self->have_trailer = FALSE;
  self->trailer_frames = 0;
  self->trailer_samples = 0;
  self->trailer_hash = 0;
  self->trailer_offset = 0;
  self->bytes_received = 0;
}

static gboolean start(GstBaseParse* parse) {
  GstRuvoParse* self = GST_RUVO_PARSE(parse);
  reset(self);
  gst_base_parse_set_min_frame_size(parse, RUVO_HEADER_SIZE + RUVO_METADATA_HEAD_SIZE);
  return TRUE;
}

static gboolean stop(GstBaseParse* parse) {
  reset(GST_RUVO_PARSE(parse));
  return TRUE;
}

static void finalize(GObject* object) {
  reset(GST_RUVO_PARSE(object));
  G_OBJECT_CLASS(gst_ruvo_parse_parent_class)->finalize(object);
}

static GstClockTime sample_time(GstRuvoParse* self, guint64 sample) {
  return gst_util_uint64_scale_int(sample, GST_SECOND, self->header.sample_rate);
}

static gboolean in_pull_mode(GstBaseParse* parse) {
  return GST_PAD_MODE(GST_BASE_PARSE_SINK_PAD(parse)) == GST_PAD_MODE_PULL;
}

/* ---- the head ---- */

/* Reads the tag and the trailer's mark through the library. */
static gboolean read_tag(GstRuvoParse* self, const guint8* head, gsize size, GstTagList** tags) {
  ruvo_source* source = ruvo_source_memory(head, size);
  ruvo_decoder* decoder = NULL;
  ruvo_result result = source ? ruvo_decoder_create(source, &decoder) : RUVO_ERROR_OUT_OF_MEMORY;
  if (result != RUVO_RESULT_OK) {
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("Damaged Ruvo stream header."),
                      ("%s", ruvo_result_string(result)));
    ruvo_source_destroy(source);
    return FALSE;
  }
  ruvo_integrity integrity;
  RUVO_GST_INIT_STRUCT(&integrity);
  if (ruvo_decoder_integrity(decoder, &integrity) == RUVO_RESULT_OK) {
    self->trailer_expected = integrity.trailer_expected;
  }
  *tags = ruvo_tags_from_decoder(decoder);
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
  return TRUE;
}

static void set_caps(GstRuvoParse* self) {
  GstCaps* caps = gst_caps_new_simple("audio/x-ruvo", "framed", G_TYPE_BOOLEAN, TRUE, "rate",
                                      G_TYPE_INT, (int)self->header.sample_rate, "channels",
                                      G_TYPE_INT, (int)self->header.channels, NULL);
  gst_pad_set_caps(GST_BASE_PARSE_SRC_PAD(self), caps);
  gst_caps_unref(caps);
}

/* ---- pull mode: the trailer, the skim, the index ---- */

static void add_index_entry(GstRuvoParse* self, guint64 offset, guint64 frame) {
  gst_base_parse_add_index_entry(GST_BASE_PARSE(self), offset,
                                 sample_time(self, frame * RUVO_FRAME_SAMPLES), TRUE, TRUE);
}

static void keep_trailer(GstRuvoParse* self, const ruvo_layout_trailer* trailer) {
  self->have_trailer = TRUE;
  self->trailer_frames = trailer->frame_count;
  self->trailer_samples = trailer->pcm_frames;
  self->trailer_hash = trailer->sample_hash;
  self->trailer_offset = trailer->stream_length;
}

/* A valid trailer at the end of the input is kept; TRUE when its seek table
 * leads to frames and became the index. */
static gboolean read_trailer(GstRuvoParse* self, RuvoPullReader* reader) {
  gsize available = 0;
  if (reader->size < self->first_frame_offset + RUVO_TRAILER_MIN_SIZE) return FALSE;
  const guint8* tail = ruvo_pull_reader_peek(reader, reader->size - 8, 8, &available);
  if (!tail || available < 8) return FALSE;
  guint32 length = ruvo_layout_trailer_length_from_tail(tail);
  /* Writers keep a trailer within 0.15% of the stream: a forged length
   * must not make the parser read a large share of the input at once. */
  guint64 most = MAX_PLAUSIBLE_TRAILER_BASE + reader->size / 256;
  if (length < RUVO_TRAILER_MIN_SIZE || length > reader->size - self->first_frame_offset ||
      length > most) {
    return FALSE;
  }
  guint64 start = reader->size - length;
  const guint8* bytes = ruvo_pull_reader_peek(reader, start, length, &available);
  ruvo_layout_trailer trailer;
  if (!bytes || available < length || !ruvo_layout_read_trailer(bytes, length, &trailer) ||
      trailer.stream_length != start) {
    return FALSE;
  }
  keep_trailer(self, &trailer);
  guint64* offsets = g_new(guint64, MAX(trailer.point_count, 1));
  if (!ruvo_layout_read_seek_table(bytes, &trailer, self->header.channels,
                                   self->first_frame_offset, offsets)) {
    g_free(offsets);
    return FALSE;
  }
  self->index_offsets = offsets;
  self->index_count = trailer.point_count;
  self->index_step = trailer.frames_per_point;
  self->total_frames = trailer.frame_count;
  self->total_samples = trailer.pcm_frames;
  self->length_known = TRUE;
  return TRUE;
}

/* Skims the frames' counts from the first frame to where the frames end,
 * keeping an index entry about every second. Damage ends the skim: the
 * length is then what lies before it, and playing reports the damage. */
static void skim_frames(GstRuvoParse* self, RuvoPullReader* reader) {
  guint64 step = MAX(1, (guint64)self->header.sample_rate * SKIM_SECONDS_PER_ENTRY /
                            RUVO_FRAME_SAMPLES);
  guint32 capacity = 64;
  guint64* offsets = g_new(guint64, capacity);
  guint32 count = 0;
  guint64 offset = self->first_frame_offset;
  guint64 frames = 0;
  guint64 samples = 0;
  gboolean clean_end = FALSE;
  gsize need = RUVO_FRAME_SYNC_SIZE;
  for (;;) {
    gsize available = 0;
    const guint8* p = ruvo_pull_reader_peek(reader, offset, need, &available);
    if (!p) {
      clean_end = offset == reader->size;
      break;
    }
    gsize size = 0;
    unsigned frame_samples = 0;
    ruvo_frame_scan scan =
        ruvo_layout_scan_frame(p, available, self->header.channels, &size, &frame_samples);
    if (scan == RUVO_FRAME_NEED_MORE) {
      if (available >= reader->size - offset) break; /* cut inside the frame */
      need = size;
      continue;
    }
    if (scan != RUVO_FRAME_COMPLETE) {
      clean_end = scan == RUVO_FRAME_NO_SYNC;
      break;
    }
    if (frames % step == 0) {
      if (count == capacity) {
        capacity *= 2;
        offsets = g_renew(guint64, offsets, capacity);
      }
      offsets[count++] = offset;
    }
    offset += size;
    samples += frame_samples;
    ++frames;
    need = RUVO_FRAME_SYNC_SIZE;
  }
  self->index_offsets = offsets;
  self->index_count = count;
  self->index_step = (guint32)step;
  self->total_frames = frames;
  self->total_samples = samples;
  self->length_known = TRUE;
  if (clean_end) {
    /* Whether the frames end where they should: at the trailer, when there
     * is one; the mark promises a trailer; without either, the header's
     * estimate tells a cut stream. */
    if (self->have_trailer) {
      if (offset != self->trailer_offset || frames != self->trailer_frames ||
          samples != self->trailer_samples) {
        self->end_error = g_strdup("the frames differ from the integrity trailer's counts");
      }
    } else if (self->trailer_expected) {
      self->end_error = g_strdup_printf(
          "the stream's integrity trailer is missing: it ends after frame %" G_GUINT64_FORMAT,
          frames);
    } else if (!ruvo_layout_estimate_is_unknown(self->header.estimated_frames,
                                                self->header.channels) &&
               frames + 1 < self->header.estimated_frames) {
      self->end_error = g_strdup_printf("the stream is cut short: %" G_GUINT64_FORMAT
                                        " frames of about %u",
                                        frames, self->header.estimated_frames);
    }
  }
}

static void build_index(GstRuvoParse* self) {
  GstBaseParse* parse = GST_BASE_PARSE(self);
  gint64 size = -1;
  if (!gst_pad_peer_query_duration(GST_BASE_PARSE_SINK_PAD(parse), GST_FORMAT_BYTES, &size) ||
      size <= 0) {
    return;
  }
  self->input_size = (guint64)size;
  RuvoPullReader reader;
  ruvo_pull_reader_init(&reader, GST_BASE_PARSE_SINK_PAD(parse), (guint64)size);
  if (!read_trailer(self, &reader)) skim_frames(self, &reader);
  ruvo_pull_reader_clear(&reader);
  for (guint32 i = 0; i < self->index_count; ++i) {
    add_index_entry(self, self->index_offsets[i], (guint64)i * self->index_step);
  }
  gst_base_parse_set_duration(parse, GST_FORMAT_TIME, sample_time(self, self->total_samples), 0);
  /* Every seek starts at an index entry at most one step before its target;
   * this tells GstBaseParse that such a seek is exact (the decoder clips). */
  gst_base_parse_set_frame_rate(parse, self->header.sample_rate, RUVO_FRAME_SAMPLES,
                                self->index_step, 0);
  GST_INFO_OBJECT(self, "%" G_GUINT64_FORMAT " samples, index of %u entries every %u frames",
                  self->total_samples, self->index_count, self->index_step);
}

/* The frame that starts at offset: the index entry at or before it, then
 * the frames' counts skimmed from there. FALSE when no frame starts there. */
static gboolean frame_at(GstRuvoParse* self, guint64 offset, guint64* frame) {
  guint32 low = 0, high = self->index_count;
  while (low < high) {
    guint32 mid = low + (high - low) / 2;
    if (self->index_offsets[mid] <= offset) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low == 0) return FALSE;
  guint64 at = self->index_offsets[low - 1];
  guint64 index_frame = (guint64)(low - 1) * self->index_step;
  RuvoPullReader reader;
  ruvo_pull_reader_init(&reader, GST_BASE_PARSE_SINK_PAD(self), self->input_size);
  gsize need = RUVO_FRAME_SYNC_SIZE;
  while (at < offset) {
    gsize available = 0, size = 0;
    unsigned samples = 0;
    const guint8* p = ruvo_pull_reader_peek(&reader, at, need, &available);
    if (!p) break;
    ruvo_frame_scan scan =
        ruvo_layout_scan_frame(p, available, self->header.channels, &size, &samples);
    if (scan == RUVO_FRAME_NEED_MORE && available < self->input_size - at) {
      need = size;
      continue;
    }
    if (scan != RUVO_FRAME_COMPLETE) break;
    at += size;
    ++index_frame;
    need = RUVO_FRAME_SYNC_SIZE;
  }
  ruvo_pull_reader_clear(&reader);
  if (at != offset) return FALSE;
  *frame = index_frame;
  return TRUE;
}

/* Reads the head from the mapped frame buffer; unmaps it before the head
 * is dropped. */
static GstFlowReturn handle_head(GstRuvoParse* self, GstBaseParseFrame* frame, GstMapInfo* map,
                                 gint* skipsize) {
  const guint8* p = map->data;
  gsize available = map->size;
  GstBaseParse* parse = GST_BASE_PARSE(self);
  gboolean draining = GST_BASE_PARSE_DRAINING(parse);
  *skipsize = 0;
  if (available < RUVO_HEADER_SIZE) {
    if (!draining) return GST_FLOW_OK;
    GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("Not a Ruvo stream."),
                      ("the input ends within the header"));
    return GST_FLOW_ERROR;
  }
  if (!ruvo_layout_read_header(p, &self->header)) {
    GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("Not a Ruvo stream."), ("no RuVo magic"));
    return GST_FLOW_ERROR;
  }
  if (self->header.channels == 0 || self->header.sample_rate <= 0) {
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("Damaged Ruvo stream header."),
                      ("%u channels at %d Hz", self->header.channels,
                       (int)self->header.sample_rate));
    return GST_FLOW_ERROR;
  }
  gsize head_size = RUVO_HEADER_SIZE;
  if (available < RUVO_HEADER_SIZE + 4 && !draining) return GST_FLOW_OK;
  if (available >= RUVO_HEADER_SIZE + 4 && ruvo_layout_is_metadata_sync(p + RUVO_HEADER_SIZE)) {
    if (available < RUVO_HEADER_SIZE + RUVO_METADATA_HEAD_SIZE && !draining) return GST_FLOW_OK;
    guint64 block = available >= RUVO_HEADER_SIZE + RUVO_METADATA_HEAD_SIZE
                        ? ruvo_layout_u32(p + RUVO_HEADER_SIZE + 4)
                        : G_MAXUINT32;
    guint64 size = RUVO_HEADER_SIZE + RUVO_METADATA_HEAD_SIZE + block;
    if (size > MAX_HEAD_SIZE || (draining && size > available)) {
      GST_ELEMENT_ERROR(self, STREAM, DECODE, ("Damaged Ruvo stream header."),
                        ("metadata block of %" G_GUINT64_FORMAT " bytes", block));
      return GST_FLOW_ERROR;
    }
    if (size > available) {
      gst_base_parse_set_min_frame_size(parse, (guint)size);
      return GST_FLOW_OK;
    }
    head_size = (gsize)size;
  }
  GstTagList* tags = NULL;
  if (!read_tag(self, p, head_size, &tags)) return GST_FLOW_ERROR;
  gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_AUDIO_CODEC, "Ruvo", GST_TAG_CONTAINER_FORMAT,
                   "Ruvo", NULL);
  gst_base_parse_merge_tags(parse, tags, GST_TAG_MERGE_REPLACE);
  gst_tag_list_unref(tags);

  self->have_head = TRUE;
  self->first_frame_offset = head_size;
  self->next_offset = self->first_frame_offset;
  set_caps(self);
  if (in_pull_mode(parse)) build_index(self);
  gst_base_parse_set_min_frame_size(parse, RUVO_FRAME_SYNC_SIZE);
  frame->flags |= GST_BASE_PARSE_FRAME_FLAG_DROP;
  gst_buffer_unmap(frame->buffer, map);
  map->memory = NULL;
  return gst_base_parse_finish_frame(parse, frame, (guint)head_size);
}

/* ---- the frames ---- */

static void post_damage(GstRuvoParse* self, const gchar* what) {
  GST_ELEMENT_ERROR(self, STREAM, DECODE, ("Damaged Ruvo stream."),
                    ("frame %" G_GUINT64_FORMAT " (byte %" G_GUINT64_FORMAT "): %s",
                     self->next_frame, self->next_offset, what));
}

/* Where the frames end (a non-sync word, the trailer or the end of the
 * input): whether the stream is whole, as far as the parser can tell
 * (the samples themselves are checked by `ruvo test`). */
static gchar* end_problem(GstRuvoParse* self, const guint8* after, gsize available) {
  if (!self->position_known) return NULL;
  if (self->length_known) {
    if (self->next_frame != self->total_frames) return g_strdup("no frame where one should be");
    return g_strdup(self->end_error);
  }
  gboolean trailer = available >= RUVO_TRAILER_MAGIC_SIZE && ruvo_layout_is_trailer_magic(after);
  if (trailer) {
    /* A later version is passed over by its length, unverified. */
    if (available >= 10 && ruvo_layout_trailer_version(after) != 2) return NULL;
    ruvo_layout_trailer facts;
    guint32 length = available >= 16 ? ruvo_layout_u32(after + 12) : 0;
    if (length > available || !ruvo_layout_read_trailer(after, length, &facts)) {
      return g_strdup("the integrity trailer is damaged");
    }
    if (facts.stream_length != self->next_offset || facts.frame_count != self->next_frame ||
        facts.pcm_frames != self->next_sample) {
      return g_strdup("the frames differ from the integrity trailer's counts");
    }
    keep_trailer(self, &facts);
    return NULL;
  }
  if (self->trailer_expected) return g_strdup("the stream's integrity trailer is missing");
  if (!ruvo_layout_estimate_is_unknown(self->header.estimated_frames, self->header.channels) &&
      self->next_frame + 1 < self->header.estimated_frames) {
    return g_strdup("the stream is cut short of its header's estimate");
  }
  return NULL;
}

/* Tells the decoder the trailer's sample count and hash, after the last
 * frame: it checks them when it decoded the stream whole from its start. */
static void send_trailer_facts(GstRuvoParse* self) {
  if (!self->have_trailer) return;
  GstStructure* facts = gst_structure_new(RUVO_GST_TRAILER_EVENT, "samples", G_TYPE_UINT64,
                                          self->trailer_samples, "hash", G_TYPE_UINT64,
                                          self->trailer_hash, NULL);
  gst_pad_push_event(GST_BASE_PARSE_SRC_PAD(self),
                     gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, facts));
}

static GstFlowReturn frames_end(GstRuvoParse* self, const guint8* after, gsize available,
                                gint* skipsize) {
  gchar* problem = end_problem(self, after, available);
  if (problem) {
    post_damage(self, problem);
    g_free(problem);
    return GST_FLOW_ERROR;
  }
  if (!in_pull_mode(GST_BASE_PARSE(self))) send_trailer_facts(self);
  self->frames_ended = TRUE;
  *skipsize = (gint)MAX(available, 1);
  self->next_offset += (guint64)*skipsize;
  return GST_FLOW_OK;
}

static GstFlowReturn handle_frame(GstBaseParse* parse, GstBaseParseFrame* frame, gint* skipsize) {
  GstRuvoParse* self = GST_RUVO_PARSE(parse);
  GstMapInfo map;
  if (!gst_buffer_map(frame->buffer, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
  GstFlowReturn ret = GST_FLOW_OK;
  *skipsize = 0;
  if (!self->have_head) {
    ret = handle_head(self, frame, &map, skipsize);
    if (map.memory) gst_buffer_unmap(frame->buffer, &map);
    return ret;
  }
  if (in_pull_mode(parse) && frame->offset != self->next_offset) {
    /* A jump (a seek): the index says which frame starts here. Push mode
     * reads from the start only, and its buffers may carry no offsets. */
    guint64 index_frame = 0;
    GST_DEBUG_OBJECT(self, "jump from %" G_GUINT64_FORMAT " to %" G_GUINT64_FORMAT,
                     self->next_offset, frame->offset);
    self->frames_ended = FALSE;
    self->next_offset = frame->offset;
    self->position_known = frame_at(self, frame->offset, &index_frame);
    if (self->position_known) {
      self->next_frame = index_frame;
      self->next_sample = index_frame * RUVO_FRAME_SAMPLES;
    }
  }
  if (self->frames_ended) {
    /* The trailer, or what follows the frames: passed over. */
    *skipsize = (gint)map.size;
    self->next_offset += map.size;
    gst_buffer_unmap(frame->buffer, &map);
    return GST_FLOW_OK;
  }
  gboolean draining = GST_BASE_PARSE_DRAINING(parse);
  gsize size = 0;
  unsigned samples = 0;
  switch (ruvo_layout_scan_frame(map.data, map.size, self->header.channels, &size, &samples)) {
    case RUVO_FRAME_NEED_MORE:
      if (draining) {
        post_damage(self, "the stream ends inside the frame");
        ret = GST_FLOW_ERROR;
      } else {
        gst_base_parse_set_min_frame_size(parse, (guint)size);
      }
      break;
    case RUVO_FRAME_NO_SYNC:
      if (map.size < RUVO_TRAILER_MAGIC_SIZE + 12 && !draining) {
        gst_base_parse_set_min_frame_size(parse, RUVO_TRAILER_MAGIC_SIZE + 12);
        break;
      }
      if (!draining && map.size >= 16 && ruvo_layout_is_trailer_magic(map.data)) {
        /* The whole trailer, to check it (push mode meets it here). */
        guint32 length = ruvo_layout_u32(map.data + 12);
        if (length > map.size && length <= MAX_TRAILER_SIZE) {
          gst_base_parse_set_min_frame_size(parse, length);
          break;
        }
      }
      ret = frames_end(self, map.data, map.size, skipsize);
      break;
    case RUVO_FRAME_DAMAGED:
      post_damage(self, "a block's counts are out of range");
      ret = GST_FLOW_ERROR;
      break;
    case RUVO_FRAME_COMPLETE: {
      /* Whole frames that follow in the data at hand go in the same
       * buffer: GStreamer's cost is per buffer, the decoder splits them. */
      guint frames = 1;
      gsize next_size = 0;
      unsigned next_samples = 0;
      while (frames < MAX_FRAMES_PER_BUFFER && samples % RUVO_FRAME_SAMPLES == 0 &&
             ruvo_layout_scan_frame(map.data + size, map.size - size, self->header.channels,
                                    &next_size, &next_samples) == RUVO_FRAME_COMPLETE) {
        size += next_size;
        samples += next_samples;
        ++frames;
      }
      GstBuffer* buffer = frame->buffer;
      if (self->position_known) {
        GstClockTime start = sample_time(self, self->next_sample);
        GST_BUFFER_PTS(buffer) = start;
        GST_BUFFER_DTS(buffer) = start;
        GST_BUFFER_DURATION(buffer) = sample_time(self, self->next_sample + samples) - start;
        GST_BUFFER_OFFSET(buffer) = self->next_sample;
        GST_BUFFER_OFFSET_END(buffer) = self->next_sample + samples;
      }
      GST_LOG_OBJECT(self, "frames %" G_GUINT64_FORMAT " to %" G_GUINT64_FORMAT
                     ", %u samples at %" GST_TIME_FORMAT, self->next_frame,
                     self->next_frame + frames - 1, samples, GST_TIME_ARGS(GST_BUFFER_PTS(buffer)));
      gst_base_parse_set_min_frame_size(parse, RUVO_FRAME_SYNC_SIZE);
      gst_buffer_unmap(frame->buffer, &map);
      self->next_offset += size;
      self->next_sample += samples;
      self->next_frame += frames;
      ret = gst_base_parse_finish_frame(parse, frame, (guint)size);
      /* In pull mode the end of the frames is known: damage that shows only
       * there (a missing trailer) is told after the last frame. */
      if (ret == GST_FLOW_OK && self->position_known && self->length_known &&
          self->next_frame >= self->total_frames) {
        if (self->end_error) {
          post_damage(self, self->end_error);
          ret = GST_FLOW_ERROR;
        } else {
          send_trailer_facts(self);
        }
      }
      return ret;
    }
  }
  gst_buffer_unmap(frame->buffer, &map);
  return ret;
}

/* Push mode reads from the start only; in pull mode GstBaseParse seeks. */
static gboolean src_query(GstBaseParse* parse, GstQuery* query) {
  if (GST_QUERY_TYPE(query) == GST_QUERY_SEEKING && !in_pull_mode(parse)) {
    GstFormat format;
    gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
    gst_query_set_seeking(query, format, FALSE, 0, -1);
    return TRUE;
  }
  return GST_BASE_PARSE_CLASS(gst_ruvo_parse_parent_class)->src_query(parse, query);
}

static gboolean src_event(GstBaseParse* parse, GstEvent* event) {
  if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK && !in_pull_mode(parse)) {
    gst_event_unref(event);
    return FALSE;
  }
  return GST_BASE_PARSE_CLASS(gst_ruvo_parse_parent_class)->src_event(parse, event);
}

/* Push mode: the frames may end exactly at the end of the input; when
 * bytes are left, GstBaseParse drains them through handle_frame, which
 * judges them. */
static gboolean sink_event(GstBaseParse* parse, GstEvent* event) {
  GstRuvoParse* self = GST_RUVO_PARSE(parse);
  if (GST_EVENT_TYPE(event) == GST_EVENT_EOS &&
      (!self->have_head ? self->bytes_received == 0
                        : self->bytes_received == self->next_offset)) {
    if (!self->have_head) {
      GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("Not a Ruvo stream."), ("empty input"));
    } else if (!self->frames_ended) {
      gchar* problem = end_problem(self, NULL, 0);
      if (problem) post_damage(self, problem);
      g_free(problem);
    }
  }
  return GST_BASE_PARSE_CLASS(gst_ruvo_parse_parent_class)->sink_event(parse, event);
}

static void gst_ruvo_parse_class_init(GstRuvoParseClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstBaseParseClass* parse_class = GST_BASE_PARSE_CLASS(klass);
  GST_DEBUG_CATEGORY_INIT(ruvo_parse_debug, "ruvoparse", 0, "Ruvo stream parser");
  object_class->finalize = finalize;
  parse_class->start = start;
  parse_class->stop = stop;
  parse_class->handle_frame = handle_frame;
  parse_class->src_query = src_query;
  parse_class->src_event = src_event;
  parse_class->sink_event = sink_event;
  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(element_class, "Ruvo audio parser", "Codec/Parser/Audio",
                                        "Frames Ruvo lossless audio streams",
                                        "The Ruvo developers");
}

static GstPadProbeReturn count_bytes(GstPad* pad, GstPadProbeInfo* info, gpointer user_data) {
  (void)pad;
  GstRuvoParse* self = user_data;
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
    self->bytes_received += gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
  } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
    self->bytes_received += gst_buffer_list_calculate_size(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
  }
  return GST_PAD_PROBE_OK;
}

static void gst_ruvo_parse_init(GstRuvoParse* self) {
  self->position_known = TRUE;
  gst_pad_add_probe(GST_BASE_PARSE_SINK_PAD(self),
                    GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST, count_bytes, self,
                    NULL);
  GST_PAD_SET_ACCEPT_INTERSECT(GST_BASE_PARSE_SINK_PAD(self));
  GST_PAD_SET_ACCEPT_TEMPLATE(GST_BASE_PARSE_SINK_PAD(self));
}
