/* The parser. The stream's head (header and metadata block) is read first:
 * its tag and properties go through the library's decoder over the head's
 * bytes, and the head itself goes into the caps as their streamheader, from
 * which the decoder starts its own library decoder. Then every buffer holds
 * whole frames (up to eight that are at hand), their extents told by the
 * library from the blocks' counts, and its timestamp from the samples before
 * it. Bytes where no frame begins are passed over up to the next whole frame
 * (a broken sync word loses one frame, which the decoder's checks report);
 * what follows the last frame (the integrity trailer) goes to the decoder in
 * a custom event, for its library to check the stream at the end.
 *
 * In pull mode the parser also measures the stream once through a library
 * decoder reading the input: the trailer's seek table, or the library's
 * index of the frames, gives the byte offset of a frame about every second.
 * The index goes into GstBaseParse's, which seeks through it; frames reached
 * by a jump get their position from the index entry they start at. */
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
/* What follows the frames is held whole up to this; beyond, it is taken for
 * bytes between frames and searched through. */
#define MAX_TAIL_SIZE (32 * 1024 * 1024)
/* Frames per output buffer at most (about 0.4 s of 44.1 kHz audio). */
#define MAX_FRAMES_PER_BUFFER 8
/* Seconds of audio per index entry when the stream has no seek table. */
#define SECONDS_PER_ENTRY 1
/* PCM frames of a full stream frame. */
#define FRAME_PCM_FRAMES 2048
/* The bytes a frame's extent is first looked for in: its sync word. */
#define FRAME_START_SIZE 4

struct _GstRuvoParse {
  GstBaseParse parent;

  gboolean have_head;
  unsigned channels;
  guint32 sample_rate;
  GstBuffer* head;

  /* The frame the next buffer is expected to be. */
  guint64 next_offset;
  guint64 next_sample;
  gboolean position_known; /* next_sample counts from the first frame */

  /* Pull mode: the index (frame offsets and their first samples). */
  guint64* index_offsets;
  guint64* index_samples;
  guint32 index_count;
  /* The first sample of every buffer pushed at a known position, by its
   * offset: GstBaseParse indexes those buffers too, and may jump to them. */
  GHashTable* passed;
  guint64 input_size;
  gboolean length_known;
  guint64 total_samples;

  /* Push mode: bytes received, to tell an empty input. */
  guint64 bytes_received;
  guint64 audio_buffers; /* buffers of samples pushed */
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
  self->channels = 0;
  self->sample_rate = 0;
  gst_buffer_replace(&self->head, NULL);
  self->next_offset = 0;
  self->next_sample = 0;
  self->position_known = TRUE;
  g_clear_pointer(&self->index_offsets, g_free);
  g_clear_pointer(&self->index_samples, g_free);
  self->index_count = 0;
  if (self->passed) g_hash_table_remove_all(self->passed);
  self->input_size = 0;
  self->length_known = FALSE;
  self->total_samples = 0;
  self->bytes_received = 0;
  self->audio_buffers = 0;
}

static gboolean start(GstBaseParse* parse) {
  GstRuvoParse* self = GST_RUVO_PARSE(parse);
  reset(self);
  gst_base_parse_set_min_frame_size(parse, FRAME_START_SIZE);
  return TRUE;
}

static gboolean stop(GstBaseParse* parse) {
  reset(GST_RUVO_PARSE(parse));
  return TRUE;
}

static void finalize(GObject* object) {
  reset(GST_RUVO_PARSE(object));
  g_clear_pointer(&GST_RUVO_PARSE(object)->passed, g_hash_table_unref);
  G_OBJECT_CLASS(gst_ruvo_parse_parent_class)->finalize(object);
}

static GstClockTime sample_time(GstRuvoParse* self, guint64 sample) {
  return gst_util_uint64_scale_int(sample, GST_SECOND, (gint)self->sample_rate);
}

static gboolean in_pull_mode(GstBaseParse* parse) {
  return GST_PAD_MODE(GST_BASE_PARSE_SINK_PAD(parse)) == GST_PAD_MODE_PULL;
}

/* ---- the head ---- */

