"""File objects: BytesIO, open files from their current position, pipes both
ways, objects with read() only, and exceptions raised by the object."""

import io
import os
import shutil
import subprocess
import sys
import threading

import numpy as np
import pytest

import ruvo
from conftest import make_signal, stream_bytes


def test_bytesio_both_ways_from_the_current_position(stereo):
    out = io.BytesIO(b"junk")
    out.seek(4)
    ruvo.write(out, stereo, 44100)
    source = io.BytesIO(out.getvalue())
    source.seek(4)  # the stream starts here
    data, _ = ruvo.read(source, dtype="int16", start=5000)
    assert np.array_equal(data, stereo[5000:])


def test_open_file_objects(tmp_path, stereo):
    path = tmp_path / "f.ruvo"
    with open(path, "wb") as raw:
        ruvo.write(raw, stereo, 44100)
    with open(path, "rb", buffering=0) as raw:  # unbuffered: readinto gives short counts
        data, _ = ruvo.read(raw, dtype="int16", start=-3000)
    assert np.array_equal(data, stereo[-3000:])


def test_write_to_a_pipe_and_read_from_one(stereo):
    read_fd, write_fd = os.pipe()
    received = []
    reader = threading.Thread(target=lambda: received.append(os.fdopen(read_fd, "rb").read()))
    reader.start()
    with os.fdopen(write_fd, "wb") as writer:
        with ruvo.RuvoFile(writer, "w", 44100, 2) as f:
            for start in range(0, len(stereo), 1000):
                f.write(stereo[start:start + 1000])
    reader.join()
    assert ruvo.verify(io.BytesIO(received[0])) == "verified"
    back, _ = ruvo.read(io.BytesIO(received[0]), dtype="int16")
    assert np.array_equal(back, stereo)


class ReadOnly:
    """Has read() and nothing else, as some stream wrappers do."""

    def __init__(self, data):
        self._data, self._at = data, 0

    def read(self, size):
        piece = self._data[self._at:self._at + min(size, 777)]
        self._at += len(piece)
        return piece


def test_object_with_read_only_is_read_forward(stereo_stream, stereo):
    data, _ = ruvo.read(ReadOnly(stereo_stream), dtype="int16")
    assert np.array_equal(data, stereo)


class Failing(io.BytesIO):
    """Raises its own error once more than `limit` bytes were read."""

    def __init__(self, data, limit):
        super().__init__(data)
        self.limit = limit

    def readinto(self, buffer):
        if self.tell() >= self.limit:
            raise ConnectionResetError("the peer went away")
        return super().readinto(buffer)


@pytest.mark.parametrize("limit", [0, 20000])
def test_the_objects_exception_comes_through(limit):
    # Over 64 KiB, so that the decoder reads more than once.
    stream = stream_bytes(make_signal(60000, 2))
    with pytest.raises(ConnectionResetError, match="peer went away"):
        ruvo.read(Failing(stream, limit))


def test_writer_exception_comes_through():
    class Full(io.RawIOBase):
        def writable(self):
            return True

        def write(self, data):
            raise OSError(28, "No space left on device")

    with pytest.raises(OSError, match="No space left"):
        ruvo.write(Full(), make_signal(50000, 2), 44100)


@pytest.mark.parametrize("bad", [io.StringIO("text"), 3, object()])
def test_objects_that_are_no_binary_files_are_refused(bad):
    with pytest.raises(TypeError):
        ruvo.read(bad)


class KeepsSlices(io.BytesIO):
    """Keeps a slice of every buffer readinto() was given, and writes through
    the kept ones on later calls: the buffers must stay valid memory."""

    def __init__(self, data):
        super().__init__(data)
        self.kept = []

    def readinto(self, buffer):
        for old in self.kept:
            old[:8] = b"\xee" * 8
        self.kept.append(buffer[0:])
        return super().readinto(buffer)


def test_buffers_kept_by_readinto_stay_the_objects_own():
    # Over 64 KiB, so that the source is read many times; run this under
    # valgrind with PYTHONMALLOC=malloc to see any write into freed memory.
    samples = make_signal(90000, 2)
    source = KeepsSlices(stream_bytes(samples))
    data, _ = ruvo.read(source, dtype="int16")
    assert np.array_equal(data, samples)
    for kept in source.kept:  # still writable, after the decoder is gone
        kept[:8] = b"\x00" * 8


class LyingSeeks(io.BytesIO):
    """Says it can seek, then fails at it: seek() raises from its call number
    ``seek_fails_from`` on, or tell() gives ``position``."""

    def __init__(self, data, seek_fails_from=None, position=None):
        super().__init__(data)
        self.seek_fails_from, self.position = seek_fails_from, position
        self.calls = 0

    def seek(self, offset, whence=0):
        self.calls += 1
        if self.seek_fails_from is not None and self.calls >= self.seek_fails_from:
            raise OSError("seek went wrong")
        return super().seek(offset, whence)

    def tell(self):
        return super().tell() if self.position is None else self.position


@pytest.mark.parametrize("lie, failing", [
    ({"seek_fails_from": 1}, None),  # at the first seek: read forward instead
    ({"seek_fails_from": 2}, "seek()"),  # on the way back to the start
    ({"seek_fails_from": 3}, "seek()"),  # when the read seeks
    ({"position": "somewhere"}, "tell()"),
    ({"position": -5}, "tell()"),
    ({"position": 2**70}, "tell()"),
])
def test_file_objects_whose_seeks_fail(lie, failing):
    # The samples come back whole, or a RuvoError names the method that
    # failed: never a TypeError from inside the package.
    samples = make_signal(200000, 2)
    source = LyingSeeks(stream_bytes(samples), **lie)
    if failing is None:
        data, _ = ruvo.read(source, dtype="int16", start=150000)
        assert np.array_equal(data, samples[150000:])
    else:
        with pytest.raises(ruvo.RuvoError, match=rf"file object's {failing[:-2]}\(\)"):
            ruvo.read(source, dtype="int16", start=150000)


@pytest.mark.skipif(not os.environ.get("RUVO_PYTHON_VALGRIND") or not shutil.which("valgrind"),
                    reason="set RUVO_PYTHON_VALGRIND=1 (and install valgrind) to run")
def test_kept_buffers_under_valgrind(tmp_path):
    # The kept-slice case in a fresh interpreter whose every allocation goes
    # through malloc, so that valgrind sees any write into freed memory.
    script = tmp_path / "kept.py"
    script.write_text(
        "import sys; sys.path[:0] = [%r]\n"
        "import ruvo, numpy as np\n"
        "from conftest import make_signal, stream_bytes\n"
        "from test_file_objects import KeepsSlices\n"
        "samples = make_signal(90000, 2)\n"
        "source = KeepsSlices(stream_bytes(samples))\n"
        "assert np.array_equal(ruvo.read(source, dtype='int16')[0], samples)\n"
        "for kept in source.kept: kept[:8] = bytes(8)\n" % os.path.dirname(__file__))
    run = subprocess.run(["valgrind", sys.executable, str(script)], capture_output=True,
                         text=True, env=dict(os.environ, PYTHONMALLOC="malloc"))
    assert run.returncode == 0, run.stderr[-2000:]
    assert "Invalid write" not in run.stderr and "free'd" not in run.stderr, run.stderr[-4000:]
