"""The batch's report: one JSON line per file, a progress bar on a terminal
and the summary line."""

import json
import sys


class Progress:
    """A one-line bar on ``stream`` when it is a terminal; silent otherwise."""

    WIDTH = 30

    def __init__(self, total, stream=None, enabled=None):
        self.total = total
        self.count = 0
        self.stream = stream or sys.stderr
        self.enabled = self.stream.isatty() if enabled is None else enabled

    def step(self, failed):
        self.count += 1
        if self.enabled:
            filled = self.WIDTH * self.count // max(self.total, 1)
            self.stream.write(f"\r[{'#' * filled}{'.' * (self.WIDTH - filled)}] "
                              f"{self.count}/{self.total} files, {failed} failed")
            self.stream.flush()

    def close(self):
        if self.enabled and self.count:
            self.stream.write("\n")
            self.stream.flush()


def write_record(stream, record):
    """One record as a JSON line, flushed, so that an interrupted run still
    reports every file it finished."""
    stream.write(json.dumps(record, sort_keys=False) + "\n")
    stream.flush()


def summary_line(mode, records, seconds):
    counts = {status: 0 for status in ("done", "skipped", "failed")}
    for record in records:
        counts[record["status"]] += 1
    read = sum(record["input_bytes"] or 0 for record in records)
    written = sum(record["output_bytes"] or 0 for record in records if record["status"] == "done")
    return (f"ruvo.batch {mode}: {len(records)} files: {counts['done']} done, "
            f"{counts['skipped']} skipped, {counts['failed']} failed; "
            f"{read} bytes in, {written} bytes written; {seconds:.2f} s")
