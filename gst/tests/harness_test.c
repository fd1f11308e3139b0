/* Unit tests of the parser, the decoder, the encoder and the typefinder on
 * GstHarness, in push mode, against the library's own decoding. Streams are
 * made here with the library's encoder, or read from the reference vectors
 * in tests/data/golden. */
#include <gst/audio/audio.h>
#include <gst/base/gsttypefindhelper.h>
#include <gst/check/gstcheck.h>
#include <gst/check/gstharness.h>
#include <ruvo/ruvo.h>
#include <string.h>

#include "../ruvo_struct.h"

/* ---- fixtures ---- */

static int collect(void* user, const void* data, size_t size) {
  g_byte_array_append((GByteArray*)user, data, (guint)size);
  return 0;
}

/* A deterministic signal: a tone with noise, different in every channel. */
static gint16* make_samples(guint64 samples, int channels) {
  gint16* pcm = g_new(gint16, samples * channels);
  guint32 noise = 12345;
  for (guint64 i = 0; i < samples; ++i) {
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      int tone = (int)(8000.0 * ((i * (c + 3)) % 200) / 200.0) - 4000;
      pcm[i * channels + c] = (gint16)(tone + (int)(noise >> 22) - 512);
    }
  }
  return pcm;
}

/* A stream through the library's encoder; with trailer, the integrity
 * trailer; with title, that title. */
static GBytes* make_stream(int rate, int channels, guint64 samples, gboolean trailer,
                           const char* title) {
  GByteArray* bytes = g_byte_array_new();
  ruvo_sink* sink = ruvo_sink_callback(collect, bytes);
  ruvo_encoder* encoder = NULL;
  fail_unless_equals_int(ruvo_encoder_create(sink, rate, channels, samples, &encoder),
                         RUVO_RESULT_OK);
  if (title) ruvo_encoder_set_tag(encoder, RUVO_TAG_TITLE, title, strlen(title));
  ruvo_encoder_set_trailer(encoder, trailer);
  gint16* pcm = make_samples(samples, channels);
  fail_unless_equals_int(ruvo_encoder_write(encoder, pcm, samples), RUVO_RESULT_OK);
  fail_unless_equals_int(ruvo_encoder_finish(encoder), RUVO_RESULT_OK);
  ruvo_encoder_destroy(encoder);
  ruvo_sink_destroy(sink);
  g_free(pcm);
  return g_byte_array_free_to_bytes(bytes);
}

static GBytes* golden(const char* name) {
  gchar* path = g_build_filename(RUVO_SOURCE_DIR, "tests", "data", "golden", name, NULL);
  gchar* data = NULL;
  gsize size = 0;
  fail_unless(g_file_get_contents(path, &data, &size, NULL), "cannot read %s", path);
  g_free(path);
  return g_bytes_new_take(data, size);
}

/* The library's decode of a whole stream: interleaved samples. */
static GByteArray* library_decode(GBytes* stream, int* channels) {
  gsize size = 0;
  const void* data = g_bytes_get_data(stream, &size);
  ruvo_source* source = ruvo_source_memory(data, size);
  ruvo_decoder* decoder = NULL;
  fail_unless_equals_int(ruvo_decoder_create(source, &decoder), RUVO_RESULT_OK);
  ruvo_stream_info info;
  RUVO_GST_INIT_STRUCT(&info);
  ruvo_decoder_info(decoder, &info);
  *channels = (int)info.channels;
  GByteArray* pcm = g_byte_array_new();
  gint16 piece[4096 * 8];
  size_t read = 0;
  while (ruvo_decoder_read(decoder, piece, 4096 * 8 / info.channels, &read) == RUVO_RESULT_OK) {
    g_byte_array_append(pcm, (const guint8*)piece, (guint)(read * info.channels * 2));
  }
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
  return pcm;
}

/* Pushes the stream in pieces of `piece` bytes (frames cross buffers), then
 * EOS; returns the first flow error, or GST_FLOW_OK. */
