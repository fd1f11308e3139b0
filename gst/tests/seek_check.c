/* Accurate seeks through decodebin: each seek (FLUSH | ACCURATE) to the
 * time of a sample must give that sample first, then the samples that
 * follow it in the reference decode.
 *
 *   seek_check STREAM.ruvo REFERENCE.raw CHANNELS RATE
 *
 * REFERENCE.raw holds the stream's samples as `ruvo decode` gives them
 * (interleaved S16LE, no header). Prints one line per seek; exits 1 on any
 * difference. */
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <stdio.h>
#include <string.h>

#define CHECKED_SAMPLES 5000

typedef struct reference {
  gchar* data;
  gsize size;
  int channels;
  int rate;
  guint64 samples;
} reference;

/* The samples the sink gives after a seek, up to want, into out. */
static guint64 pull_samples(GstAppSink* sink, const reference* ref, gint16* out, guint64 want) {
  guint64 got = 0;
  while (got < want) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) break;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    guint64 n = map.size / (2u * ref->channels);
    if (n > want - got) n = want - got;
    memcpy(out + got * ref->channels, map.data, n * 2u * ref->channels);
    got += n;
    gst_buffer_unmap(buffer, &map);
    gst_sample_unref(sample);
  }
  return got;
}

static gboolean check_seek(GstElement* pipeline, GstAppSink* sink, const reference* ref,
                           guint64 target) {
  GstClockTime time = gst_util_uint64_scale_int_ceil(target, GST_SECOND, ref->rate);
  if (!gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                               GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE, (gint64)time)) {
    printf("seek to sample %" G_GUINT64_FORMAT ": refused\n", target);
    return FALSE;
  }
  guint64 want = MIN(CHECKED_SAMPLES, ref->samples - target);
  gint16* got = g_new0(gint16, (gsize)CHECKED_SAMPLES * ref->channels);
  guint64 n = pull_samples(sink, ref, got, want);
  const gint16* expected = (const gint16*)ref->data + target * ref->channels;
  gboolean ok = n == want && memcmp(got, expected, (gsize)want * 2 * ref->channels) == 0;
  printf("seek to sample %" G_GUINT64_FORMAT ": %" G_GUINT64_FORMAT " samples %s\n", target, n,
         ok ? "match" : "DIFFER");
  g_free(got);
  return ok;
}

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  if (argc != 5) {
    fprintf(stderr, "usage: seek_check STREAM.ruvo REFERENCE.raw CHANNELS RATE\n");
    return 2;
  }
  reference ref = {0};
  if (!g_file_get_contents(argv[2], &ref.data, &ref.size, NULL)) return 2;
  ref.channels = atoi(argv[3]);
  ref.rate = atoi(argv[4]);
  ref.samples = ref.size / (2u * ref.channels);

  gchar* uri = gst_filename_to_uri(argv[1], NULL);
  gchar* description = g_strdup_printf(
      "uridecodebin uri=%s ! appsink name=sink sync=false caps=audio/x-raw,format=S16LE", uri);
  GstElement* pipeline = gst_parse_launch(description, NULL);
  if (!pipeline) return 2;
  GstAppSink* sink = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(pipeline), "sink"));
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  if (gst_element_get_state(pipeline, NULL, NULL, 10 * GST_SECOND) != GST_STATE_CHANGE_SUCCESS) {
    printf("no preroll\n");
    return 1;
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);

  /* The start, inside the first frame, frame edges, between index entries,
   * backwards, the last sample, and again the start. */
  guint64 last = ref.samples - 1;
  const guint64 targets[] = {0,         1,         2047,          2048,         2049,
                             100000,    44100 * 3, 44100 * 3 + 7, 12345,        last - 4000,
                             last,      ref.samples / 2, 0};
  gboolean ok = TRUE;
  for (gsize i = 0; i < G_N_ELEMENTS(targets); ++i) {
    if (targets[i] < ref.samples) ok &= check_seek(pipeline, sink, &ref, targets[i]);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  g_free(description);
  g_free(uri);
  g_free(ref.data);
  return ok ? 0 : 1;
}
