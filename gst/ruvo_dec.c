/* The decoder. Frames depend on nothing before them, so each buffer (one
 * frame, from ruvoparse) is decoded on its own: a header made from the caps
 * (rate, channels, 16 bits, no estimate) is put in front of the frame, and
 * the library's decoder reads that small stream from memory. Damage is what
 * the library's decoder calls damage; it stops decoding with an error, or,
 * with damage-as-silence, the frame's samples become silence. */
#include "ruvo_dec.h"

#include <ruvo/ruvo.h>

#include "ruvo_caps.h"
#include "ruvo_struct.h"
#include "sample_hash.h"
#include "stream_layout.h"

GST_DEBUG_CATEGORY_STATIC(ruvo_dec_debug);
#define GST_CAT_DEFAULT ruvo_dec_debug

enum { PROP_0, PROP_DAMAGE_AS_SILENCE };

struct _GstRuvoDec {
  GstAudioDecoder parent;
  gboolean damage_as_silence;
  int rate;
  int channels;
  GByteArray* stream; /* the header, then the frame being decoded */

  /* The samples given out since the stream's start, hashed as the trailer
   * hashes them; verifying stops at a jump or a silenced frame. */
  gboolean verifying;
  ruvo_sample_hash hash;
  guint64 hashed_samples;
};

G_DEFINE_TYPE(GstRuvoDec, gst_ruvo_dec, GST_TYPE_AUDIO_DECODER);
GST_ELEMENT_REGISTER_DEFINE(ruvodec, "ruvodec", GST_RANK_PRIMARY + 1, GST_TYPE_RUVO_DEC);

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-ruvo, framed = (boolean) true, rate = (int) [ 1, MAX ], "
                    "channels = (int) [ 1, 64 ]"));

static gboolean set_format(GstAudioDecoder* dec, GstCaps* caps) {
  GstRuvoDec* self = GST_RUVO_DEC(dec);
  GstStructure* s = gst_caps_get_structure(caps, 0);
  int rate = 0, channels = 0;
  if (!gst_structure_get_int(s, "rate", &rate) || !gst_structure_get_int(s, "channels", &channels) ||
      rate <= 0 || channels < 1 || channels > RUVO_GST_MAX_CHANNELS) {
    return FALSE;
  }
  /* The header of the stream each frame is decoded from: estimate 0 says
   * the length is unknown, so a lone frame is a whole stream. */
  guint8 header[RUVO_HEADER_SIZE] = {'R', 'u', 'V', 'o'};
  for (int i = 0; i < 4; ++i) header[4 + i] = (guint8)((guint32)rate >> (8 * i));
  header[8] = 16;
  header[10] = (guint8)channels;
  g_byte_array_set_size(self->stream, 0);
  g_byte_array_append(self->stream, header, sizeof header);
  self->rate = rate;
  self->channels = channels;

  GstAudioInfo info;
  ruvo_caps_audio_info(&info, rate, channels);
  return gst_audio_decoder_set_output_format(dec, &info);
}

#define DAMAGE_TEXT_SIZE 160

/* Decodes one frame (size bytes) into pcm, which has room for a whole
 * frame: the stream's header made from the caps, then the frame, read from
 * memory by the library's decoder. *done receives the samples per channel;
 * on damage, what (DAMAGE_TEXT_SIZE bytes) says what was wrong. */
