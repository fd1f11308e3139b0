"""The module-level functions: read, write, blocks, info, verify and the
whole-file WAV conversions."""

from . import _native
from ._convert import check_write_data
from ._errors import CorruptStreamError, WavError
from ._file import (ENDIAN, FORMAT, FORMAT_INFO, SUBTYPE, SUBTYPE_INFO, RuvoFile, check_effort,
                    check_threads, _check_int)
from ._outputs import output_for, refuse_same_file
from ._tags import WRITABLE_FIELDS, encode_fields, replay_gain
from ._targets import is_path, native_target, object_seekable

_FIELD_KEYS = {number: key for key, number in WRITABLE_FIELDS.items()}


def _prepare_read(f, start, stop, frames):
    """Seeks to start and gives the frames to read, as soundfile does:
    start and stop may count from the end when negative."""
    frames = _check_int("frames", frames)
    start = _check_int("start", start)
    if stop is not None:
        stop = _check_int("stop", stop)
        if frames >= 0:
            raise TypeError("only one of frames and stop may be given")
    if start == 0 and stop is None:
        return frames  # from here: the length is not needed
    length = f.frames if f.seekable() else None
    if length is None:
        if start < 0 or (stop is not None and stop < 0):
            raise ValueError("start and stop count from the end only on a source that can seek")
        if start:
            f.seek(start)
        if stop is not None:
            frames = max(stop - start, 0)
        return frames
    start, stop, _ = slice(start, stop).indices(length)
    stop = max(stop, start)
    if frames < 0:
        frames = stop - start
    f.seek(start)
    return frames


def read(file, frames=-1, start=0, stop=None, dtype="float64", always_2d=False,
         fill_value=None, out=None):
    """Reads a Ruvo stream into a numpy array; returns ``(data, samplerate)``.

    ``file`` is a path or a binary file object (a pipe too). ``frames``
    sample frames from ``start`` (-1: to the end), or the frames from
    ``start`` to ``stop``; negative start and stop count from the end.
    ``dtype`` is 'float64' (default), 'float32', 'int32' or 'int16': floats
    are the 16-bit value / 32768 exactly, int32 holds it in its top 16 bits,
    as soundfile gives 16-bit files. Mono comes back 1-D unless ``always_2d``.
    ``fill_value`` pads the array to ``frames`` rows past the end; ``out``
    is a C-contiguous array to fill instead of a new one.

    The samples are decoded with the GIL released, int16 straight into the
    array. Damage raises CorruptStreamError (or IntegrityError) with the
    frame and byte offset; no wrong sample is returned silently."""
    with RuvoFile(file) as f:
        frames = _prepare_read(f, start, stop, frames)
        data = f.read(frames, dtype, always_2d, fill_value, out)
        return data, f.samplerate


def blocks(file, blocksize=None, overlap=0, frames=-1, start=0, stop=None, dtype="float64",
           always_2d=False, fill_value=None, out=None):
    """Yields a Ruvo stream in blocks of ``blocksize`` sample frames, each
    starting ``blocksize - overlap`` frames after the one before; the
    arguments are read()'s. The file stays open while the generator runs."""
    with RuvoFile(file) as f:
        frames = _prepare_read(f, start, stop, frames)
        yield from f.blocks(blocksize, overlap, frames, dtype, always_2d, fill_value, out)


def write(file, data, samplerate, subtype=None, endian=None, format=None, closefd=True, *,
          tags=None, effort="default", trailer=True, threads=1):
    """Writes ``data`` (1-D mono or frames x channels) as a Ruvo stream.

    int16 goes in as it is, int32 by its top 16 bits, float32 and float64
    are scaled by 32768, rounded and clipped to 16 bits as soundfile writes
    16-bit files. ``subtype``, ``endian`` and ``format`` are soundfile's:
    accepted when they say what a Ruvo stream holds ('PCM_16', 'FILE',
    'RUVO'), refused otherwise. A path whose extension is not .ruvo (out.wav,
    out.flac) is refused unless ``format='RUVO'`` asks for a Ruvo stream
    under that name. ``tags`` is a dict of text items: Title, Artist, Album,
    Genre, Year and Comment (in any case), and other keys.
    ``effort`` is 'default' or 'best' (smaller, slower to write).
    ``trailer`` ends the stream with an integrity trailer that lets
    verify() and every read check the samples; with ``trailer=False`` the
    bytes are exactly those of the C library's RUVOEncode for the same
    samples and tags. ``threads`` codes frames on up to 64 threads, same bytes.
    ``closefd`` is accepted for soundfile's sake: file objects are never
    closed here."""
    array = check_write_data(data)
    with RuvoFile(file, "w", samplerate, array.shape[1], tags, frames=len(array), effort=effort,
                  trailer=trailer, threads=threads, subtype=subtype, endian=endian,
                  format=format) as f:
        f.write(array)


