/* A VLC 3 demuxer for .ruvo files: it recognises the stream's magic, decodes
 * through the library and hands VLC 16-bit PCM, seeks by time and position
 * through the library's seek, reports the length and the tag items as
 * metadata (the ReplayGain items as the audio's replay gain), and plays
 * damaged frames as silence with a warning in VLC's log. */
#ifdef HAVE_CONFIG_H
#include "config.h"
#endif
/* vlc_plugin.h, included below, reads these to name and license the module, so they must be
   defined before it. */
#define MODULE_NAME ruvo
#define MODULE_STRING "ruvo"
#define VLC_MODULE_LICENSE VLC_LICENSE_LGPL_2_1_PLUS
#define VLC_MODULE_COPYRIGHT "Ruvo"

#include <stdlib.h>
#include <string.h>
#include <vlc_common.h>
#include <vlc_charset.h>
#include <vlc_demux.h>
#include <vlc_meta.h>
#include <vlc_plugin.h>

#include "ruvo/ruvo.h"

/* PCM frames per block handed to VLC: about 93 ms at 44100 Hz. */
#define BLOCK_FRAMES 4096

/* Per-demuxer state kept in demux->p_sys, allocated zeroed in Open and freed in Close. */
typedef struct demux_sys_t {
  ruvo_source* source;
  ruvo_decoder* decoder;
  es_out_id_t* es;
  uint32_t rate;
  unsigned channels;
  uint64_t length;  /* PCM frames; 0 when unknown */
  /* The PCM frame the next block starts at: advanced by each block sent and set by SeekTo. */
  uint64_t position;
  /* Set once a decoder read returns anything but OK, so Demux stops reading; SeekTo clears it. */
  int ended;
  int concealed;    /* a damaged frame was played as silence (and told) */
} ruvo_demux;

/* Read callback for the library's source: a negative count from VLC's stream becomes
   RUVO_READ_ERROR, while 0 at the stream's end stays 0. */
static size_t ReadBytes(void* user, void* buffer, size_t size) {
  demux_t* demux = user;
  const ssize_t got = vlc_stream_Read(demux->s, buffer, size);
  return got < 0 ? RUVO_READ_ERROR : (size_t)got;
}

/* Offsets from the end are made absolute with the stream size, since vlc_stream_Seek takes only
   absolute positions: size 1000 and offset -16 seek to 984. Any other origin passes offset through
   unchanged. */
static int SeekBytes(void* user, int64_t offset, int origin) {
  demux_t* demux = user;
  uint64_t size = 0;
  if (origin == RUVO_SEEK_END) {
    if (vlc_stream_GetSize(demux->s, &size) != VLC_SUCCESS) return -1;
    offset += (int64_t)size;
  }
  /* A negative target is refused before the cast to unsigned. */
  return offset < 0 || vlc_stream_Seek(demux->s, (uint64_t)offset) != VLC_SUCCESS ? -1 : 0;
}

static int64_t TellBytes(void* user) {
  demux_t* demux = user;
  return (int64_t)vlc_stream_Tell(demux->s);
}

/* Registered in Open and called by the decoder for each concealed frame; setting concealed keeps
   Demux from telling the damage again when reading stops. */
static void WarnDamage(void* user, const ruvo_damage* damage) {
  demux_t* demux = user;
  ((ruvo_demux*)demux->p_sys)->concealed = 1;
  msg_Warn(demux, "frame %u at byte %" PRIu64 " is damaged (%s); played as silence",
           damage->frame_index, damage->offset, damage->what);
}

/* Microseconds for a count of PCM frames, multiplied before dividing to keep precision: 44100
   frames at 44100 Hz give 1000000. */
static int64_t TimeOf(const ruvo_demux* sys, uint64_t pcm_frame) {
  return (int64_t)(pcm_frame * CLOCK_FREQ / sys->rate);
}

/* VLC's channel layout for the WAV order of the stream's channels; 0 for a
 * count whose order VLC lays out differently. */
static uint32_t PhysicalChannels(unsigned channels) {
  switch (channels) {
    case 1: return AOUT_CHAN_CENTER;
    case 2: return AOUT_CHANS_STEREO;
    case 3: return AOUT_CHANS_STEREO | AOUT_CHAN_CENTER;
    case 4: return AOUT_CHANS_4_0;
    /* Counts above 4 give 0, which Open refuses. */
    default: return 0;
  }
}

/* The tag's text up to its first zero byte, as a new string. */
static char* ItemText(const ruvo_tag_item* item) {
  /* Stops at the first zero byte or at value_length, whichever comes first, so a value without a
     terminator is still read in bounds. */
  size_t length = 0;
  while (length < item->value_length && item->value[length] != '\0') ++length;
  return strndup((const char*)item->value, length);
}

