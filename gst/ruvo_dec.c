/* The decoder. One library decoder per stream, fed the stream's bytes as
 * they come: the head from the caps' streamheader (set by ruvoparse), then
 * each frame buffer, then what follows the frames (the trailer, through a
 * custom event). The library frames, checks and conceals: a damaged frame
 * is found and passed over by its rule, and given as silence of its length
 * when the base class's plc property is on, or left out otherwise; either
 * way it counts as a decoding error under the base class's max-errors. The
 * end of the stream's checks (the integrity trailer, the header's estimate)
 * is reported the same way before EOS goes on, so that downstream elements
 * (a WAV writer) still complete their files. After a jump (a seek) the
 * stream is checked no further than its frames' own structure. */
#include "ruvo_dec.h"

#include <ruvo/ruvo.h>

#include "ruvo_caps.h"
#include "ruvo_struct.h"

GST_DEBUG_CATEGORY_STATIC(ruvo_dec_debug);
#define GST_CAT_DEFAULT ruvo_dec_debug

/* PCM frames read at once: one stream frame, so that a damaged frame's
 * samples come out by themselves. */
#define READ_PCM_FRAMES 2048

struct _GstRuvoDec {
  GstAudioDecoder parent;
  int rate;
  int channels;
  GstBuffer* head;       /* the stream's head, from the caps */
  ruvo_decoder* decoder; /* fed from the head on */
  gboolean jumped;       /* frames were left out (a seek): no end checks */
  gboolean ended;        /* the input's end was fed */
  /* Input buffers not yet finished: one is kept back while the library
   * waits for the next frame, so that the rest can be finished at the end. */
  gint pending;
  /* Damaged frames found by the current read, and the first PCM frame of
   * the first of them. */
  guint concealed;
  guint64 concealed_at;
  char damage[128];
  GByteArray* out; /* decoded samples not yet pushed */
  guint64 fed;     /* bytes of the stream fed to the library decoder */
};

G_DEFINE_TYPE(GstRuvoDec, gst_ruvo_dec, GST_TYPE_AUDIO_DECODER);
GST_ELEMENT_REGISTER_DEFINE(ruvodec, "ruvodec", GST_RANK_PRIMARY + 1, GST_TYPE_RUVO_DEC);

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-ruvo, framed = (boolean) true, rate = (int) [ 1, MAX ], "
                    "channels = (int) [ 1, 64 ]"));

static void on_concealed(void* user, const ruvo_damage* damage) {
  GstRuvoDec* self = user;
  if (self->concealed++ == 0) {
    self->concealed_at = damage->pcm_frames_delivered;
    g_snprintf(self->damage, sizeof self->damage, "frame %u (byte %" G_GUINT64_FORMAT "): %s",
               damage->frame_index, damage->offset, damage->what);
  }
}

/* One decoding error: counted under max-errors, an error past it; below it
 * a warning, so that the damage is told while the stream plays on. */
static GstFlowReturn report_damage(GstRuvoDec* self, const char* debug) {
  GstFlowReturn flow = GST_FLOW_OK;
  GST_AUDIO_DECODER_ERROR(self, 1, STREAM, DECODE, ("Damaged Ruvo stream."), ("%s", debug), flow);
  if (flow == GST_FLOW_OK) {
    GST_ELEMENT_WARNING(self, STREAM, DECODE, ("Damaged Ruvo stream."), ("%s", debug));
  }
  return flow;
}

/* A new library decoder, fed the stream's head. */
static gboolean restart(GstRuvoDec* self) {
  ruvo_decoder_destroy(self->decoder);
  self->decoder = NULL;
  self->ended = FALSE;
  self->pending = 0;
  g_byte_array_set_size(self->out, 0);
  if (!self->head) return FALSE;
  GstMapInfo map;
  if (ruvo_decoder_create_fed(NULL, &self->decoder) != RUVO_RESULT_OK) return FALSE;
  /* With plc the library gives a damaged frame as silence and reads on;
   * it then holds each frame until the next one is whole. Without, it
   * decodes each frame as it comes, and the decoder starts a new one after
   * a damaged frame. */
  if (gst_audio_decoder_get_plc(GST_AUDIO_DECODER(self))) {
    ruvo_decoder_conceal_damage(self->decoder, on_concealed, self);
  }
  if (!gst_buffer_map(self->head, &map, GST_MAP_READ)) return FALSE;
  self->fed = map.size;
  ruvo_result result = ruvo_decoder_feed(self->decoder, map.data, map.size);
  gst_buffer_unmap(self->head, &map);
  if (result != RUVO_RESULT_OK) {
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("Damaged Ruvo stream header."),
                      ("%s", ruvo_result_string(result)));
    return FALSE;
  }
  return TRUE;
}

