/* Reading: sox's open file through the library's decoder, the tag's text
 * items as sox comments ("Key=Value"), seeks through the decoder's seek, and
 * damaged frames played as silence with a warning each. */
#include <stdlib.h>
#include <string.h>

#include "format_state.h"

/* Values copied from WAV fields may keep their terminating zero bytes. */
static void add_comment(sox_format_t* ft, const ruvo_tag_item* item) {
  size_t length = item->value_length;
  while (length > 0 && item->value[length - 1] == '\0') --length;
  if (item->flags != 0 || length == 0) return;
  char* text = malloc(item->key_length + 1 + length + 1);
  if (text == NULL) return;
  memcpy(text, item->key, item->key_length);
  text[item->key_length] = '=';
  memcpy(text + item->key_length + 1, item->value, length);
  text[item->key_length + 1 + length] = '\0';
  /* A value with a zero byte inside ends there, as sox's texts do. */
  sox_append_comment(&ft->oob.comments, text);
  free(text);
}

static void read_comments(sox_format_t* ft, const ruvo_decoder* decoder) {
  const size_t count = ruvo_decoder_tag_count(decoder);
  for (size_t i = 0; i < count; ++i) {
    ruvo_tag_item item = {sizeof item};
    if (ruvo_decoder_tag(decoder, i, &item) == RUVO_RESULT_OK) add_comment(ft, &item);
  }
}

static void warn_damage(void* user, const ruvo_damage* damage) {
  sox_format_t* ft = user;
  ++((ruvo_sox_state*)ft->priv)->concealed_frames;
  lsx_warn("%s: frame %u at byte %llu is damaged (%s); played as silence", ft->filename,
           damage->frame_index, (unsigned long long)damage->offset, damage->what);
}

/* Tells the damage found where the frames end, unless concealed frames were
 * told already. */
static void warn_end(sox_format_t* ft, ruvo_result result) {
  ruvo_sox_state* state = ft->priv;
  ruvo_damage damage = {sizeof damage};
  if (result == RUVO_RESULT_END || state->end_told || state->concealed_frames > 0 ||
      ruvo_decoder_damage(state->decoder, &damage) != RUVO_RESULT_OK) {
    return;
  }
  state->end_told = 1;
  lsx_warn("%s: %s at frame %u (byte %llu): %s", ft->filename, ruvo_result_string(result),
           damage.frame_index, (unsigned long long)damage.offset, damage.what);
}

int ruvo_sox_start_read(sox_format_t* ft) {
  ruvo_sox_state* state = ft->priv;
  state->source = ruvo_source_file(ft->fp);
  if (state->source == NULL) return ruvo_sox_fail(ft, SOX_ENOMEM, "out of memory", RUVO_RESULT_OK);
  ruvo_result result = ruvo_decoder_create(state->source, &state->decoder);
  if (result != RUVO_RESULT_OK) return ruvo_sox_fail(ft, SOX_EHDR, "cannot read", result);
  ruvo_stream_info info = {sizeof info};
  ruvo_decoder_info(state->decoder, &info);
  result = ruvo_decoder_conceal_damage(state->decoder, warn_damage, ft);
  if (result != RUVO_RESULT_OK) return ruvo_sox_fail(ft, SOX_EHDR, "cannot read", result);
  state->channels = info.channels;

  ft->signal.rate = info.sample_rate;
  ft->signal.channels = info.channels;
  ft->signal.precision = 16;
  ft->encoding.encoding = SOX_ENCODING_SIGN2;
  ft->encoding.bits_per_sample = 16;
  /* The exact length costs a pass over the frames' counts (or a look at the
   * trailer); a stream that cannot seek leaves it unknown. */
  uint64_t pcm_frames = 0;
  ft->signal.length = SOX_UNSPEC;
  if (ft->seekable && ruvo_decoder_length(state->decoder, &pcm_frames) == RUVO_RESULT_OK) {
    ft->signal.length = pcm_frames * info.channels;
  }
  read_comments(ft, state->decoder);
  return SOX_SUCCESS;
}

size_t ruvo_sox_read(sox_format_t* ft, sox_sample_t* buffer, size_t length) {
  ruvo_sox_state* state = ft->priv;
  size_t wanted = length / state->channels;
  if (wanted > 65536) wanted = 65536;
  if (!ruvo_sox_reserve(state, wanted)) {
    ruvo_sox_fail(ft, SOX_ENOMEM, "out of memory", RUVO_RESULT_OK);
    return 0;
  }
  size_t done = 0;
  while (done < wanted) {
    size_t got = 0;
    const ruvo_result result = ruvo_decoder_read(
        state->decoder, state->samples + done * state->channels, wanted - done, &got);
    done += got;
    if (result == RUVO_RESULT_OK) continue;
    /* Concealed frames were told one by one; damage found where the frames
     * end (a cut stream, samples that fail the trailer's checks) comes after
     * every sample, and is told here. */
    if (result == RUVO_ERROR_READ) {
      ruvo_sox_fail(ft, SOX_EOF, "cannot decode", result);
    } else {
      warn_end(ft, result);
    }
    break;
  }
  const size_t count = done * state->channels;
  for (size_t i = 0; i < count; ++i) buffer[i] = (sox_sample_t)state->samples[i] * 65536;
  return count;
}

int ruvo_sox_seek(sox_format_t* ft, sox_uint64_t offset) {
  ruvo_sox_state* state = ft->priv;
  const ruvo_result result = ruvo_decoder_seek(state->decoder, offset / state->channels);
  if (result != RUVO_RESULT_OK) return ruvo_sox_fail(ft, SOX_EOF, "cannot seek", result);
  return SOX_SUCCESS;
}

int ruvo_sox_stop_read(sox_format_t* ft) {
  ruvo_sox_state* state = ft->priv;
  /* sox stops reading at the length it was given, before the decoder has
   * seen the frames end and checked them: one more read does. */
  uint64_t position = 0;
  int16_t sample[255];
  size_t got = 0;
  if (ft->signal.length != SOX_UNSPEC && state->decoder != NULL &&
      ruvo_decoder_tell(state->decoder, &position) == RUVO_RESULT_OK &&
      position * state->channels == ft->signal.length) {
    const ruvo_result result = ruvo_decoder_read(state->decoder, sample, 1, &got);
    if (got == 0) warn_end(ft, result);
  }
  ruvo_decoder_destroy(state->decoder);
  ruvo_source_destroy(state->source);
  free(state->samples);
  return SOX_SUCCESS;
}
