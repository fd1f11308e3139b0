/* ruvoenc: encodes S16LE interleaved audio into a Ruvo stream with its tag
 * and integrity trailer. */
#ifndef RUVO_GST_ENC_H_
#define RUVO_GST_ENC_H_

#include <gst/audio/gstaudioencoder.h>

G_BEGIN_DECLS

#define GST_TYPE_RUVO_ENC (gst_ruvo_enc_get_type())
G_DECLARE_FINAL_TYPE(GstRuvoEnc, gst_ruvo_enc, GST, RUVO_ENC, GstAudioEncoder)

GST_ELEMENT_REGISTER_DECLARE(ruvoenc);

G_END_DECLS

#endif
