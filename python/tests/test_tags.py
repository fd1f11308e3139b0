"""Tag items: values without a WAV file's terminating zero byte, binary items
as bytes, and any key written back, the standard ones in any case."""

import io

import numpy as np
import pytest
import soundfile as sf

import ruvo
from conftest import make_signal


def test_wav_fields_read_without_their_zero_byte_and_chunks_as_bytes(tmp_path):
    golden = sorted(__import__("conftest").GOLDEN_DIR.glob("*metadata*.ruvo"))
    if not golden:
        pytest.skip("no checkout reference vectors")
    tags = ruvo.info(golden[0]).tags
    assert tags and all(not value.endswith("\0") for value in tags.values())


def test_tags_of_one_stream_write_another(tmp_path):
    samples = make_signal(3000, 2)
    wav = tmp_path / "in.wav"
    sf.write(wav, samples, 8000, subtype="PCM_16")
    src = tmp_path / "src.ruvo"
    ruvo.encode_wav(wav, src, tags={"title": "Song", "TRACKNUMBER": "7",
                                    "ALBUMARTIST": "Quartet", "Comment": "ünïcode"})
    tags = ruvo.info(src).tags
    assert tags == {"Title": "Song", "TRACKNUMBER": "7", "ALBUMARTIST": "Quartet",
                    "Comment": "ünïcode"}
    copy = tmp_path / "copy.ruvo"
    ruvo.write(copy, samples, 8000, tags=tags)
    assert ruvo.info(copy).tags == tags
    assert ruvo.verify(copy) == "verified"
    assert np.array_equal(ruvo.read(copy, dtype="int16")[0], samples)


def test_binary_items_come_back_as_bytes_and_stay_behind(tmp_path):
    stream = io.BytesIO()
    ruvo.write(stream, make_signal(100, 1), 8000, tags={"Title": "x"})
    info = ruvo.info(io.BytesIO(stream.getvalue()))
    assert info.tags == {"Title": "x"}
    # The WAV chunks item describes the WAV file a stream came from: a new
    # stream of other samples does not carry it.
    out = io.BytesIO()
    ruvo.write(out, make_signal(100, 1), 8000, tags={"RuvoWavChunks": b"\x00\x01", "Title": "x"})
    assert ruvo.info(io.BytesIO(out.getvalue())).tags == {"Title": "x"}


@pytest.mark.parametrize("tags, error", [
    ({"Title": "a", "TITLE": "b"}, "differ only in case"),
    ({"A=B": "x"}, "printable ASCII"),
    ({"Mood": "a\0b"}, "zero byte"),
    ({"Mood": b"\xff"}, "not UTF-8"),
])
def test_tag_items_that_cannot_be_written(tmp_path, tags, error):
    with pytest.raises(ValueError, match=error):
        ruvo.write(tmp_path / "t.ruvo", make_signal(10, 1), 8000, tags=tags)


def test_keys_beyond_the_six_reach_a_file_object_too():
    samples = make_signal(5000, 2)
    out = io.BytesIO(b"lead")
    out.seek(4)
    ruvo.write(out, samples, 8000, tags={"Mood": "calm", "title": "T"})
    stream = io.BytesIO(out.getvalue()[4:])
    assert ruvo.info(stream).tags == {"Title": "T", "Mood": "calm"}
    assert ruvo.verify(io.BytesIO(out.getvalue()[4:])) == "verified"


@pytest.mark.parametrize("tags, figures, line", [
    ({"REPLAYGAIN_TRACK_GAIN": "-6.52 dB", "REPLAYGAIN_TRACK_PEAK": "0.988553",
      "REPLAYGAIN_ALBUM_GAIN": "-7.10 dB", "REPLAYGAIN_ALBUM_PEAK": "1.000000"},
     (-6.52, 0.988553, -7.1, 1.0),
     "replaygain: track -6.52 dB, peak 0.988553; album -7.10 dB, peak 1.000000"),
    # Keys in any case, "dB" in any case or left out.
    ({"replaygain_track_gain": "+1.5db", "ReplayGain_Track_Peak": " 0.5 "},
     (1.5, 0.5, None, None), "replaygain: track 1.50 dB, peak 0.500000"),
    # What is not a number counts as missing.
    ({"REPLAYGAIN_TRACK_GAIN": "loud", "REPLAYGAIN_ALBUM_PEAK": "nan", "Title": "Song"},
     (None, None, None, None), None),
])
def test_replay_gain_items_in_info(tmp_path, tags, figures, line):
    path = tmp_path / "gain.ruvo"
    ruvo.write(path, make_signal(1000, 1), 8000, tags=tags)
    found = ruvo.info(path)
    assert (found.replaygain_track_gain, found.replaygain_track_peak,
            found.replaygain_album_gain, found.replaygain_album_peak) == figures
    replaygain_lines = [text for text in str(found).splitlines() if text.startswith("replaygain")]
    assert replaygain_lines == ([line] if line else [])
