"""ruvo.batch on Dask clusters listening on 127.0.0.1 only: a LocalCluster of
two processes shared by the module, and for the killed worker a scheduler and
workers started as their own processes."""

import io
import json
import os
import signal
import socket
import subprocess
import sys
import time
import wave

import numpy as np
import pytest
from distributed import Client, LocalCluster

import ruvo
import ruvo.batch
from conftest import FRAME, frame_offsets, make_signal, stream_bytes
from ruvo.batch._inputs import find_jobs
from ruvo.batch._work import process

# Good inputs (path under the tree: frames, channels): a short last frame,
# exactly one frame, mono, and a nested folder.
GOOD = {"a.wav": (2 * FRAME + 300, 2), "b.wav": (FRAME, 1), "deep/er/c.wav": (3 * FRAME + 5, 2)}
# Bad inputs and the error each record must carry.
BAD = {"garbage.wav": (b"RIFF\x10\x00\x00\x00WAVEjunkjunk", "WavError"),
       "empty.wav": (b"", "WavError")}


def cut_wav():
    """A WAV file cut short of its data chunk's size."""
    whole = io.BytesIO()
    with wave.open(whole, "wb") as f:
        f.setnchannels(2)
        f.setsampwidth(2)
        f.setframerate(8000)
        f.writeframes(make_signal(3000, 2).astype("<i2").tobytes())
    return whole.getvalue()[:5000]


BAD["cut.wav"] = (cut_wav(), "WavError: the WAV file is cut short")


def write_wav(path, samples, rate=44100, width=2):
    path.parent.mkdir(parents=True, exist_ok=True)
    channels = 1 if samples.ndim == 1 else samples.shape[1]
    with wave.open(str(path), "wb") as f:
        f.setnchannels(channels)
        f.setsampwidth(width)
        f.setframerate(rate)
        f.writeframes(samples.astype("<i2").tobytes() if width == 2 else bytes(len(samples) * 3))


def wav_samples(path):
    with wave.open(str(path), "rb") as f:
        data = np.frombuffer(f.readframes(f.getnframes()), "<i2")
        return data.reshape(-1, f.getnchannels()) if f.getnchannels() > 1 else data


@pytest.fixture(scope="module")
def cluster():
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None) as local:
        yield local.scheduler_address


@pytest.fixture
def tree(tmp_path):
    """A folder of good and bad WAV files; returns (folder, {name: samples})."""
    root = tmp_path / "in"
    signals = {}
    for seed, (name, (frames, channels)) in enumerate(GOOD.items()):
        signals[name] = make_signal(frames, channels, seed)
        write_wav(root / name, signals[name])
    for name, (data, _) in BAD.items():
        (root / name).write_bytes(data)
    write_wav(root / "24bit.wav", np.zeros(100, np.int16), width=3)
    (root / "notes.txt").write_text("not audio")
    return root, signals


def by_input(records, root):
    return {os.path.relpath(r["input"], root): r for r in records}


def statuses(records, root):
    return {name: r["status"] for name, r in by_input(records, root).items()}


def parts_left(folder):
    return [p for p in folder.rglob("*") if p.name.endswith(".part")]


# (check each written stream, tasks handed to the scheduler at a time)
@pytest.mark.parametrize("verify, in_flight", [(False, 2000), (True, 1)])
def test_encode_tree_with_good_and_bad_files(cluster, tree, tmp_path, monkeypatch, verify,
                                             in_flight):
    root, signals = tree
    out = tmp_path / "out"
    monkeypatch.setattr(ruvo.batch._run, "IN_FLIGHT", in_flight)
    # What an interrupted run left aside is removed; a like-named file is not.
    stale, kept = out / ".a.ruvo.0123456789ab.part", out / ".a.ruvo.notes.part"
    out.mkdir()
    stale.write_bytes(b"half")
    kept.write_bytes(b"mine")
    records = ruvo.batch.run("encode", [root], out, scheduler=cluster, verify=verify)
    found = by_input(records, root)
    assert set(found) == set(GOOD) | set(BAD) | {"24bit.wav"}  # notes.txt is not searched
    for name, samples in signals.items():
        record = found[name]
        assert record["status"] == "done" and record["error"] is None
        assert record["output"] == str(out / name.replace(".wav", ".ruvo"))
        data, rate = ruvo.read(record["output"], dtype="int16")
        np.testing.assert_array_equal(data, samples)
        assert rate == 44100
        assert record["input_bytes"] == (root / name).stat().st_size
        assert record["output_bytes"] == os.path.getsize(record["output"])
        # The record's hash is the samples', as a decode computes it.
        digest = ruvo.decode_wav(record["output"], str(tmp_path / "check.wav"))["samples_digest"]
        assert record["samples_hash"] == f"{digest:016x}"
        assert record["integrity"] == ("verified" if verify else None)
    for name in list(BAD) + ["24bit.wav"]:
        record = found[name]
        expected = BAD[name][1] if name in BAD else "WavError"
        assert record["status"] == "failed" and record["error"].startswith(expected)
        assert not os.path.exists(record["output"])
    assert list(records[0]) == list(ruvo.batch.RECORD_FIELDS)
    assert parts_left(out) == [kept]


