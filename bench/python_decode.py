#!/usr/bin/env python3
"""CPU time of ruvo.read (the Python package) against the C decoder, and the
peak memory of ruvo.read against the size of the array it returns.

    VENV/bin/python bench/python_decode.py [-r RUNS] [--cli PATH] [FILE.wav ...]

The WAV files (default: the music excerpts scripts/bench.sh prepares in
WORK_DIR, /tmp/ruvo-bench unless set) are encoded once with `ruvo encode`
(trailer on, as the command writes streams). Each run then decodes every
stream with `ruvo decode -c FILE > /dev/null` and with `ruvo test` (child
processes: their user + system time) and with ruvo.read in this process for
each dtype (time.process_time around the call), in alternation; the table
shows the medians over the runs, summed over the files, and the ratio to
`ruvo decode`. Then each stream is read once per dtype in a fresh
interpreter that reports its peak resident memory above what it held before
the call, and the array's size; without named files, the 10-minute file of
WORK_DIR joins that table, to show that what lies beyond the array does not
grow with the length."""

import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DTYPES = ("int16", "float32", "float64")

PEAK_PROBE = """
import sys, numpy, ruvo

def high_water_kib():  # the process's own peak (ru_maxrss can carry the parent's after fork)
    with open("/proc/self/status") as status:
        return int(status.read().split("VmHWM:")[1].split()[0])

ruvo.read(sys.argv[1], frames=16, dtype=sys.argv[2])  # loads everything the call uses
before = high_water_kib()
data, _ = ruvo.read(sys.argv[1], dtype=sys.argv[2])
print(before, high_water_kib(), data.nbytes)
"""


def child_cpu(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(os.devnull, "wb") as sink:
        subprocess.run(command, stdout=sink, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def python_cpu(ruvo, stream, dtype, out=None):
    start = time.process_time()
    ruvo.read(stream, dtype=dtype, out=out)
    return time.process_time() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-r", "--runs", type=int, default=7)
    parser.add_argument("--cli", default=str(ROOT / "build" / "release" / "tools" / "ruvo"))
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    import numpy as np
    import ruvo

    work = Path(os.environ.get("WORK_DIR", "/tmp/ruvo-bench"))
    wavs = [Path(f) for f in args.files] or sorted(work.glob("music*.wav"))
    if not wavs:
        sys.exit("no WAV files: run scripts/bench.sh once, or name files")
    with tempfile.TemporaryDirectory() as folder:
        streams = []
        for wav in wavs:
            stream = Path(folder) / (wav.stem + ".ruvo")
            subprocess.run([args.cli, "encode", "-q", "-o", str(stream), str(wav)], check=True)
            streams.append(stream)
        seconds = sum(ruvo.info(s).duration for s in streams)
        peak_streams = list(streams)
        long_wav = work / "ten_minutes.wav"
        if not args.files and long_wav.is_file():
            peak_streams.append(Path(folder) / "ten_minutes.ruvo")
            subprocess.run([args.cli, "encode", "-q", "-o", str(peak_streams[-1]), str(long_wav)],
                           check=True)

        rows = {"ruvo decode -c (C)": [], "ruvo test (C)": []}
        rows.update({f"ruvo.read dtype={d}": [] for d in DTYPES})
        # The same into arrays made once: what is left is the decoding and the
        # conversion, without the kernel's first touch of fresh pages.
        rows["ruvo.read dtype=float64, out= reused"] = []
        reused = {}
        for s in streams:
            found = ruvo.info(s)
            reused[s] = np.zeros((found.frames, found.channels))
        for _ in range(args.runs):
            rows["ruvo decode -c (C)"].append(
                sum(child_cpu([args.cli, "decode", "-q", "-c", str(s)]) for s in streams))
            for dtype in DTYPES:
                rows[f"ruvo.read dtype={dtype}"].append(
                    sum(python_cpu(ruvo, str(s), dtype) for s in streams))
            rows["ruvo.read dtype=float64, out= reused"].append(
                sum(python_cpu(ruvo, str(s), "float64", reused[s]) for s in streams))
            rows["ruvo test (C)"].append(
                sum(child_cpu([args.cli, "test", "-q", "-j", "1", str(s)]) for s in streams))

        base = statistics.median(rows["ruvo decode -c (C)"])
        print(f"{len(streams)} files, {seconds:.1f} s of audio, median of {args.runs} runs\n")
        print("| Decoder | CPU time (s) | Ratio to ruvo decode | x realtime |")
        print("|---|---:|---:|---:|")
        for name, times in rows.items():
            median = statistics.median(times)
            print(f"| {name} | {median:.3f} | {median / base:.2f} | {seconds / median:.0f} |")

        print("\n| File | dtype | Array (KiB) | Peak above before the call (KiB) | Beyond the array (KiB) |")
        print("|---|---|---:|---:|---:|")
        for stream in peak_streams:
            for dtype in DTYPES:
                out = subprocess.run([sys.executable, "-c", PEAK_PROBE, str(stream), dtype],
                                     check=True, capture_output=True, text=True).stdout.split()
                before, after, nbytes = (int(v) for v in out)
                array = nbytes // 1024
                print(f"| {stream.stem} | {dtype} | {array} | {after - before} | "
                      f"{after - before - array} |")


if __name__ == "__main__":
    main()
