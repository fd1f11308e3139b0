"""Bytes and scaling against independent references: the C library's
RUVOEncode and the checkout's reference vectors for the stream bytes, and
python-soundfile for the scaling of every dtype and of written floats."""

import ctypes
import io
from pathlib import Path

import numpy as np
import pytest
import soundfile as sf

import ruvo
from conftest import GOLDEN_DIR, make_signal, stream_bytes

GOLDEN = sorted(GOLDEN_DIR.glob("*.ruvo")) if GOLDEN_DIR.is_dir() else []


@pytest.mark.skipif(not GOLDEN, reason="no checkout reference vectors")
@pytest.mark.parametrize("stream", GOLDEN, ids=lambda p: p.stem)
def test_write_without_trailer_gives_the_reference_bytes(stream):
    samples, rate = sf.read(stream.with_suffix(".wav"), dtype="int16")
    # The vectors keep a WAV file's INFO fields as they were, with the zero
    # byte that ends each; reading leaves it out, so it is given back here.
    tags = {key: value.encode() + b"\0" for key, value in ruvo.info(stream).tags.items()}
    assert stream_bytes(samples, rate, tags=tags, trailer=False) == stream.read_bytes()


def test_write_without_trailer_gives_ruvoencodes_bytes(tmp_path):
    samples = make_signal(3 * 44100 + 17, 2, seed=5)
    wav, stream = tmp_path / "in.wav", tmp_path / "c.ruvo"
    sf.write(wav, samples, 44100, subtype="PCM_16")
    library = ctypes.CDLL(str(Path(ruvo.__file__).parent / "libruvo.so.1"))
    library.RUVOEncode.argtypes = [ctypes.c_wchar_p, ctypes.c_wchar_p]
    assert library.RUVOEncode(str(wav), str(stream)) == 999
    assert stream_bytes(samples, 44100, trailer=False) == stream.read_bytes()
    # encode_wav writes the same, and adds the trailer on request.
    out = io.BytesIO()
    ruvo.encode_wav(wav, out, trailer=False)
    assert out.getvalue() == stream.read_bytes()


@pytest.mark.parametrize("channels", [1, 2])
@pytest.mark.parametrize("dtype", ["float64", "float32", "int32", "int16"])
def test_reads_equal_soundfiles(tmp_path, channels, dtype):
    samples = make_signal(5000, channels, seed=9)
    wav, stream = tmp_path / "a.wav", tmp_path / "a.ruvo"
    sf.write(wav, samples, 16000, subtype="PCM_16")
    ruvo.encode_wav(wav, stream)
    for kwargs in ({}, {"always_2d": True}, {"start": 1234, "stop": 4321}):
        expected, _ = sf.read(wav, dtype=dtype, **kwargs)
        got, _ = ruvo.read(stream, dtype=dtype, **kwargs)
        assert got.dtype == expected.dtype and got.shape == expected.shape
        assert np.array_equal(got, expected)


@pytest.mark.parametrize("dtype", ["float64", "float32"])
def test_written_floats_are_rounded_and_clipped_as_soundfile_does(tmp_path, dtype):
    rng = np.random.default_rng(3)
    ties = (np.arange(-40, 40) + 0.5) / 32768           # halfway between two steps
    near = (np.array([1, 2, -1, 100, 32767]) - 2.0 ** -np.arange(8, 30)[:, None]).ravel() / 32768
    extremes = [1.0, -1.0, 1.5, -3.0, 0.99999999, -1.0000001, np.inf, -np.inf]
    data = np.concatenate([rng.uniform(-1.2, 1.2, 20000), ties, near, extremes]).astype(dtype)
    wav = tmp_path / "f.wav"
    sf.write(wav, data, 8000, subtype="PCM_16")
    expected, _ = sf.read(wav, dtype="int16")
    got, _ = ruvo.read(io.BytesIO(stream_bytes(data, 8000)), dtype="int16")
    assert np.array_equal(got, expected)


def test_written_int32_keeps_the_top_bits_as_soundfile_does(tmp_path):
    data = np.array([0, 65535, 65536, -1, -65537, 2**31 - 1, -2**31, 123456789], np.int32)
    wav = tmp_path / "i.wav"
    sf.write(wav, data, 8000, subtype="PCM_16")
    expected, _ = sf.read(wav, dtype="int16")
    got, _ = ruvo.read(io.BytesIO(stream_bytes(data, 8000)), dtype="int16")
    assert np.array_equal(got, expected)


def test_wav_conversions_round_trip_with_tags(tmp_path):
    samples = make_signal(9000, 2)
    stream, wav = tmp_path / "t.ruvo", tmp_path / "t.wav"
    ruvo.write(stream, samples, 32000, tags={"Title": "Round", "Artist": "Trip"})
    assert ruvo.decode_wav(stream, wav)["frames"] == 9000
    back, rate = sf.read(wav, dtype="int16")
    assert rate == 32000 and np.array_equal(back, samples)
    assert sf.info(wav).extra_info.count("Round") >= 1
    again = tmp_path / "again.ruvo"
    assert ruvo.encode_wav(wav, again)["frames"] == 9000
    assert ruvo.info(again).tags == {"Title": "Round", "Artist": "Trip"}
    part = tmp_path / "part.wav"
    ruvo.decode_wav(stream, part, start=1000, stop=3000)
    assert np.array_equal(sf.read(part, dtype="int16")[0], samples[1000:3000])