static gboolean set_format(GstAudioDecoder* dec, GstCaps* caps) {
  GstRuvoDec* self = GST_RUVO_DEC(dec);
  GstStructure* s = gst_caps_get_structure(caps, 0);
  int rate = 0, channels = 0;
  if (!gst_structure_get_int(s, "rate", &rate) || !gst_structure_get_int(s, "channels", &channels) ||
      rate <= 0 || channels < 1 || channels > RUVO_GST_MAX_CHANNELS) {
    return FALSE;
  }
  const GValue* headers = gst_structure_get_value(s, "streamheader");
  if (!headers || !GST_VALUE_HOLDS_ARRAY(headers) || gst_value_array_get_size(headers) < 1) {
    GST_ERROR_OBJECT(self, "caps without the stream's head (streamheader)");
    return FALSE;
  }
  const GValue* first = gst_value_array_get_value(headers, 0);
  if (!GST_VALUE_HOLDS_BUFFER(first)) return FALSE;
  gst_buffer_replace(&self->head, gst_value_get_buffer(first));
  self->rate = rate;
  self->channels = channels;
  self->jumped = FALSE;
  if (!restart(self)) return FALSE;

  GstAudioInfo info;
  ruvo_caps_audio_info(&info, rate, channels);
  return gst_audio_decoder_set_output_format(dec, &info);
}

/* Reads every sample the bytes fed so far give; a damaged frame's silence
 * is kept with plc and left out without. The result that ended the reads. */
static ruvo_result read_samples(GstRuvoDec* self) {
  gboolean plc = gst_audio_decoder_get_plc(GST_AUDIO_DECODER(self));
  gsize frame_bytes = (gsize)self->channels * sizeof(int16_t);
  for (;;) {
    guint before = self->out->len;
    guint64 position = 0;
    ruvo_decoder_tell(self->decoder, &position);
    self->concealed = 0;
    g_byte_array_set_size(self->out, before + READ_PCM_FRAMES * frame_bytes);
    size_t got = 0;
    ruvo_result result = ruvo_decoder_read(self->decoder, (int16_t*)(self->out->data + before),
                                           READ_PCM_FRAMES, &got);
    g_byte_array_set_size(self->out, before + got * frame_bytes);
    if (self->concealed > 0) {
      /* The damaged frame's silence is the rest of this read. */
      guint64 at = self->concealed_at > position ? self->concealed_at - position : 0;
      if (!plc && at < got) g_byte_array_set_size(self->out, before + at * frame_bytes);
      gchar* debug =
          g_strdup_printf("%s%s", self->damage, plc ? ", given as silence" : ", left out");
      GstFlowReturn flow = report_damage(self, debug);
      g_free(debug);
      if (flow != GST_FLOW_OK) return RUVO_ERROR_CORRUPT_STREAM;
    }
    if (result != RUVO_RESULT_OK) return result;
  }
}

/* Pushes the decoded samples, finishing `frames` input buffers. */
static GstFlowReturn push_out(GstRuvoDec* self, gint frames) {
  GstAudioDecoder* dec = GST_AUDIO_DECODER(self);
  if (frames <= 0) return GST_FLOW_OK;
  self->pending -= frames;
  if (self->out->len == 0) return gst_audio_decoder_finish_frame(dec, NULL, frames);
  /* The samples' array becomes the buffer: no copy. */
  guint size = self->out->len;
  GstBuffer* out = gst_buffer_new_wrapped(g_byte_array_free(self->out, FALSE), size);
  self->out = g_byte_array_sized_new(size);
  return gst_audio_decoder_finish_frame(dec, out, frames);
}

/* A drain (a discontinuity, a flush, the end): what the bytes fed so far
 * give goes out, and every input buffer is finished. */
static GstFlowReturn drain(GstRuvoDec* self) {
  if (!self->decoder) return GST_FLOW_OK;
  ruvo_result result = read_samples(self);
  if (result != RUVO_RESULT_NEED_INPUT && result != RUVO_RESULT_END &&
      result != RUVO_ERROR_CORRUPT_STREAM && result != RUVO_ERROR_INTEGRITY &&
      result != RUVO_ERROR_CUT_SHORT) {
    return GST_FLOW_ERROR;
  }
  return push_out(self, self->pending);
}

/* The end of the input: the last samples, then what the end of the frames
 * said, as one more decoding error when it is damage. */
