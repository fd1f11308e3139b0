/* ruvodec: decodes parsed frames to S16LE interleaved audio. */
#ifndef RUVO_GST_DEC_H_
#define RUVO_GST_DEC_H_

#include <gst/audio/gstaudiodecoder.h>

G_BEGIN_DECLS

/* The custom downstream event ruvoparse sends with what follows the last
 * frame (the integrity trailer), as the GstBuffer "bytes": the decoder's
 * library checks the stream with it when the input ends. */
#define RUVO_GST_TAIL_EVENT "ruvo-tail"

#define GST_TYPE_RUVO_DEC (gst_ruvo_dec_get_type())
G_DECLARE_FINAL_TYPE(GstRuvoDec, gst_ruvo_dec, GST, RUVO_DEC, GstAudioDecoder)

GST_ELEMENT_REGISTER_DECLARE(ruvodec);

G_END_DECLS

#endif
