/*
 * Reads the upstream at random offsets through one pulled, mapped buffer: reads inside that window
 * are served from it, others drop it and pull a new one at their offset.
 */
#include "pull_reader.h"

#define WINDOW_SIZE (256 * 1024)

void ruvo_pull_reader_init(RuvoPullReader* reader, GstPad* pad, guint64 size) {
  memset(reader, 0, sizeof *reader);
  reader->pad = pad;
  reader->size = size;
}

static void drop_window(RuvoPullReader* reader) {
  if (reader->window) {
    gst_buffer_unmap(reader->window, &reader->map);
    gst_buffer_unref(reader->window);
    reader->window = NULL;
  }
}

void ruvo_pull_reader_clear(RuvoPullReader* reader) { drop_window(reader); }

const guint8* ruvo_pull_reader_peek(RuvoPullReader* reader, guint64 offset, gsize need,
                                    gsize* available) {
  *available = 0;
  if (offset >= reader->size) return NULL;
  guint64 left = reader->size - offset;
  /* Clipping to what is left lets the input's last bytes still hit the window. */
  if (need > left) need = (gsize)left;
  if (reader->window && offset >= reader->window_offset &&
      offset + need <= reader->window_offset + reader->map.size) {
    *available = (gsize)(reader->window_offset + reader->map.size - offset);
    return reader->map.data + (offset - reader->window_offset);
  }
  drop_window(reader);
  /* Pulls at least 256 KiB so nearby reads hit; upstream may give fewer, hence available is
     map.size. */
  guint size = (guint)MAX(need, (gsize)WINDOW_SIZE);
  GstBuffer* buffer = NULL;
  if (gst_pad_pull_range(reader->pad, offset, size, &buffer) != GST_FLOW_OK) return NULL;
  if (!gst_buffer_map(buffer, &reader->map, GST_MAP_READ)) {
    gst_buffer_unref(buffer);
    return NULL;
  }
  reader->window = buffer;
  reader->window_offset = offset;
  *available = reader->map.size;
  return reader->map.data;
}