/* Reads the properties and the tag through the library. */
static gboolean read_head(GstRuvoParse* self, const guint8* head, gsize size, GstTagList** tags) {
  ruvo_source* source = ruvo_source_memory(head, size);
  ruvo_decoder* decoder = NULL;
  ruvo_result result = source ? ruvo_decoder_create(source, &decoder) : RUVO_ERROR_OUT_OF_MEMORY;
  ruvo_stream_info info;
  RUVO_GST_INIT_STRUCT(&info);
  if (result == RUVO_RESULT_OK) result = ruvo_decoder_info(decoder, &info);
  if (result != RUVO_RESULT_OK) {
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("Damaged Ruvo stream header."),
                      ("%s", ruvo_result_string(result)));
    ruvo_decoder_destroy(decoder);
    ruvo_source_destroy(source);
    return FALSE;
  }
  self->channels = info.channels;
  self->sample_rate = info.sample_rate;
  *tags = ruvo_tags_from_decoder(decoder);
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
  return TRUE;
}

static void set_caps(GstRuvoParse* self) {
  GValue headers = G_VALUE_INIT;
  GValue value = G_VALUE_INIT;
  g_value_init(&headers, GST_TYPE_ARRAY);
  g_value_init(&value, GST_TYPE_BUFFER);
  gst_value_set_buffer(&value, self->head);
  gst_value_array_append_value(&headers, &value);
  g_value_unset(&value);
  GstCaps* caps = gst_caps_new_simple("audio/x-ruvo", "framed", G_TYPE_BOOLEAN, TRUE, "rate",
                                      G_TYPE_INT, (int)self->sample_rate, "channels", G_TYPE_INT,
                                      (int)self->channels, NULL);
  gst_structure_take_value(gst_caps_get_structure(caps, 0), "streamheader", &headers);
  gst_pad_set_caps(GST_BASE_PARSE_SRC_PAD(self), caps);
  gst_caps_unref(caps);
}

/* ---- pull mode: the index, through a library decoder over the input ---- */

static size_t pull_read(void* user, void* buffer, size_t size);
static int pull_seek(void* user, int64_t offset, int origin);
static int64_t pull_tell(void* user);

/* The input as the library's source: reads through the cached window. */
typedef struct PullInput {
  RuvoPullReader reader;
  guint64 position;
  gboolean failed;
} PullInput;

static size_t pull_read(void* user, void* buffer, size_t size) {
  PullInput* input = user;
  if (input->position >= input->reader.size || size == 0) return 0;
  gsize available = 0;
  const guint8* p = ruvo_pull_reader_peek(&input->reader, input->position, 1, &available);
  if (!p) {
    input->failed = TRUE;
    return RUVO_READ_ERROR;
  }
  gsize take = MIN(available, size);
  memcpy(buffer, p, take);
  input->position += take;
  return take;
}

static int pull_seek(void* user, int64_t offset, int origin) {
  PullInput* input = user;
  guint64 base = origin == RUVO_SEEK_END ? input->reader.size : 0;
  if (offset < 0 && (guint64)-offset > base) return -1;
  input->position = base + (guint64)offset;
  return 0;
}

static int64_t pull_tell(void* user) { return (int64_t)((PullInput*)user)->position; }

static void add_entry(GstRuvoParse* self, guint32* capacity, guint64 offset, guint64 sample) {
  if (self->index_count == *capacity) {
    *capacity = MAX(64, *capacity * 2);
    self->index_offsets = g_renew(guint64, self->index_offsets, *capacity);
    self->index_samples = g_renew(guint64, self->index_samples, *capacity);
  }
  self->index_offsets[self->index_count] = offset;
  self->index_samples[self->index_count] = sample;
  ++self->index_count;
}

/* The stream's length and an index entry about every second (at the seek
 * table's points when the stream has one), found by the library. */