def test_resume_redoes_exactly_the_missing_and_damaged_outputs(cluster, tree, tmp_path):
    root, _ = tree
    out = tmp_path / "out"
    first = ruvo.batch.run("encode", [root], out, scheduler=cluster)
    outputs = {name: r["output"] for name, r in by_input(first, root).items()}
    stamps = {name: os.stat(outputs[name]).st_mtime_ns for name in GOOD}

    again = statuses(ruvo.batch.run("encode", [root], out, scheduler=cluster), root)
    assert {name: again[name] for name in GOOD} == {name: "skipped" for name in GOOD}
    assert all(again[name] == "failed" for name in BAD)
    assert {name: os.stat(outputs[name]).st_mtime_ns for name in GOOD} == stamps

    # Half the outputs deleted, one damaged: those are redone, the rest skipped.
    os.unlink(outputs["a.wav"])
    stream = bytearray(open(outputs["b.wav"], "rb").read())
    stream[frame_offsets(bytes(stream))[0] + 40] ^= 0xFF
    open(outputs["b.wav"], "wb").write(stream)
    resumed = statuses(ruvo.batch.run("encode", [root], out, scheduler=cluster), root)
    assert {name: resumed[name] for name in GOOD} == {
        "a.wav": "done", "b.wav": "done", "deep/er/c.wav": "skipped"}
    assert ruvo.verify(outputs["b.wav"]) == "verified"

    # An input replaced by other samples is encoded again, and the record says why.
    write_wav(root / "a.wav", make_signal(7000, 2, seed=99))
    changed = by_input(ruvo.batch.run("encode", [root], out, scheduler=cluster), root)
    assert changed["a.wav"]["status"] == "done"
    assert "input's samples differ" in changed["a.wav"]["note"]
    assert changed["b.wav"]["status"] == "skipped" and changed["b.wav"]["note"] is None
    assert np.array_equal(ruvo.read(outputs["a.wav"], dtype="int16")[0],
                          make_signal(7000, 2, seed=99))

    redone = statuses(ruvo.batch.run("encode", [root], out, scheduler=cluster, overwrite=True),
                      root)
    assert {name: redone[name] for name in GOOD} == {name: "done" for name in GOOD}


def test_decode_round_trip_and_resume(cluster, tree, tmp_path):
    root, signals = tree
    encoded, decoded = tmp_path / "enc", tmp_path / "dec"
    ruvo.batch.run("encode", [root], encoded, scheduler=cluster)
    records = ruvo.batch.run("decode", [encoded], decoded, scheduler=cluster)
    assert statuses(records, encoded) == {n.replace(".wav", ".ruvo"): "done" for n in GOOD}
    for name, samples in signals.items():
        # The WAV file restored is the original, header sizes included.
        assert (decoded / name).read_bytes() == (root / name).read_bytes(), name

    # A WAV file whose samples differ from the stream's is redone; the others are skipped.
    changed = decoded / "a.wav"
    data = bytearray(changed.read_bytes())
    data[-2] ^= 0x01
    changed.write_bytes(data)
    again = statuses(ruvo.batch.run("decode", [encoded], decoded, scheduler=cluster), encoded)
    assert again == {"a.ruvo": "done", "b.ruvo": "skipped", "deep/er/c.ruvo": "skipped"}
    np.testing.assert_array_equal(wav_samples(changed), signals["a.wav"])


