/* A recorder's encode: buffers of live audio (here a synthetic tone, 10 ms at
 * a time) go into the encoder as they arrive, and the stream goes out through
 * a write callback into a file.
 *
 *   live_encode OUT.ruvo [SECONDS]
 *
 * The length is not known in advance, so the stream's frame estimate is 0. */
#include <ruvo/ruvo.h>
#include <stdio.h>
#include <stdlib.h>

static int write_to_file(void* user, const void* data, size_t size) {
  return fwrite(data, 1, size, (FILE*)user) == size ? 0 : -1;
}

static void show_progress(void* user, uint32_t frames_done, uint32_t estimated_frames) {
  (void)user;
  (void)estimated_frames;
  if (frames_done % 100 == 0) fprintf(stderr, "%u frames\n", frames_done);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: live_encode OUT.ruvo [SECONDS]\n");
    return 2;
  }
  const int seconds = argc > 2 ? atoi(argv[2]) : 5;
  FILE* out = fopen(argv[1], "wb");
  if (out == NULL) {
    perror(argv[1]);
    return 1;
  }
  ruvo_sink* sink = ruvo_sink_callback(write_to_file, out);
  ruvo_encoder* encoder = NULL;
  ruvo_result result = ruvo_encoder_create(sink, 48000, 2, 0, &encoder);
  if (result == RUVO_RESULT_OK) {
    ruvo_encoder_set_tag(encoder, RUVO_TAG_TITLE, "Live take", 9);
    ruvo_encoder_set_progress(encoder, show_progress, NULL);
  }

  enum { kBuffer = 480 }; /* 10 ms at 48 kHz */
  int16_t buffer[kBuffer * 2];
  int32_t phase = 0;
  for (int b = 0; b < seconds * 100 && result == RUVO_RESULT_OK; ++b) {
    for (int i = 0; i < kBuffer; ++i) {
      /* A triangle wave at 375 Hz, a little quieter on the right. */
      phase = (phase + 1) % 128;
      const int16_t v = (int16_t)((phase < 64 ? phase : 128 - phase) * 400 - 12800);
      buffer[2 * i] = v;
      buffer[2 * i + 1] = (int16_t)(v / 2);
    }
    result = ruvo_encoder_write(encoder, buffer, kBuffer);
  }
  if (result == RUVO_RESULT_OK) result = ruvo_encoder_finish(encoder);
  ruvo_encoder_destroy(encoder);
  ruvo_sink_destroy(sink);
  if (fclose(out) != 0 && result == RUVO_RESULT_OK) result = RUVO_ERROR_WRITE;
  if (result != RUVO_RESULT_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], ruvo_result_string(result));
    return 1;
  }
  return 0;
}