static void build_index(GstRuvoParse* self) {
  GstBaseParse* parse = GST_BASE_PARSE(self);
  gint64 size = -1;
  if (!gst_pad_peer_query_duration(GST_BASE_PARSE_SINK_PAD(parse), GST_FORMAT_BYTES, &size) ||
      size <= 0) {
    return;
  }
  self->input_size = (guint64)size;
  PullInput input;
  memset(&input, 0, sizeof input);
  ruvo_pull_reader_init(&input.reader, GST_BASE_PARSE_SINK_PAD(parse), (guint64)size);
  ruvo_source* source = ruvo_source_seekable_callback(pull_read, pull_seek, pull_tell, &input);
  ruvo_decoder* decoder = NULL;
  guint64 length = 0;
  if (source && ruvo_decoder_create(source, &decoder) == RUVO_RESULT_OK &&
      ruvo_decoder_length(decoder, &length) == RUVO_RESULT_OK) {
    ruvo_trailer_facts facts;
    RUVO_GST_INIT_STRUCT(&facts);
    guint64 step = MAX(1, (guint64)self->sample_rate * SECONDS_PER_ENTRY / FRAME_PCM_FRAMES);
    if (ruvo_decoder_trailer(decoder, &facts) == RUVO_RESULT_OK && facts.seek_points > 0) {
      step = facts.frames_per_seek_point;
    }
    guint32 capacity = 0;
    for (guint64 sample = 0; sample < length; sample += step * FRAME_PCM_FRAMES) {
      guint64 offset = 0, first = 0;
      if (ruvo_decoder_locate(decoder, sample, &offset, &first) != RUVO_RESULT_OK) break;
      add_entry(self, &capacity, offset, first);
    }
    self->total_samples = length;
    self->length_known = TRUE;
  }
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
  ruvo_pull_reader_clear(&input.reader);
  if (!self->length_known) return;
  for (guint32 i = 0; i < self->index_count; ++i) {
    gst_base_parse_add_index_entry(parse, self->index_offsets[i],
                                   sample_time(self, self->index_samples[i]), TRUE, TRUE);
  }
  gst_base_parse_set_duration(parse, GST_FORMAT_TIME, sample_time(self, self->total_samples), 0);
  /* Every seek starts at an index entry before its target; the decoder
   * clips. */
  gst_base_parse_set_frame_rate(parse, self->sample_rate, FRAME_PCM_FRAMES, 1, 0);
  GST_INFO_OBJECT(self, "%" G_GUINT64_FORMAT " samples, index of %u entries",
                  self->total_samples, self->index_count);
}

/* The index entry that starts at offset, for a jump; FALSE when none does. */
static gboolean entry_at(GstRuvoParse* self, guint64 offset, guint64* sample) {
  guint32 low = 0, high = self->index_count;
  while (low < high) {
    guint32 mid = low + (high - low) / 2;
    if (self->index_offsets[mid] < offset) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low < self->index_count && self->index_offsets[low] == offset) {
    *sample = self->index_samples[low];
    return TRUE;
  }
  gpointer found = NULL;
  if (!g_hash_table_lookup_extended(self->passed, &offset, NULL, &found)) return FALSE;
  *sample = *(guint64*)found;
  return TRUE;
}

/* Reads the head from the mapped frame buffer; unmaps it before the head
 * is dropped. */