static ruvo_result decode_frame(GstRuvoDec* self, const guint8* frame, gsize size, int16_t* pcm,
                                gsize* done, char* what) {
  g_byte_array_set_size(self->stream, RUVO_HEADER_SIZE);
  g_byte_array_append(self->stream, frame, (guint)size);
  *done = 0;
  what[0] = '\0';
  ruvo_source* source = ruvo_source_memory(self->stream->data, self->stream->len);
  ruvo_decoder* decoder = NULL;
  ruvo_result result = source ? ruvo_decoder_create(source, &decoder) : RUVO_ERROR_OUT_OF_MEMORY;
  if (result == RUVO_RESULT_OK) {
    size_t read = 0;
    while (*done < RUVO_FRAME_SAMPLES &&
           (result = ruvo_decoder_read(decoder, pcm + *done * self->channels,
                                       RUVO_FRAME_SAMPLES - *done, &read)) == RUVO_RESULT_OK) {
      *done += read;
    }
    if (*done == RUVO_FRAME_SAMPLES) {
      /* A frame holds at most this many: what follows must be the end. */
      int16_t extra[RUVO_GST_MAX_CHANNELS];
      result = ruvo_decoder_read(decoder, extra, 1, &read);
      if (result == RUVO_RESULT_OK) result = RUVO_ERROR_CORRUPT_STREAM;
    }
    if (result != RUVO_RESULT_END) {
      ruvo_damage damage;
      RUVO_GST_INIT_STRUCT(&damage);
      if (ruvo_decoder_damage(decoder, &damage) == RUVO_RESULT_OK && damage.what) {
        g_strlcpy(what, damage.what, DAMAGE_TEXT_SIZE);
      }
    }
  }
  if (!what[0] && result != RUVO_RESULT_END) {
    g_strlcpy(what, ruvo_result_string(result), DAMAGE_TEXT_SIZE);
  }
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
  return result;
}

/* A buffer holds whole frames (see ruvoparse); they are decoded one by one
 * into one output buffer. */
static GstFlowReturn handle_frame(GstAudioDecoder* dec, GstBuffer* buffer) {
  GstRuvoDec* self = GST_RUVO_DEC(dec);
  if (!buffer) return GST_FLOW_OK;
  if (self->stream->len < RUVO_HEADER_SIZE) return GST_FLOW_NOT_NEGOTIATED;

  if (GST_BUFFER_OFFSET(buffer) != self->hashed_samples) self->verifying = FALSE;
  GstMapInfo in;
  if (!gst_buffer_map(buffer, &in, GST_MAP_READ)) return GST_FLOW_ERROR;
  guint frames = 0;
  for (gsize at = 0, size = 0; at < in.size; at += size, ++frames) {
    unsigned samples = 0;
    if (ruvo_layout_scan_frame(in.data + at, in.size - at, (unsigned)self->channels, &size,
                               &samples) != RUVO_FRAME_COMPLETE) {
      size = in.size - at; /* not a frame: the library reports it */
    }
  }
  gsize frame_bytes = (gsize)RUVO_FRAME_SAMPLES * self->channels * 2;
  GstBuffer* out = gst_audio_decoder_allocate_output_buffer(dec, frames * frame_bytes);
  GstMapInfo map;
  gst_buffer_map(out, &map, GST_MAP_WRITE);
  /* S16LE: every target the library runs on is little-endian. */
  int16_t* pcm = (int16_t*)map.data;
  gsize produced = 0;
  char damage[DAMAGE_TEXT_SIZE] = "";
  GstClockTime damaged_at = GST_CLOCK_TIME_NONE;
  for (gsize at = 0, size = 0; at < in.size; at += size) {
    unsigned samples = RUVO_FRAME_SAMPLES;
    if (ruvo_layout_scan_frame(in.data + at, in.size - at, (unsigned)self->channels, &size,
                               &samples) != RUVO_FRAME_COMPLETE) {
      size = in.size - at;
      samples = RUVO_FRAME_SAMPLES;
    }
    gsize done = 0;
    char what[DAMAGE_TEXT_SIZE];
    if (decode_frame(self, in.data + at, size, pcm + produced * self->channels, &done, what) ==
        RUVO_RESULT_END) {
      produced += done;
      continue;
    }
    damaged_at = GST_BUFFER_PTS(buffer);
    if (GST_CLOCK_TIME_IS_VALID(damaged_at)) {
      damaged_at += gst_util_uint64_scale_int(produced, GST_SECOND, self->rate);
    }
    if (!self->damage_as_silence) {
      g_strlcpy(damage, what, sizeof damage);
      break;
    }
    GST_WARNING_OBJECT(self, "frame at %" GST_TIME_FORMAT " is damaged (%s): silence",
                       GST_TIME_ARGS(damaged_at), what);
    memset(pcm + produced * self->channels, 0, (gsize)samples * self->channels * 2);
    produced += samples;
    self->verifying = FALSE;
  }
  if (self->verifying) {
    ruvo_sample_hash_update(&self->hash, pcm, produced * self->channels * 2);
    self->hashed_samples += produced;
  }
  gst_buffer_unmap(out, &map);
  gst_buffer_unmap(buffer, &in);

  GstFlowReturn ret;
  if (produced == 0) {
    gst_buffer_unref(out);
    ret = gst_audio_decoder_finish_frame(dec, NULL, 1);
  } else {
    gst_buffer_set_size(out, (gssize)(produced * self->channels * 2));
    ret = gst_audio_decoder_finish_frame(dec, out, 1);
  }
  if (damage[0]) {
    /* Every sample before the damaged frame has gone out. */
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("Damaged Ruvo stream."),
                      ("frame at %" GST_TIME_FORMAT ": %s", GST_TIME_ARGS(damaged_at), damage));
    ret = GST_FLOW_ERROR;
  }
  return ret;
}

