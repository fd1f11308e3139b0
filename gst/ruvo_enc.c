/* The encoder. The library's encoder is made at the first buffer, once the
 * upstream tags that come before the audio are known (the stream's tag is
 * written at its start). It writes through a callback into a pending byte
 * array; whatever it has written after a buffer goes downstream, with the
 * samples it stands for. The last frame and the integrity trailer come at
 * the end of the stream. */
#include "ruvo_enc.h"

#include <ruvo/ruvo.h>

#include "ruvo_caps.h"
#include "ruvo_tags.h"

/* PCM frames of a full stream frame. */
#define FRAME_PCM_FRAMES 2048

GST_DEBUG_CATEGORY_STATIC(ruvo_enc_debug);
#define GST_CAT_DEFAULT ruvo_enc_debug

enum { PROP_0, PROP_EFFORT };

struct _GstRuvoEnc {
  GstAudioEncoder parent;
  int effort;
  int rate;
  int channels;
  GstTagList* tags;     /* from upstream tag events, for the stream's tag */
  ruvo_sink* sink;
  ruvo_encoder* encoder;
  GByteArray* pending;  /* bytes written by the library, not yet pushed */
  gint64 samples_in;    /* samples per channel handed to the library */
  gint64 samples_out;   /* of them, those pushed bytes stand for */
};

G_DEFINE_TYPE(GstRuvoEnc, gst_ruvo_enc, GST_TYPE_AUDIO_ENCODER);
GST_ELEMENT_REGISTER_DEFINE(ruvoenc, "ruvoenc", GST_RANK_SECONDARY, GST_TYPE_RUVO_ENC);

static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/x-ruvo, rate = (int) [ 1, MAX ], "
                                            "channels = (int) [ 1, 64 ]"));

#define GST_TYPE_RUVO_ENC_EFFORT (ruvo_enc_effort_get_type())
static GType ruvo_enc_effort_get_type(void) {
  static GType type = 0;
  static const GEnumValue values[] = {
      {RUVO_EFFORT_DEFAULT, "The bytes the file encoder writes", "default"},
      {RUVO_EFFORT_BEST, "A search for the smallest blocks (slower)", "best"},
      {0, NULL, NULL}};
  if (g_once_init_enter(&type)) {
    GType t = g_enum_register_static("GstRuvoEncEffort", values);
    g_once_init_leave(&type, t);
  }
  return type;
}

static int write_pending(void* user, const void* data, size_t size) {
  g_byte_array_append(((GstRuvoEnc*)user)->pending, data, (guint)size);
  return 0;
}

static void close_encoder(GstRuvoEnc* self) {
  ruvo_encoder_destroy(self->encoder);
  self->encoder = NULL;
  ruvo_sink_destroy(self->sink);
  self->sink = NULL;
  g_byte_array_set_size(self->pending, 0);
  self->samples_in = 0;
  self->samples_out = 0;
}

static gboolean start(GstAudioEncoder* enc) {
  GstRuvoEnc* self = GST_RUVO_ENC(enc);
  close_encoder(self);
  g_clear_pointer(&self->tags, gst_tag_list_unref);
  self->tags = gst_tag_list_new_empty();
  return TRUE;
}

static gboolean stop(GstAudioEncoder* enc) {
  GstRuvoEnc* self = GST_RUVO_ENC(enc);
  close_encoder(self);
  g_clear_pointer(&self->tags, gst_tag_list_unref);
  return TRUE;
}

static gboolean set_format(GstAudioEncoder* enc, GstAudioInfo* info) {
  GstRuvoEnc* self = GST_RUVO_ENC(enc);
  if (self->encoder) return FALSE; /* one stream, one format */
  self->rate = GST_AUDIO_INFO_RATE(info);
  self->channels = GST_AUDIO_INFO_CHANNELS(info);
  GstCaps* caps = gst_caps_new_simple(RUVO_GST_ENCODED_CAPS, "rate", G_TYPE_INT, self->rate,
                                      "channels", G_TYPE_INT, self->channels, NULL);
  gboolean ok = gst_audio_encoder_set_output_format(enc, caps);
  gst_caps_unref(caps);
  /* One frame at a time keeps the output's timestamps close to the input's. */
  gst_audio_encoder_set_frame_samples_min(enc, FRAME_PCM_FRAMES);
  gst_audio_encoder_set_frame_samples_max(enc, FRAME_PCM_FRAMES);
  gst_audio_encoder_set_hard_min(enc, FALSE);
  return ok;
}

/* The stream's length in samples when upstream knows it: the header then
 * carries the frame estimate, as the file encoder writes it. */
static guint64 upstream_samples(GstRuvoEnc* self) {
  GstPad* pad = GST_AUDIO_ENCODER_SINK_PAD(self);
  gint64 samples = 0;
  if (gst_pad_peer_query_duration(pad, GST_FORMAT_DEFAULT, &samples) && samples > 0) {
    return (guint64)samples;
  }
  /* A WAV parser answers in time (from its data size). */
  gint64 duration = 0;
  if (gst_pad_peer_query_duration(pad, GST_FORMAT_TIME, &duration) && duration > 0) {
    return gst_util_uint64_scale_round((guint64)duration, (guint64)self->rate, GST_SECOND);
  }
  return 0;
}