static GstFlowReturn push_stream(GstHarness* h, GBytes* stream, gsize piece) {
  gsize size = 0;
  const guint8* data = g_bytes_get_data(stream, &size);
  GstFlowReturn ret = GST_FLOW_OK;
  /* Bytes, as a file or a pipe gives them: a segment in time would make
   * GstBaseParse keep upstream's timestamps (none here). */
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_BYTES);
  gst_harness_push_event(h, gst_event_new_segment(&segment));
  for (gsize at = 0; at < size && ret == GST_FLOW_OK; at += piece) {
    ret = gst_harness_push(h, gst_buffer_new_memdup(data + at, MIN(piece, size - at)));
  }
  gboolean eos_ok = gst_harness_push_event(h, gst_event_new_eos());
  if (ret == GST_FLOW_OK && !eos_ok) ret = GST_FLOW_ERROR;
  return ret;
}

/* Every buffer the harness received, joined. */
static GByteArray* pull_all(GstHarness* h) {
  GByteArray* out = g_byte_array_new();
  GstBuffer* buffer;
  while ((buffer = gst_harness_try_pull(h))) {
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    g_byte_array_append(out, map.data, (guint)map.size);
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
  }
  return out;
}

/* A harness whose element errors land on a bus we can read. */
static GstHarness* harness_with_bus(const char* description, GstBus** bus) {
  GstHarness* h = gst_harness_new_parse(description);
  *bus = gst_bus_new();
  gst_element_set_bus(h->element, *bus);
  gst_harness_set_src_caps_str(h, "audio/x-ruvo");
  return h;
}

/* The extent of the frame at data, by the library; fails unless it is whole. */
static gsize frame_size(const guint8* data, gsize size, unsigned channels, guint64* samples) {
  ruvo_frame_extent extent;
  RUVO_GST_INIT_STRUCT(&extent);
  fail_unless_equals_int(ruvo_frame_extent_of(data, size, channels, &extent), RUVO_RESULT_OK);
  if (samples) *samples = extent.pcm_frames;
  return extent.bytes;
}

/* ---- parser ---- */

/* Samples per channel in the whole frames of a buffer; fails on anything
 * that is not whole frames. */
static guint64 frames_samples(GstBuffer* buffer, unsigned channels, guint* frames) {
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_READ);
  guint64 total = 0;
  *frames = 0;
  for (gsize at = 0; at < map.size; ++*frames) {
    guint64 samples = 0;
    at += frame_size(map.data + at, map.size - at, channels, &samples);
    total += samples;
  }
  gst_buffer_unmap(buffer, &map);
  return total;
}

GST_START_TEST(parser_frames_and_timestamps) {
  /* Three whole frames and one of 100 samples, at 8 kHz, in pieces smaller
   * than a frame, and all at once (several frames per buffer). */
  const guint64 total = 3 * 2048 + 100;
  GBytes* stream = make_stream(8000, 2, total, TRUE, "Parsed");
  const gsize pieces[] = {1000, g_bytes_get_size(stream)};
  for (gsize p = 0; p < G_N_ELEMENTS(pieces); ++p) {
    GstHarness* h = gst_harness_new("ruvoparse");
    gst_harness_set_src_caps_str(h, "audio/x-ruvo");
    fail_unless_equals_int(push_stream(h, stream, pieces[p]), GST_FLOW_OK);

    GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
    GstStructure* s = gst_caps_get_structure(caps, 0);
    int rate = 0, channels = 0;
    gboolean framed = FALSE;
    fail_unless(gst_structure_get_int(s, "rate", &rate) && rate == 8000);
    fail_unless(gst_structure_get_int(s, "channels", &channels) && channels == 2);
    fail_unless(gst_structure_get_boolean(s, "framed", &framed) && framed);
    gst_caps_unref(caps);

    guint64 position = 0;
    guint frames = 0;
    GstBuffer* buffer;
    while ((buffer = gst_harness_try_pull(h))) {
      guint in_buffer = 0;
      guint64 samples = frames_samples(buffer, 2, &in_buffer);
      fail_unless_equals_uint64(GST_BUFFER_PTS(buffer),
                                gst_util_uint64_scale_int(position, GST_SECOND, 8000));
      fail_unless_equals_uint64(GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer),
                                gst_util_uint64_scale_int(position + samples, GST_SECOND, 8000));
      position += samples;
      frames += in_buffer;
      gst_buffer_unref(buffer);
    }
    fail_unless_equals_uint64(position, total);
    fail_unless_equals_int(frames, 4);
    gst_harness_teardown(h);
  }
  g_bytes_unref(stream);
}
GST_END_TEST;

