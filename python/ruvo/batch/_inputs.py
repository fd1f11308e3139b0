"""Finds the files a batch works on and the output each one gets under the
output folder, mirroring the inputs' relative paths."""

import os

# What each mode reads, and the suffix its outputs take (None: no output).
SUFFIXES = {"encode": (".wav", ".ruvo"), "decode": (".ruvo", ".wav"), "verify": (".ruvo", None)}


class Job:
    """One input file, its path relative to the output folder and its output
    (None for verify); ``error`` says why it was refused before any work."""

    def __init__(self, input, relative, output=None, error=None):
        self.input = input
        self.relative = relative
        self.output = output
        self.error = error


def _relative_name(path):
    """The path a file named on the command line keeps under the output
    folder: its relative path as given, an absolute one without its root.
    None when it climbs out with '..'."""
    relative = os.path.normpath(path)
    if os.path.isabs(relative):
        relative = os.path.relpath(relative, os.path.abspath(os.sep))
    if relative == os.curdir or relative == os.pardir or relative.startswith(os.pardir + os.sep):
        return None
    return relative


def _walk(folder, suffix, skip):
    """The files below ``folder`` whose names end in ``suffix`` (any case), as
    paths relative to it, sorted; folder links are not followed (no loops)
    and the ``skip`` folder (the output) is left out."""
    found = []
    for top, dirs, files in os.walk(folder):
        dirs[:] = sorted(d for d in dirs if os.path.realpath(os.path.join(top, d)) != skip)
        for name in sorted(files):
            if name.lower().endswith(suffix):
                found.append(os.path.relpath(os.path.join(top, name), folder))
    return found


def find_jobs(mode, inputs, output_dir):
    """The jobs for ``inputs`` (files and folders), in order. A file named
    directly is taken whatever its suffix; folders are searched for the mode's
    suffix. Inputs that are missing, that would land outside the output
    folder or that share an output with an earlier one become refused jobs."""
    if mode not in SUFFIXES:
        raise ValueError(f"mode must be encode, decode or verify, not {mode!r}")
    in_suffix, out_suffix = SUFFIXES[mode]
    root = os.path.realpath(output_dir) if output_dir is not None else None
    jobs, claimed = [], {}
    for given in inputs:
        given = os.fspath(given)
        if os.path.isdir(given):
            pairs = [(os.path.join(given, rel), rel) for rel in _walk(given, in_suffix, root)]
        elif os.path.exists(given):
            pairs = [(given, _relative_name(given))]
        else:
            jobs.append(Job(os.path.abspath(given), None, error="no such file or folder"))
            continue
        for path, relative in pairs:
            job = Job(os.path.abspath(path), relative)
            if out_suffix is None:
                jobs.append(job)
                continue
            if relative is None:
                job.error = "its path climbs out of the output folder: name its folder instead"
            else:
                job.output = os.path.join(root, os.path.splitext(relative)[0] + out_suffix)
                first = claimed.setdefault(job.output, job.input)
                if first != job.input:
                    job.error = f"{first} has the same output"
            jobs.append(job)
    return jobs
