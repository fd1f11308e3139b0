"""The GIL is released while decoding, one object refuses a second thread,
and separate objects work side by side."""

import io
import threading
import time

import numpy as np
import pytest

import ruvo
from conftest import make_signal, stream_bytes


@pytest.fixture(scope="module")
def long_stream():
    """A minute of stereo noise: a decode that lasts a good fraction of a second."""
    rng = np.random.default_rng(11)
    samples = rng.integers(-20000, 20000, (60 * 44100, 2)).astype(np.int16)
    return stream_bytes(samples, threads=2)


def test_a_ticker_runs_during_a_long_decode(tmp_path, long_stream):
    path = tmp_path / "long.ruvo"
    path.write_bytes(long_stream)
    ticks, stop = [], threading.Event()

    def ticker():
        while not stop.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.001)

    thread = threading.Thread(target=ticker)
    thread.start()
    try:
        with ruvo.RuvoFile(path) as f:
            time.sleep(0.02)
            begin = time.perf_counter()
            f.read(dtype="int16")
            end = time.perf_counter()
    finally:
        stop.set()
        thread.join()
    # Ticks inside the middle half of the call could only happen with the GIL free.
    quarter = (end - begin) / 4
    inside = [t for t in ticks if begin + quarter < t < end - quarter]
    assert len(inside) >= 5, (end - begin, len(inside))


class Gate(io.BytesIO):
    """Blocks its first readinto until released, so that a read stays inside
    the decoder while another thread tries the same object."""

    def __init__(self, data):
        super().__init__(data)
        self.entered, self.release = threading.Event(), threading.Event()
        self.armed = False

    def readinto(self, buffer):
        if self.armed:
            self.armed = False
            self.entered.set()
            self.release.wait(10)
        return super().readinto(buffer)


def test_second_thread_on_one_object_is_refused():
    samples = make_signal(200000, 2)
    gate = Gate(stream_bytes(samples))
    f = ruvo.RuvoFile(gate)
    gate.armed = True
    results = []
    reader = threading.Thread(target=lambda: results.append(f.read(dtype="int16")))
    reader.start()
    assert gate.entered.wait(10)
    for call in (f.read, f.tell, lambda: f.seek(0)):
        with pytest.raises(RuntimeError, match="another thread"):
            call()
    gate.release.set()
    reader.join()
    assert np.array_equal(results[0], samples)
    f.close()


def test_separate_objects_decode_side_by_side():
    streams = [make_signal(100000, 2, seed=s) for s in range(4)]
    encoded = [stream_bytes(s) for s in streams]
    results = [None] * 4

    def work(i):
        results[i] = ruvo.read(io.BytesIO(encoded[i]), dtype="int16")[0]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(np.array_equal(r, s) for r, s in zip(results, streams))
