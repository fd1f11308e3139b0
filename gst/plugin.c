/* libgstruvo: the typefinder, parser, decoder and encoder of Ruvo streams. */
#include <gst/gst.h>

#include "ruvo_dec.h"
#include "ruvo_enc.h"
#include "ruvo_parse.h"
#include "ruvo_typefind.h"

/* Registers the typefinder and the three elements when the plugin loads; each result is combined
   with &=, so every registration is tried and any failure fails the load. */
static gboolean plugin_init(GstPlugin* plugin) {
  gboolean ok = ruvo_typefind_register(plugin);
  ok &= GST_ELEMENT_REGISTER(ruvoparse, plugin);
  ok &= GST_ELEMENT_REGISTER(ruvodec, plugin);
  ok &= GST_ELEMENT_REGISTER(ruvoenc, plugin);
  return ok;
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, ruvo, "Ruvo lossless audio", plugin_init,
                  RUVO_GST_VERSION, "unknown", "ruvo", "ruvo")