/* The six fields map to their tags, and so do the track and disc numbers
 * and the album artist; any other text item becomes an extended comment. */
static GBytes* stream_with_items(void) {
  GBytes* plain = make_stream(44100, 1, 3000, FALSE, NULL);
  gsize size = 0;
  const guint8* data = g_bytes_get_data(plain, &size);
  const char* keys[] = {"Title", "Artist", "Year", "Genre", "Mood", "TRACKNUMBER", "DISCNUMBER",
                        "ALBUMARTIST"};
  const char* values[] = {"Song", "Band", "1997", "Jazz", "calm", "7/12", "2", "Various"};
  GByteArray* out = g_byte_array_new();
  ruvo_source* source = ruvo_source_memory(data, size);
  ruvo_sink* sink = ruvo_sink_callback(collect, out);
  fail_unless_equals_int(ruvo_stream_rewrite_tags(source, sink, G_N_ELEMENTS(keys), keys, values),
                         RUVO_RESULT_OK);
  ruvo_sink_destroy(sink);
  ruvo_source_destroy(source);
  g_bytes_unref(plain);
  return g_byte_array_free_to_bytes(out);
}

GST_START_TEST(parser_tags) {
  GBytes* stream = stream_with_items();
  GstHarness* h = gst_harness_new("ruvoparse");
  gst_harness_set_src_caps_str(h, "audio/x-ruvo");
  fail_unless_equals_int(push_stream(h, stream, 4096), GST_FLOW_OK);
  GstTagList* tags = gst_tag_list_new_empty();
  GstEvent* event;
  while ((event = gst_harness_try_pull_event(h))) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
      GstTagList* list = NULL;
      gst_event_parse_tag(event, &list);
      gst_tag_list_insert(tags, list, GST_TAG_MERGE_APPEND);
    }
    gst_event_unref(event);
  }
  gchar* text = NULL;
  fail_unless(gst_tag_list_get_string(tags, GST_TAG_TITLE, &text));
  fail_unless_equals_string(text, "Song");
  g_free(text);
  fail_unless(gst_tag_list_get_string(tags, GST_TAG_ARTIST, &text));
  fail_unless_equals_string(text, "Band");
  g_free(text);
  fail_unless(gst_tag_list_get_string(tags, GST_TAG_GENRE, &text));
  fail_unless_equals_string(text, "Jazz");
  g_free(text);
  GstDateTime* date = NULL;
  fail_unless(gst_tag_list_get_date_time(tags, GST_TAG_DATE_TIME, &date));
  fail_unless_equals_int(gst_date_time_get_year(date), 1997);
  gst_date_time_unref(date);
  fail_unless(gst_tag_list_get_string(tags, GST_TAG_EXTENDED_COMMENT, &text));
  fail_unless_equals_string(text, "Mood=calm");
  g_free(text);
  fail_unless(gst_tag_list_get_string(tags, GST_TAG_ALBUM_ARTIST, &text));
  fail_unless_equals_string(text, "Various");
  g_free(text);
  guint number = 0;
  fail_unless(gst_tag_list_get_uint(tags, GST_TAG_TRACK_NUMBER, &number) && number == 7);
  fail_unless(gst_tag_list_get_uint(tags, GST_TAG_TRACK_COUNT, &number) && number == 12);
  fail_unless(gst_tag_list_get_uint(tags, GST_TAG_ALBUM_VOLUME_NUMBER, &number) && number == 2);
  gst_tag_list_unref(tags);
  gst_harness_teardown(h);
  g_bytes_unref(stream);
}
GST_END_TEST;

