"""File objects: BytesIO, open files from their current position, pipes both
ways, objects with read() only, and exceptions raised by the object."""

import io
import os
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
