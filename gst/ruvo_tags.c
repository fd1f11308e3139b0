/*
 * Converts between the stream's tag items and a GStreamer tag list, in both directions. On
 * reading, ruvo_tags_from_decoder fetches each item by index and add_item drops binary, non-UTF-8
 * or empty values. It then matches the key case-insensitively against kTextFields, then against
 * add_known's keys (year, ReplayGain, track, disc, album artist), and otherwise keeps the item as
 * an extended comment "key=value". On writing, ruvo_tags_to_encoder sets the kTextFields strings,
 * then a year taken from the date-time tag or, failing that, the date tag. kTextFields serves both
 * directions, so a row added there is both read and written.
 */
#include "ruvo_tags.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "ruvo_struct.h"

/* One row of the mapping: the item key matched on reading, the GStreamer tag, and the encoder
   field written from that tag. */
typedef struct field_tag {
  const char* key;
  const char* tag;
  ruvo_tag_field field;
} field_tag;

/* The year has its own conversion; the rest are strings. */
static const field_tag kTextFields[] = {
    {"Title", GST_TAG_TITLE, RUVO_TAG_TITLE},   {"Artist", GST_TAG_ARTIST, RUVO_TAG_ARTIST},
    {"Album", GST_TAG_ALBUM, RUVO_TAG_ALBUM},   {"Genre", GST_TAG_GENRE, RUVO_TAG_GENRE},
    {"Comment", GST_TAG_COMMENT, RUVO_TAG_COMMENT},
};

/* The item's key carries a length rather than a terminating zero, so lengths must agree before
   comparing: "Titles" never matches "Title", while "TITLE" does. */
static gboolean key_is(const ruvo_tag_item* item, const char* name) {
  return item->key_length == strlen(name) &&
         g_ascii_strncasecmp(item->key, name, item->key_length) == 0;
}

/* A year of four digits at the start of the value ("1997", "1997-05-01"). */
static gboolean add_year(GstTagList* tags, const char* value) {
  /* Exactly four digits, then a non-digit or the end. "1997-05-01" passes on its '-'; "19970"
     fails. A short value such as "19" stops at its terminating zero before any byte past it is
     read. */
  if (!g_ascii_isdigit(value[0]) || !g_ascii_isdigit(value[1]) || !g_ascii_isdigit(value[2]) ||
      !g_ascii_isdigit(value[3]) || g_ascii_isdigit(value[4])) {
    return FALSE;
  }
  /* atoi reads only the leading digits, so "1997-05-01" gives 1997; "0000" gives 0 and is refused. */
  int year = atoi(value);
  if (year < 1) return FALSE;
  GstDateTime* date = gst_date_time_new_y(year);
  if (!date) return FALSE;
  gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, GST_TAG_DATE_TIME, date, NULL);
  gst_date_time_unref(date);
  return TRUE;
}

/* "7" or "7/12": a number and its count, as the tags of track and disc. */
static gboolean add_numbers(GstTagList* tags, const char* value, const char* number_tag,
                            const char* count_tag) {
  char* end = NULL;
  guint64 number = g_ascii_strtoull(value, &end, 10);
  /* "7/12" leaves end at '/' with number 7; a zero, a value above G_MAXUINT or no digits sends the
     item to an extended comment. */
  if (end == value || number == 0 || number > G_MAXUINT) return FALSE;
  gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, number_tag, (guint)number, NULL);
  if (*end == '/') {
    const char* count_text = end + 1;
    /* The count is optional: "7/x" or "7/0" keep the track number and still count as handled. */
    guint64 count = g_ascii_strtoull(count_text, &end, 10);
    if (end != count_text && count > 0 && count <= G_MAXUINT) {
      gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, count_tag, (guint)count, NULL);
    }
  }
  return TRUE;
}

/* The ReplayGain items as other APEv2 writers store them ("-6.52 dB",
 * "0.988553"), as the doubles that rgvolume applies. */
static const struct {
  const char* key;
  const char* tag;
} kReplayGain[] = {
    {"REPLAYGAIN_TRACK_GAIN", GST_TAG_TRACK_GAIN},
    {"REPLAYGAIN_TRACK_PEAK", GST_TAG_TRACK_PEAK},
    {"REPLAYGAIN_ALBUM_GAIN", GST_TAG_ALBUM_GAIN},
    {"REPLAYGAIN_ALBUM_PEAK", GST_TAG_ALBUM_PEAK},
};

/* A number, then at most the unit "dB" and spaces. */
static gboolean add_gain_figure(GstTagList* tags, const char* tag, const char* value) {
  char* end = NULL;
  /* g_ascii_strtod ignores the locale, so "-6.52" always reads with '.'. Traced, "-6.52 dB" gives
     -6.52, skips the space and "dB" and ends at the zero; "6.5 dBm" fails. */
  double figure = g_ascii_strtod(value, &end);
  if (end == value || !isfinite(figure)) return FALSE;
  while (*end == ' ') ++end;
  if (g_ascii_strncasecmp(end, "dB", 2) == 0) end += 2;
  while (*end == ' ') ++end;
  if (*end != '\0') return FALSE;
  /* REPLACE, so a later item of the same key overrides an earlier gain. */
  gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, tag, figure, NULL);
  return TRUE;
}

