/* Writing: sox's samples (converted to 16 bits by sox) through the library's
 * encoder onto sox's open file, with an integrity trailer as `ruvo encode`
 * writes by default. sox's comments become tag items: the encoder's six text
 * fields directly; any other "Key=Value" needs the tag rewriter, so the
 * stream is then staged in an anonymous temporary file and copied through
 * the rewriter when sox closes the output. */
#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "format_state.h"

typedef struct field_name {
  const char* name;
  ruvo_tag_field field;
} field_name;

/* sox's comment names for the six fields, matched without regard to case;
 * DATE is what other formats' readers call the year. */
static const field_name kFields[] = {
    {"Title", RUVO_TAG_TITLE}, {"Artist", RUVO_TAG_ARTIST},   {"Album", RUVO_TAG_ALBUM},
    {"Genre", RUVO_TAG_GENRE}, {"Year", RUVO_TAG_YEAR},       {"Date", RUVO_TAG_YEAR},
    {"Comment", RUVO_TAG_COMMENT},
};

static int same_name(const char* a, size_t length, const char* b) {
  if (strlen(b) != length) return 0;
  for (size_t i = 0; i < length; ++i) {
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return 0;
  }
  return 1;
}

/* A key the tag rewriter takes: 2 to 255 printable ASCII characters. */
static int key_allowed(const char* key, size_t length) {
  if (length < 2 || length > 255) return 0;
  for (size_t i = 0; i < length; ++i) {
    if (key[i] < 0x20 || key[i] > 0x7e) return 0;
  }
  return !(length == strlen(RUVO_TRAILER_MARK_KEY) && memcmp(key, RUVO_TRAILER_MARK_KEY, length) == 0) &&
         !(length == strlen(RUVO_WAV_CHUNKS_KEY) && memcmp(key, RUVO_WAV_CHUNKS_KEY, length) == 0);
}

static int add_extra(ruvo_sox_state* state, const char* key, size_t key_length,
                     const char* value) {
  char** keys = realloc(state->extra_keys, (state->extra_count + 1) * sizeof *keys);
  if (keys != NULL) state->extra_keys = keys;
  char** values = realloc(state->extra_values, (state->extra_count + 1) * sizeof *values);
  if (values != NULL) state->extra_values = values;
  if (keys == NULL || values == NULL) return 0;
  char* key_copy = malloc(key_length + 1);
  char* value_copy = malloc(strlen(value) + 1);
  if (key_copy == NULL || value_copy == NULL) {
    free(key_copy);
    free(value_copy);
    return 0;
  }
  memcpy(key_copy, key, key_length);
  key_copy[key_length] = '\0';
  strcpy(value_copy, value);
  keys[state->extra_count] = key_copy;
  values[state->extra_count] = value_copy;
  ++state->extra_count;
  return 1;
}

/* Sorts sox's comments: "Key=Value" of a field sets the field, other valid
 * keys go to the extra items; a comment without a key joins the Comment
 * field, one per line. */
static int sort_comments(sox_format_t* ft, char** comment_text) {
  ruvo_sox_state* state = ft->priv;
  for (size_t i = 0; ft->oob.comments != NULL && ft->oob.comments[i] != NULL; ++i) {
    const char* text = ft->oob.comments[i];
    const char* equals = strchr(text, '=');
    const size_t key_length = equals != NULL ? (size_t)(equals - text) : 0;
    int field = -1;
    for (size_t f = 0; equals != NULL && f < sizeof kFields / sizeof kFields[0]; ++f) {
      if (same_name(text, key_length, kFields[f].name)) field = (int)kFields[f].field;
    }
    if (equals != NULL && field < 0 && key_allowed(text, key_length)) {
      if (equals[1] != '\0' && !add_extra(state, text, key_length, equals + 1)) return 0;
      continue;
    }
    const char* value = equals != NULL && field >= 0 ? equals + 1 : text;
    if (field < 0) field = RUVO_TAG_COMMENT;
    if (field != RUVO_TAG_COMMENT) {
      ruvo_encoder_set_tag(state->encoder, (ruvo_tag_field)field, value, strlen(value));
      continue;
    }
    const size_t old_length = *comment_text != NULL ? strlen(*comment_text) : 0;
    char* joined = realloc(*comment_text, old_length + 1 + strlen(value) + 1);
    if (joined == NULL) return 0;
    if (old_length > 0) joined[old_length] = '\n';
    strcpy(joined + old_length + (old_length > 0), value);
    *comment_text = joined;
  }
  if (*comment_text != NULL) {
    ruvo_encoder_set_tag(state->encoder, RUVO_TAG_COMMENT, *comment_text, strlen(*comment_text));
  }
  return 1;
}

static int has_extra_items(const sox_format_t* ft) {
  for (size_t i = 0; ft->oob.comments != NULL && ft->oob.comments[i] != NULL; ++i) {
    const char* text = ft->oob.comments[i];
    const char* equals = strchr(text, '=');
    if (equals == NULL || equals[1] == '\0') continue;
    int field = 0;
    for (size_t f = 0; f < sizeof kFields / sizeof kFields[0]; ++f) {
      field |= same_name(text, (size_t)(equals - text), kFields[f].name);
    }
    if (!field && key_allowed(text, (size_t)(equals - text))) return 1;
  }
  return 0;
}

