/* ruvoparse: frames a stream for the decoder, with timestamps, the duration,
 * the tag, the stream's head in the caps (streamheader), and seeks in pull
 * mode through the library's seek table or its index of the frames. */
#ifndef RUVO_GST_PARSE_H_
#define RUVO_GST_PARSE_H_

#include <gst/base/gstbaseparse.h>

G_BEGIN_DECLS

#define GST_TYPE_RUVO_PARSE (gst_ruvo_parse_get_type())
G_DECLARE_FINAL_TYPE(GstRuvoParse, gst_ruvo_parse, GST, RUVO_PARSE, GstBaseParse)

GST_ELEMENT_REGISTER_DECLARE(ruvoparse);

G_END_DECLS

#endif
