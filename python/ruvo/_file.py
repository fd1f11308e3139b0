"""RuvoFile: one Ruvo stream open for reading or writing, with soundfile's
SoundFile interface (read, write, seek, tell, blocks, frames, context manager)."""

import functools
import os
import tempfile
import threading

import numpy as np

from . import _native
from ._errors import CorruptStreamError, OutOfRangeError
from ._outputs import Output
from ._convert import WRITE_PIECE_FRAMES, check_write_data, read_dtype, to_int16
from ._tags import decode_items, encode_fields
from ._targets import is_path, native_target, object_seekable

# Modes as soundfile spells them, 'b' allowed; 'r+' (editing) does not exist.
_MODES = {"r": "r", "rb": "r", "w": "w", "wb": "w", "x": "x", "xb": "x"}

# What every Ruvo stream holds, in soundfile's words.
FORMAT = "RUVO"
SUBTYPE = "PCM_16"
ENDIAN = "FILE"
FORMAT_INFO = "Ruvo lossless audio"
SUBTYPE_INFO = "Signed 16 bit PCM"

SEEK_SET = 0
SEEK_CUR = 1
SEEK_END = 2

# Bytes of the first array a read() without ``out`` makes; it doubles as
# samples arrive, so that a stream's claimed length never sizes an allocation.
_FIRST_PIECE_BYTES = 8 << 20

_EFFORTS = {"default": _native.EFFORT_DEFAULT, "best": _native.EFFORT_BEST}


def check_layout(subtype, endian, format):
    """soundfile's subtype, endian and format arguments: accepted when they
    name what a Ruvo stream holds (any case), refused otherwise."""
    for name, value, holds in (("format", format, (FORMAT,)), ("subtype", subtype, (SUBTYPE,)),
                               ("endian", endian, (ENDIAN, "LITTLE"))):
        if value is None:
            continue
        if not isinstance(value, str):
            raise TypeError(f"{name} must be a str, not {type(value).__name__}")
        if value.upper() not in holds:
            raise ValueError(f"{name} {value!r}: a Ruvo stream is format 'RUVO', subtype 'PCM_16' "
                             f"(16-bit samples) only; write other formats and subtypes with "
                             f"soundfile")


def refuse_foreign_name(file):
    """ValueError for a path whose extension promises another format: a Ruvo
    stream under the name 'out.wav' is what no WAV reader can open."""
    if not is_path(file):
        return
    extension = os.path.splitext(os.fsdecode(file))[1]
    if extension and extension.lower() != ".ruvo":
        raise ValueError(f"{os.fsdecode(file)!r}: ruvo writes Ruvo streams, not "
                         f"{extension} files; write {extension} files with soundfile.write, or "
                         f"pass format='RUVO' to write a Ruvo stream under this name")


def check_effort(effort):
    if effort not in _EFFORTS:
        raise ValueError(f"effort must be 'default' or 'best', not {effort!r}")
    return _EFFORTS[effort]


def check_threads(threads):
    if not isinstance(threads, int) or isinstance(threads, bool) or not 1 <= threads <= 64:
        raise ValueError(f"threads must be an int from 1 to 64, not {threads!r}")
    return threads


def _one_thread(method):
    """Runs the method only when no other thread is inside this object."""

    @functools.wraps(method)
    def guarded(self, *args, **kwargs):
        if not self._lock.acquire(blocking=False):
            raise RuntimeError("this RuvoFile is in use by another thread; use one object per thread")
        try:
            return method(self, *args, **kwargs)
        finally:
            self._lock.release()

    return guarded


