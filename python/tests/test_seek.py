"""Seek and tell at the places that matter, read(start=, stop=), and blocks
with overlap, on a path, on memory and on a pipe."""

import io

import numpy as np
import pytest

import ruvo
from conftest import FRAME


def open_source(kind, path, pipe_of):
    if kind == "path":
        return path
    data = path.read_bytes()
    return io.BytesIO(data) if kind == "bytesio" else pipe_of(data)


@pytest.mark.parametrize("kind", ["path", "bytesio"])
def test_seek_and_tell_on_seekable_sources(kind, stereo_file, stereo, pipe_of):
    length = len(stereo)
    with ruvo.RuvoFile(open_source(kind, stereo_file, pipe_of)) as f:
        assert f.seekable() and f.frames == length
        # Inside a frame, on frame boundaries, backwards, the start, the last frame.
        for target in (1000, FRAME, 3 * FRAME, 5, 0, 4 * FRAME + 1, length - 1):
            assert f.seek(target) == target and f.tell() == target
            got = f.read(3000, dtype="int16")
            assert np.array_equal(got, stereo[target:target + 3000]), target
            assert f.tell() == min(target + 3000, length)
        assert f.seek(-10, ruvo.SEEK_END) == length - 10
        assert f.seek(-2 * FRAME, ruvo.SEEK_CUR) == length - 10 - 2 * FRAME
        assert np.array_equal(f.read(4, dtype="int16"), stereo[length - 10 - 2 * FRAME:][:4])
        # At the length: allowed, nothing left. Beyond it or before 0: refused, position kept.
        assert f.seek(length) == length and f.read().shape == (0, 2)
        f.seek(77)
        for bad in (length + 1, -1):
            with pytest.raises(ValueError):
                f.seek(bad)
        assert f.tell() == 77


def test_pipe_seeks_forward_only(stereo_file, stereo, pipe_of):
    with ruvo.RuvoFile(pipe_of(stereo_file.read_bytes())) as f:
        assert not f.seekable() and f.frames is None
        with pytest.raises(TypeError):
            len(f)
        assert f.seek(FRAME + 10) == FRAME + 10
        assert np.array_equal(f.read(100, dtype="int16"), stereo[FRAME + 10:FRAME + 110])
        with pytest.raises(ruvo.RuvoError):
            f.seek(5)
        # Read to the end without knowing the length.
        rest = f.read(dtype="int16")
        assert np.array_equal(rest, stereo[FRAME + 110:])


@pytest.mark.parametrize("start, stop, frames", [
    (0, None, -1), (1000, 5000, -1), (FRAME, 2 * FRAME, -1), (-700, None, -1),
    (100, -100, -1), (3000, None, 10), (5000, 4000, -1), (0, 10**9, -1),
])
def test_read_start_stop(stereo_file, stereo, start, stop, frames):
    data, _ = ruvo.read(stereo_file, frames=frames, start=start, stop=stop, dtype="int16")
    end = stop if frames < 0 else start + frames
    assert np.array_equal(data, stereo[start:end].reshape(-1, 2))


def test_read_start_stop_from_a_pipe(stereo_file, stereo, pipe_of):
    data, _ = ruvo.read(pipe_of(stereo_file.read_bytes()), start=2500, stop=6000, dtype="int16")
    assert np.array_equal(data, stereo[2500:6000])


@pytest.mark.parametrize("kind", ["path", "pipe"])
@pytest.mark.parametrize("blocksize, overlap, fill_value", [
    (4096, 0, None), (3000, 512, None), (5000, 4999, None), (3000, 100, 0),
])
def test_blocks_with_overlap(kind, stereo_file, stereo, pipe_of, blocksize, overlap, fill_value):
    source = open_source(kind, stereo_file, pipe_of)
    got = list(ruvo.blocks(source, blocksize, overlap,
                           dtype="int16", fill_value=fill_value))
    step = blocksize - overlap
    starts = range(0, len(stereo) - overlap, step)
    assert len(got) == len(starts)
    for block, first in zip(got, starts):
        expected = stereo[first:first + blocksize]
        assert np.array_equal(block[:len(expected)], expected)
        if fill_value is None:
            assert len(block) == len(expected)
        else:
            assert len(block) == blocksize and (block[len(expected):] == fill_value).all()


def test_blocks_limited_by_frames_and_into_out(stereo_file, stereo):
    out = np.empty((1000, 2), np.int16)
    got = [b.copy() for b in ruvo.blocks(stereo_file, out=out, frames=2500, start=300)]
    assert [len(b) for b in got] == [1000, 1000, 500]
    assert np.array_equal(np.concatenate(got), stereo[300:2800])
