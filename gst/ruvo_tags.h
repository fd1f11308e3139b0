/* The stream's text fields and GStreamer's tags, both ways. */
#ifndef RUVO_GST_TAGS_H_
#define RUVO_GST_TAGS_H_

#include <gst/gst.h>
#include <ruvo/ruvo.h>

/* The decoder's tag items as a tag list: the six fields as title, artist,
 * album, genre, date and comment, every other text item as an extended
 * comment "key=value". Items that are not UTF-8 text are left out. */
GstTagList* ruvo_tags_from_decoder(const ruvo_decoder* decoder);

/* Sets the encoder's fields from a tag list. */
void ruvo_tags_to_encoder(const GstTagList* tags, ruvo_encoder* encoder);

#endif