static GstFlowReturn end_stream(GstRuvoDec* self) {
  if (!self->decoder || self->ended) return GST_FLOW_OK;
  self->ended = TRUE;
  ruvo_result result = ruvo_decoder_feed_end(self->decoder);
  if (result == RUVO_RESULT_OK) result = read_samples(self);
  GstFlowReturn ret = push_out(self, self->pending);
  if (self->out->len > 0) {
    GST_WARNING_OBJECT(self, "%u bytes of samples with no input buffer left", self->out->len);
    g_byte_array_set_size(self->out, 0);
  }
  if (result == RUVO_RESULT_END || result == RUVO_RESULT_NEED_INPUT) return ret;
  if (self->jumped && (result == RUVO_ERROR_INTEGRITY || result == RUVO_ERROR_CUT_SHORT)) {
    GST_INFO_OBJECT(self, "not checked after a jump: %s", ruvo_result_string(result));
    return ret;
  }
  /* With plc each damaged frame was told as it was concealed. */
  if (result == RUVO_ERROR_CORRUPT_STREAM && gst_audio_decoder_get_plc(GST_AUDIO_DECODER(self))) {
    return ret;
  }
  ruvo_damage damage;
  RUVO_GST_INIT_STRUCT(&damage);
  gboolean placed = ruvo_decoder_damage(self->decoder, &damage) == RUVO_RESULT_OK && damage.what;
  gchar* debug = placed ? g_strdup_printf("%s: frame %u (byte %" G_GUINT64_FORMAT "): %s",
                                          ruvo_result_string(result), damage.frame_index,
                                          damage.offset, damage.what)
                        : g_strdup(ruvo_result_string(result));
  GstFlowReturn flow = report_damage(self, debug);
  g_free(debug);
  return flow != GST_FLOW_OK ? flow : ret;
}

/* Where reading goes on after a damaged frame at `at` of the bytes: after
 * the frame when its extent is known, else at the next whole frame, else
 * past them all. */
static gsize after_damage(GstRuvoDec* self, const guint8* bytes, gsize size, gsize at) {
  ruvo_frame_extent extent;
  RUVO_GST_INIT_STRUCT(&extent);
  if (ruvo_frame_extent_of(bytes + at, size - at, (unsigned)self->channels, &extent) ==
      RUVO_RESULT_OK) {
    return at + extent.bytes;
  }
  size_t next = 0;
  if (ruvo_frame_search(bytes + at, size - at, (unsigned)self->channels, &next) == RUVO_RESULT_OK) {
    return at + next;
  }
  return size;
}

/* Feeds a buffer and reads what it gives. Without plc a damaged frame is
 * told, left out, and reading goes on in a new library decoder from the
 * frame after it. */
static ruvo_result feed_and_read(GstRuvoDec* self, const guint8* bytes, gsize size) {
  for (;;) {
    guint64 start = self->fed;
    self->fed += size;
    ruvo_result result = ruvo_decoder_feed(self->decoder, bytes, size);
    if (result == RUVO_RESULT_OK) result = read_samples(self);
    if (result != RUVO_ERROR_CORRUPT_STREAM || gst_audio_decoder_get_plc(GST_AUDIO_DECODER(self))) {
      return result;
    }
    ruvo_damage damage;
    RUVO_GST_INIT_STRUCT(&damage);
    if (ruvo_decoder_damage(self->decoder, &damage) != RUVO_RESULT_OK || damage.offset < start ||
        damage.offset - start >= size) {
      return result;
    }
    gchar* debug = g_strdup_printf("frame %u (byte %" G_GUINT64_FORMAT "): %s, left out",
                                   damage.frame_index, damage.offset, damage.what);
    GstFlowReturn flow = report_damage(self, debug);
    g_free(debug);
    if (flow != GST_FLOW_OK) return result;
    gsize skip = after_damage(self, bytes, size, (gsize)(damage.offset - start));
    gint pending = self->pending;
    GByteArray* out = self->out;
    self->out = g_byte_array_new();
    self->jumped = TRUE;
    if (!restart(self)) return RUVO_ERROR_OUT_OF_MEMORY;
    g_byte_array_unref(self->out);
    self->out = out;
    self->pending = pending;
    bytes += skip;
    size -= skip;
  }
}

static GstFlowReturn handle_frame(GstAudioDecoder* dec, GstBuffer* buffer) {
  GstRuvoDec* self = GST_RUVO_DEC(dec);
  if (!buffer) return drain(self);
  if (!self->decoder || self->ended) return GST_FLOW_NOT_NEGOTIATED;
  ++self->pending;
  GstMapInfo in;
  if (!gst_buffer_map(buffer, &in, GST_MAP_READ)) return GST_FLOW_ERROR;
  ruvo_result result = feed_and_read(self, in.data, in.size);
  gst_buffer_unmap(buffer, &in);
  if (result != RUVO_RESULT_NEED_INPUT) {
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("Damaged Ruvo stream."),
                      ("%s", ruvo_result_string(result)));
    return GST_FLOW_ERROR;
  }
  /* The last buffer stays pending while no sample came from it. */
  return self->out->len > 0 ? push_out(self, self->pending - 1) : GST_FLOW_OK;
}