static gboolean open_encoder(GstRuvoEnc* self) {
  ruvo_result result = RUVO_ERROR_OUT_OF_MEMORY;
  self->sink = ruvo_sink_callback(write_pending, self);
  if (self->sink) {
    result = ruvo_encoder_create(self->sink, (uint32_t)self->rate, (unsigned)self->channels,
                                 upstream_samples(self), &self->encoder);
  }
  if (result == RUVO_RESULT_OK) {
    ruvo_tags_to_encoder(self->tags, self->encoder);
    result = ruvo_encoder_set_trailer(self->encoder, 1);
  }
  if (result == RUVO_RESULT_OK) result = ruvo_encoder_set_effort(self->encoder, self->effort);
  if (result != RUVO_RESULT_OK) {
    GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("Could not start the Ruvo encoder."),
                      ("%s", ruvo_result_string(result)));
    close_encoder(self);
    return FALSE;
  }
  return TRUE;
}

/* Pushes what the library wrote, for the samples not yet accounted for. */
static GstFlowReturn push_pending(GstRuvoEnc* self) {
  if (self->pending->len == 0) return GST_FLOW_OK;
  GstBuffer* out = gst_buffer_new_memdup(self->pending->data, self->pending->len);
  g_byte_array_set_size(self->pending, 0);
  gint samples = (gint)(self->samples_in - self->samples_out);
  self->samples_out = self->samples_in;
  return gst_audio_encoder_finish_frame(GST_AUDIO_ENCODER(self), out, samples);
}

static GstFlowReturn handle_frame(GstAudioEncoder* enc, GstBuffer* buffer) {
  GstRuvoEnc* self = GST_RUVO_ENC(enc);
  /* Draining calls again until a call gives nothing: after the end of the
   * stream (or before any samples) there is nothing to give. */
  if (!buffer && !self->encoder) return GST_FLOW_OK;
  if (!self->encoder && !open_encoder(self)) return GST_FLOW_ERROR;
  ruvo_result result;
  if (buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
    size_t samples = map.size / (2u * (unsigned)self->channels);
    result = ruvo_encoder_write(self->encoder, (const int16_t*)map.data, samples);
    gst_buffer_unmap(buffer, &map);
    self->samples_in += (gint64)samples;
  } else {
    result = ruvo_encoder_finish(self->encoder);
  }
  if (result != RUVO_RESULT_OK) {
    GST_ELEMENT_ERROR(self, STREAM, ENCODE, ("Ruvo encoding failed."),
                      ("%s", ruvo_result_string(result)));
    return GST_FLOW_ERROR;
  }
  GstFlowReturn ret = push_pending(self);
  if (!buffer) close_encoder(self);
  return ret;
}

/* Upstream tags before the first buffer become the stream's tag. */
static gboolean sink_event(GstAudioEncoder* enc, GstEvent* event) {
  GstRuvoEnc* self = GST_RUVO_ENC(enc);
  if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
    GstTagList* tags = NULL;
    gst_event_parse_tag(event, &tags);
    if (self->encoder) {
      GST_WARNING_OBJECT(self, "tags after the first samples are not written");
    } else if (self->tags) {
      gst_tag_list_insert(self->tags, tags, GST_TAG_MERGE_REPLACE);
    }
  }
  return GST_AUDIO_ENCODER_CLASS(gst_ruvo_enc_parent_class)->sink_event(enc, event);
}

static void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  if (id == PROP_EFFORT) {
    GST_RUVO_ENC(object)->effort = g_value_get_enum(value);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

static void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  if (id == PROP_EFFORT) {
    g_value_set_enum(value, GST_RUVO_ENC(object)->effort);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

static void finalize(GObject* object) {
  GstRuvoEnc* self = GST_RUVO_ENC(object);
  close_encoder(self);
  g_clear_pointer(&self->tags, gst_tag_list_unref);
  g_byte_array_unref(self->pending);
  G_OBJECT_CLASS(gst_ruvo_enc_parent_class)->finalize(object);
}

static void gst_ruvo_enc_class_init(GstRuvoEncClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstAudioEncoderClass* enc_class = GST_AUDIO_ENCODER_CLASS(klass);
  GST_DEBUG_CATEGORY_INIT(ruvo_enc_debug, "ruvoenc", 0, "Ruvo encoder");
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  g_object_class_install_property(
      object_class, PROP_EFFORT,
      g_param_spec_enum("effort", "Effort", "How hard the encoder looks for small blocks",
                        GST_TYPE_RUVO_ENC_EFFORT, RUVO_EFFORT_DEFAULT,
                        G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  enc_class->start = start;
  enc_class->stop = stop;
  enc_class->set_format = set_format;
  enc_class->handle_frame = handle_frame;
  enc_class->sink_event = sink_event;
  GstCaps* raw = ruvo_caps_raw_template();
  gst_element_class_add_pad_template(element_class,
                                     gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, raw));
  gst_caps_unref(raw);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(element_class, "Ruvo audio encoder",
                                        "Codec/Encoder/Audio",
                                        "Encodes 16-bit PCM into Ruvo lossless audio",
                                        "The Ruvo developers");
  gst_type_mark_as_plugin_api(GST_TYPE_RUVO_ENC_EFFORT, 0);
}

static void gst_ruvo_enc_init(GstRuvoEnc* self) {
  self->pending = g_byte_array_new();
  self->effort = RUVO_EFFORT_DEFAULT;
}