/* ---- damage ---- */

typedef enum damage_kind {
  CUT_INSIDE_FRAME,  /* the input ends in the middle of a frame */
  CUT_AT_FRAME,      /* it ends between frames, without the announced trailer */
  COUNTS_BROKEN,     /* a block's Rice parameter beyond the limits */
  SYNC_BROKEN,       /* a frame's sync word damaged */
  NOT_A_STREAM,      /* no magic */
  CUT_IN_HEAD,       /* the input ends within the header */
} damage_kind;

/* Offset of frame `index` of a stream, found by scanning. */
static gsize frame_offset(const guint8* data, gsize size, unsigned channels, int index) {
  gsize at = 0;
  fail_unless_equals_int(ruvo_stream_head_size(data, size, &at), RUVO_RESULT_OK);
  for (int i = 0; i < index; ++i) at += frame_size(data + at, size - at, channels, NULL);
  return at;
}

static GBytes* damaged(GBytes* stream, damage_kind kind) {
  gsize size = 0;
  const guint8* data = g_bytes_get_data(stream, &size);
  guint8* copy = g_memdup2(data, size);
  gsize frame = frame_offset(data, size, 2, 2);
  switch (kind) {
    case CUT_INSIDE_FRAME: size = frame + 40; break;
    case CUT_AT_FRAME: size = frame; break;
    case COUNTS_BROKEN: copy[frame + 4 + 1] = 0xFF; break;
    case SYNC_BROKEN: copy[frame + 1] = 0x00; break;
    case NOT_A_STREAM: copy[0] = 'X'; break;
    case CUT_IN_HEAD: size = 10; break;
  }
  return g_bytes_new_take(copy, size);
}

/* What the decoder's errors on one stream came to. */
typedef struct outcome {
  GstFlowReturn flow; /* of the pushes */
  gboolean error;     /* an error message was posted */
  gchar* debug;       /* the first error's or warning's details */
  gsize bytes;        /* of samples given out */
  GByteArray* samples;
} outcome;

static outcome play(const char* description, GBytes* stream, gsize piece) {
  GstBus* bus = NULL;
  GstHarness* h = harness_with_bus(description, &bus);
  outcome result = {push_stream(h, stream, piece), FALSE, NULL, 0, NULL};
  /* The first error, else the first warning. */
  GstMessage* message = NULL;
  GstMessage* next;
  while ((next = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR | GST_MESSAGE_WARNING))) {
    if (GST_MESSAGE_TYPE(next) == GST_MESSAGE_ERROR && !result.error) {
      result.error = TRUE;
      gst_message_replace(&message, next);
    } else if (!message) {
      message = gst_message_ref(next);
    }
    gst_message_unref(next);
  }
  if (message) {
    GError* error = NULL;
    if (result.error) {
      gst_message_parse_error(message, &error, &result.debug);
    } else {
      gst_message_parse_warning(message, &error, &result.debug);
    }
    fail_unless(g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE) ||
                    g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE),
                "%s", error->message);
    g_error_free(error);
    gst_message_unref(message);
  }
  result.samples = pull_all(h);
  result.bytes = result.samples->len;
  gst_harness_teardown(h);
  gst_object_unref(bus);
  return result;
}

static void outcome_clear(outcome* result) {
  g_free(result->debug);
  g_byte_array_unref(result->samples);
}

/* Damage in the frames is a decoding error under the decoder's max-errors:
 * by default the stream plays to its end (a warning, the damaged frame left
 * out, EOS passes on so a WAV writer completes its file); with max-errors
 * 0 it is an error. A broken sync word is passed over to the next frame.
 * Input that is no stream is an error of the parser. */
