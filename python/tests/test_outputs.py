"""Where conversions and writes put their bytes: never over the input, never
emptying an existing file before the result is complete, and a WAV header
with the real sizes wherever the output can seek."""

import io
import os
import wave

import numpy as np
import pytest
import soundfile as sf

import ruvo
from conftest import make_signal, stream_bytes


def wav_file(path, samples, rate=8000):
    sf.write(path, samples, rate, subtype="PCM_16", format="WAV")
    return path


@pytest.mark.parametrize("how", ["same name", "another name", "a link", "a hard link"])
@pytest.mark.parametrize("convert", ["encode_wav", "decode_wav"])
def test_an_output_that_is_the_input_is_refused(tmp_path, how, convert, stereo):
    src = tmp_path / "in"
    if convert == "encode_wav":
        wav_file(src, stereo)
    else:
        src.write_bytes(stream_bytes(stereo))
    before = src.read_bytes()
    dst = {"same name": src, "another name": tmp_path / "." / "in"}.get(how, tmp_path / "other")
    if how == "a link":
        dst.symlink_to(src)
    elif how == "a hard link":
        os.link(src, dst)
    with pytest.raises(ValueError, match="is the input file itself"):
        getattr(ruvo, convert)(str(src), str(dst))
    with open(src, "rb") as source, pytest.raises(ValueError, match="is the input file itself"):
        getattr(ruvo, convert)(source, str(dst))
    assert src.read_bytes() == before


def test_a_failed_conversion_leaves_an_existing_file_as_it_was(tmp_path):
    target = tmp_path / "keep.ruvo"
    target.write_bytes(b"precious")
    with pytest.raises(ruvo.WavError):
        ruvo.encode_wav(io.BytesIO(b"RIFF" + bytes(40)), str(target))
    with pytest.raises(ValueError):
        ruvo.write(target, np.zeros((10, 3, 2)), 8000)
    assert target.read_bytes() == b"precious"
    assert sorted(os.listdir(tmp_path)) == ["keep.ruvo"]  # nothing set aside is left


def test_outputs_replace_a_link_instead_of_writing_through_it(tmp_path, stereo):
    victim = tmp_path / "victim"
    victim.write_bytes(b"not yours")
    (tmp_path / "out.ruvo").symlink_to(victim)
    ruvo.write(tmp_path / "out.ruvo", stereo, 8000)
    assert victim.read_bytes() == b"not yours"
    assert not (tmp_path / "out.ruvo").is_symlink()
    with pytest.raises(FileExistsError):
        ruvo.RuvoFile(tmp_path / "out.ruvo", "x", 8000, 2)


class NoSeek(io.BytesIO):
    def seekable(self):
        return False


@pytest.mark.parametrize("sink", ["path", "BytesIO", "open file", "pipe-like"])
def test_decoded_wav_states_its_sizes_where_the_output_can_seek(tmp_path, sink, stereo):
    stream = tmp_path / "s.ruvo"
    stream.write_bytes(stream_bytes(stereo))
    out = tmp_path / "out.wav"
    if sink == "path":
        ruvo.decode_wav(stream, out)
        data = out.read_bytes()
    elif sink == "open file":
        with open(out, "wb") as f:
            f.write(b"lead")  # the WAV file starts at the object's position
            ruvo.decode_wav(stream, f)
        data = out.read_bytes()[4:]
    else:
        f = io.BytesIO() if sink == "BytesIO" else NoSeek()
        ruvo.decode_wav(stream, f)
        data = f.getvalue()
    sizes = int.from_bytes(data[4:8], "little"), int.from_bytes(data[40:44], "little")
    if sink == "pipe-like":
        assert sizes == (0xFFFFFFFF, 0xFFFFFFFF)
    else:
        assert sizes == (len(data) - 8, len(data) - 44)
        with wave.open(io.BytesIO(data)) as w:
            assert w.getnframes() == len(stereo)


def test_a_cut_wav_is_refused_unless_allowed(tmp_path):
    whole = wav_file(tmp_path / "whole.wav", make_signal(4000, 2))
    cut = tmp_path / "cut.wav"
    cut.write_bytes(whole.read_bytes()[:5000])
    with pytest.raises(ruvo.WavError, match="cut short.*nothing written"):
        ruvo.encode_wav(cut, tmp_path / "cut.ruvo")
    assert not (tmp_path / "cut.ruvo").exists()
    with pytest.raises(ruvo.WavError, match="cut short"):
        ruvo.encode_wav(cut, io.BytesIO())
    figures = ruvo.encode_wav(cut, tmp_path / "cut.ruvo", allow_truncated=True)
    assert figures["data_truncated"] and figures["frames"] == (5000 - 44) // 4


class BrokenSeek(io.BytesIO):
    def seek(self, offset, whence=0):
        raise OSError("seek went wrong")


def test_an_output_whose_seek_fails_gets_a_ruvo_error(tmp_path, stereo):
    stream = tmp_path / "s.ruvo"
    stream.write_bytes(stream_bytes(stereo))
    with pytest.raises(ruvo.RuvoError, match=r"file object's seek\(\) failed") as caught:
        ruvo.decode_wav(stream, BrokenSeek())
    assert isinstance(caught.value.__cause__, OSError)
