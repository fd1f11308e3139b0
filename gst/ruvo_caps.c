/*
 * Describes raw S16LE interleaved audio: a template with one structure per channel count 1 to 8
 * plus one covering 9 to 64, and the matching GstAudioInfo for a stream.
 */
#include "ruvo_caps.h"

#define POSITIONED_CHANNELS 8

static GstStructure* raw_structure(int channels) {
  GstStructure* s = gst_structure_new("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout",
                                      G_TYPE_STRING, "interleaved", "rate", GST_TYPE_INT_RANGE, 1,
                                      G_MAXINT, NULL);
  /* Mono carries no channel-mask; 2 to 8 channels get GStreamer's fallback mask for their count. */
  if (channels == 1) {
    gst_structure_set(s, "channels", G_TYPE_INT, 1, NULL);
  } else if (channels <= POSITIONED_CHANNELS) {
    gst_structure_set(s, "channels", G_TYPE_INT, channels, "channel-mask", GST_TYPE_BITMASK,
                      gst_audio_channel_get_fallback_mask(channels), NULL);
  } else {
    /* Counts 9 to 64 share one structure whose mask 0 marks the channels unpositioned. */
    gst_structure_set(s, "channels", GST_TYPE_INT_RANGE, POSITIONED_CHANNELS + 1,
                      RUVO_GST_MAX_CHANNELS, "channel-mask", GST_TYPE_BITMASK, (guint64)0, NULL);
  }
  return s;
}

GstCaps* ruvo_caps_raw_template(void) {
  GstCaps* caps = gst_caps_new_empty();
  /* Runs to 9 so the last structure appended is the 9-to-64 range. */
  for (int channels = 1; channels <= POSITIONED_CHANNELS + 1; ++channels) {
    gst_caps_append_structure(caps, raw_structure(channels));
  }
  return caps;
}

void ruvo_caps_audio_info(GstAudioInfo* info, int rate, int channels) {
  GstAudioChannelPosition positions[RUVO_GST_MAX_CHANNELS];
  gst_audio_info_init(info);
  if (channels <= POSITIONED_CHANNELS) {
    guint64 mask = channels == 1 ? 0 : gst_audio_channel_get_fallback_mask(channels);
    if (channels == 1) {
      positions[0] = GST_AUDIO_CHANNEL_POSITION_MONO;
    } else {
      gst_audio_channel_positions_from_mask(channels, mask, positions);
    }
  } else {
    /* positions holds 64 entries, so channels must not exceed RUVO_GST_MAX_CHANNELS. */
    for (int i = 0; i < channels; ++i) positions[i] = GST_AUDIO_CHANNEL_POSITION_NONE;
  }
  gst_audio_info_set_format(info, GST_AUDIO_FORMAT_S16LE, rate, channels, positions);
}