GST_START_TEST(damaged_streams_play_to_the_end_under_max_errors) {
  static const struct {
    damage_kind kind;
    gsize frames_out; /* whole frames given out by default; -1: none, an error */
  } cases[] = {
      {CUT_INSIDE_FRAME, 2}, {CUT_AT_FRAME, 2},     {COUNTS_BROKEN, 5},
      {SYNC_BROKEN, 5},      {NOT_A_STREAM, (gsize)-1}, {CUT_IN_HEAD, (gsize)-1},
  };
  GBytes* stream = make_stream(44100, 2, 6 * 2048, TRUE, "Damaged");
  int channels = 0;
  GByteArray* expected = library_decode(stream, &channels);
  const gsize frame_bytes = 2048 * 2 * 2;
  for (gsize i = 0; i < G_N_ELEMENTS(cases); ++i) {
    GBytes* bad = damaged(stream, cases[i].kind);
    outcome played = play("ruvoparse ! ruvodec", bad, 3000);
    if (cases[i].frames_out == (gsize)-1) {
      fail_unless(played.error, "case %zu: no error", i);
    } else {
      fail_unless(!played.error, "case %zu: an error: %s", i, played.debug);
      fail_unless_equals_int(played.flow, GST_FLOW_OK);
      fail_unless(played.debug != NULL, "case %zu: no warning", i);
      fail_unless_equals_int(played.bytes, cases[i].frames_out * frame_bytes);
      /* The frames before the damage are the library's. */
      fail_unless(memcmp(played.samples->data, expected->data, 2 * frame_bytes) == 0);
      outcome strict = play("ruvoparse ! ruvodec max-errors=0", bad, 3000);
      fail_unless(strict.error, "case %zu: no error with max-errors=0", i);
      outcome_clear(&strict);
    }
    outcome_clear(&played);
    g_bytes_unref(bad);
  }
  g_byte_array_unref(expected);
  g_bytes_unref(stream);
}
GST_END_TEST;

/* A stream without samples plays as empty: EOS, no error. */
GST_START_TEST(empty_stream_gives_eos) {
  const gboolean trailers[] = {TRUE, FALSE};
  for (gsize i = 0; i < G_N_ELEMENTS(trailers); ++i) {
    GBytes* stream = make_stream(44100, 2, 0, trailers[i], "Empty");
    outcome played = play("ruvoparse ! ruvodec", stream, 1000);
    fail_unless_equals_int(played.flow, GST_FLOW_OK);
    fail_unless(!played.error && played.debug == NULL, "%s", played.debug);
    fail_unless_equals_int(played.bytes, 0);
    outcome_clear(&played);
    g_bytes_unref(stream);
  }
}
GST_END_TEST;

/* ---- decoder ---- */

GST_START_TEST(decoder_matches_the_library) {
  /* Short last frame and three channels; an empty last frame; tags; a
   * stream with a trailer. */
  GBytes* streams[] = {golden("three_channels_22k.ruvo"), golden("exactly_2048_mono.ruvo"),
                       golden("stereo_metadata.ruvo"), make_stream(48000, 6, 5000, TRUE, NULL)};
  for (gsize i = 0; i < G_N_ELEMENTS(streams); ++i) {
    int channels = 0;
    GByteArray* expected = library_decode(streams[i], &channels);
    GstHarness* h = gst_harness_new_parse("ruvoparse ! ruvodec");
    gst_harness_set_src_caps_str(h, "audio/x-ruvo");
    fail_unless_equals_int(push_stream(h, streams[i], 777), GST_FLOW_OK);
    GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
    GstAudioInfo info;
    fail_unless(gst_audio_info_from_caps(&info, caps));
    fail_unless_equals_int(GST_AUDIO_INFO_FORMAT(&info), GST_AUDIO_FORMAT_S16LE);
    fail_unless_equals_int(GST_AUDIO_INFO_CHANNELS(&info), channels);
    if (channels == 6) {
      fail_unless_equals_int(GST_AUDIO_INFO_POSITION(&info, 3), GST_AUDIO_CHANNEL_POSITION_LFE1);
    }
    gst_caps_unref(caps);
    GByteArray* got = pull_all(h);
    fail_unless_equals_int(got->len, expected->len);
    fail_unless(memcmp(got->data, expected->data, got->len) == 0, "stream %zu differs", i);
    g_byte_array_unref(got);
    g_byte_array_unref(expected);
    gst_harness_teardown(h);
    g_bytes_unref(streams[i]);
  }
}
GST_END_TEST;

