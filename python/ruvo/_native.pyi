# The compiled half of the package (python/src): private, used by the modules
# beside it. A file argument is a path as bytes (os.fsencode), the descriptor
# of an output the package created, or a binary file object.
from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np
import numpy.typing as npt

INTEGRITY_PENDING: int
INTEGRITY_VERIFIED: int
INTEGRITY_NO_TRAILER: int
INTEGRITY_UNKNOWN_VERSION: int
INTEGRITY_DAMAGED: int
INTEGRITY_UNCHECKED: int
TAG_BINARY: int
WAV_CHUNKS_KEY: str
EFFORT_DEFAULT: int
EFFORT_BEST: int
TAG_FIELDS: Tuple[Tuple[str, int], ...]
ERROR_INVALID_ARGUMENT: int
ERROR_OUT_OF_MEMORY: int
ERROR_READ: int
ERROR_WRITE: int
ERROR_NOT_RUVO: int
ERROR_CORRUPT_STREAM: int
ERROR_NOT_RIFF: int
ERROR_NOT_WAVE: int
ERROR_NO_FORMAT_CHUNK: int
ERROR_NOT_PCM: int
ERROR_NOT_16_BITS: int
ERROR_CHANNEL_COUNT: int
ERROR_SAMPLE_RATE: int
ERROR_NO_DATA_CHUNK: int
ERROR_CUT_SHORT: int
ERROR_INTEGRITY: int
ERROR_NOT_SEEKABLE: int
ERROR_OUT_OF_RANGE: int
ERROR_LENGTH_UNKNOWN: int
ERROR_WAV_INCOMPLETE: int

class Decoder:
    def __init__(self, file: Any, seekable: bool) -> None: ...
    @property
    def sample_rate(self) -> int: ...
    @property
    def channels(self) -> int: ...
    @property
    def estimated_frames(self) -> int: ...
    @property
    def closed(self) -> bool: ...
    def tags(self) -> List[Tuple[bytes, bytes, int]]: ...
    def trailer_expected(self) -> bool: ...
    def integrity(self) -> Tuple[int, bool, int]: ...
    def length(self) -> Optional[int]: ...
    def tell(self) -> int: ...
    def seek(self, frame: int) -> None: ...
    def read_into(self, out: npt.NDArray[Any]) -> int: ...
    def drain(self) -> int: ...
    def samples_digest(self) -> int: ...
    def close(self) -> None: ...

class Encoder:
    def __init__(
        self,
        file: Any,
        sample_rate: int,
        channels: int,
        total_frames: int,
        tags: Sequence[Tuple[int, bytes]],
        effort: int,
        trailer: bool,
        threads: int,
    ) -> None: ...
    @property
    def closed(self) -> bool: ...
    def write(self, samples: npt.NDArray[np.int16]) -> None: ...
    def finish(self) -> None: ...
    def close(self) -> None: ...

def encode_wav(
    src: Any,
    src_seekable: bool,
    dst: Any,
    effort: int,
    trailer: bool,
    threads: int,
    streamed_sizes: bool,
    digest: bool,
    tags: Sequence[Tuple[str, bytes]],
) -> Dict[str, Any]: ...
def decode_wav(
    src: Any,
    src_seekable: bool,
    dst: Any,
    dst_seekable: bool,
    write_tags: bool,
    first_frame: int,
    end_frame: int,
) -> Dict[str, Any]: ...
def rewrite_tags(src: Any, dst: Any, tags: Sequence[Tuple[str, bytes]]) -> None: ...
def version() -> str: ...
