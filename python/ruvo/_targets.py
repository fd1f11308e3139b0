"""What a ``file`` argument names: a path (str, bytes or os.PathLike) or a
binary file object, and whether the object can seek."""

import os


def is_path(file):
    return isinstance(file, (str, bytes, os.PathLike))


def native_target(file, need):
    """The path as bytes for the native module, or the file object itself,
    checked to have the method ``need`` ('read' or 'write')."""
    if is_path(file):
        return os.fsencode(file)
    if isinstance(file, int) or not (hasattr(file, need) or (need == "read" and hasattr(file, "readinto"))):
        raise TypeError(f"file must be a path or a binary file object with {need}(), "
                        f"not {type(file).__name__}")
    return file


def object_seekable(file):
    """True when a file object says it can seek; pipes and sockets cannot."""
    if is_path(file):
        return True
    try:
        seekable = getattr(file, "seekable", None)
        if seekable is not None:
            return bool(seekable())
        file.tell()
        return hasattr(file, "seek")
    except Exception:
        return False