static GstFlowReturn handle_head(GstRuvoParse* self, GstBaseParseFrame* frame, GstMapInfo* map,
                                 gint* skipsize) {
  GstBaseParse* parse = GST_BASE_PARSE(self);
  gboolean draining = GST_BASE_PARSE_DRAINING(parse);
  *skipsize = 0;
  size_t head_size = 0;
  ruvo_result result = ruvo_stream_head_size(map->data, map->size, &head_size);
  if (result == RUVO_ERROR_NOT_RUVO) {
    GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("Not a Ruvo stream."), ("no stream magic"));
    return GST_FLOW_ERROR;
  }
  if (result == RUVO_RESULT_NEED_INPUT && draining) {
    /* The library says what a head cut short is. */
    head_size = map->size;
  } else if (result == RUVO_RESULT_NEED_INPUT) {
    if (head_size > MAX_HEAD_SIZE) {
      GST_ELEMENT_ERROR(self, STREAM, DECODE, ("Damaged Ruvo stream header."),
                        ("a head of %" G_GSIZE_FORMAT " bytes", head_size));
      return GST_FLOW_ERROR;
    }
    gst_base_parse_set_min_frame_size(parse, (guint)head_size);
    return GST_FLOW_OK;
  }
  GstTagList* tags = NULL;
  if (!read_head(self, map->data, head_size, &tags)) return GST_FLOW_ERROR;
  gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_AUDIO_CODEC, "Ruvo", GST_TAG_CONTAINER_FORMAT,
                   "Ruvo", NULL);
  gst_base_parse_merge_tags(parse, tags, GST_TAG_MERGE_REPLACE);
  gst_tag_list_unref(tags);

  self->head = gst_buffer_new_memdup(map->data, head_size);
  GST_BUFFER_FLAG_SET(self->head, GST_BUFFER_FLAG_HEADER);
  self->have_head = TRUE;
  self->next_offset = head_size;
  set_caps(self);
  if (in_pull_mode(parse)) build_index(self);
  gst_base_parse_set_min_frame_size(parse, FRAME_START_SIZE);
  frame->flags |= GST_BASE_PARSE_FRAME_FLAG_DROP;
  gst_buffer_unmap(frame->buffer, map);
  map->memory = NULL;
  return gst_base_parse_finish_frame(parse, frame, (guint)head_size);
}

/* ---- the frames ---- */

/* Bytes of the stream that hold no samples (a frame without any, and what
 * follows the last frame), to the decoder; the parser drops them. */
static GstFlowReturn send_tail(GstRuvoParse* self, const guint8* bytes, gsize size,
                               gint* skipsize) {
  GstBuffer* tail = gst_buffer_new_memdup(bytes, size);
  GstStructure* s = gst_structure_new(RUVO_GST_TAIL_EVENT, "bytes", GST_TYPE_BUFFER, tail, NULL);
  gst_buffer_unref(tail);
  gst_pad_push_event(GST_BASE_PARSE_SRC_PAD(self), gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, s));
  *skipsize = (gint)size;
  self->next_offset += size;
  return GST_FLOW_OK;
}

/* No frame begins here: bytes up to the next whole frame are passed over,
 * and what holds none up to the end of the input is the stream's tail. */
