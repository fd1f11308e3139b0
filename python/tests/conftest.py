"""Shared signals and stream makers for the ruvo package's tests."""

import io
from pathlib import Path

import numpy as np
import pytest

import ruvo

# The checkout's reference vectors, when the tests run from a checkout.
GOLDEN_DIR = Path(__file__).resolve().parents[2] / "tests" / "data" / "golden"

FRAME = 2048  # samples per channel in a stream frame


def make_signal(frames, channels, seed=0):
    """Music-like int16 samples (tones, noise) that also hit both extremes."""
    rng = np.random.default_rng(seed)
    t = np.arange(frames)[:, None]
    tones = 9000 * np.sin(t * (0.013 + 0.007 * np.arange(channels)))
    noise = rng.normal(0, 800, (frames, channels))
    samples = np.clip(np.rint(tones + noise), -32768, 32767).astype(np.int16)
    if frames > 10:
        samples[3] = 32767
        samples[7] = -32768
    return samples if channels > 1 else samples[:, 0]


def stream_bytes(samples, samplerate=44100, **options):
    out = io.BytesIO()
    ruvo.write(out, samples, samplerate, **options)
    return out.getvalue()


def frame_offsets(stream):
    """Byte offsets of the frames' sync words, in order."""
    sync = b"\x00\xff\x55\xaa"
    offsets, at = [], stream.find(sync)
    while at >= 0:
        offsets.append(at)
        at = stream.find(sync, at + 1)
    return offsets


@pytest.fixture(scope="session")
def stereo():
    """Five and a half frames of stereo: a short last frame."""
    return make_signal(5 * FRAME + 700, 2)


@pytest.fixture(scope="session")
def stereo_stream(stereo):
    return stream_bytes(stereo)


@pytest.fixture
def stereo_file(tmp_path, stereo_stream):
    path = tmp_path / "stereo.ruvo"
    path.write_bytes(stereo_stream)
    return path


class Pipe:
    """A stream fed through an OS pipe by a thread: a source that cannot seek."""

    def __init__(self, data):
        import os
        import threading

        read_fd, write_fd = os.pipe()
        self.reader = os.fdopen(read_fd, "rb")

        def feed():
            with os.fdopen(write_fd, "wb") as writer:
                try:
                    writer.write(data)
                except BrokenPipeError:
                    pass

        self.thread = threading.Thread(target=feed, daemon=True)
        self.thread.start()

    def close(self):
        self.reader.close()
        self.thread.join()


@pytest.fixture
def pipe_of():
    pipes = []

    def make(data):
        pipes.append(Pipe(data))
        return pipes[-1].reader

    yield make
    for pipe in pipes:
        pipe.close()
