/* A stream starts with the magic and a header whose fields a writer could
 * have put there: 16 bits, at least one channel, a rate a recording could
 * have. The extension backs it up. The header is read by the library. */
#include "ruvo_typefind.h"

#include <ruvo/ruvo.h>

#include "ruvo_caps.h"
#include "ruvo_struct.h"

/* Rates outside this are valid in the format but rare enough that the magic
 * alone is not taken as proof. */
#define PLAUSIBLE_RATE_MIN 1000
#define PLAUSIBLE_RATE_MAX 768000
/* The magic and the header's fields. */
#define HEADER_SIZE 15

static void find(GstTypeFind* find, gpointer user_data) {
  (void)user_data;
  const guint8* data = gst_type_find_peek(find, 0, HEADER_SIZE);
  if (!data) return;
  /* The header alone: the library reads it as a stream without frames. */
  ruvo_source* source = ruvo_source_memory(data, HEADER_SIZE);
  ruvo_decoder* decoder = NULL;
  ruvo_stream_info info;
  RUVO_GST_INIT_STRUCT(&info);
  gboolean found = source && ruvo_decoder_create(source, &decoder) == RUVO_RESULT_OK &&
                   ruvo_decoder_info(decoder, &info) == RUVO_RESULT_OK;
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
  if (!found) return;
  GstTypeFindProbability probability = GST_TYPE_FIND_LIKELY;
  if (info.sample_rate >= PLAUSIBLE_RATE_MIN && info.sample_rate <= PLAUSIBLE_RATE_MAX) {
    probability = GST_TYPE_FIND_MAXIMUM;
  }
  GstCaps* caps = gst_caps_new_simple(RUVO_GST_ENCODED_CAPS, "rate", G_TYPE_INT,
                                      (int)info.sample_rate, "channels", G_TYPE_INT,
                                      (int)info.channels, NULL);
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
