/* The sox format handler for .ruvo files. sox loads libsox_fmt_ruvo.so from
 * its module folder and asks it for lsx_ruvo_format_fn, named after the file. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "format_state.h"

int ruvo_sox_fail(sox_format_t* ft, int code, const char* what, ruvo_result result) {
  ft->sox_errno = code;
  if (result == RUVO_RESULT_OK) {
    snprintf(ft->sox_errstr, sizeof ft->sox_errstr, "%s", what);
  } else {
    snprintf(ft->sox_errstr, sizeof ft->sox_errstr, "%s: %s", what, ruvo_result_string(result));
  }
  return SOX_EOF;
}

int ruvo_sox_reserve(ruvo_sox_state* state, size_t pcm_frames) {
  const size_t count = pcm_frames * state->channels;
  if (count <= state->samples_capacity) return 1;
  int16_t* grown = realloc(state->samples, count * sizeof *grown);
  if (grown == NULL) return 0;
  state->samples = grown;
  state->samples_capacity = count;
  return 1;
}

__attribute__((visibility("default"))) sox_format_handler_t const* lsx_ruvo_format_fn(void);

sox_format_handler_t const* lsx_ruvo_format_fn(void) {
  static char const* const names[] = {"ruvo", NULL};
  /* 16-bit signed integers only: sox converts (and dithers) to them. */
  static unsigned const write_formats[] = {SOX_ENCODING_SIGN2, 16, 0, 0};
  static sox_format_handler_t const handler = {
      SOX_LIB_VERSION_CODE,
      "Ruvo lossless audio",
      names,
      0,
      ruvo_sox_start_read,
      ruvo_sox_read,
      ruvo_sox_stop_read,
      ruvo_sox_start_write,
      ruvo_sox_write,
      ruvo_sox_stop_write,
      ruvo_sox_seek,
      write_formats,
      NULL,
      sizeof(ruvo_sox_state),
  };
  return &handler;
}
