/* The JavaScript module's side of the C interface, standing on ruvo.h alone:
 * a source whose bytes come from the module's cache of a range reader, and
 * small wrappers that pass 64-bit positions as doubles and structs as flat
 * arrays, so JavaScript needs no knowledge of struct layouts. Positions fit a
 * double exactly up to 2^53. */
#include <stdint.h>
#include <stdlib.h>

#include "ruvo/ruvo.h"

#define WEB_EXPORT __attribute__((used, visibility("default")))

/* Copies up to size bytes of input id at offset into buffer: the count
 * copied, 0 at the input's end, or -1 when the input failed. Bytes not cached
 * are fetched while the call into the module waits (the .wasm is built with
 * Asyncify for this one import), so the decoder sees no gap and keeps its
 * state. */
__attribute__((import_module("env"), import_name("ruvo_web_fetch")))
extern int ruvo_web_fetch(int id, double offset, void* buffer, size_t size);

typedef struct web_input {
  int id;
  double size;
  double position;
  ruvo_source* source;
} web_input;

static size_t web_input_read(void* user, void* buffer, size_t size) {
  web_input* input = (web_input*)user;
  if (input->position >= input->size) return 0;
  const int got = ruvo_web_fetch(input->id, input->position, buffer, size);
  if (got < 0) return RUVO_READ_ERROR;
  input->position += got;
  return (size_t)got;
}

static int web_input_seek(void* user, int64_t offset, int origin) {
  web_input* input = (web_input*)user;
  const double target = (origin == RUVO_SEEK_END ? input->size : 0) + (double)offset;
  if (target < 0 || target > input->size) return -1;
  input->position = target;
  return 0;
}

static int64_t web_input_tell(void* user) { return (int64_t)((web_input*)user)->position; }

/* A seekable source over the module's input id of size bytes; null when
 * memory is short. */
WEB_EXPORT web_input* ruvo_web_input_open(int id, double size) {
  web_input* input = (web_input*)malloc(sizeof *input);
  if (input == NULL) return NULL;
  input->id = id;
  input->size = size;
  input->position = 0;
  input->source = ruvo_source_seekable_callback(web_input_read, web_input_seek, web_input_tell,
                                                input);
  if (input->source == NULL) {
    free(input);
    return NULL;
  }
  return input;
}

WEB_EXPORT ruvo_source* ruvo_web_input_source(web_input* input) { return input->source; }

WEB_EXPORT void ruvo_web_input_close(web_input* input) {
  if (input == NULL) return;
  ruvo_source_destroy(input->source);
  free(input);
}

/* out: sample rate, channels, has_tag, estimated frames. */
WEB_EXPORT ruvo_result ruvo_web_info(const ruvo_decoder* decoder, uint32_t* out) {
  ruvo_stream_info info = {sizeof info};
  const ruvo_result result = ruvo_decoder_info(decoder, &info);
  out[0] = info.sample_rate;
  out[1] = info.channels;
  out[2] = (uint32_t)info.has_tag;
  out[3] = info.estimated_frames;
  return result;
}

/* out: key, key length, value, value length (pointers into the decoder),
 * flags. */
WEB_EXPORT ruvo_result ruvo_web_tag(const ruvo_decoder* decoder, size_t index, uint32_t* out) {
  ruvo_tag_item item = {sizeof item};
  const ruvo_result result = ruvo_decoder_tag(decoder, index, &item);
  out[0] = (uint32_t)(uintptr_t)item.key;
  out[1] = (uint32_t)item.key_length;
  out[2] = (uint32_t)(uintptr_t)item.value;
  out[3] = (uint32_t)item.value_length;
  out[4] = item.flags;
  return result;
}

WEB_EXPORT ruvo_result ruvo_web_seek(ruvo_decoder* decoder, double pcm_frame) {
  return ruvo_decoder_seek(decoder, (uint64_t)pcm_frame);
}