/* Lengths must be equal as well, so a key "Titles" does not match "Title"; strncasecmp alone
   compares only key_length bytes. */
static int KeyIs(const ruvo_tag_item* item, const char* name) {
  return item->key_length == strlen(name) && strncasecmp(item->key, name, item->key_length) == 0;
}

/* Fills VLC's replay-gain fields from text tag items; binary items (nonzero flags) are skipped,
   and a later item with the same key overwrites an earlier one. */
static void ReadReplayGain(const ruvo_decoder* decoder, audio_replay_gain_t* gain) {
  static const struct {
    const char* key;
    int which;
    int peak;
  } kItems[] = {
      {"REPLAYGAIN_TRACK_GAIN", AUDIO_REPLAY_GAIN_TRACK, 0},
      {"REPLAYGAIN_TRACK_PEAK", AUDIO_REPLAY_GAIN_TRACK, 1},
      {"REPLAYGAIN_ALBUM_GAIN", AUDIO_REPLAY_GAIN_ALBUM, 0},
      {"REPLAYGAIN_ALBUM_PEAK", AUDIO_REPLAY_GAIN_ALBUM, 1},
  };
  const size_t count = ruvo_decoder_tag_count(decoder);
  for (size_t i = 0; i < count; ++i) {
    ruvo_tag_item item = {sizeof item, NULL, 0, NULL, 0, 0};
    if (ruvo_decoder_tag(decoder, i, &item) != RUVO_RESULT_OK || item.flags != 0) continue;
    for (size_t k = 0; k < sizeof kItems / sizeof kItems[0]; ++k) {
      if (!KeyIs(&item, kItems[k].key)) continue;
      char* text = ItemText(&item);
      if (text == NULL) continue;
      /* us_atof parses with a dot as the decimal mark whatever the locale, and stops at the first
         character that is not part of the number: "-6.5 dB" gives -6.5. */
      const float value = (float)us_atof(text);
      if (kItems[k].peak) {
        /* Each value comes with a flag that marks it as present; gains and peaks have separate
           pairs for track and album. */
        gain->pb_peak[kItems[k].which] = true;
        gain->pf_peak[kItems[k].which] = value;
      } else {
        gain->pb_gain[kItems[k].which] = true;
        gain->pf_gain[kItems[k].which] = value;
      }
      free(text);
    }
  }
}

/* Each text item goes to VLC's named field when its key matches kFields case-insensitively, or
   else to the extra fields under its own key. Year and Date both set vlc_meta_Date, so whichever
   comes later in the tag wins. */
static void FillMeta(const ruvo_decoder* decoder, vlc_meta_t* meta) {
  static const struct {
    const char* key;
    vlc_meta_type_t type;
  } kFields[] = {
      {"Title", vlc_meta_Title},     {"Artist", vlc_meta_Artist},
      {"Album", vlc_meta_Album},     {"Genre", vlc_meta_Genre},
      {"Year", vlc_meta_Date},       {"Date", vlc_meta_Date},
      {"Comment", vlc_meta_Description}, {"Track", vlc_meta_TrackNumber},
  };
  const size_t count = ruvo_decoder_tag_count(decoder);
  for (size_t i = 0; i < count; ++i) {
    ruvo_tag_item item = {sizeof item, NULL, 0, NULL, 0, 0};
    if (ruvo_decoder_tag(decoder, i, &item) != RUVO_RESULT_OK || item.flags != 0) continue;
    char* text = ItemText(&item);
    if (text == NULL) continue;
    int known = 0;
    for (size_t f = 0; f < sizeof kFields / sizeof kFields[0]; ++f) {
      if (KeyIs(&item, kFields[f].key)) {
        vlc_meta_Set(meta, kFields[f].type, text);
        known = 1;
      }
    }
    if (!known) {
      /* The key bytes have no terminator, so a copy is made for vlc_meta_AddExtra; when the copy
         cannot be allocated, the item is dropped. */
      char* key = strndup(item.key, item.key_length);
      if (key != NULL) vlc_meta_AddExtra(meta, key, text);
      free(key);
    }
    free(text);
  }
}

/* Fills one block of up to BLOCK_FRAMES interleaved frames and sends whatever it got. A short last
   block is still sent; EOF comes on the next call, through ended or through done being 0. */