/* A frame whose counts are sound but whose codes do not decode (every
 * residual bit set overruns the Rice codes). */
static GBytes* stream_with_bad_codes(GBytes* stream, gsize* damaged_frame) {
  gsize size = 0;
  const guint8* data = g_bytes_get_data(stream, &size);
  guint8* copy = g_memdup2(data, size);
  gsize frame = frame_offset(data, size, 2, 1);
  gsize block = frame + 4;
  gsize mid = block + 5 + 4 * (gsize)(copy[block + 2] | (copy[block + 3] << 8));
  gsize words = copy[mid + 1] | (copy[mid + 2] << 8);
  memset(copy + mid + 5, 0xFF, 4 * words);
  *damaged_frame = 1;
  return g_bytes_new_take(copy, size);
}

/* A frame that does not decode: left out by default, silence of its length
 * with plc; a warning either way. */
GST_START_TEST(decoder_damage_left_out_or_concealed) {
  GBytes* stream = make_stream(44100, 2, 4 * 2048, FALSE, NULL);
  int channels = 0;
  GByteArray* expected = library_decode(stream, &channels);
  gsize frame = 0;
  GBytes* bad = stream_with_bad_codes(stream, &frame);
  gsize frame_bytes = 2048 * 2 * 2;
  guint8* zeros = g_malloc0(frame_bytes);
  gsize after = (frame + 1) * frame_bytes;
  /* One frame per buffer, and all frames in one buffer. */
  const gsize pieces[] = {1024, g_bytes_get_size(bad)};
  for (gsize p = 0; p < G_N_ELEMENTS(pieces); ++p) {
    outcome left_out = play("ruvoparse ! ruvodec", bad, pieces[p]);
    fail_unless(!left_out.error && left_out.debug != NULL);
    fail_unless_equals_int(left_out.bytes, expected->len - frame_bytes);
    fail_unless(memcmp(left_out.samples->data, expected->data, frame * frame_bytes) == 0);
    fail_unless(memcmp(left_out.samples->data + frame * frame_bytes, expected->data + after,
                       expected->len - after) == 0);
    outcome_clear(&left_out);

    outcome concealed = play("ruvoparse ! ruvodec plc=true", bad, pieces[p]);
    fail_unless(!concealed.error && concealed.debug != NULL);
    fail_unless_equals_int(concealed.bytes, expected->len);
    fail_unless(memcmp(concealed.samples->data + frame * frame_bytes, zeros, frame_bytes) == 0);
    fail_unless(memcmp(concealed.samples->data, expected->data, frame * frame_bytes) == 0);
    fail_unless(memcmp(concealed.samples->data + after, expected->data + after,
                       expected->len - after) == 0);
    outcome_clear(&concealed);
  }
  g_free(zeros);
  g_byte_array_unref(expected);
  g_bytes_unref(bad);
  g_bytes_unref(stream);
}
GST_END_TEST;

/* Samples that decode but are not the encoded ones: the residual words of
 * the first block of frame 1 set to zero (the codes stay valid). */
static GBytes* stream_with_changed_samples(GBytes* stream) {
  gsize size = 0;
  const guint8* data = g_bytes_get_data(stream, &size);
  guint8* copy = g_memdup2(data, size);
  gsize block = frame_offset(data, size, 2, 1) + 4;
  gsize mid = block + 5 + 4 * (gsize)(copy[block + 2] | (copy[block + 3] << 8));
  gsize words = copy[mid + 1] | (copy[mid + 2] << 8);
  memset(copy + mid + 5, 0, 4 * words);
  return g_bytes_new_take(copy, size);
}

