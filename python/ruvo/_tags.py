"""Tag items between the stream's bytes and Python values."""

import math
import re

from . import _native

# The ReplayGain items as `ruvo scan --write` and other writers store them
# ("-6.52 dB", "0.988553"), by the attribute that gives each as a float.
REPLAY_GAIN_KEYS = {
    "replaygain_track_gain": "REPLAYGAIN_TRACK_GAIN",
    "replaygain_track_peak": "REPLAYGAIN_TRACK_PEAK",
    "replaygain_album_gain": "REPLAYGAIN_ALBUM_GAIN",
    "replaygain_album_peak": "REPLAYGAIN_ALBUM_PEAK",
}
# A number, then at most the unit "dB" (any case), spaces around.
_GAIN_FIGURE = re.compile(r"\s*([+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:e[+-]?\d+)?)\s*(?:db)?\s*",
                          re.IGNORECASE)

# The text fields an encoder writes, by the keys the stream stores them under.
WRITABLE_FIELDS = dict(_native.TAG_FIELDS)
_FIELD_BY_LOWER = {key.lower(): key for key in WRITABLE_FIELDS}


def decode_text(raw):
    """UTF-8 when the bytes are valid UTF-8, else Latin-1 (which never fails)."""
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("latin-1")


def decode_items(items):
    """{key: value}: text items as str, without the zero bytes a WAV file's
    INFO fields end with; binary items (the WAV chunks item) as bytes."""
    tags = {}
    for key, value, flags in items:
        if flags & _native.TAG_BINARY:
            tags[decode_text(key)] = bytes(value)
        else:
            tags[decode_text(key)] = decode_text(value.rstrip(b"\0"))
    return tags


def _text_bytes(key, value):
    if isinstance(value, str):
        value = value.encode("utf-8")
    elif not isinstance(value, (bytes, bytearray)):
        raise TypeError(f"tag {key!r} must be str or bytes, not {type(value).__name__}")
    return bytes(value)


def encode_fields(tags):
    """([(field number, bytes)], [(key, bytes)]): the six standard fields
    (keys matched without regard to case, "title" is Title) for the encoder,
    and every other item as its key and text. The WAV chunks item describes
    the WAV file a stream came from, not new samples: it is left out."""
    if tags is None:
        return [], []
    if not hasattr(tags, "items"):
        raise TypeError(f"tags must be a dict, not {type(tags).__name__}")
    fields, others, seen = [], [], {}
    for key, value in tags.items():
        if not isinstance(key, str):
            raise TypeError(f"tag keys must be str, not {type(key).__name__}")
        if key == _native.WAV_CHUNKS_KEY:
            continue
        folded = key.lower()
        if folded in seen:
            raise ValueError(f"tag keys {seen[folded]!r} and {key!r} differ only in case")
        seen[folded] = key
        raw = _text_bytes(key, value)
        if folded in _FIELD_BY_LOWER:
            fields.append((WRITABLE_FIELDS[_FIELD_BY_LOWER[folded]], raw))
            continue
        if not (2 <= len(key) <= 255 and key.isascii() and key.isprintable() and "=" not in key):
            raise ValueError(f"tag key {key!r} must be 2 to 255 printable ASCII characters "
                             f"without '='")
        if b"\0" in raw:
            raise ValueError(f"tag {key!r} holds a zero byte, which a text item cannot")
        try:
            raw.decode("utf-8")
        except UnicodeDecodeError:
            raise ValueError(f"tag {key!r} is not UTF-8 text") from None
        others.append((key, raw))
    return fields, others


def replay_gain(tags):
    """{attribute: float or None} for the four ReplayGain items of ``tags``,
    keys compared without regard to case; an item that is not a number (with
    or without "dB") is None, as a missing one."""
    by_key = {}
    for key, value in tags.items():
        by_key.setdefault(key.upper(), value)
    figures = {}
    for attribute, key in REPLAY_GAIN_KEYS.items():
        value = by_key.get(key)
        match = _GAIN_FIGURE.fullmatch(value) if isinstance(value, str) else None
        figure = float(match.group(1)) if match else None
        figures[attribute] = figure if figure is not None and math.isfinite(figure) else None
    return figures