static gboolean start(GstAudioDecoder* dec) {
  GstRuvoDec* self = GST_RUVO_DEC(dec);
  self->jumped = FALSE;
  return TRUE;
}

static gboolean stop(GstAudioDecoder* dec) {
  GstRuvoDec* self = GST_RUVO_DEC(dec);
  ruvo_decoder_destroy(self->decoder);
  self->decoder = NULL;
  gst_buffer_replace(&self->head, NULL);
  return TRUE;
}

/* A flush (a seek) drops what was fed: a new library decoder starts at the
 * next frame, which is no longer the first. A discontinuity alone (bytes
 * the parser passed over) changes nothing: the library reads on. */
static void flush(GstAudioDecoder* dec, gboolean hard) {
  GstRuvoDec* self = GST_RUVO_DEC(dec);
  if (!hard || !self->head) return;
  self->jumped = TRUE;
  restart(self);
}

static gboolean sink_event(GstAudioDecoder* dec, GstEvent* event) {
  GstRuvoDec* self = GST_RUVO_DEC(dec);
  const GstStructure* tail = gst_event_get_structure(event);
  if (GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_DOWNSTREAM && tail &&
      gst_structure_has_name(tail, RUVO_GST_TAIL_EVENT)) {
    GstBuffer* bytes = NULL;
    if (self->decoder && !self->ended && gst_structure_get(tail, "bytes", GST_TYPE_BUFFER, &bytes, NULL)) {
      GstMapInfo map;
      if (gst_buffer_map(bytes, &map, GST_MAP_READ)) {
        self->fed += map.size;
        ruvo_decoder_feed(self->decoder, map.data, map.size);
        gst_buffer_unmap(bytes, &map);
      }
      gst_buffer_unref(bytes);
    }
    gst_event_unref(event);
    return TRUE;
  }
  /* The end is read before the base class drains and passes EOS on. */
  if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && end_stream(self) == GST_FLOW_ERROR) {
    gst_event_unref(event);
    return FALSE;
  }
  return GST_AUDIO_DECODER_CLASS(gst_ruvo_dec_parent_class)->sink_event(dec, event);
}

static void finalize(GObject* object) {
  GstRuvoDec* self = GST_RUVO_DEC(object);
  ruvo_decoder_destroy(self->decoder);
  gst_buffer_replace(&self->head, NULL);
  g_byte_array_unref(self->out);
  G_OBJECT_CLASS(gst_ruvo_dec_parent_class)->finalize(object);
}

/* damage-as-silence, the property of earlier versions, is the base class's
 * plc under its old name: pipelines that set it keep working. */
enum { PROP_0, PROP_DAMAGE_AS_SILENCE };

static void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  if (id == PROP_DAMAGE_AS_SILENCE) {
    gst_audio_decoder_set_plc(GST_AUDIO_DECODER(object), g_value_get_boolean(value));
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

static void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  if (id == PROP_DAMAGE_AS_SILENCE) {
    g_value_set_boolean(value, gst_audio_decoder_get_plc(GST_AUDIO_DECODER(object)));
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

static void gst_ruvo_dec_class_init(GstRuvoDecClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstAudioDecoderClass* dec_class = GST_AUDIO_DECODER_CLASS(klass);
  GST_DEBUG_CATEGORY_INIT(ruvo_dec_debug, "ruvodec", 0, "Ruvo decoder");
  object_class->finalize = finalize;
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  g_object_class_install_property(
      object_class, PROP_DAMAGE_AS_SILENCE,
      g_param_spec_boolean("damage-as-silence", "Damage as silence",
                           "Deprecated name of plc: damaged frames become silence of their length",
                           FALSE,
                           G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | G_PARAM_DEPRECATED));
  dec_class->start = start;
  dec_class->stop = stop;
  dec_class->flush = flush;
  dec_class->sink_event = sink_event;
  dec_class->set_format = set_format;
  dec_class->handle_frame = handle_frame;
  gst_element_class_add_static_pad_template(element_class, &sink_template);
  GstCaps* raw = ruvo_caps_raw_template();
  gst_element_class_add_pad_template(element_class,
                                     gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, raw));
  gst_caps_unref(raw);
  gst_element_class_set_static_metadata(element_class, "Ruvo audio decoder",
                                        "Codec/Decoder/Audio",
                                        "Decodes Ruvo lossless audio to 16-bit PCM",
                                        "The Ruvo developers");
}

static void gst_ruvo_dec_init(GstRuvoDec* self) {
  self->out = g_byte_array_new();
  gst_audio_decoder_set_needs_format(GST_AUDIO_DECODER(self), TRUE);
  gst_audio_decoder_set_use_default_pad_acceptcaps(GST_AUDIO_DECODER_CAST(self), TRUE);
  GST_PAD_SET_ACCEPT_TEMPLATE(GST_AUDIO_DECODER_SINK_PAD(self));
}
