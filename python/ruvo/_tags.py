"""Tag items between the stream's bytes and Python strings."""

from . import _native

# The text fields an encoder writes, by the keys the stream stores them under.
WRITABLE_FIELDS = dict(_native.TAG_FIELDS)


def decode_text(raw):
    """UTF-8 when the bytes are valid UTF-8, else Latin-1 (which never fails)."""
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("latin-1")


def decode_items(items):
    return {decode_text(key): decode_text(value) for key, value in items}


def encode_fields(tags):
    """[(field number, bytes)] for the encoder; str values go in as UTF-8."""
    if tags is None:
        return []
    if not hasattr(tags, "items"):
        raise TypeError(f"tags must be a dict, not {type(tags).__name__}")
    fields = []
    for key, value in tags.items():
        if key not in WRITABLE_FIELDS:
            raise ValueError(f"tag key {key!r} is not one of {tuple(WRITABLE_FIELDS)}")
        if isinstance(value, str):
            value = value.encode("utf-8")
        elif not isinstance(value, (bytes, bytearray)):
            raise TypeError(f"tag {key!r} must be str or bytes, not {type(value).__name__}")
        fields.append((WRITABLE_FIELDS[key], bytes(value)))
    return fields
