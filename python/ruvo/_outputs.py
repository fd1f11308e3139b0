"""Where a path output is written: a new file beside it, renamed over the
name only once the output is complete, so that an existing file is never
emptied before a result replaces it (nor at all when the call fails); and
the refusal of an output that is the input itself."""

import contextlib
import os
import secrets
import stat

from ._errors import as_ruvo_os_error
from ._targets import is_path, native_target

# Names of the files set aside: '.NAME.<12 hex digits>.ruvo-part'.
_PART = ".ruvo-part"


def _identity(file):
    """(device, inode) of the file a path or a file object with a descriptor
    names; None when there is none (a missing path, BytesIO)."""
    try:
        found = os.stat(file) if is_path(file) else os.fstat(file.fileno())
    except (OSError, AttributeError, ValueError, TypeError):
        return None
    return found.st_dev, found.st_ino


def refuse_same_file(src, dst):
    """ValueError when ``dst`` is the very file ``src`` is (the same device
    and inode, whatever the names), before anything is written."""
    source = _identity(src)
    if source is not None and source == _identity(dst):
        raise ValueError(f"the output {dst!r} is the input file itself; nothing written")


class Output:
    """A path output being written: ``target`` is what the native module
    writes to (a descriptor), ``commit()`` gives the result its name and
    ``discard()`` removes what was written aside."""

    def __init__(self, path, exclusive):
        try:
            self._open(path, exclusive)
        except OSError as error:
            raise as_ruvo_os_error(error) from None

    def _open(self, path, exclusive):
        self.path = os.fsdecode(path)
        self.exclusive = exclusive
        self.part = None
        try:
            found = os.stat(self.path)
        except FileNotFoundError:
            found = None
        if exclusive and (found is not None or os.path.islink(self.path)):
            raise FileExistsError(17, "File exists", self.path)
        if found is not None and not stat.S_ISREG(found.st_mode):
            # A device or a pipe (/dev/null, a FIFO) has no old bytes to keep
            # and no folder to write beside it in: written as it is.
            self.target = os.open(self.path, os.O_WRONLY | getattr(os, "O_CLOEXEC", 0))
            return
        folder, name = os.path.split(os.path.abspath(self.path))
        flags = (os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0)
                 | getattr(os, "O_CLOEXEC", 0))
        self.part = os.path.join(folder, f".{name}.{secrets.token_hex(6)}{_PART}")
        self.target = os.open(self.part, flags, 0o666)

    def commit(self):
        try:
            self._commit()
        except OSError as error:
            self.discard()
            raise as_ruvo_os_error(error) from None

    def _commit(self):
        descriptor, self.target = self.target, None
        try:
            if self.part is not None:
                os.fsync(descriptor)
        finally:
            os.close(descriptor)
        if self.part is None:
            return
        if self.exclusive:
            # A link fails when the name was taken meanwhile: never replaced.
            os.link(self.part, self.path)
            os.unlink(self.part)
        else:
            os.replace(self.part, self.path)
        self.part = None

    def discard(self):
        if self.target is not None:
            os.close(self.target)
            self.target = None
        if self.part is not None:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(self.part)
            self.part = None


@contextlib.contextmanager
def output_for(dst, exclusive=False, keep_on=()):
    """Yields what the native module writes to for ``dst``: a file object as
    it is, a path as a descriptor of a file beside it that takes the name when
    the block ends without an exception, or with one of ``keep_on`` (after
    which the output holds a valid part of the result)."""
    if not is_path(dst):
        yield native_target(dst, "write")
        return
    output = Output(dst, exclusive)
    try:
        yield output.target
    except keep_on:
        output.commit()
        raise
    except BaseException:
        output.discard()
        raise
    output.commit()