def test_verify_verdicts_per_file(cluster, tmp_path):
    samples = make_signal(4 * FRAME, 2)
    good = stream_bytes(samples)
    middle = (frame_offsets(good)[1] + frame_offsets(good)[2]) // 2
    files = {"good.ruvo": (good, "done", None),
             "cut.ruvo": (good[:middle] + good[middle + 100:], "failed", "CorruptStreamError"),
             "bare.ruvo": (stream_bytes(samples, trailer=False), "failed", "ValueError: no trailer"),
             "foreign.ruvo": (b"RIFF" + bytes(60), "failed", "NotRuvoError")}
    for name, (data, _, _) in files.items():
        (tmp_path / name).write_bytes(data)
    records = by_input(ruvo.batch.run("verify", [tmp_path], scheduler=cluster), tmp_path)
    for name, (_, status, error) in files.items():
        assert records[name]["status"] == status, name
        assert records[name]["output"] is None
        if error:
            assert records[name]["error"].startswith(error), records[name]["error"]
    assert records["good.ruvo"]["integrity"] == "verified"


@pytest.mark.parametrize("given, relative, refused", [
    ("in/x.wav", "in/x.wav", None),
    ("in/../in/x.wav", "in/x.wav", None),
    ("../x.wav", None, "climbs out"),
    ("in/../../x.wav", None, "climbs out"),
])
def test_named_files_keep_their_path_below_the_output(tmp_path, monkeypatch, given, relative,
                                                      refused):
    (tmp_path / "work" / "in").mkdir(parents=True)
    monkeypatch.chdir(tmp_path / "work")
    for path in ("in/x.wav", "../x.wav"):
        (tmp_path / "work" / path).write_bytes(b"")
    [job] = find_jobs("encode", [given], "out")
    assert job.relative == relative
    if refused:
        assert refused in job.error
    else:
        assert job.error is None
        assert job.output == str(tmp_path / "work" / "out" / "in" / "x.ruvo")


def test_absolute_inputs_mirror_without_root_and_outputs_are_claimed_once(tmp_path):
    (tmp_path / "one").mkdir()
    (tmp_path / "two").mkdir()
    write_wav(tmp_path / "one" / "x.wav", make_signal(10, 1))
    write_wav(tmp_path / "two" / "x.wav", make_signal(10, 1))
    out = tmp_path / "out"
    jobs = find_jobs("encode", [tmp_path / "one", tmp_path / "two", tmp_path / "one" / "x.wav"],
                     out)
    assert [job.output for job in jobs[:2]] == [str(out / "x.ruvo")] * 2
    assert jobs[0].error is None and "same output" in jobs[1].error
    assert jobs[2].output == str(out) + str(tmp_path / "one" / "x.ruvo")


def test_output_folder_inside_the_input_is_not_searched(tmp_path):
    write_wav(tmp_path / "x.wav", make_signal(10, 1))
    write_wav(tmp_path / "out" / "old.wav", make_signal(10, 1))
    assert [job.relative for job in find_jobs("encode", [tmp_path], tmp_path / "out")] == ["x.wav"]


def test_outputs_never_leave_the_output_folder_through_links(tmp_path):
    source = tmp_path / "in" / "sub" / "x.wav"
    write_wav(source, make_signal(FRAME, 1))
    out, elsewhere = tmp_path / "out", tmp_path / "elsewhere"
    out.mkdir()
    elsewhere.mkdir()
    (out / "sub").symlink_to(elsewhere)
    record = process("encode", str(source), str(out / "sub" / "x.ruvo"), str(out))
    assert record["status"] == "failed" and "leads out" in record["error"]
    assert list(elsewhere.iterdir()) == []

    # A link in the output's place is replaced by the file, never written through.
    (out / "sub").unlink()
    (out / "sub").mkdir()
    target = elsewhere / "kept"
    target.write_bytes(b"kept")
    (out / "sub" / "x.ruvo").symlink_to(target)
    record = process("encode", str(source), str(out / "sub" / "x.ruvo"), str(out))
    assert record["status"] == "done"
    assert not (out / "sub" / "x.ruvo").is_symlink() and target.read_bytes() == b"kept"


def test_output_takes_the_input_permissions_less_the_umask(tmp_path):
    source = tmp_path / "x.wav"
    write_wav(source, make_signal(FRAME, 1))
    os.chmod(source, 0o664)
    old = os.umask(0o027)
    try:
        record = process("encode", str(source), str(tmp_path / "out" / "x.ruvo"),
                         str(tmp_path / "out"))
    finally:
        os.umask(old)
    assert record["status"] == "done"
    assert os.stat(record["output"]).st_mode & 0o777 == 0o640