/* Keys with a tag of their own beyond the six fields. */
static gboolean add_known(GstTagList* tags, const ruvo_tag_item* item, const char* value) {
  /* FALSE from any of these falls back to an extended comment in add_item, so a malformed year,
     gain or number stays as text. */
  if (key_is(item, "Year")) return add_year(tags, value);
  for (size_t i = 0; i < G_N_ELEMENTS(kReplayGain); ++i) {
    if (key_is(item, kReplayGain[i].key)) return add_gain_figure(tags, kReplayGain[i].tag, value);
  }
  if (key_is(item, "TRACKNUMBER") || key_is(item, "Track")) {
    return add_numbers(tags, value, GST_TAG_TRACK_NUMBER, GST_TAG_TRACK_COUNT);
  }
  if (key_is(item, "DISCNUMBER") || key_is(item, "Disc")) {
    return add_numbers(tags, value, GST_TAG_ALBUM_VOLUME_NUMBER, GST_TAG_ALBUM_VOLUME_COUNT);
  }
  if (key_is(item, "ALBUMARTIST") || key_is(item, "Album Artist")) {
    gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, GST_TAG_ALBUM_ARTIST, value, NULL);
    return TRUE;
  }
  return FALSE;
}

static void add_item(GstTagList* tags, const ruvo_tag_item* item) {
  /* Bytes (the WAV chunks item) are no text. */
  if (item->flags & RUVO_TAG_BINARY) return;
  /* Values copied from WAV fields may keep their terminating zero bytes. */
  size_t length = item->value_length;
  while (length > 0 && item->value[length - 1] == '\0') --length;
  if (!g_utf8_validate((const char*)item->value, (gssize)length, NULL) ||
      !g_utf8_validate(item->key, (gssize)item->key_length, NULL)) {
    return;
  }
  /* The copy is zero-terminated, which add_year's indexing and the number parsers rely on; it also
     ends at any embedded zero byte. */
  char* value = g_strndup((const char*)item->value, length);
  if (value[0] == '\0') {
    g_free(value);
    return;
  }
  for (size_t i = 0; i < G_N_ELEMENTS(kTextFields); ++i) {
    if (key_is(item, kTextFields[i].key)) {
      gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, kTextFields[i].tag, value, NULL);
      g_free(value);
      return;
    }
  }
  /* Keys matched by nothing above are kept whole as "key=value". */
  if (!add_known(tags, item, value)) {
    char* key = g_strndup(item->key, item->key_length);
    char* comment = g_strdup_printf("%s=%s", key, value);
    gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, GST_TAG_EXTENDED_COMMENT, comment, NULL);
    g_free(comment);
    g_free(key);
  }
  g_free(value);
}

GstTagList* ruvo_tags_from_decoder(const ruvo_decoder* decoder) {
  GstTagList* tags = gst_tag_list_new_empty();
  size_t count = ruvo_decoder_tag_count(decoder);
  for (size_t i = 0; i < count; ++i) {
    ruvo_tag_item item;
    RUVO_GST_INIT_STRUCT(&item);
    /* An item the library fails to return is skipped; the others still go in. */
    if (ruvo_decoder_tag(decoder, i, &item) == RUVO_RESULT_OK) add_item(tags, &item);
  }
  return tags;
}

static void set_field(ruvo_encoder* encoder, ruvo_tag_field field, const char* value) {
  ruvo_encoder_set_tag(encoder, field, value, strlen(value));
}

void ruvo_tags_to_encoder(const GstTagList* tags, ruvo_encoder* encoder) {
  for (size_t i = 0; i < G_N_ELEMENTS(kTextFields); ++i) {
    char* value = NULL;
    if (gst_tag_list_get_string(tags, kTextFields[i].tag, &value)) {
      set_field(encoder, kTextFields[i].field, value);
      g_free(value);
    }
  }
  GstDateTime* date_time = NULL;
  GDate* date = NULL;
  int year = 0;
  /* A date-time tag wins over a date tag; a year is written only when present and above zero. */
  if (gst_tag_list_get_date_time(tags, GST_TAG_DATE_TIME, &date_time)) {
    if (gst_date_time_has_year(date_time)) year = gst_date_time_get_year(date_time);
    gst_date_time_unref(date_time);
  } else if (gst_tag_list_get_date(tags, GST_TAG_DATE, &date)) {
    if (g_date_valid(date)) year = g_date_get_year(date);
    g_date_free(date);
  }
  if (year > 0) {
    char text[16];
    g_snprintf(text, sizeof text, "%d", year);
    set_field(encoder, RUVO_TAG_YEAR, text);
  }
}
