/* ruvodec: decodes parsed frames to S16LE interleaved audio. */
#ifndef RUVO_GST_DEC_H_
#define RUVO_GST_DEC_H_

#include <gst/audio/gstaudiodecoder.h>

G_BEGIN_DECLS

/* The custom downstream event ruvoparse sends after the last frame of a
 * stream with a valid integrity trailer: "samples" (per channel) and
 * "hash" (the xxHash64 of the samples), both guint64. */
#define RUVO_GST_TRAILER_EVENT "ruvo-trailer"

#define GST_TYPE_RUVO_DEC (gst_ruvo_dec_get_type())
G_DECLARE_FINAL_TYPE(GstRuvoDec, gst_ruvo_dec, GST, RUVO_DEC, GstAudioDecoder)

GST_ELEMENT_REGISTER_DECLARE(ruvodec);

G_END_DECLS

#endif
