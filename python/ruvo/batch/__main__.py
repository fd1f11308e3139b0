"""python -m ruvo.batch encode|decode|verify INPUT... --output-dir DIR
[--workers N | --scheduler ADDRESS] [--report FILE.jsonl] [--best] [--overwrite]
[--verify]

Records go to the report file as JSON lines (to stdout without --report),
the summary line to stderr. Exit status 0 when no file failed, 1 otherwise,
2 for a wrong command line."""

import argparse
import contextlib
import sys
import time

from ._report import summary_line
from ._run import run


def parse(argv):
    parser = argparse.ArgumentParser(
        prog="python -m ruvo.batch",
        description="Encode WAV files, decode Ruvo streams or verify them, one task per file "
                    "on a Dask cluster.")
    parser.add_argument("mode", choices=("encode", "decode", "verify"))
    parser.add_argument("inputs", nargs="+", metavar="INPUT",
                        help="files, and folders searched for *.wav (encode) or *.ruvo")
    parser.add_argument("--output-dir", metavar="DIR",
                        help="where outputs go, mirroring the inputs' paths (encode, decode)")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--workers", type=int, metavar="N",
                       help="worker processes of a local cluster (default: one per core)")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="a running cluster's scheduler, tcp://HOST:PORT")
    parser.add_argument("--report", metavar="FILE.jsonl",
                        help="one JSON line per file (default: standard output)")
    parser.add_argument("--best", action="store_true", help="encode with the best effort")
    parser.add_argument("--overwrite", action="store_true",
                        help="redo outputs that already exist and verify")
    parser.add_argument("-V", "--verify", action="store_true",
                        help="decode every stream an encode writes and check it against "
                             "its trailer before it takes its name")
    args = parser.parse_args(argv)
    if args.mode != "verify" and args.output_dir is None:
        parser.error(f"{args.mode} needs --output-dir")
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    return args


def main(argv=None):
    args = parse(argv)
    started = time.perf_counter()
    with contextlib.ExitStack() as stack:
        report = sys.stdout
        if args.report:
            report = stack.enter_context(open(args.report, "w", encoding="utf-8"))
        try:
            records = run(args.mode, args.inputs, args.output_dir, workers=args.workers,
                          scheduler=args.scheduler, best=args.best, overwrite=args.overwrite,
                          verify=args.verify, report=report, progress=True)
        except OSError as error:
            # Dask reports a scheduler it cannot reach as an OSError (a timeout included).
            if args.scheduler is None:
                raise
            print(f"python -m ruvo.batch: cannot use the scheduler {args.scheduler}: {error}",
                  file=sys.stderr)
            return 1
    print(summary_line(args.mode, records, time.perf_counter() - started), file=sys.stderr)
    return 1 if any(record["status"] == "failed" for record in records) else 0


if __name__ == "__main__":
    sys.exit(main())