class RuvoFile:
    """A Ruvo stream open for reading (mode 'r') or writing ('w', or 'x' to
    refuse an existing file); 'rb', 'wb' and 'xb' as soundfile spells them.
    Also named SoundFile.

    ``file`` is a path (str, bytes or os.PathLike) or a binary file object:
    read through its readinto()/read() (and seek()/tell() when seekable()
    says so, else forward only, as from a pipe), written through write().
    A file object is read from its current position and never closed here.
    A path is written beside its name and renamed over it on close().

    Writing needs ``samplerate`` and ``channels``; ``tags`` is a dict of text
    items: Title, Artist, Album, Genre, Year and Comment (any case; str
    values are stored as UTF-8), and other keys (added through a copy of the
    stream on close); a str in its place is soundfile's subtype.
    ``frames``, when given, is the number of sample frames that will be
    written: the header then carries it, as the C encoder's whole-file
    conversion writes it. ``effort`` is 'default' or 'best', ``trailer``
    adds the integrity trailer, ``threads`` (1 to 64) codes the frames on
    that many threads with the same bytes. ``subtype``, ``endian`` and
    ``format`` are soundfile's, accepted when they say what every stream
    holds ('PCM_16', 'FILE', 'RUVO') and refused otherwise.

    Use it as a context manager, or call close(): in write mode, close()
    completes the stream."""

    def __init__(self, file, mode="r", samplerate=None, channels=None, tags=None, *,
                 frames=None, effort="default", trailer=True, threads=1, subtype=None,
                 endian=None, format=None):
        self._lock = threading.Lock()
        self._name = file if is_path(file) else getattr(file, "name", file)
        self._decoder = None
        self._encoder = None
        self._output = None
        self._items = []
        if mode not in _MODES:
            raise ValueError(f"mode must be 'r', 'w' or 'x' (with or without 'b'), not {mode!r}")
        self._mode = _MODES[mode]
        if isinstance(tags, str) and subtype is None:
            # soundfile's fifth argument is the subtype: SoundFile(f, 'w', 44100, 2, 'PCM_16').
            tags, subtype = None, tags
        check_layout(subtype, endian, format)
        if self._mode == "r":
            if samplerate is not None or channels is not None or tags is not None or frames is not None:
                raise TypeError("samplerate, channels, tags and frames are for writing only")
            self._seekable = object_seekable(file)
            self._decoder = _native.Decoder(native_target(file, "read"), self._seekable)
            self._samplerate = self._decoder.sample_rate
            self._channels = self._decoder.channels
            self._tags = decode_items(self._decoder.tags())
            self._length = None
        else:
            self._samplerate = _check_count("samplerate", samplerate, 1, 2147483647)
            self._channels = _check_count("channels", channels, 1, 255)
            expected = 0 if frames is None else _check_count("frames", frames, 0, 2**63 - 1)
            fields, self._items = encode_fields(tags)
            self._tags = {key: value for key, value in (tags or {}).items()}
            self._seekable = False
            self._written = 0
            if format is None:
                refuse_foreign_name(file)
            if is_path(file):
                self._output = Output(file, self._mode == "x")
                target = self._output.target
                if self._items and self._output.part is None:
                    self._output.discard()
                    raise ValueError("tag keys beyond the six standard ones need an output "
                                     "that is a regular file")
            else:
                target = native_target(file, "write")
                if self._items:
                    # Written to a temporary file first; close() copies the
                    # stream with the items added into the object.
                    self._output = Spill(target)
                    target = self._output.target
            try:
                self._encoder = _native.Encoder(
                    target, self._samplerate, self._channels, expected, fields,
                    check_effort(effort), bool(trailer), check_threads(threads))
            except BaseException:
                if self._output is not None:
                    self._output.discard()
                raise

    # Properties -----------------------------------------------------------

    @property
    def name(self):
        return self._name

    @property
    def mode(self):
        return self._mode

    @property
    def samplerate(self):
        return self._samplerate

    @property
    def channels(self):
        return self._channels

    @property
    def tags(self):
        """The stream's tag items, keyed as stored ("Title", ...); values are
        UTF-8, or Latin-1 when not valid UTF-8."""
        return dict(self._tags)

    # What every stream holds, read-only as soundfile's are; written as
    # methods so that type checkers see properties, not attributes.
    @property
    def format(self):
        """'RUVO', as soundfile names formats."""
        return FORMAT

    @property
    def subtype(self):
        """'PCM_16': every stream holds 16-bit samples."""
        return SUBTYPE

    @property
    def endian(self):
        """'FILE', as soundfile says for fixed byte orders."""
        return ENDIAN

    @property
    def format_info(self):
        return FORMAT_INFO

    @property
    def subtype_info(self):
        return SUBTYPE_INFO

    @property
    def sections(self):
        return 1

    @property
    def extra_info(self):
        return ""

    @property
    def closed(self):
        return self._decoder is None and self._encoder is None

    @property
    def frames(self):
        """Sample frames: the stream's exact length when reading (None from a
        source that cannot seek until its end was read), the frames written
        so far when writing."""
        if self._encoder is not None or self._mode != "r":
            return self._written
        return self._known_length(self._live_decoder())

    @property
    def has_trailer(self):
        """True when the stream says it carries an integrity trailer."""
        return self._live_decoder().trailer_expected()

    def __len__(self):
        frames = self.frames
        if frames is None:
            raise TypeError("the length of a stream on a source that cannot seek is not known "
                            "before its end")
        return frames

    def seekable(self):
        """True when reading from a path or a file object that can seek."""
        return self._mode == "r" and self._seekable

    def __repr__(self):
        state = "closed" if self.closed else f"{self._samplerate} Hz, {self._channels} ch"
        return f"RuvoFile({self._name!r}, mode={self._mode!r}, {state})"

    # Reading ----------------------------------------------------------------

    def _live_decoder(self):
        if self._decoder is None:
            if self._encoder is not None:
                raise ValueError("the file is open for writing")
            raise ValueError("I/O operation on a closed RuvoFile")
        return self._decoder

    @_one_thread
    def tell(self):
        """The position in sample frames (frames written, in write mode)."""
        if self._mode != "r":
            return self._written
        return self._live_decoder().tell()

    @_one_thread
    def seek(self, frames, whence=SEEK_SET):
        """Moves to a sample frame, from the start (SEEK_SET), the current
        position (SEEK_CUR) or the end (SEEK_END); returns the new position.
        The end itself is allowed; beyond it, or before the start, raises
        ValueError. Backwards on a source that cannot seek raises RuvoError."""
        decoder = self._live_decoder()
        frames = _check_int("frames", frames)
        if whence == SEEK_SET:
            target = frames
        elif whence == SEEK_CUR:
            target = decoder.tell() + frames
        elif whence == SEEK_END:
            length = self._known_length(decoder)
            if length is None:
                raise ValueError("SEEK_END needs the stream's length, unknown on a source that "
                                 "cannot seek")
            target = length + frames
        else:
            raise ValueError(f"whence must be SEEK_SET, SEEK_CUR or SEEK_END, not {whence!r}")
        if target < 0:
            raise OutOfRangeError(f"cannot seek to frame {target}, before the start")
        decoder.seek(target)
        return target

    @_one_thread
    def read(self, frames=-1, dtype="float64", always_2d=False, fill_value=None, out=None):
        """Reads up to ``frames`` sample frames (-1: to the end) from the
        current position.

        Returns an array of frames x channels, 1-D for mono unless
        ``always_2d``. Floats are the 16-bit value / 32768, int32 holds it in
        its top 16 bits. With ``fill_value`` the array has ``frames`` rows
        even past the end, the missing ones filled with it. ``out`` is a
        C-contiguous array to fill (its dtype decides); the part read, or all
        of it with fill_value, is returned. Damage raises CorruptStreamError
        or IntegrityError and never returns wrong samples silently."""
        return self._read(frames, dtype, always_2d, fill_value, out)

    def _read(self, frames, dtype, always_2d, fill_value, out):
        decoder = self._live_decoder()
        frames = _check_int("frames", frames)
        if out is None:
            dtype = read_dtype(dtype)
            remaining = self._remaining(decoder)
            wanted = frames
            if remaining is not None and (frames < 0 or frames > remaining):
                wanted = remaining
            # The stream's own length is a claim: the array grows as samples
            # arrive instead of being sized by it.
            data = self._read_growing(decoder, None if wanted < 0 else wanted, dtype, always_2d)
            if fill_value is not None and frames > len(data):
                data = self._pad(data, frames, fill_value)
            return data
        self._check_out(out)
        if frames < 0 or frames > len(out):
            frames = len(out)
        done = decoder.read_into(out[:frames])
        if done < len(out):
            if fill_value is None:
                out = out[:done]
            else:
                out[done:] = fill_value
        return out

    def _remaining(self, decoder):
        """Frames from the position to the end, or None when the length is
        not known: on a source that cannot seek, or when damage stops the
        count (reading then stops at the damage and places it)."""
        if not self.seekable():
            return None
        try:
            length = self._known_length(decoder)
        except CorruptStreamError:
            return None
        return None if length is None else max(length - decoder.tell(), 0)

    def _known_length(self, decoder):
        """The stream's length, measured once; None when the source turned out
        to read forward only (a file object whose seeks failed)."""
        if self._length is None:
            self._length = decoder.length()
            if self._length is None:
                self._seekable = False
        return self._length

    def _read_growing(self, decoder, frames, dtype, always_2d):
        """Reads ``frames`` sample frames (None: to the end) into an array
        that starts at a few MiB and doubles while samples keep coming, resized
        in place, so that memory follows what was decoded."""
        item_bytes = np.dtype(dtype).itemsize * self._channels
        size = max(_FIRST_PIECE_BYTES // item_bytes, 1)
        if frames is not None:
            size = min(size, frames)
        out = self._empty(size, always_2d, dtype)
        done = 0
        while True:
            done += decoder.read_into(out[done:size])
            if done < size or size == frames:
                break
            size = size * 2 if frames is None else min(size * 2, frames)
            out.resize((size,) + out.shape[1:], refcheck=False)
        if done < size:
            out.resize((done,) + out.shape[1:], refcheck=False)
        return out

    def _pad(self, data, frames, fill_value):
        padded = self._empty(frames, data.ndim == 2, data.dtype)
        padded[:len(data)] = data
        padded[len(data):] = fill_value
        return padded

    def _empty(self, frames, always_2d, dtype):
        if always_2d or self._channels > 1:
            return np.empty((frames, self._channels), dtype=dtype, order="C")
        return np.empty(frames, dtype=dtype)

    def _check_out(self, out):
        if not isinstance(out, np.ndarray):
            raise TypeError(f"out must be a numpy array, not {type(out).__name__}")
        if (out.ndim not in (1, 2) or (out.ndim == 1 and self._channels != 1)
                or (out.ndim == 2 and out.shape[1] != self._channels)):
            raise ValueError(f"out has shape {out.shape}, the stream has {self._channels} channels")
        if not out.flags.c_contiguous:
            raise ValueError("out must be C-contiguous")
        if not out.flags.writeable:
            raise ValueError("out is read-only")
        read_dtype(out.dtype)

    def blocks(self, blocksize=None, overlap=0, frames=-1, dtype="float64", always_2d=False,
               fill_value=None, out=None):
        """Yields blocks of ``blocksize`` sample frames from the current
        position, each starting ``blocksize - overlap`` frames after the one
        before; the last is shorter unless ``fill_value`` pads it. With
        ``out`` (instead of blocksize) each block is that array, refilled.
        ``frames`` limits how many frames are read (-1: to the end)."""
        self._live_decoder()
        if out is None:
            if blocksize is None:
                raise TypeError("one of blocksize and out must be given")
            blocksize = _check_int("blocksize", blocksize)
            dtype = read_dtype(dtype)
            out = self._empty(blocksize, always_2d, dtype)
            copy_out = True
        else:
            if blocksize is not None:
                raise TypeError("only one of blocksize and out may be given")
            self._check_out(out)
            blocksize = len(out)
            copy_out = False
        overlap = _check_int("overlap", overlap)
        if blocksize <= 0 or not 0 <= overlap < blocksize:
            raise ValueError(f"blocks need blocksize > 0 and 0 <= overlap < blocksize "
                             f"(blocksize {blocksize}, overlap {overlap})")
        frames = _check_int("frames", frames)
        remaining = self._remaining(self._live_decoder())
        if remaining is not None:
            if frames < 0 or (frames > remaining and fill_value is None):
                frames = remaining
        elif frames < 0:
            frames = None  # to the end of the source
        return self._blocks(blocksize, overlap, frames, fill_value, out, copy_out)

    def _blocks(self, blocksize, overlap, frames, fill_value, out, copy_out):
        kept = 0  # frames carried over from the block before
        while frames is None or frames > 0:
            if kept:
                out[:kept] = out[blocksize - kept:blocksize]
            want = blocksize - kept if frames is None else min(blocksize - kept, frames)
            got = len(self.read(want, out=out[kept:kept + want]))
            if got == 0:
                return
            filled = kept + got
            if filled < blocksize and fill_value is not None:
                out[filled:] = fill_value
                block = out
            else:
                block = out[:filled]
            yield block.copy() if copy_out else block
            if frames is not None:
                frames -= got
            if got < want:
                return
            kept = overlap

    # Writing ----------------------------------------------------------------

    @_one_thread
    def write(self, data):
        """Appends sample frames: a 1-D array for mono or frames x channels,
        int16 as it is, int32 by its top 16 bits, floats scaled by 32768,
        rounded and clipped as soundfile writes 16-bit files."""
        if self._encoder is None:
            raise ValueError("the file is not open for writing" if self._mode == "r"
                             else "I/O operation on a closed RuvoFile")
        array = check_write_data(data, self._channels)
        for start in range(0, len(array), WRITE_PIECE_FRAMES):
            self._encoder.write(to_int16(array[start:start + WRITE_PIECE_FRAMES]))
        self._written += len(array)

    # Closing ----------------------------------------------------------------

    @_one_thread
    def close(self):
        """Closes the stream; in write mode it first writes the last frame
        (and the trailer): the stream is complete only after this."""
        self._close(finish=True)

    def _close(self, finish):
        if self._decoder is not None:
            decoder, self._decoder = self._decoder, None
            decoder.close()
        if self._encoder is not None:
            encoder, self._encoder = self._encoder, None
            output, self._output = self._output, None
            try:
                if finish:
                    encoder.finish()  # flushes and closes the output
                if output is not None and finish:
                    self._commit(output)
            finally:
                encoder.close()
                if output is not None:
                    output.discard()

    def _commit(self, output):
        """Gives the written stream its name; with tag items beyond the six,
        a copy that carries them does."""
        if not self._items:
            output.commit()
            return
        if isinstance(output, Spill):
            output.copy_with(self._items)
            return
        final = Output(self._name, self._mode == "x")
        try:
            _native.rewrite_tags(os.fsencode(output.part), final.target, self._items)
        except BaseException:
            final.discard()
            raise
        final.commit()

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, traceback):
        if exc_type is None:
            self.close()
        else:
            # Complete what was written, but let the first error through.
            try:
                self._close(finish=True)
            except Exception:
                pass

    def __del__(self):
        try:
            if self._lock.acquire(blocking=False):
                self._close(finish=True)
        except Exception:
            pass


def _check_int(name, value):
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    return int(value)


def _check_count(name, value, low, high):
    if value is None:
        raise TypeError(f"{name} is required for writing")
    value = _check_int(name, value)
    if not low <= value <= high:
        raise ValueError(f"{name} must be {low} to {high}, not {value}")
    return value


class Spill:
    """A stream on its way to a file object, held in a temporary file until
    tag items the encoder cannot set are added on the way out."""

    def __init__(self, destination):
        self.destination = destination
        self.file = tempfile.TemporaryFile()
        self.target = self.file.fileno()

    def copy_with(self, items):
        self.file.seek(0)
        _native.rewrite_tags(self.file, self.destination, items)

    def discard(self):
        self.file.close()
