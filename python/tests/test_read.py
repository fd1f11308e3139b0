"""Round trips through write and read: every dtype, mono and several
channels, always_2d, fill_value and out=."""

import io
from unittest import mock

import numpy as np
import pytest

import ruvo
from conftest import FRAME, make_signal, stream_bytes


def scaled(samples, dtype):
    """What soundfile gives for 16-bit samples in each dtype."""
    if dtype == "int16":
        return samples
    if dtype == "int32":
        return samples.astype(np.int32) << 16
    return (samples.astype(np.float64) / 32768).astype(dtype)


@pytest.mark.parametrize("channels", [1, 2, 3])
@pytest.mark.parametrize("dtype", ["float64", "float32", "int32", "int16"])
def test_round_trip_each_dtype_and_layout(tmp_path, channels, dtype):
    samples = make_signal(2 * FRAME + 333, channels, seed=channels)
    path = tmp_path / "x.ruvo"
    ruvo.write(path, samples, 22050)
    data, rate = ruvo.read(str(path), dtype=dtype)
    assert rate == 22050
    assert data.dtype == np.dtype(dtype)
    assert data.shape == samples.shape
    assert np.array_equal(data, scaled(samples, dtype))


def test_written_floats_come_back_identical():
    samples = make_signal(3000, 2)
    for dtype in ("float32", "float64"):
        data = scaled(samples, dtype)
        back, _ = ruvo.read(io.BytesIO(stream_bytes(data)), dtype=dtype)
        assert np.array_equal(back, data)


def test_always_2d_gives_mono_a_channel_axis(tmp_path):
    mono = make_signal(1000, 1)
    path = tmp_path / "m.ruvo"
    ruvo.write(path, mono, 8000)
    assert ruvo.read(path)[0].shape == (1000,)
    data, _ = ruvo.read(path, dtype="int16", always_2d=True)
    assert data.shape == (1000, 1)
    assert np.array_equal(data[:, 0], mono)


def test_fill_value_pads_past_the_end(stereo_file, stereo):
    data, _ = ruvo.read(stereo_file, frames=len(stereo) + 50, start=len(stereo) - 10,
                        dtype="int16", fill_value=-7)
    assert data.shape == (len(stereo) + 50, 2)
    assert np.array_equal(data[:10], stereo[-10:])
    assert (data[10:] == -7).all()
    # Without fill_value the array stops at the end.
    data, _ = ruvo.read(stereo_file, frames=100, start=len(stereo) - 10, dtype="int16")
    assert np.array_equal(data, stereo[-10:])


@pytest.mark.parametrize("dtype", ["int16", "float32"])
def test_out_is_filled_in_place(stereo_file, stereo, dtype):
    out = np.full((FRAME + 5, 2), 99, dtype=dtype)
    data, _ = ruvo.read(stereo_file, start=100, out=out)
    assert data.base is out or data is out
    assert np.array_equal(out, scaled(stereo[100:100 + FRAME + 5], dtype))

    # Near the end: the part read comes back, or all of out with fill_value.
    out[:] = 99
    data, _ = ruvo.read(stereo_file, start=len(stereo) - 3, out=out)
    assert len(data) == 3 and (out[3:] == 99).all()
    data, _ = ruvo.read(stereo_file, start=len(stereo) - 3, out=out, fill_value=0)
    assert data is out and (out[3:] == 0).all()


def test_empty_stream_round_trips(tmp_path):
    path = tmp_path / "empty.ruvo"
    ruvo.write(path, np.zeros((0, 2), np.int16), 48000)
    data, rate = ruvo.read(path)
    assert data.shape == (0, 2) and rate == 48000
    assert ruvo.info(path).frames == 0


def test_info_and_tags(tmp_path):
    path = tmp_path / "t.ruvo"
    tags = {"Title": "Ünïcode title", "Artist": "A", "Year": "2024", "Comment": b"caf\xe9"}
    ruvo.write(path, make_signal(44100, 2), 44100, tags=tags)
    found = ruvo.info(path)
    assert (found.samplerate, found.channels, found.frames) == (44100, 2, 44100)
    assert found.duration == 1.0
    assert found.has_trailer
    # UTF-8 values come back as written; bytes that are not UTF-8 as Latin-1.
    assert found.tags == {"Title": "Ünïcode title", "Artist": "A", "Year": "2024",
                          "Comment": "café"}
    with ruvo.RuvoFile(path) as f:
        assert f.tags == found.tags and len(f) == 44100
    ruvo.write(path, make_signal(10, 1), 8000, trailer=False)
    assert not ruvo.info(path).has_trailer and ruvo.info(path).tags == {}


def test_effort_and_threads_keep_the_samples(stereo):
    plain = stream_bytes(stereo)
    assert stream_bytes(stereo, threads=2) == plain
    best = stream_bytes(stereo, effort="best")
    back, _ = ruvo.read(io.BytesIO(best), dtype="int16")
    assert np.array_equal(back, stereo)


def test_a_claimed_length_never_sizes_the_array(stereo_file, stereo):
    # A stream that claims far more frames than it holds (a forged trailer
    # says 8.8e12) gets an array that grows with what is decoded.
    import tracemalloc

    with ruvo.RuvoFile(stereo_file) as f:
        f._length = 8_800_000_000_000
        tracemalloc.start()
        try:
            data = f.read(dtype="float64")
            peak = tracemalloc.get_traced_memory()[1]
        finally:
            tracemalloc.stop()
    assert np.array_equal(data, stereo / 32768.0)
    assert peak < 64 << 20


@pytest.mark.parametrize("frames", [1, 4096, 5 * 2048 + 700, 300000])
def test_reads_that_grow_give_every_sample(tmp_path, pipe_of, frames):
    samples = make_signal(frames, 3)
    path = tmp_path / "grow.ruvo"
    ruvo.write(path, samples, 8000)
    with ruvo.RuvoFile(path) as f, mock.patch.object(ruvo._file, "_FIRST_PIECE_BYTES", 60):
        assert np.array_equal(f.read(dtype="int16"), samples)
    with mock.patch.object(ruvo._file, "_FIRST_PIECE_BYTES", 60):
        data, _ = ruvo.read(pipe_of(path.read_bytes()), dtype="float32")
    assert np.array_equal(data, samples / 32768.0)