static int Demux(demux_t* demux) {
  ruvo_demux* sys = demux->p_sys;
  if (sys->ended) return VLC_DEMUXER_EOF;
  block_t* block = block_Alloc((size_t)BLOCK_FRAMES * sys->channels * sizeof(int16_t));
  if (block == NULL) return VLC_DEMUXER_EGENERIC;
  size_t done = 0;
  ruvo_result result = RUVO_RESULT_OK;
  /* A read may return fewer frames than asked with OK, so reading repeats, each time writing after
     the frames already in the block. */
  while (done < BLOCK_FRAMES && result == RUVO_RESULT_OK) {
    size_t got = 0;
    result = ruvo_decoder_read(sys->decoder, (int16_t*)block->p_buffer + done * sys->channels,
                               BLOCK_FRAMES - done, &got);
    done += got;
  }
  if (result != RUVO_RESULT_OK) {
    sys->ended = 1;
    /* Concealed frames were told one by one; damage found where the frames
     * end (a cut stream, samples that fail the trailer's checks) is told
     * here. */
    ruvo_damage damage = {sizeof damage, 0, 0, 0, NULL};
    if (result != RUVO_RESULT_END && !sys->concealed &&
        ruvo_decoder_damage(sys->decoder, &damage) == RUVO_RESULT_OK && damage.what != NULL) {
      msg_Warn(demux, "%s at frame %u (byte %" PRIu64 "): %s", ruvo_result_string(result),
               damage.frame_index, damage.offset, damage.what);
    } else if (result != RUVO_RESULT_END && result != RUVO_ERROR_CORRUPT_STREAM) {
      msg_Warn(demux, "%s", ruvo_result_string(result));
    }
  }
  /* Nothing decoded: the block is freed and EOF returned, even when the stop was an error. */
  if (done == 0) {
    block_Release(block);
    return VLC_DEMUXER_EOF;
  }
  block->i_buffer = done * sys->channels * sizeof(int16_t);
  block->i_nb_samples = (unsigned)done;
  /* Timestamps come from position, so after SeekTo the next block starts at the sought time:
     position 44100 at 44100 Hz gives VLC_TS_0 + 1000000. */
  block->i_pts = block->i_dts = VLC_TS_0 + TimeOf(sys, sys->position);
  /* The difference of two rounded times, so the lengths of consecutive blocks add up exactly to
     the next block's timestamp. */
  block->i_length = TimeOf(sys, sys->position + done) - TimeOf(sys, sys->position);
  es_out_SetPCR(demux->out, block->i_pts);
  es_out_Send(demux->out, sys->es, block);
  sys->position += done;
  return VLC_DEMUXER_SUCCESS;
}

/* Clamps the target to the known length (0 means unknown, with no clamp). A corrupt-stream result
   still resets position and ended as a good seek does. */
static int SeekTo(demux_t* demux, uint64_t pcm_frame) {
  ruvo_demux* sys = demux->p_sys;
  if (sys->length > 0 && pcm_frame > sys->length) pcm_frame = sys->length;
  const ruvo_result result = ruvo_decoder_seek(sys->decoder, pcm_frame);
  if (result != RUVO_RESULT_OK && result != RUVO_ERROR_CORRUPT_STREAM) {
    msg_Err(demux, "cannot seek: %s", ruvo_result_string(result));
    return VLC_EGENERIC;
  }
  sys->position = pcm_frame;
  sys->ended = 0;
  return VLC_SUCCESS;
}

static int Control(demux_t* demux, int query, va_list args) {
  ruvo_demux* sys = demux->p_sys;
  switch (query) {
    case DEMUX_CAN_SEEK:
      /* Seeking is offered only when VLC's stream can seek. */
      return vlc_stream_Control(demux->s, STREAM_CAN_SEEK, va_arg(args, bool*));
    case DEMUX_CAN_PAUSE:
    case DEMUX_CAN_CONTROL_PACE:
      *va_arg(args, bool*) = true;
      return VLC_SUCCESS;
    case DEMUX_SET_PAUSE_STATE:
      return VLC_SUCCESS;
    case DEMUX_GET_PTS_DELAY:
      return vlc_stream_Control(demux->s, STREAM_GET_PTS_DELAY, va_arg(args, int64_t*));
    case DEMUX_GET_LENGTH:
      *va_arg(args, int64_t*) = TimeOf(sys, sys->length);
      return VLC_SUCCESS;
    case DEMUX_GET_TIME:
      *va_arg(args, int64_t*) = TimeOf(sys, sys->position);
      return VLC_SUCCESS;
    case DEMUX_SET_TIME: {
      const int64_t time = va_arg(args, int64_t);
      /* Microseconds to frames: 2500000 at 44100 Hz is frame 110250. Times at or below 0 seek to
         the start. */
      return SeekTo(demux, time <= 0 ? 0 : (uint64_t)time * sys->rate / CLOCK_FREQ);
    }
    case DEMUX_GET_POSITION:
      *va_arg(args, double*) = sys->length > 0 ? (double)sys->position / (double)sys->length : 0;
      return VLC_SUCCESS;
    case DEMUX_SET_POSITION: {
      const double position = va_arg(args, double);
      /* A fraction needs a known length: 0.5 of 441000 frames seeks to frame 220500. */
      if (sys->length == 0) return VLC_EGENERIC;
      return SeekTo(demux, position <= 0 ? 0 : (uint64_t)(position * (double)sys->length));
    }
    case DEMUX_GET_META:
      FillMeta(sys->decoder, va_arg(args, vlc_meta_t*));
      return VLC_SUCCESS;
    default:
      return VLC_EGENERIC;
  }
}

