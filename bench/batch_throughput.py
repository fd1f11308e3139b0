#!/usr/bin/env python3
"""Throughput of python -m ruvo.batch on one and two local workers, and its
overhead per file over the `ruvo` command encoding the same file.

    VENV/bin/python bench/batch_throughput.py [--files 100] [--seconds 30]
                                              [--cli build/release/tools/ruvo] [-r RUNS]

Makes FILES synthetic 44.1 kHz stereo WAV files of SECONDS each (tones and
noise, like music for the coder) in a temporary folder, then per run:
- encodes the folder with ruvo.batch.run on a LocalCluster of 1 and of 2
  worker processes (the clusters are started before the clock runs, so the
  figures are the batch's, not the cluster's start-up), --overwrite so that
  every file is coded;
- encodes the folder once more on 1 worker with verify=True, which decodes
  every stream written and checks it before it takes its name;
- encodes each file with `ruvo encode -j 1 -f` and with `--verify` added,
  one child process per file.
Prints the medians: wall seconds, files per second, the speed-up of 2
workers over 1, and the batch's time per file on one worker less the
command's, each with its peer (unchecked, and checked). Goals: a speed-up of at least 1.8, an overhead of at most 20 ms."""

import argparse
import logging
import statistics
import subprocess
import sys
import tempfile
import time
import wave
from pathlib import Path

import numpy as np
from distributed import Client, LocalCluster

import ruvo.batch

ROOT = Path(__file__).resolve().parent.parent


def make_wav(path, seconds, seed, rate=44100):
    rng = np.random.default_rng(seed)
    t = np.arange(seconds * rate)[:, None]
    tones = 6000 * np.sin(t * np.array([0.021, 0.034]) * (1 + seed % 7 / 10))
    samples = np.clip(np.rint(tones + rng.normal(0, 600, tones.shape)), -32768, 32767)
    with wave.open(str(path), "wb") as f:
        f.setnchannels(2)
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes(samples.astype("<i2").tobytes())


def time_batch(inputs, out, workers, verify=False):
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None, silence_logs=logging.ERROR) as cluster, \
            Client(cluster) as client:
        ruvo.batch.run("encode", [inputs], out, scheduler=client, overwrite=True)  # warm
        started = time.perf_counter()
        records = ruvo.batch.run("encode", [inputs], out, scheduler=client, overwrite=True,
                                 verify=verify)
        seconds = time.perf_counter() - started
    failed = [r for r in records if r["status"] != "done"]
    if failed:
        sys.exit(f"batch failed: {failed[0]}")
    return seconds


def time_command(cli, files, out, *extra):
    started = time.perf_counter()
    for path in files:
        subprocess.run([cli, "encode", "-q", "-j", "1", "-f", *extra, "-o",
                        str(out / (path.stem + ".ruvo")), str(path)], check=True)
    return time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--files", type=int, default=100)
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--cli", default=str(ROOT / "build" / "release" / "tools" / "ruvo"))
    parser.add_argument("-r", "--runs", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="ruvo-batch-bench-") as work:
        work = Path(work)
        inputs, out, cli_out = work / "in", work / "out", work / "cli"
        inputs.mkdir()
        cli_out.mkdir()
        files = []
        for i in range(args.files):
            files.append(inputs / f"{i:04}.wav")
            make_wav(files[-1], args.seconds, i)
        runs = {"batch, 1 worker": [], "batch, 2 workers": [], "batch --verify, 1 worker": [],
                "ruvo encode": [], "ruvo encode --verify": []}
        for _ in range(args.runs):
            runs["batch, 1 worker"].append(time_batch(inputs, out, 1))
            runs["batch, 2 workers"].append(time_batch(inputs, out, 2))
            runs["batch --verify, 1 worker"].append(time_batch(inputs, out, 1, verify=True))
            runs["ruvo encode"].append(time_command(args.cli, files, cli_out))
            runs["ruvo encode --verify"].append(time_command(args.cli, files, cli_out, "--verify"))
    median = {name: statistics.median(times) for name, times in runs.items()}
    print(f"{args.files} files of {args.seconds} s, 44.1 kHz stereo; medians of {args.runs} runs")
    print("| Run | Wall (s) | Files/s | ms per file |")
    print("| --- | --- | --- | --- |")
    for name, seconds in median.items():
        print(f"| {name} | {seconds:.2f} | {args.files / seconds:.1f} | "
              f"{1000 * seconds / args.files:.1f} |")
    speedup = median["batch, 1 worker"] / median["batch, 2 workers"]
    for batch, peer in (("batch, 1 worker", "ruvo encode"),
                        ("batch --verify, 1 worker", "ruvo encode --verify")):
        overhead = 1000 * (median[batch] - median[peer]) / args.files
        print(f"overhead per file of {batch} over {peer}: {overhead:.1f} ms (goal: at most 20)")
    print(f"speed-up of 2 workers over 1: {speedup:.2f} (goal: at least 1.8)")


if __name__ == "__main__":
    main()
