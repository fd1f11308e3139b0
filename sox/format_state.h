/* What the handler keeps between sox's calls for one open .ruvo file (sox
 * allocates it zeroed, priv_size bytes, as ft->priv). */
#ifndef RUVO_SOX_FORMAT_STATE_H_
#define RUVO_SOX_FORMAT_STATE_H_

#include <sox.h>
#include <stdio.h>

#include "ruvo/ruvo.h"

typedef struct ruvo_sox_state {
  /* Reading: the decoder over sox's open file. */
  ruvo_source* source;
  ruvo_decoder* decoder;
  unsigned concealed_frames;
  int end_told;
  /* Writing: the encoder, onto sox's file or onto `staging` when the tag has
   * items the encoder cannot set; stopwrite then copies the stream through
   * the tag rewriter with `extra_count` items added. */
  ruvo_sink* sink;
  ruvo_encoder* encoder;
  FILE* staging;
  size_t extra_count;
  char** extra_keys;
  char** extra_values;
  /* Both: interleaved 16-bit samples between sox's buffers and the library. */
  int16_t* samples;
  size_t samples_capacity;
  unsigned channels;
} ruvo_sox_state;

/* The handler's callbacks, in reader.c and writer.c. */
int ruvo_sox_start_read(sox_format_t* ft);
size_t ruvo_sox_read(sox_format_t* ft, sox_sample_t* buffer, size_t length);
int ruvo_sox_stop_read(sox_format_t* ft);
int ruvo_sox_seek(sox_format_t* ft, sox_uint64_t offset);
int ruvo_sox_start_write(sox_format_t* ft);
size_t ruvo_sox_write(sox_format_t* ft, const sox_sample_t* buffer, size_t length);
int ruvo_sox_stop_write(sox_format_t* ft);

/* Sets sox's error text for ft and returns SOX_EOF. */
int ruvo_sox_fail(sox_format_t* ft, int code, const char* what, ruvo_result result);
/* Makes room for `pcm_frames` frames in state->samples; 0 when out of memory. */
int ruvo_sox_reserve(ruvo_sox_state* state, size_t pcm_frames);

#endif /* RUVO_SOX_FORMAT_STATE_H_ */
