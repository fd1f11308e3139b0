"""One script written for python-soundfile, run unchanged on soundfile (over
a WAV file) and on ruvo (over a stream): the same results, and the same
exception classes where it expects them. docs/python.md's porting table
describes what this exercises."""

import numpy as np
import pytest
import soundfile

import ruvo
from conftest import make_signal


def soundfile_script(sf, folder, extension, samples):
    """What a script for soundfile does, with ``sf`` its module."""
    path = str(folder / f"take{extension}")
    sf.write(path, samples, 44100, subtype="PCM_16", format=extension[1:].upper())
    info = sf.info(path)
    results = {
        "info": (info.samplerate, info.channels, info.frames, info.subtype),
        "str": str(info).splitlines()[1:4],
        "read": sf.read(path, dtype="float32", start=100, stop=3000, always_2d=True)[0],
    }
    with sf.SoundFile(path + ".again", "w", 44100, 2, "PCM_16", format=extension[1:].upper()) as f:
        f.write(samples[:1000])
    results["written piece by piece"] = sf.info(path + ".again").frames
    with sf.SoundFile(path, "rb") as f:
        f.seek(-500, sf.SEEK_END)
        results["tail"] = f.read(dtype="int16")
        results["blocks"] = [len(b) for b in f.blocks(blocksize=128)]
        try:
            f.seek(f.frames + 10)
        except RuntimeError:
            results["seek past the end"] = "RuntimeError"
    try:
        sf.read(str(folder / f"missing{extension}"))
    except RuntimeError:
        results["missing file"] = "RuntimeError"
    try:
        sf.write(path, samples, 44100, subtype="PCM_24", format=extension[1:].upper())
    except ValueError:
        results["unsupported subtype"] = "ValueError"
    else:
        results["unsupported subtype"] = "written"
    return results


def test_a_soundfile_script_runs_on_both(tmp_path):
    samples = make_signal(5000, 2)
    with_soundfile = soundfile_script(soundfile, tmp_path, ".wav", samples)
    with_ruvo = soundfile_script(ruvo, tmp_path, ".ruvo", samples)
    for key in ("info", "str", "blocks", "seek past the end", "missing file",
                "written piece by piece"):
        assert with_ruvo[key] == with_soundfile[key], key
    for key in ("read", "tail"):
        assert np.array_equal(with_ruvo[key], with_soundfile[key]), key
    # soundfile writes 24-bit WAV; a Ruvo stream holds 16 bits and says so.
    assert with_ruvo["unsupported subtype"] == "ValueError"


def test_foreign_names_and_the_formats_a_stream_holds(tmp_path):
    samples = make_signal(100, 1)
    with pytest.raises(ValueError, match="soundfile.write"):
        ruvo.write(tmp_path / "out.wav", samples, 8000)
    with pytest.raises(ValueError, match="soundfile"):
        ruvo.SoundFile(tmp_path / "out.flac", "w", 8000, 1)
    ruvo.write(tmp_path / "out.wav", samples, 8000, format="ruvo")
    assert ruvo.info(tmp_path / "out.wav").format == "RUVO"
    for bad in ({"subtype": "FLOAT"}, {"format": "FLAC"}, {"endian": "BIG"}):
        with pytest.raises(ValueError, match="PCM_16"):
            ruvo.write(tmp_path / "x.ruvo", samples, 8000, **bad)
    assert not (tmp_path / "x.ruvo").exists()
    assert ruvo.SoundFile is ruvo.RuvoFile
    assert ruvo.__version__.count(".") == 2 and ruvo.__version__ != "0.0.0"