WEB_EXPORT ruvo_result ruvo_web_tell(const ruvo_decoder* decoder, double* pcm_frame) {
  uint64_t position = 0;
  const ruvo_result result = ruvo_decoder_tell(decoder, &position);
  *pcm_frame = (double)position;
  return result;
}

WEB_EXPORT ruvo_result ruvo_web_length(ruvo_decoder* decoder, double* pcm_frames) {
  uint64_t length = 0;
  const ruvo_result result = ruvo_decoder_length(decoder, &length);
  *pcm_frames = (double)length;
  return result;
}

/* out: byte offset, frame index, PCM frames delivered; *what the text. */
WEB_EXPORT ruvo_result ruvo_web_damage(const ruvo_decoder* decoder, double* out,
                                       const char** what) {
  ruvo_damage damage = {sizeof damage};
  const ruvo_result result = ruvo_decoder_damage(decoder, &damage);
  out[0] = (double)damage.offset;
  out[1] = (double)damage.frame_index;
  out[2] = (double)damage.pcm_frames_delivered;
  *what = result == RUVO_RESULT_OK ? damage.what : NULL;
  return result;
}

/* out: status, trailer expected, stated frames, then the sample hash's low
 * and high halves. */
WEB_EXPORT ruvo_result ruvo_web_integrity(const ruvo_decoder* decoder, uint32_t* out) {
  ruvo_integrity integrity = {sizeof integrity};
  const ruvo_result result = ruvo_decoder_integrity(decoder, &integrity);
  out[0] = (uint32_t)integrity.status;
  out[1] = (uint32_t)integrity.trailer_expected;
  out[2] = integrity.stated_frames;
  out[3] = (uint32_t)integrity.pcm_hash;
  out[4] = (uint32_t)(integrity.pcm_hash >> 32);
  return result;
}

WEB_EXPORT ruvo_result ruvo_web_encoder_create(ruvo_sink* out, uint32_t sample_rate,
                                               unsigned channels, double total_pcm_frames,
                                               ruvo_encoder** encoder) {
  return ruvo_encoder_create(out, sample_rate, channels, (uint64_t)total_pcm_frames, encoder);
}

/* The damaged frames a concealing decoder read as silence: the PCM frame
 * each began at, in the order read. */
typedef struct web_damage_list {
  double* starts;
  size_t count;
  size_t capacity;
} web_damage_list;

static void web_note_damage(void* user, const ruvo_damage* damage) {
  web_damage_list* list = (web_damage_list*)user;
  if (list->count == list->capacity) {
    const size_t capacity = list->capacity == 0 ? 16 : list->capacity * 2;
    double* starts = (double*)realloc(list->starts, capacity * sizeof *starts);
    /* Without memory the stretch goes unmarked; the samples are unaffected. */
    if (starts == NULL) return;
    list->starts = starts;
    list->capacity = capacity;
  }
  list->starts[list->count++] = (double)damage->pcm_frames_delivered;
}

/* Makes decoder read damaged frames as silence and note where they began in
 * a list (null when memory is short), before its first read or seek. */
WEB_EXPORT web_damage_list* ruvo_web_conceal(ruvo_decoder* decoder) {
  web_damage_list* list = (web_damage_list*)calloc(1, sizeof *list);
  if (list == NULL) return NULL;
  if (ruvo_decoder_conceal_damage(decoder, web_note_damage, list) != RUVO_RESULT_OK) {
    free(list);
    return NULL;
  }
  return list;
}

/* The damaged frames noted since the last call: their starts go to out (up
 * to room of them), and the count is returned. */
WEB_EXPORT size_t ruvo_web_damage_take(web_damage_list* list, double* out, size_t room) {
  const size_t count = list->count < room ? list->count : room;
  for (size_t i = 0; i < count; ++i) out[i] = list->starts[i];
  for (size_t i = count; i < list->count; ++i) list->starts[i - count] = list->starts[i];
  list->count -= count;
  return count;
}

WEB_EXPORT void ruvo_web_damage_list_free(web_damage_list* list) {
  if (list == NULL) return;
  free(list->starts);
  free(list);
}

