/* The typefinder for audio/x-ruvo. */
#ifndef RUVO_GST_TYPEFIND_H_
#define RUVO_GST_TYPEFIND_H_

#include <gst/gst.h>

gboolean ruvo_typefind_register(GstPlugin* plugin);

#endif
