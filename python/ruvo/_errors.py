"""The package's exceptions and the mapping from the library's result codes."""

from . import _native

# Result codes of the C library (ruvo_result), as the native module gives them.
_NOT_RUVO = _native.ERROR_NOT_RUVO
_CORRUPT_STREAM = _native.ERROR_CORRUPT_STREAM
_WAV_INPUT = (_native.ERROR_NOT_RIFF, _native.ERROR_NOT_WAVE, _native.ERROR_NO_FORMAT_CHUNK,
              _native.ERROR_NOT_PCM, _native.ERROR_NOT_16_BITS, _native.ERROR_CHANNEL_COUNT,
              _native.ERROR_SAMPLE_RATE, _native.ERROR_NO_DATA_CHUNK,
              _native.ERROR_WAV_INCOMPLETE)
_CUT_SHORT = _native.ERROR_CUT_SHORT
_INTEGRITY = _native.ERROR_INTEGRITY
_OUT_OF_MEMORY = _native.ERROR_OUT_OF_MEMORY
_INVALID_ARGUMENT = _native.ERROR_INVALID_ARGUMENT
_OUT_OF_RANGE = _native.ERROR_OUT_OF_RANGE


class RuvoError(RuntimeError):
    """A Ruvo stream or WAV file could not be read or written.

    A RuntimeError, as soundfile's errors are. ``code`` is the library's
    result code (a negative number), or None."""

    def __init__(self, message, code=None):
        super().__init__(message)
        self.code = code


class NotRuvoError(RuvoError):
    """The input does not begin with a Ruvo stream header."""


class CorruptStreamError(RuvoError):
    """The stream is damaged.

    ``frame`` is the index of the first damaged frame (the first is 0),
    ``offset`` its byte offset in the stream and ``frames_delivered`` the
    sample frames given out before it (all of them when the damage showed only
    at the end). Any of them is None when the library could not place the
    damage."""

    def __init__(self, message, code=None, frame=None, offset=None, frames_delivered=None):
        super().__init__(message, code)
        self.frame = frame
        self.offset = offset
        self.frames_delivered = frames_delivered


class IntegrityError(CorruptStreamError):
    """The end of the frames disagrees with the stream: its integrity trailer
    does not match the samples, is damaged or is missing although the stream
    says it was written, or the stream is cut short of its header's length.
    Every sample was given out, but some are wrong or missing from ``frame``
    on."""


class WavError(RuvoError):
    """The WAV input is not a 16-bit integer PCM WAV file, or is cut short."""


class OutOfRangeError(RuvoError, ValueError):
    """A seek to a position beyond the stream's length or before its start."""


# One class per kind of OSError, each also a RuvoError: a missing file is a
# FileNotFoundError to Python code and a RuntimeError to code ported from
# soundfile.
_OS_ERRORS = {}
for _base in (FileNotFoundError, FileExistsError, PermissionError, IsADirectoryError,
              NotADirectoryError, OSError):
    _OS_ERRORS[_base] = type(_base.__name__, (RuvoError, _base), {
        "__module__": __name__,
        "__init__": _base.__init__,
        "code": None,
        "__doc__": f"A file could not be opened or written: a {_base.__name__} and a RuvoError.",
    })
del _base


def as_ruvo_os_error(error):
    """The OSError ``error`` as the matching class that is also a RuvoError."""
    if isinstance(error, RuvoError):
        return error
    kind = next((base for base in _OS_ERRORS if isinstance(error, base)), OSError)
    return _OS_ERRORS[kind](error.errno, error.strerror, error.filename)


def _os_error(number, filename):
    """The OSError for errno ``number`` on ``filename`` (called by the native
    module)."""
    import os
    return as_ruvo_os_error(OSError(number, os.strerror(number), filename))


def _error_for(code, text, context, frame=None, offset=None, delivered=None, what=None):
    """The exception for a failed library call (called by the native module)."""
    message = f"{text} ({context})" if context else text
    if code == _OUT_OF_MEMORY:
        return MemoryError(message)
    if code == _OUT_OF_RANGE:
        return OutOfRangeError(message, code)
    if code == _INVALID_ARGUMENT:
        return ValueError(message)
    if code == _NOT_RUVO:
        return NotRuvoError(message, code)
    if code in (_CORRUPT_STREAM, _CUT_SHORT, _INTEGRITY):
        if frame is not None:
            message = f"{what or text}: frame {frame} at byte {offset} ({context})"
        cls = CorruptStreamError if code == _CORRUPT_STREAM else IntegrityError
        return cls(message, code, frame, offset, delivered)
    if code in _WAV_INPUT:
        return WavError(message, code)
    return RuvoError(message, code)


def _file_object_error(method, what, cause):
    """The RuvoError for a file object whose seek() or tell() failed (called
    by the native module); the object's exception is its cause."""
    detail = f": {type(cause).__name__}: {cause}" if cause is not None else ""
    error = RuvoError(f"the file object's {method}() {what}{detail}: it says it can seek "
                      f"(its seekable() is true), but cannot")
    error.__cause__ = cause
    return error