GST_START_TEST(decoder_checks_the_trailer_hash) {
  GBytes* stream = make_stream(44100, 2, 5 * 2048 + 9, TRUE, NULL);
  gsize size = 0;
  const guint8* data = g_bytes_get_data(stream, &size);
  guint8* broken_trailer = g_memdup2(data, size);
  broken_trailer[size - 5] ^= 0x40; /* the self-check fails */
  GBytes* cases[] = {g_bytes_ref(stream), stream_with_changed_samples(stream),
                     g_bytes_new_take(broken_trailer, size)};
  const char* expected_warning[] = {NULL, "differ", "trailer is damaged"};
  for (gsize i = 0; i < G_N_ELEMENTS(cases); ++i) {
    /* Every sample is given out first, and EOS passes on. */
    outcome played = play("ruvoparse ! ruvodec", cases[i], 5000);
    fail_unless(!played.error, "case %zu: %s", i, played.debug);
    if (!expected_warning[i]) {
      fail_unless(played.debug == NULL, "case %zu: a warning on a sound stream", i);
    } else {
      fail_unless(played.debug != NULL, "case %zu: no warning", i);
      fail_unless(strstr(played.debug, expected_warning[i]) != NULL, "case %zu: %s", i,
                  played.debug);
    }
    fail_unless_equals_int(played.bytes, (5 * 2048 + 9) * 2 * 2);
    outcome_clear(&played);
    g_bytes_unref(cases[i]);
  }
  g_bytes_unref(stream);
}
GST_END_TEST;

/* ---- encoder ---- */

GST_START_TEST(encoder_writes_samples_tags_and_trailer) {
  static const struct {
    const char* effort;
    int channels;
    guint64 samples;
  } cases[] = {{"default", 2, 3 * 2048 + 77}, {"best", 1, 2048}, {"default", 6, 10}};
  for (gsize i = 0; i < G_N_ELEMENTS(cases); ++i) {
    gchar* description = g_strdup_printf("ruvoenc effort=%s", cases[i].effort);
    GstHarness* h = gst_harness_new_parse(description);
    g_free(description);
    GstAudioInfo info;
    GstAudioChannelPosition positions[8];
    guint64 mask = cases[i].channels == 1 ? 0 : gst_audio_channel_get_fallback_mask(cases[i].channels);
    if (cases[i].channels == 1) {
      positions[0] = GST_AUDIO_CHANNEL_POSITION_MONO;
    } else {
      gst_audio_channel_positions_from_mask(cases[i].channels, mask, positions);
    }
    gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16LE, 32000, cases[i].channels, positions);
    gst_harness_set_src_caps(h, gst_audio_info_to_caps(&info));

    GstTagList* tags = gst_tag_list_new(GST_TAG_TITLE, "Round trip", GST_TAG_ARTIST, "Harness",
                                        NULL);
    GstDateTime* year = gst_date_time_new_y(1984);
    gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, GST_TAG_DATE_TIME, year, NULL);
    gst_date_time_unref(year);
    fail_unless(gst_harness_push_event(h, gst_event_new_tag(tags)));

    /* Buffers of an odd length, so frames span them. */
    gint16* pcm = make_samples(cases[i].samples, cases[i].channels);
    gsize bytes = cases[i].samples * cases[i].channels * 2;
    gsize piece = 999 * cases[i].channels * 2;
    for (gsize at = 0; at < bytes; at += piece) {
      fail_unless_equals_int(
          gst_harness_push(h, gst_buffer_new_memdup((guint8*)pcm + at, MIN(piece, bytes - at))),
          GST_FLOW_OK);
    }
    fail_unless(gst_harness_push_event(h, gst_event_new_eos()));
    GByteArray* out = pull_all(h);
    GBytes* stream = g_byte_array_free_to_bytes(out);

    int channels = 0;
    GByteArray* decoded = library_decode(stream, &channels);
    fail_unless_equals_int(channels, cases[i].channels);
    fail_unless_equals_int(decoded->len, bytes);
    fail_unless(memcmp(decoded->data, pcm, bytes) == 0, "case %zu: samples differ", i);
    g_byte_array_unref(decoded);

    /* The library finds the tag and verifies the trailer. */
    gsize size = 0;
    const void* data = g_bytes_get_data(stream, &size);
    ruvo_source* source = ruvo_source_memory(data, size);
    ruvo_decoder* decoder = NULL;
    fail_unless_equals_int(ruvo_decoder_create(source, &decoder), RUVO_RESULT_OK);
    gboolean title = FALSE, year_found = FALSE;
    for (size_t t = 0; t < ruvo_decoder_tag_count(decoder); ++t) {
      ruvo_tag_item item;
      RUVO_GST_INIT_STRUCT(&item);
      ruvo_decoder_tag(decoder, t, &item);
      if (item.key_length == 5 && memcmp(item.key, "Title", 5) == 0) {
        title = item.value_length == 10 && memcmp(item.value, "Round trip", 10) == 0;
      }
      if (item.key_length == 4 && memcmp(item.key, "Year", 4) == 0) {
        year_found = item.value_length == 4 && memcmp(item.value, "1984", 4) == 0;
      }
    }
    fail_unless(title && year_found, "case %zu: tag", i);
    gint16 sink[4096 * 6];
    size_t read = 0;
    ruvo_result result;
    while ((result = ruvo_decoder_read(decoder, sink, 4096, &read)) == RUVO_RESULT_OK) {
    }
    fail_unless_equals_int(result, RUVO_RESULT_END);
    ruvo_integrity integrity;
    RUVO_GST_INIT_STRUCT(&integrity);
    ruvo_decoder_integrity(decoder, &integrity);
    fail_unless_equals_int(integrity.status, RUVO_INTEGRITY_VERIFIED);
    ruvo_decoder_destroy(decoder);
    ruvo_source_destroy(source);

    g_free(pcm);
    g_bytes_unref(stream);
    gst_harness_teardown(h);
  }
}
GST_END_TEST;