/* The names of the library's result codes and other constants, so that
 * JavaScript restates none of their values: the index-th name of a kind (0:
 * results, 1: integrity states and tag flags, 2: the encoder's tag fields)
 * with its value in *value, or null past the last. */
typedef struct web_name {
  int value;
  const char* name;
} web_name;
#define WEB_NAME(constant) {constant, #constant}
static const web_name kResultNames[] = {
    WEB_NAME(RUVO_RESULT_OK),           WEB_NAME(RUVO_RESULT_END),
    WEB_NAME(RUVO_ERROR_INVALID_ARGUMENT), WEB_NAME(RUVO_ERROR_OUT_OF_MEMORY),
    WEB_NAME(RUVO_ERROR_READ),          WEB_NAME(RUVO_ERROR_WRITE),
    WEB_NAME(RUVO_ERROR_NOT_RUVO),      WEB_NAME(RUVO_ERROR_CORRUPT_STREAM),
    WEB_NAME(RUVO_ERROR_NOT_RIFF),      WEB_NAME(RUVO_ERROR_NOT_WAVE),
    WEB_NAME(RUVO_ERROR_NO_FORMAT_CHUNK), WEB_NAME(RUVO_ERROR_NOT_PCM),
    WEB_NAME(RUVO_ERROR_NOT_16_BITS),   WEB_NAME(RUVO_ERROR_CHANNEL_COUNT),
    WEB_NAME(RUVO_ERROR_SAMPLE_RATE),   WEB_NAME(RUVO_ERROR_NO_DATA_CHUNK),
    WEB_NAME(RUVO_ERROR_CUT_SHORT),     WEB_NAME(RUVO_ERROR_INTEGRITY),
    WEB_NAME(RUVO_ERROR_NOT_SEEKABLE),  WEB_NAME(RUVO_ERROR_OUT_OF_RANGE),
    WEB_NAME(RUVO_ERROR_LENGTH_UNKNOWN), WEB_NAME(RUVO_ERROR_WAV_INCOMPLETE),
    WEB_NAME(RUVO_RESULT_NEED_INPUT),
};
static const web_name kConstantNames[] = {
    WEB_NAME(RUVO_INTEGRITY_PENDING),         WEB_NAME(RUVO_INTEGRITY_VERIFIED),
    WEB_NAME(RUVO_INTEGRITY_NO_TRAILER),      WEB_NAME(RUVO_INTEGRITY_UNKNOWN_VERSION),
    WEB_NAME(RUVO_INTEGRITY_DAMAGED),         WEB_NAME(RUVO_INTEGRITY_UNCHECKED),
    WEB_NAME(RUVO_TAG_BINARY),
};
static const web_name kTagFieldNames[] = {
    WEB_NAME(RUVO_TAG_TITLE), WEB_NAME(RUVO_TAG_ARTIST),  WEB_NAME(RUVO_TAG_ALBUM),
    WEB_NAME(RUVO_TAG_GENRE), WEB_NAME(RUVO_TAG_YEAR),    WEB_NAME(RUVO_TAG_COMMENT),
};

WEB_EXPORT const char* ruvo_web_name(int kind, size_t index, int* value) {
#define WEB_NAMES(list) list, sizeof list / sizeof *list
  static const struct {
    const web_name* names;
    size_t count;
  } kKinds[] = {{WEB_NAMES(kResultNames)}, {WEB_NAMES(kConstantNames)},
                {WEB_NAMES(kTagFieldNames)}};
  if (kind < 0 || (size_t)kind >= sizeof kKinds / sizeof *kKinds) return NULL;
  const web_name* names = kKinds[kind].names;
  if (index >= kKinds[kind].count) return NULL;
  *value = names[index].value;
  return names[index].name;
}

/* Room for one pointer or struct result, so JavaScript needs no stack. */
WEB_EXPORT void* ruvo_web_scratch(void) {
  static double scratch[8];
  return scratch;
}
