/* The raw audio the decoder gives and the encoder takes: S16LE, interleaved,
 * channels 1 to 8 in GStreamer's default layout for their count (the stream
 * records no positions), 9 to 64 unpositioned. */
#ifndef RUVO_GST_CAPS_H_
#define RUVO_GST_CAPS_H_

#include <gst/audio/audio.h>

#define RUVO_GST_MAX_CHANNELS 64
#define RUVO_GST_ENCODED_CAPS "audio/x-ruvo"

GstCaps* ruvo_caps_raw_template(void);
/* The layout of a stream's channels, in its channel order. */
void ruvo_caps_audio_info(GstAudioInfo* info, int rate, int channels);

#endif
