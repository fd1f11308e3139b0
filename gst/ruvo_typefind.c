/* A stream starts with the magic and a header whose fields a writer could
 * have put there: 16 bits, at least one channel, a rate a recording could
 * have. The extension backs it up. */
#include "ruvo_typefind.h"

#include "ruvo_caps.h"
#include "stream_layout.h"

/* Rates outside this are valid in the format but rare enough that the magic
 * alone is not taken as proof. */
#define PLAUSIBLE_RATE_MIN 1000
#define PLAUSIBLE_RATE_MAX 768000

static void find(GstTypeFind* find, gpointer user_data) {
  (void)user_data;
  const guint8* data = gst_type_find_peek(find, 0, RUVO_HEADER_SIZE);
  ruvo_layout_header header;
  if (!data || !ruvo_layout_read_header(data, &header)) return;
  if (header.bits_per_sample != 16 || header.channels == 0 || header.sample_rate <= 0) return;
  GstTypeFindProbability probability = GST_TYPE_FIND_LIKELY;
  if (header.sample_rate >= PLAUSIBLE_RATE_MIN && header.sample_rate <= PLAUSIBLE_RATE_MAX) {
    probability = GST_TYPE_FIND_MAXIMUM;
  }
  GstCaps* caps = gst_caps_new_simple(RUVO_GST_ENCODED_CAPS, "rate", G_TYPE_INT,
                                      (int)header.sample_rate, "channels", G_TYPE_INT,
                                      (int)header.channels, NULL);
  gst_type_find_suggest(find, probability, caps);
  gst_caps_unref(caps);
}

gboolean ruvo_typefind_register(GstPlugin* plugin) {
  GstCaps* caps = gst_caps_new_empty_simple(RUVO_GST_ENCODED_CAPS);
  gboolean ok = gst_type_find_register(plugin, RUVO_GST_ENCODED_CAPS, GST_RANK_PRIMARY, find,
                                       "ruvo", caps, NULL, NULL);
  gst_caps_unref(caps);
  return ok;
}