int ruvo_sox_start_write(sox_format_t* ft) {
  ruvo_sox_state* state = ft->priv;
  const double rate = ft->signal.rate;
  if (!(rate >= 1 && rate <= 2147483647.0) || rate != floor(rate)) {
    return ruvo_sox_fail(ft, SOX_EFMT, "the sample rate must be a whole number of hertz",
                         RUVO_RESULT_OK);
  }
  if (ft->signal.channels < 1 || ft->signal.channels > 255) {
    return ruvo_sox_fail(ft, SOX_EFMT, "a stream has 1 to 255 channels", RUVO_RESULT_OK);
  }
  state->channels = ft->signal.channels;
  ft->signal.precision = 16;
  ft->encoding.encoding = SOX_ENCODING_SIGN2;
  ft->encoding.bits_per_sample = 16;

  FILE* out = ft->fp;
  if (has_extra_items(ft)) {
    state->staging = tmpfile();
    if (state->staging == NULL) {
      return ruvo_sox_fail(ft, SOX_EOF, "cannot make a temporary file", RUVO_RESULT_OK);
    }
    out = state->staging;
  }
  state->sink = ruvo_sink_file(out);
  if (state->sink == NULL) return ruvo_sox_fail(ft, SOX_ENOMEM, "out of memory", RUVO_RESULT_OK);
  /* sox's expected length only sizes the header's estimate; the trailer
   * states the real one, so an estimate that turns out wrong does no harm. */
  const sox_uint64_t length = ft->signal.length;
  const uint64_t pcm_frames =
      length == SOX_UNSPEC || length == SOX_UNKNOWN_LEN || length == SOX_IGNORE_LENGTH
          ? 0
          : length / state->channels;
  ruvo_result result = ruvo_encoder_create(state->sink, (uint32_t)rate, state->channels,
                                           pcm_frames, &state->encoder);
  if (result == RUVO_RESULT_OK) result = ruvo_encoder_set_trailer(state->encoder, 1);
  if (result != RUVO_RESULT_OK) return ruvo_sox_fail(ft, SOX_EOF, "cannot encode", result);
  char* comment_text = NULL;
  const int sorted = sort_comments(ft, &comment_text);
  free(comment_text);
  if (!sorted) return ruvo_sox_fail(ft, SOX_ENOMEM, "out of memory", RUVO_RESULT_OK);
  return SOX_SUCCESS;
}

size_t ruvo_sox_write(sox_format_t* ft, const sox_sample_t* buffer, size_t length) {
  ruvo_sox_state* state = ft->priv;
  const size_t pcm_frames = length / state->channels;
  if (!ruvo_sox_reserve(state, pcm_frames)) {
    ruvo_sox_fail(ft, SOX_ENOMEM, "out of memory", RUVO_RESULT_OK);
    return 0;
  }
  const size_t count = pcm_frames * state->channels;
  for (size_t i = 0; i < count; ++i) {
    /* Rounded to 16 bits, clipped at full scale (sox has dithered already). */
    const int64_t rounded =
        (int64_t)(((uint64_t)((int64_t)buffer[i] + 32768 + 2147483648LL)) >> 16) - 32768;
    if (rounded > 32767) {
      state->samples[i] = 32767;
      ++ft->clips;
    } else {
      state->samples[i] = (int16_t)rounded;
    }
  }
  const ruvo_result result = ruvo_encoder_write(state->encoder, state->samples, pcm_frames);
  if (result != RUVO_RESULT_OK) {
    ruvo_sox_fail(ft, SOX_EOF, "cannot write", result);
    return 0;
  }
  return count;
}

/* Copies the staged stream to sox's file with the extra items added. */
static ruvo_result copy_with_extras(sox_format_t* ft) {
  ruvo_sox_state* state = ft->priv;
  if (fflush(state->staging) != 0 || fseek(state->staging, 0, SEEK_SET) != 0) {
    return RUVO_ERROR_WRITE;
  }
  ruvo_source* in = ruvo_source_file(state->staging);
  ruvo_sink* out = ruvo_sink_file(ft->fp);
  ruvo_result result = RUVO_ERROR_OUT_OF_MEMORY;
  if (in != NULL && out != NULL) {
    result = ruvo_stream_rewrite_tags(in, out, state->extra_count,
                                      (const char* const*)state->extra_keys,
                                      (const char* const*)state->extra_values);
  }
  ruvo_sink_destroy(out);
  ruvo_source_destroy(in);
  return result;
}

int ruvo_sox_stop_write(sox_format_t* ft) {
  ruvo_sox_state* state = ft->priv;
  ruvo_result result = ruvo_encoder_finish(state->encoder);
  ruvo_encoder_destroy(state->encoder);
  ruvo_sink_destroy(state->sink);
  if (result == RUVO_RESULT_OK && state->staging != NULL) result = copy_with_extras(ft);
  if (state->staging != NULL) fclose(state->staging);
  for (size_t i = 0; i < state->extra_count; ++i) {
    free(state->extra_keys[i]);
    free(state->extra_values[i]);
  }
  free(state->extra_keys);
  free(state->extra_values);
  free(state->samples);
  if (result != RUVO_RESULT_OK) return ruvo_sox_fail(ft, SOX_EOF, "cannot write", result);
  return SOX_SUCCESS;
}
