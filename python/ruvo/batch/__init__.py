"""Encodes, decodes or verifies trees of recordings on a Dask cluster: one
task per file, outputs written aside and renamed once verified, outputs that
already verify and hold the input's samples skipped (so a run resumes where another stopped), and one
record per file.

    records = ruvo.batch.run("encode", ["archive/"], "encoded/", workers=2)

From a shell: ``python -m ruvo.batch encode archive/ --output-dir encoded/``."""

from ._report import summary_line
from ._run import run

# The keys of each record, in the order the report writes them.
RECORD_FIELDS = ("input", "output", "status", "error", "input_bytes", "output_bytes",
                 "samples_hash", "integrity", "note", "seconds")

__all__ = ["run", "summary_line", "RECORD_FIELDS"]