class RuvoInfo:
    """What info() found: samplerate, channels, frames, duration (seconds),
    tags (dict) and has_trailer; and as soundfile names them, format
    ('RUVO'), subtype ('PCM_16'), endian, format_info, subtype_info,
    sections and extra_info. frames and duration are None for a stream on a
    source that cannot seek. replaygain_track_gain, replaygain_track_peak,
    replaygain_album_gain and replaygain_album_peak are the ReplayGain items
    of the tags as floats (gains in dB), None where absent or not a number.
    str() gives soundfile's description block, with a replaygain line when
    the tags hold any."""

    format = FORMAT
    subtype = SUBTYPE
    endian = ENDIAN
    format_info = FORMAT_INFO
    subtype_info = SUBTYPE_INFO
    sections = 1
    extra_info = ""

    def __init__(self, name, samplerate, channels, frames, tags, has_trailer, verbose=False):
        self.name = name
        self.samplerate = samplerate
        self.channels = channels
        self.frames = frames
        self.duration = None if frames is None else frames / samplerate
        self.tags = tags
        self.has_trailer = has_trailer
        self.verbose = verbose
        for attribute, figure in replay_gain(tags).items():
            setattr(self, attribute, figure)

    def _duration_text(self):
        if self.duration is None:
            return "unknown (a source that cannot seek)"
        hours, rest = divmod(self.duration, 3600)
        minutes, seconds = divmod(rest, 60)
        if hours >= 1:
            return f"{hours:.0g}:{minutes:02.0g}:{seconds:05.3f} h"
        if minutes >= 1:
            return f"{minutes:02.0g}:{seconds:05.3f} min"
        if seconds <= 1:
            return f"{self.frames} samples"
        return f"{seconds:.3f} s"

    def _replay_gain_text(self):
        """'track -6.52 dB, peak 0.988553; album ...', the parts present."""
        parts = []
        for scope in ("track", "album"):
            gain = getattr(self, f"replaygain_{scope}_gain")
            peak = getattr(self, f"replaygain_{scope}_peak")
            figures = ([f"{gain:.2f} dB"] if gain is not None else []) + \
                      ([f"peak {peak:.6f}"] if peak is not None else [])
            if figures:
                parts.append(f"{scope} " + ", ".join(figures))
        return "; ".join(parts)

    def __str__(self):
        lines = [f"{self.name}",
                 f"samplerate: {self.samplerate} Hz",
                 f"channels: {self.channels}",
                 f"duration: {self._duration_text()}",
                 f"format: {self.format_info} [{self.format}]",
                 f"subtype: {self.subtype_info} [{self.subtype}]"]
        gain = self._replay_gain_text()
        if gain:
            lines.append(f"replaygain: {gain}")
        if self.verbose:
            lines += [f"endian: {self.endian}", f"sections: {self.sections}",
                      f"frames: {self.frames}", 'extra_info: """', '    """']
        return "\n".join(lines)

    def __repr__(self):
        return (f"RuvoInfo(name={self.name!r}, samplerate={self.samplerate}, "
                f"channels={self.channels}, frames={self.frames}, duration={self.duration}, "
                f"tags={self.tags!r}, has_trailer={self.has_trailer})")


def info(file, verbose=False):
    """The stream's properties without decoding it: its head, and for the
    exact length its integrity trailer (a stream without one has its frames'
    counts read instead). ``verbose`` adds soundfile's extra lines to str()."""
    with RuvoFile(file) as f:
        return RuvoInfo(f.name, f.samplerate, f.channels, f.frames, f.tags, f.has_trailer,
                        verbose)


