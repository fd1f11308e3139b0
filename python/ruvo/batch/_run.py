"""Runs a batch on a Dask cluster: one task per file, retried when it
raises, rescheduled by the scheduler when its worker dies."""

import logging
import os

from ._inputs import find_jobs
from ._report import Progress, write_record
from ._work import new_record, process, remove_stale_parts

# Retries of a task that raised outside the codec (its worker's file system,
# say); a task whose worker died is rescheduled by the scheduler on its own,
# up to its allowed-failures (then the file is one failed record).
RETRIES = 2

# Tasks handed to the scheduler at a time: enough to keep any cluster busy,
# few enough that a tree of millions of files never sits in its memory at once.
IN_FLIGHT = 2000


def _local_cluster(workers):
    from distributed import LocalCluster

    # One process per worker: a crash in the codec takes one process down,
    # which its nanny restarts, and never the batch.
    return LocalCluster(n_workers=workers or os.cpu_count() or 1, threads_per_worker=1,
                        processes=True, host="127.0.0.1", dashboard_address=None,
                        silence_logs=logging.ERROR)


def _refused(job, mode):
    record = new_record(job.input, job.output, error=job.error)
    try:
        record["input_bytes"] = os.stat(job.input).st_size
    except OSError:
        pass
    return record


def run(mode, inputs, output_dir=None, *, workers=None, scheduler=None, best=False,
        overwrite=False, verify=False, report=None, progress=False):
    """Encodes, decodes or verifies ``inputs`` (files and folders) on a Dask
    cluster and returns one record (a dict) per file, in the inputs' order.

    ``mode`` is 'encode', 'decode' or 'verify'. Outputs mirror the inputs'
    relative paths under ``output_dir`` (not used by verify). ``scheduler``
    is a running cluster's address ('tcp://host:port') or a
    distributed.Client; without it a LocalCluster of ``workers`` processes
    (default: one per core) runs for the call. ``best`` encodes with the
    best effort; ``overwrite`` redoes outputs that already verify; ``verify``
    decodes every stream an encode writes and checks it against its trailer
    before it takes its name.
    ``report`` is a text stream that receives each record as a JSON line as
    it completes; ``progress`` shows a bar on stderr when it is a terminal."""
    if mode != "verify" and output_dir is None:
        raise ValueError(f"{mode} needs an output folder")
    output_dir = None if output_dir is None else os.path.abspath(output_dir)
    jobs = find_jobs(mode, inputs, output_dir)
    records = [None] * len(jobs)
    bar = Progress(len(jobs), enabled=None if progress else False)
    failed = 0

    def finish(index, record):
        nonlocal failed
        records[index] = record
        failed += record["status"] == "failed"
        bar.step(failed)
        if report is not None:
            write_record(report, record)

    work = [i for i, job in enumerate(jobs) if job.error is None]
    for i, job in enumerate(jobs):
        if job.error is not None:
            finish(i, _refused(job, mode))
    if work:
        if mode != "verify":
            remove_stale_parts(jobs[i].output for i in work)
        options = (output_dir, best, overwrite, verify)
        _run_on_cluster(mode, jobs, work, options, workers, scheduler, finish)
    bar.close()
    return records


def _run_on_cluster(mode, jobs, work, options, workers, scheduler, finish):
    from distributed import Client, as_completed

    cluster = None
    if scheduler is None:
        cluster = _local_cluster(workers)
        client = Client(cluster)
    elif isinstance(scheduler, str):
        client = Client(scheduler)
    else:
        client = scheduler
    try:
        futures = {}
        waiting = iter(work)

        def submit_next(into):
            i = next(waiting, None)
            if i is not None:
                future = client.submit(process, mode, jobs[i].input, jobs[i].output, *options,
                                       retries=RETRIES, pure=False)
                futures[future] = i
                into.add(future)

        running = as_completed()
        for _ in range(IN_FLIGHT):
            submit_next(running)
        for future in running:
            i = futures.pop(future)
            try:
                record = future.result()
            except Exception as error:  # the worker died on it too often, or it kept raising
                record = new_record(jobs[i].input, jobs[i].output,
                                    error=f"{type(error).__name__}: {error}")
            finish(i, record)
            submit_next(running)
    finally:
        if client is not scheduler:
            client.close()
        if cluster is not None:
            cluster.close()
