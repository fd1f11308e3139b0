"""Ruvo lossless audio streams as numpy arrays, with python-soundfile's
interface: read, write, blocks, info and RuvoFile, plus verify and the
whole-file WAV conversions.

    data, samplerate = ruvo.read("song.ruvo")
    ruvo.write("copy.ruvo", data, samplerate, tags={"Title": "Song"})

The coding runs in the C library with the GIL released."""

from ._errors import CorruptStreamError, IntegrityError, NotRuvoError, RuvoError, WavError
from ._file import SEEK_CUR, SEEK_END, SEEK_SET, RuvoFile
from ._functions import RuvoInfo, blocks, decode_wav, encode_wav, info, read, verify, write


def _package_version():
    try:
        from importlib.metadata import PackageNotFoundError, version
        return version("ruvo")
    except Exception:
        return "unknown"


__version__ = _package_version()

__all__ = [
    "read", "write", "blocks", "info", "verify", "encode_wav", "decode_wav",
    "RuvoFile", "RuvoInfo", "SEEK_SET", "SEEK_CUR", "SEEK_END",
    "RuvoError", "NotRuvoError", "CorruptStreamError", "IntegrityError", "WavError",
    "__version__",
]
