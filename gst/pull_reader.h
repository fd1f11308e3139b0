/* Random reads from the parser's upstream in pull mode, through a cached
 * window, so that reading a trailer or skimming every frame's counts costs
 * one pull per window rather than one per field. */
#ifndef RUVO_GST_PULL_READER_H_
#define RUVO_GST_PULL_READER_H_

#include <gst/gst.h>

typedef struct RuvoPullReader {
  GstPad* pad;          /* the sink pad, in pull mode */
  guint64 size;         /* the upstream's length in bytes */
  GstBuffer* window;
  GstMapInfo map;
  guint64 window_offset;
} RuvoPullReader;

void ruvo_pull_reader_init(RuvoPullReader* reader, GstPad* pad, guint64 size);
void ruvo_pull_reader_clear(RuvoPullReader* reader);
/* Up to want bytes from offset, contiguous, valid until the next call; at
 * least `need` of them unless the input ends first (*available says how many
 * there are). NULL on a pull error. */
const guint8* ruvo_pull_reader_peek(RuvoPullReader* reader, guint64 offset, gsize need,
                                    gsize* available);

#endif
