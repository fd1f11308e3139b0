/* Time to typefind and preroll a stream through decodebin: from the
 * pipeline's start to its first buffer at the sink (PAUSED reached), with
 * GStreamer already initialised. Prints the median of RUNS in milliseconds.
 *
 *   gst_preroll STREAM [RUNS]
 *
 * Built and run by bench/gst_bench.sh. */
#include <gst/gst.h>
#include <stdio.h>
#include <stdlib.h>

static int compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  if (argc < 2) {
    fprintf(stderr, "usage: gst_preroll STREAM [RUNS]\n");
    return 2;
  }
  int runs = argc > 2 ? atoi(argv[2]) : 9;
  if (runs < 1) runs = 1;
  double* times = g_new(double, runs);
  gchar* description =
      g_strdup_printf("filesrc location=\"%s\" ! decodebin ! fakesink", argv[1]);
  for (int i = 0; i < runs; ++i) {
    GstElement* pipeline = gst_parse_launch(description, NULL);
    if (!pipeline) return 2;
    gint64 start = g_get_monotonic_time();
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    GstStateChangeReturn ret = gst_element_get_state(pipeline, NULL, NULL, 10 * GST_SECOND);
    times[i] = (double)(g_get_monotonic_time() - start) / 1000.0;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (ret != GST_STATE_CHANGE_SUCCESS) {
      fprintf(stderr, "no preroll\n");
      return 1;
    }
  }
  qsort(times, runs, sizeof *times, compare);
  printf("%.1f\n", times[runs / 2]);
  g_free(times);
  g_free(description);
  return 0;
}