_VERDICTS = {
    _native.INTEGRITY_VERIFIED: "verified",
    _native.INTEGRITY_NO_TRAILER: "no trailer",
    _native.INTEGRITY_UNKNOWN_VERSION: "unknown trailer version",
}


def verify(file):
    """Decodes the whole stream and checks it: returns 'verified' (the
    integrity trailer matched every frame and sample), 'no trailer' (the
    structure is sound but nothing vouches for the samples) or 'unknown
    trailer version'. Damage raises CorruptStreamError or IntegrityError,
    whose ``frame`` and ``offset`` place it."""
    decoder = _native.Decoder(native_target(file, "read"), object_seekable(file))
    try:
        status = decoder.drain()
    finally:
        decoder.close()
    return _VERDICTS.get(status, "no trailer")


def encode_wav(src, dst, *, effort="default", trailer=True, threads=1, streamed_sizes=False,
               digest=False, allow_truncated=False, tags=None):
    """Converts the 16-bit PCM WAV file ``src`` into the Ruvo stream ``dst``
    (paths or binary file objects). Its LIST/INFO fields become the tag;
    ``tags`` (a dict of text items, any keys) are set after them, an empty
    value removing its key's item. ``streamed_sizes`` reads a data chunk that
    declares 0 or 0xFFFFFFFF bytes to the end of the input. A WAV file cut
    short of its data chunk's size raises WavError unless
    ``allow_truncated``. Returns a dict of frames, input_bytes, output_bytes,
    data_truncated and samples_digest: with ``digest`` the xxHash64 of the
    samples (as decode_wav's and the trailer's; a few percent more time),
    else None. Raises WavError for input that is not 16-bit integer PCM WAV.

    A path output is written beside its name and renamed over it once
    complete: an existing file is never emptied first, and an output that is
    the input itself is refused."""
    refuse_same_file(src, dst)
    fields, items = encode_fields(tags)
    items = [(key, raw) for key, raw in items]
    items[:0] = [(_FIELD_KEYS[number], raw) for number, raw in fields]
    with output_for(dst) as target:
        figures = _native.encode_wav(native_target(src, "read"), object_seekable(src),
                                     target, check_effort(effort),
                                     bool(trailer), check_threads(threads),
                                     bool(streamed_sizes), bool(digest), items)
        if figures["data_truncated"] and not allow_truncated:
            raise WavError("the WAV file is cut short: its data chunk holds less than its "
                           "header declares; " + ("nothing written" if is_path(dst) else
                                                  "the stream written holds what it had") +
                           " (allow_truncated=True encodes it)")
    return figures


def decode_wav(src, dst, *, tags=True, start=0, stop=None):
    """Converts the Ruvo stream ``src`` into the WAV file ``dst`` (paths or
    binary file objects), sample frames ``start`` to ``stop`` (None: to the
    end); ``tags`` writes the stream's text fields as a LIST/INFO chunk.
    Returns a dict of frames, integrity and samples_digest (the xxHash64 of
    the samples written, as encode_wav's with ``digest``). On damage the WAV
    file holds every complete frame before it, and CorruptStreamError or
    IntegrityError is raised.

    The WAV header states the real sizes on a path and on a file object that
    can seek; only an output that cannot (a pipe) keeps the marks that say
    "to the end" (0xFFFFFFFF). A path output is written beside its name and
    renamed over it; an output that is the input itself is refused."""
    start = _check_int("start", start)
    stop = 0 if stop is None else _check_int("stop", stop)
    if start < 0 or stop < 0:
        raise ValueError("start and stop must not be negative")
    if stop and stop <= start:
        raise ValueError(f"stop ({stop}) must lie after start ({start})")
    refuse_same_file(src, dst)
    with output_for(dst, keep_on=CorruptStreamError) as target:
        return _native.decode_wav(native_target(src, "read"), object_seekable(src),
                                  target, not is_path(dst) and object_seekable(dst), bool(tags), start,
                                  stop)
