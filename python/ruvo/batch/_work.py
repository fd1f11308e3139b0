"""One file's work, run on a worker: encode, decode or verify it, write the
output aside and rename it into place once complete (and, when asked,
checked), and return the file's record. Codec errors become failed records;
only a dead worker or an unexpected exception reaches the scheduler, which
retries."""

import os
import secrets
import time

from .. import _native
from .._functions import decode_wav, encode_wav
from .._targets import native_target

# Seconds each task waits before working: lets a test stop a worker while
# files are still in flight. Unset in normal use.
_DELAY_VARIABLE = "RUVO_BATCH_TEST_DELAY"
_PART = ".part"


def new_record(input, output, status="failed", error=None, input_bytes=None):
    return {"input": input, "output": output, "status": status, "error": error,
            "input_bytes": input_bytes, "output_bytes": None, "samples_hash": None,
            "integrity": None, "note": None, "seconds": 0.0}


def _hex(digest):
    return None if digest is None else f"{digest:016x}"


def _integrity_name(status):
    return {_native.INTEGRITY_VERIFIED: "verified", _native.INTEGRITY_NO_TRAILER: "no trailer",
            _native.INTEGRITY_UNKNOWN_VERSION: "unknown trailer version"}.get(status, "unchecked")


def _drain(path):
    """Decodes a stream to its end: (integrity name, samples digest). Raises
    on damage."""
    decoder = _native.Decoder(native_target(path, "read"), True)
    try:
        status = decoder.drain()
        return _integrity_name(status), decoder.samples_digest()
    finally:
        decoder.close()


def _wav_digest(path):
    """The samples digest of a WAV file, read through the encoder (whose
    output is thrown away)."""
    return encode_wav(path, os.devnull, trailer=False, digest=True)["samples_digest"]


def _existing_output_holds(mode, job_input, output):
    """((integrity, samples digest), None) for an existing output that needs
    no redoing: a stream whose trailer matches its samples and whose samples
    are the input WAV file's, or a WAV file with the input stream's samples.
    Else (None, why it is redone), the reason None when there is no output."""
    try:
        if not os.path.isfile(output) or os.path.islink(output):
            return None, None
        if mode == "encode":
            integrity, digest = _drain(output)
            if integrity != "verified":
                return None, "the existing stream does not verify: encoded again"
            if _wav_digest(job_input) != digest:
                return None, "the input's samples differ from the existing stream's: encoded again"
            return (integrity, digest), None
        integrity, digest = _drain(job_input)
        if _wav_digest(output) != digest:
            return None, "the existing WAV file's samples differ from the stream's: decoded again"
        return (integrity, digest), None
    except Exception as error:  # damaged or unreadable: redo it
        return None, f"the existing output could not be checked ({type(error).__name__}): redone"


def _inside(folder, root):
    folder, root = os.path.realpath(folder), os.path.realpath(root)
    return folder == root or folder.startswith(root.rstrip(os.sep) + os.sep)


def _is_part_of(entry_name, output_names):
    """Whether a folder entry is a file set aside for one of ``output_names``
    ('.NAME.<12 hex digits>.part')."""
    if not (entry_name.startswith(".") and entry_name.endswith(_PART)):
        return False
    name, dot, token = entry_name[1:-len(_PART)].rpartition(".")
    return bool(dot) and len(token) == 12 and name in output_names \
        and all(c in "0123456789abcdef" for c in token)


def remove_stale_parts(outputs):
    """Removes what earlier, interrupted attempts at ``outputs`` left aside:
    one pass over each output folder, so that a folder of n files costs n,
    not n squared."""
    by_folder = {}
    for output in outputs:
        folder, name = os.path.split(output)
        by_folder.setdefault(folder, set()).add(name)
    for folder, names in by_folder.items():
        try:
            entries = list(os.scandir(folder))
        except (FileNotFoundError, NotADirectoryError):
            continue
        for entry in entries:
            if _is_part_of(entry.name, names):
                try:
                    os.unlink(entry.path)
                except FileNotFoundError:
                    pass


def _create_aside(output, mode_bits):
    """Opens a new file beside ``output`` under a name no one else holds:
    created exclusively, never through a link, with the input's permission
    bits less the umask."""
    folder, name = os.path.split(output)
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | getattr(os, "O_CLOEXEC", 0)
    part = os.path.join(folder, f".{name}.{secrets.token_hex(6)}{_PART}")
    return part, os.fdopen(os.open(part, flags, mode_bits), "wb")


def _convert(mode, job_input, output, best, check, record):
    """Writes the output aside, checks a stream it encoded when ``check``
    asks for it, and renames it into place."""
    os.makedirs(os.path.dirname(output), exist_ok=True)
    part, sink = _create_aside(output, os.stat(job_input).st_mode & 0o666)
    try:
        with sink:
            if mode == "encode":
                figures = encode_wav(job_input, sink, effort="best" if best else "default",
                                     digest=True)
            else:
                figures = decode_wav(job_input, sink)
        if mode == "encode" and check:
            integrity, digest = _drain(part)
            if integrity != "verified" or digest != figures["samples_digest"]:
                raise RuntimeError("the written stream does not verify")
        elif mode == "encode":
            # The encoder hashed the samples it read; nothing has read the stream back.
            integrity, digest = None, figures["samples_digest"]
        else:
            # decode_wav checked the input's trailer against every sample it wrote.
            integrity, digest = _integrity_name(figures["integrity"]), figures["samples_digest"]
        os.replace(part, output)
    except BaseException:
        try:
            os.unlink(part)
        except FileNotFoundError:
            pass
        raise
    record["integrity"] = integrity
    record["samples_hash"] = _hex(digest)


def process(mode, job_input, output, output_dir, best=False, overwrite=False, check=False):
    """Does one file's work and returns its record (a dict)."""
    started = time.perf_counter()
    delay = os.environ.get(_DELAY_VARIABLE)
    if delay:
        time.sleep(float(delay))
    record = new_record(job_input, output)
    try:
        record["input_bytes"] = os.stat(job_input).st_size
        if mode == "verify":
            integrity, digest = _drain(job_input)
            record.update(integrity=integrity, samples_hash=_hex(digest))
            if integrity != "verified":
                raise ValueError(f"{integrity}: nothing vouches for the samples")
            record["status"] = "done"
        elif not _inside(os.path.dirname(output), output_dir):
            raise ValueError("its output folder leads out of the output folder")
        else:
            held, why = (None, None) if overwrite else _existing_output_holds(mode, job_input,
                                                                              output)
            record["note"] = why
            if held is not None:
                record.update(status="skipped", integrity=held[0], samples_hash=_hex(held[1]))
            else:
                _convert(mode, job_input, output, best, check, record)
                record["status"] = "done"
            record["output_bytes"] = os.stat(output).st_size
    except Exception as error:
        record.update(status="failed", error=f"{type(error).__name__}: {error}")
    record["seconds"] = round(time.perf_counter() - started, 6)
    return record
