"""Ruvo lossless audio streams as numpy arrays, with python-soundfile's
interface: read, write, blocks, info and RuvoFile (also named SoundFile),
plus verify and the whole-file WAV conversions.

    data, samplerate = ruvo.read("song.ruvo")
    ruvo.write("copy.ruvo", data, samplerate, tags={"Title": "Song"})

The coding runs in the C library with the GIL released."""

from . import _native
from ._errors import (CorruptStreamError, IntegrityError, NotRuvoError, OutOfRangeError,
                      RuvoError, WavError)
from ._file import SEEK_CUR, SEEK_END, SEEK_SET, RuvoFile
from ._functions import RuvoInfo, blocks, decode_wav, encode_wav, info, read, verify, write

# soundfile's name for the file object, so that code written for it runs.
SoundFile = RuvoFile

# The version of the library the package runs on (the package is built with
# the same checkout).
__version__ = _native.version()
__libruvo_version__ = __version__

__all__ = [
    "read", "write", "blocks", "info", "verify", "encode_wav", "decode_wav",
    "RuvoFile", "SoundFile", "RuvoInfo", "SEEK_SET", "SEEK_CUR", "SEEK_END",
    "RuvoError", "NotRuvoError", "CorruptStreamError", "IntegrityError", "WavError",
    "OutOfRangeError", "__version__", "__libruvo_version__",
]