/* ---- typefinder ---- */

GST_START_TEST(typefinder) {
  GBytes* stream = make_stream(44100, 2, 5000, TRUE, NULL);
  gsize size = 0;
  const guint8* data = g_bytes_get_data(stream, &size);
  guint8 header[64];
  memcpy(header, data, sizeof header);
  static const struct {
    int offset;      /* byte changed, or -1 */
    guint8 value;
    gboolean found;
  } cases[] = {{-1, 0, TRUE},    /* as written */
               {0, 'r', FALSE},  /* magic */
               {8, 24, FALSE},   /* 24 bits */
               {10, 0, FALSE},   /* no channel */
               {7, 0x80, FALSE}}; /* negative rate */
  for (gsize i = 0; i < G_N_ELEMENTS(cases); ++i) {
    guint8 probe[64];
    memcpy(probe, header, sizeof probe);
    if (cases[i].offset >= 0) probe[cases[i].offset] = cases[i].value;
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    GstCaps* caps = gst_type_find_helper_for_data(NULL, probe, sizeof probe, &probability);
    gboolean found = caps && gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-ruvo");
    fail_unless(found == cases[i].found, "case %zu", i);
    if (found) fail_unless_equals_int(probability, GST_TYPE_FIND_MAXIMUM);
    if (caps) gst_caps_unref(caps);
  }
  g_bytes_unref(stream);
}
GST_END_TEST;

static Suite* ruvo_suite(void) {
  Suite* suite = suite_create("ruvo");
  TCase* tc = tcase_create("elements");
  tcase_set_timeout(tc, 120);
  suite_add_tcase(suite, tc);
  tcase_add_test(tc, parser_frames_and_timestamps);
  tcase_add_test(tc, parser_tags);
  tcase_add_test(tc, damaged_streams_play_to_the_end_under_max_errors);
  tcase_add_test(tc, empty_stream_gives_eos);
  tcase_add_test(tc, decoder_matches_the_library);
  tcase_add_test(tc, decoder_damage_left_out_or_concealed);
  tcase_add_test(tc, decoder_checks_the_trailer_hash);
  tcase_add_test(tc, encoder_writes_samples_tags_and_trailer);
  tcase_add_test(tc, typefinder);
  return suite;
}

GST_CHECK_MAIN(ruvo);