/* From the stream's start again: only a stream decoded whole from there
 * can be checked against its trailer. */
static void restart_hash(GstRuvoDec* self) {
  self->verifying = TRUE;
  ruvo_sample_hash_init(&self->hash);
  self->hashed_samples = 0;
}

static gboolean start(GstAudioDecoder* dec) {
  g_byte_array_set_size(GST_RUVO_DEC(dec)->stream, 0);
  restart_hash(GST_RUVO_DEC(dec));
  return TRUE;
}

static void flush(GstAudioDecoder* dec, gboolean hard) {
  (void)hard;
  restart_hash(GST_RUVO_DEC(dec));
}

/* The trailer's facts from ruvoparse, after the last frame. */
static gboolean sink_event(GstAudioDecoder* dec, GstEvent* event) {
  GstRuvoDec* self = GST_RUVO_DEC(dec);
  const GstStructure* facts = gst_event_get_structure(event);
  if (GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_DOWNSTREAM || !facts ||
      !gst_structure_has_name(facts, RUVO_GST_TRAILER_EVENT)) {
    return GST_AUDIO_DECODER_CLASS(gst_ruvo_dec_parent_class)->sink_event(dec, event);
  }
  guint64 samples = 0, hash = 0;
  if (self->verifying && gst_structure_get_uint64(facts, "samples", &samples) &&
      gst_structure_get_uint64(facts, "hash", &hash)) {
    if (samples != self->hashed_samples || hash != ruvo_sample_hash_digest(&self->hash)) {
      GST_ELEMENT_ERROR(self, STREAM, DECODE, ("Damaged Ruvo stream."),
                        ("the samples differ from the integrity trailer's hash"));
    } else {
      GST_INFO_OBJECT(self, "%" G_GUINT64_FORMAT " samples verified", samples);
    }
  }
  gst_event_unref(event);
  return TRUE;
}

static void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  GstRuvoDec* self = GST_RUVO_DEC(object);
  if (id == PROP_DAMAGE_AS_SILENCE) {
    self->damage_as_silence = g_value_get_boolean(value);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

static void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  GstRuvoDec* self = GST_RUVO_DEC(object);
  if (id == PROP_DAMAGE_AS_SILENCE) {
    g_value_set_boolean(value, self->damage_as_silence);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

static void finalize(GObject* object) {
  g_byte_array_unref(GST_RUVO_DEC(object)->stream);
  G_OBJECT_CLASS(gst_ruvo_dec_parent_class)->finalize(object);
}

static void gst_ruvo_dec_class_init(GstRuvoDecClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstAudioDecoderClass* dec_class = GST_AUDIO_DECODER_CLASS(klass);
  GST_DEBUG_CATEGORY_INIT(ruvo_dec_debug, "ruvodec", 0, "Ruvo decoder");
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  g_object_class_install_property(
      object_class, PROP_DAMAGE_AS_SILENCE,
      g_param_spec_boolean("damage-as-silence", "Damage as silence",
                           "Decode through damaged frames, giving silence for their samples",
                           FALSE, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  dec_class->start = start;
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
  self->stream = g_byte_array_new();
  gst_audio_decoder_set_needs_format(GST_AUDIO_DECODER(self), TRUE);
  gst_audio_decoder_set_use_default_pad_acceptcaps(GST_AUDIO_DECODER_CAST(self), TRUE);
  GST_PAD_SET_ACCEPT_TEMPLATE(GST_AUDIO_DECODER_SINK_PAD(self));
}