static GstFlowReturn pass_over(GstRuvoParse* self, const guint8* bytes, gsize size,
                               gboolean draining, gint* skipsize) {
  size_t offset = 0;
  ruvo_result found = ruvo_frame_search(bytes, size, self->channels, &offset);
  if (found == RUVO_RESULT_OK) {
    /* A frame is lost: told, as the decoder tells a frame it leaves out. */
    GST_ELEMENT_WARNING(self, STREAM, DECODE, ("Damaged Ruvo stream."),
                        ("passed over %" G_GSIZE_FORMAT " bytes where no frame begins, at byte "
                         "%" G_GUINT64_FORMAT, offset, self->next_offset));
    *skipsize = (gint)offset;
    self->next_offset += offset;
    /* A lost frame leaves the following timestamps unknown. */
    self->position_known = FALSE;
    return GST_FLOW_OK;
  }
  if (draining) return send_tail(self, bytes, size, skipsize);
  if (size >= MAX_TAIL_SIZE && offset > 0) {
    *skipsize = (gint)offset;
    self->next_offset += offset;
    self->position_known = FALSE;
    return GST_FLOW_OK;
  }
  gst_base_parse_set_min_frame_size(GST_BASE_PARSE(self), (guint)MIN(size * 2, MAX_TAIL_SIZE));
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
    /* A jump (a seek): the index says which sample starts here. Push mode
     * reads from the start only, and its buffers may carry no offsets. */
    GST_DEBUG_OBJECT(self, "jump from %" G_GUINT64_FORMAT " to %" G_GUINT64_FORMAT,
                     self->next_offset, frame->offset);
    self->next_offset = frame->offset;
    self->position_known = entry_at(self, frame->offset, &self->next_sample);
  }
  gboolean draining = GST_BASE_PARSE_DRAINING(parse);
  ruvo_frame_extent extent;
  RUVO_GST_INIT_STRUCT(&extent);
  switch (ruvo_frame_extent_of(map.data, map.size, self->channels, &extent)) {
    case RUVO_RESULT_NEED_INPUT:
      if (draining) {
        /* Cut inside the frame: the decoder's library reports it. */
        ret = send_tail(self, map.data, map.size, skipsize);
      } else {
        gst_base_parse_set_min_frame_size(parse, (guint)extent.bytes);
      }
      break;
    case RUVO_RESULT_OK: {
      if (extent.pcm_frames == 0) {
        /* A frame without samples (the last one of a stream of whole frames,
         * or of an empty one) is no buffer of audio: it goes to the decoder
         * with the tail, so that an empty stream plays as empty. */
        ret = send_tail(self, map.data, extent.bytes, skipsize);
        break;
      }
      /* Whole frames that follow in the data at hand go in the same
       * buffer: GStreamer's cost is per buffer, the decoder splits them. */
      gsize size = extent.bytes;
      guint64 samples = extent.pcm_frames;
      guint frames = 1;
      ruvo_frame_extent next;
      RUVO_GST_INIT_STRUCT(&next);
      while (frames < MAX_FRAMES_PER_BUFFER && samples % FRAME_PCM_FRAMES == 0 &&
             ruvo_frame_extent_of(map.data + size, map.size - size, self->channels, &next) ==
                 RUVO_RESULT_OK) {
        size += next.bytes;
        samples += next.pcm_frames;
        ++frames;
      }
      GstBuffer* buffer = frame->buffer;
      if (self->position_known) {
        GstClockTime start_time = sample_time(self, self->next_sample);
        GST_BUFFER_PTS(buffer) = start_time;
        GST_BUFFER_DTS(buffer) = start_time;
        GST_BUFFER_DURATION(buffer) = sample_time(self, self->next_sample + samples) - start_time;
        GST_BUFFER_OFFSET(buffer) = self->next_sample;
        GST_BUFFER_OFFSET_END(buffer) = self->next_sample + samples;
      }
      GST_LOG_OBJECT(self, "%u frames, %" G_GUINT64_FORMAT " samples at %" GST_TIME_FORMAT, frames,
                     samples, GST_TIME_ARGS(GST_BUFFER_PTS(buffer)));
      gst_base_parse_set_min_frame_size(parse, FRAME_START_SIZE);
      gst_buffer_unmap(frame->buffer, &map);
      if (self->position_known && in_pull_mode(parse)) {
        guint64* key = g_new(guint64, 2);
        key[0] = self->next_offset;
        key[1] = self->next_sample;
        g_hash_table_replace(self->passed, key, key + 1);
      }
      self->next_offset += size;
      self->next_sample += samples;
      ++self->audio_buffers;
      return gst_base_parse_finish_frame(parse, frame, (guint)size);
    }
    case RUVO_RESULT_END:
    case RUVO_ERROR_CORRUPT_STREAM:
    default:
      ret = pass_over(self, map.data, map.size, draining, skipsize);
      break;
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

/* Push mode: an input without a head is no stream. */
static gboolean sink_event(GstBaseParse* parse, GstEvent* event) {
  GstRuvoParse* self = GST_RUVO_PARSE(parse);
  if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && !self->have_head && self->bytes_received == 0) {
    GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("Not a Ruvo stream."), ("empty input"));
  }
  if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && self->have_head && self->audio_buffers == 0) {
    /* A stream without samples: a gap of no length stands for its frames,
     * so that it ends as an empty stream rather than as no stream. */
    GST_BASE_PARSE_CLASS(gst_ruvo_parse_parent_class)->sink_event(parse, gst_event_new_gap(0, 0));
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
  self->passed = g_hash_table_new_full(g_int64_hash, g_int64_equal, g_free, NULL);
  self->position_known = TRUE;
  gst_pad_add_probe(GST_BASE_PARSE_SINK_PAD(self),
                    GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST, count_bytes, self,
                    NULL);
  GST_PAD_SET_ACCEPT_INTERSECT(GST_BASE_PARSE_SINK_PAD(self));
  GST_PAD_SET_ACCEPT_TEMPLATE(GST_BASE_PARSE_SINK_PAD(self));
}