def batch_command(*args):
    return [sys.executable, "-m", "ruvo.batch", *map(str, args)]


def test_command_line_report_summary_and_exit_status(cluster, tree, tmp_path):
    root, _ = tree
    report = tmp_path / "report.jsonl"
    run = subprocess.run(batch_command("encode", root, "--output-dir", tmp_path / "out",
                                       "--scheduler", cluster, "--report", report),
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 1, run.stderr
    lines = [json.loads(line) for line in report.read_text().splitlines()]
    assert sorted(r["status"] for r in lines) == ["done"] * len(GOOD) + ["failed"] * 4
    # The summary line; on a loaded machine Dask may log its client's closing after it.
    summary = [line for line in run.stderr.splitlines() if line.startswith("ruvo.batch encode:")]
    assert len(summary) == 1 and "3 done, 0 skipped, 4 failed" in summary[0], run.stderr

    good = [str(tmp_path / "out")]  # the outputs just written: all verify
    run = subprocess.run(batch_command("verify", *good, "--scheduler", cluster),
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert [json.loads(line)["status"] for line in run.stdout.splitlines()] == ["done"] * 3

    run = subprocess.run(batch_command("encode", root), capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 2 and "--output-dir" in run.stderr

    # A scheduler no one runs: one line saying so, no traceback.
    quick = dict(os.environ, DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT="1s")
    nowhere = f"tcp://127.0.0.1:{free_port()}"
    run = subprocess.run(batch_command("verify", *good, "--scheduler", nowhere),
                         capture_output=True, text=True, timeout=60, env=quick)
    assert run.returncode == 1 and "Traceback" not in run.stderr
    assert f"cannot use the scheduler {nowhere}" in run.stderr


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture
def own_cluster():
    """A scheduler and two workers (no nanny: the process is the worker), each
    its own process; every task waits a little so that a kill lands mid-run."""
    address = f"tcp://127.0.0.1:{free_port()}"
    env = dict(os.environ, RUVO_BATCH_TEST_DELAY="0.15")
    dask = [sys.executable, "-m"]
    started = []

    def start(*args):
        started.append(subprocess.Popen(dask + list(args), env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True))
        return started[-1]

    try:
        start("distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port",
              address.rsplit(":", 1)[1], "--no-dashboard")
        workers = [start("distributed.cli.dask_worker", address, "--host", "127.0.0.1",
                         "--nthreads", "1", "--no-nanny", "--no-dashboard")
                   for _ in range(2)]
        with Client(address, timeout=30) as client:
            client.wait_for_workers(2, timeout=30)
        yield address, workers
    finally:
        for process_ in started:
            if process_.poll() is None:
                os.killpg(process_.pid, signal.SIGKILL)
            process_.wait()


def test_killed_worker_loses_nothing(own_cluster, tmp_path):
    address, workers = own_cluster
    root, out = tmp_path / "in", tmp_path / "out"
    for i in range(16):
        write_wav(root / f"{i:02}.wav", make_signal(FRAME + i, 1 + i % 2, seed=i))
    run = subprocess.Popen(batch_command("encode", root, "--output-dir", out, "--scheduler",
                                         address, "--report", tmp_path / "report.jsonl"),
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 60
        while len(list(out.glob("*.ruvo"))) < 2 and time.monotonic() < deadline:
            time.sleep(0.02)
        os.kill(workers[0].pid, signal.SIGKILL)
        _, stderr = run.communicate(timeout=120)
    finally:
        if run.poll() is None:
            run.kill()
            run.wait()
    assert run.returncode == 0, stderr
    assert workers[0].wait(timeout=10) == -signal.SIGKILL
    assert sorted(p.name for p in out.glob("*.ruvo")) == [f"{i:02}.ruvo" for i in range(16)]
    for i in range(16):
        data, _ = ruvo.read(out / f"{i:02}.ruvo", dtype="int16")
        np.testing.assert_array_equal(data, make_signal(FRAME + i, 1 + i % 2, seed=i))
    assert parts_left(out) == []
    lines = (tmp_path / "report.jsonl").read_text().splitlines()
    # A file the killed worker finished and renamed, but did not report, is
    # found verified by the retry and reported skipped; nothing fails.
    statuses = [json.loads(line)["status"] for line in lines]
    assert len(statuses) == 16 and set(statuses) <= {"done", "skipped"}, statuses
