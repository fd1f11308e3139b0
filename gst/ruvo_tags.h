/* The stream's text fields and GStreamer's tags, both ways. */
#ifndef RUVO_GST_TAGS_H_
#define RUVO_GST_TAGS_H_

#include <gst/gst.h>
#include <ruvo/ruvo.h>

/* The decoder's tag items as a tag list: the six fields as title, artist,
 * album, genre, date and comment, the track and disc numbers ("7/12") and
 * the album artist as their tags, every other text item as an extended
 * comment "key=value". Binary items and items that are not UTF-8 text are
 * left out; the UTF-8 ones around them stay. */
GstTagList* ruvo_tags_from_decoder(const ruvo_decoder* decoder);

/* Sets the encoder's fields from a tag list. */
void ruvo_tags_to_encoder(const GstTagList* tags, ruvo_encoder* encoder);

#endif
