"""Damaged, cut and foreign input, verify's verdicts, and wrong arguments."""

import io

import numpy as np
import pytest

import ruvo
from conftest import FRAME, frame_offsets, make_signal, stream_bytes


def damaged(stream, frame):
    """The stream with 100 bytes cut out of the middle of one frame's codes:
    that frame no longer ends where the next begins."""
    offsets = frame_offsets(stream)
    middle = (offsets[frame] + offsets[frame + 1]) // 2
    return stream[:middle] + stream[middle + 100:], offsets[frame]


def test_verify_verdicts(stereo, stereo_stream):
    assert ruvo.verify(io.BytesIO(stereo_stream)) == "verified"
    assert ruvo.verify(io.BytesIO(stream_bytes(stereo, trailer=False))) == "no trailer"


@pytest.mark.parametrize("trailer", [True, False])
def test_damaged_frame_is_placed_and_never_returned(stereo, trailer):
    stream, offset = damaged(stream_bytes(stereo, trailer=trailer), 3)
    with ruvo.RuvoFile(io.BytesIO(stream)) as f:
        # The frames before the damage are sound and come out.
        assert np.array_equal(f.read(3 * FRAME, dtype="int16"), stereo[:3 * FRAME])
        with pytest.raises(ruvo.CorruptStreamError) as caught:
            f.read(dtype="int16")
    assert (caught.value.frame, caught.value.offset) == (3, offset)
    assert "frame 3" in str(caught.value)
    if trailer:
        with pytest.raises(ruvo.CorruptStreamError) as caught:
            ruvo.verify(io.BytesIO(stream))
        assert caught.value.frame == 3


def test_damage_only_the_trailer_sees(stereo):
    """Changed bits inside a frame's residuals decode to other samples
    without breaking the structure; the trailer's checks catch them."""
    stream = stream_bytes(stereo)
    offsets = frame_offsets(stream)
    middle = (offsets[3] + offsets[4]) // 2
    data = bytearray(stream)
    data[middle] ^= 0x10
    with pytest.raises(ruvo.IntegrityError) as caught:
        ruvo.read(io.BytesIO(bytes(data)))
    # Placed at the first frame of the run of frames whose check failed.
    assert caught.value.frame <= 3
    assert caught.value.offset == offsets[caught.value.frame]
    with pytest.raises(ruvo.IntegrityError):
        ruvo.verify(io.BytesIO(bytes(data)))


@pytest.mark.parametrize("keep", [0.5, 0.97])
def test_cut_stream_raises(stereo, keep):
    stream = stream_bytes(stereo)
    cut = stream[:int(len(stream) * keep)]
    with pytest.raises(ruvo.CorruptStreamError):
        ruvo.read(io.BytesIO(cut))
    with pytest.raises(ruvo.CorruptStreamError):
        ruvo.verify(io.BytesIO(cut))


def test_foreign_input(tmp_path):
    with pytest.raises(ruvo.NotRuvoError):
        ruvo.read(io.BytesIO(b"RIFF\x00\x00\x00\x00WAVEfmt " + bytes(100)))
    with pytest.raises(ruvo.NotRuvoError):
        ruvo.info(io.BytesIO(b""))
    with pytest.raises(ruvo.WavError):
        ruvo.encode_wav(io.BytesIO(b"RuVo" + bytes(60)), io.BytesIO())
    with pytest.raises(FileNotFoundError):
        ruvo.read(tmp_path / "missing.ruvo")
    path = tmp_path / "exists.ruvo"
    ruvo.write(path, make_signal(10, 1), 8000)
    with pytest.raises(FileExistsError):
        ruvo.RuvoFile(path, "x", 8000, 1)


MONO = make_signal(100, 1)


@pytest.mark.parametrize("call, error", [
    (lambda f: ruvo.read(f, dtype="uint8"), ValueError),
    (lambda f: ruvo.read(f, dtype="float16"), ValueError),
    (lambda f: ruvo.read(f, frames=10, stop=20), TypeError),
    (lambda f: ruvo.read(f, frames=1.5), TypeError),
    (lambda f: ruvo.read(f, out=np.empty((10, 3))), ValueError),
    (lambda f: ruvo.read(f, out=np.empty((10, 2))[::2]), ValueError),
    (lambda f: ruvo.read(f, out=np.empty((10, 2), np.uint8)), ValueError),
    (lambda f: ruvo.read(f, out=[0.0] * 4), TypeError),
    (lambda f: list(ruvo.blocks(f)), TypeError),
    (lambda f: list(ruvo.blocks(f, 100, out=np.empty((10, 2)))), TypeError),
    (lambda f: list(ruvo.blocks(f, 100, overlap=100)), ValueError),
    (lambda f: list(ruvo.blocks(f, 0)), ValueError),
    (lambda f: ruvo.RuvoFile(f, "rw"), ValueError),
    (lambda f: ruvo.RuvoFile(f, samplerate=8000), TypeError),
    (lambda f: ruvo.RuvoFile(f).seek(0, 7), ValueError),
    (lambda f: ruvo.RuvoFile(f).write(MONO), ValueError),
    (lambda f: ruvo.decode_wav(f, io.BytesIO(), start=10, stop=5), ValueError),
])
def test_wrong_read_arguments(stereo_file, call, error):
    with pytest.raises(error):
        call(stereo_file)


@pytest.mark.parametrize("kwargs, error", [
    (dict(data=MONO, samplerate=0), ValueError),
    (dict(data=MONO, samplerate=44100.0), TypeError),
    (dict(data=MONO, samplerate=None), TypeError),
    (dict(data=np.zeros((3, 4, 2)), samplerate=8000), ValueError),
    (dict(data=np.zeros((3, 256), np.int16), samplerate=8000), ValueError),
    (dict(data=np.zeros(3, np.uint8), samplerate=8000), TypeError),
    (dict(data=["a"], samplerate=8000), TypeError),
    (dict(data=MONO, samplerate=8000, tags={"Com=poser": "x"}), ValueError),
    (dict(data=MONO, samplerate=8000, tags={"Title": 5}), TypeError),
    (dict(data=MONO, samplerate=8000, tags=[("Title", "x")]), TypeError),
    (dict(data=MONO, samplerate=8000, effort="fast"), ValueError),
    (dict(data=MONO, samplerate=8000, threads=0), ValueError),
    (dict(data=MONO, samplerate=8000, threads=65), ValueError),
])
def test_wrong_write_arguments(kwargs, error):
    out = io.BytesIO()
    with pytest.raises(error):
        ruvo.write(out, **kwargs)


def test_closed_and_write_only_files_refuse_reads(tmp_path):
    path = tmp_path / "c.ruvo"
    f = ruvo.RuvoFile(path, "w", 8000, 1)
    with pytest.raises(ValueError):
        f.read()
    f.write(MONO)
    f.close()
    with pytest.raises(ValueError):
        f.write(MONO)
    r = ruvo.RuvoFile(path)
    r.close()
    assert r.closed
    with pytest.raises(ValueError):
        r.read()
    with pytest.raises(ValueError):
        r.seek(0)