/* Also called on Open's failure paths. The decoder is destroyed before the source it reads from. */
static void Close(vlc_object_t* object) {
  demux_t* demux = (demux_t*)object;
  ruvo_demux* sys = demux->p_sys;
  ruvo_decoder_destroy(sys->decoder);
  ruvo_source_destroy(sys->source);
  free(sys);
}

/* Peeks at the 4-byte magic, so the stream position is untouched when it declines. It then builds
   a seekable source over VLC's stream, a concealing decoder and the stream info, refuses channel
   counts without a VLC layout, and adds a native-endian 16-bit PCM stream; pf_demux and pf_control
   are set only on success. */
static int Open(vlc_object_t* object) {
  demux_t* demux = (demux_t*)object;
  const uint8_t* peek = NULL;
  if (vlc_stream_Peek(demux->s, &peek, 4) < 4 || memcmp(peek, "RuVo", 4) != 0) {
    return VLC_EGENERIC;
  }
  ruvo_demux* sys = calloc(1, sizeof *sys);
  if (sys == NULL) return VLC_ENOMEM;
  /* Set before any failure path, so Close and WarnDamage find the state through demux. */
  demux->p_sys = sys;
  sys->source = ruvo_source_seekable_callback(ReadBytes, SeekBytes, TellBytes, demux);
  ruvo_result result = sys->source == NULL
                           ? RUVO_ERROR_OUT_OF_MEMORY
                           : ruvo_decoder_create(sys->source, &sys->decoder);
  if (result == RUVO_RESULT_OK) {
    /* Concealment is turned on before any read, so damaged frames decode as silence and reach
       WarnDamage. */
    result = ruvo_decoder_conceal_damage(sys->decoder, WarnDamage, demux);
  }
  ruvo_stream_info info = {sizeof info, 0, 0, 0, 0, 0};
  if (result == RUVO_RESULT_OK) result = ruvo_decoder_info(sys->decoder, &info);
  if (result != RUVO_RESULT_OK) {
    msg_Err(demux, "cannot read the stream: %s", ruvo_result_string(result));
    Close(object);
    return VLC_EGENERIC;
  }
  if (PhysicalChannels(info.channels) == 0) {
    msg_Err(demux, "%u channels are not supported", info.channels);
    Close(object);
    return VLC_EGENERIC;
  }
  sys->rate = info.sample_rate;
  sys->channels = info.channels;
  /* A length the decoder cannot give is left at 0, which Control reports as an unknown length and
     position. */
  if (ruvo_decoder_length(sys->decoder, &sys->length) != RUVO_RESULT_OK) sys->length = 0;

  es_format_t format;
  es_format_Init(&format, AUDIO_ES, VLC_CODEC_S16N);
  format.audio.i_rate = info.sample_rate;
  format.audio.i_channels = info.channels;
  format.audio.i_physical_channels = PhysicalChannels(info.channels);
  format.audio.i_bitspersample = 16;
  /* Bytes per interleaved frame: 4 for stereo. */
  format.audio.i_blockalign = info.channels * 2;
  ReadReplayGain(sys->decoder, &format.audio_replay_gain);
  sys->es = es_out_Add(demux->out, &format);
  /* es_out_Add keeps its own copy of the format, so this one is cleaned at once. */
  es_format_Clean(&format);
  if (sys->es == NULL) {
    Close(object);
    return VLC_EGENERIC;
  }
  demux->pf_demux = Demux;
  demux->pf_control = Control;
  return VLC_SUCCESS;
}

/* VLC tries demuxers in order of their capability score; the magic check in Open makes this one
   decline other files. */
vlc_module_begin()
  set_shortname("Ruvo")
  set_description("Ruvo lossless audio")
  set_category(CAT_INPUT)
  set_subcategory(SUBCAT_INPUT_DEMUX)
  set_capability("demux", 155)
  set_callbacks(Open, Close)
  add_shortcut("ruvo")
vlc_module_end()
