import os
from types import TracebackType
from typing import (IO, Any, ClassVar, Dict, Iterator, Literal, Mapping, Optional, Tuple, Type,
                    Union)

import numpy as np
import numpy.typing as npt

# Aliases for the annotations below; they exist only here, not at run time.
_FileArg = Union[str, bytes, os.PathLike, IO[bytes], Any]
_DType = Literal["float64", "float32", "int32", "int16"]
_TagValue = Union[str, bytes]

__version__: str
__libruvo_version__: str

SEEK_SET: int
SEEK_CUR: int
SEEK_END: int

class RuvoError(RuntimeError):
    code: Optional[int]
    def __init__(self, message: str, code: Optional[int] = ...) -> None: ...

class NotRuvoError(RuvoError): ...

class CorruptStreamError(RuvoError):
    frame: Optional[int]
    offset: Optional[int]
    frames_delivered: Optional[int]
    def __init__(
        self,
        message: str,
        code: Optional[int] = ...,
        frame: Optional[int] = ...,
        offset: Optional[int] = ...,
        frames_delivered: Optional[int] = ...,
    ) -> None: ...

class IntegrityError(CorruptStreamError): ...
class WavError(RuvoError): ...
class OutOfRangeError(RuvoError, ValueError): ...

class RuvoInfo:
    name: Any
    samplerate: int
    channels: int
    frames: Optional[int]
    duration: Optional[float]
    tags: Dict[str, Union[str, bytes]]
    has_trailer: bool
    verbose: bool
    replaygain_track_gain: Optional[float]
    replaygain_track_peak: Optional[float]
    replaygain_album_gain: Optional[float]
    replaygain_album_peak: Optional[float]
    # The same for every stream: class constants.
    format: ClassVar[str]
    subtype: ClassVar[str]
    endian: ClassVar[str]
    format_info: ClassVar[str]
    subtype_info: ClassVar[str]
    sections: ClassVar[int]
    extra_info: ClassVar[str]
    def __init__(
        self,
        name: Any,
        samplerate: int,
        channels: int,
        frames: Optional[int],
        tags: Dict[str, Union[str, bytes]],
        has_trailer: bool,
        verbose: bool = ...,
    ) -> None: ...

def read(
    file: _FileArg,
    frames: int = ...,
    start: int = ...,
    stop: Optional[int] = ...,
    dtype: Union[_DType, np.dtype] = ...,
    always_2d: bool = ...,
    fill_value: Optional[float] = ...,
    out: Optional[npt.NDArray[Any]] = ...,
) -> Tuple[npt.NDArray[Any], int]: ...
def write(
    file: _FileArg,
    data: npt.ArrayLike,
    samplerate: int,
    subtype: Optional[str] = ...,
    endian: Optional[str] = ...,
    format: Optional[str] = ...,
    closefd: bool = ...,
    *,
    tags: Optional[Mapping[str, _TagValue]] = ...,
    effort: Literal["default", "best"] = ...,
    trailer: bool = ...,
    threads: int = ...,
) -> None: ...
def blocks(
    file: _FileArg,
    blocksize: Optional[int] = ...,
    overlap: int = ...,
    frames: int = ...,
    start: int = ...,
    stop: Optional[int] = ...,
    dtype: Union[_DType, np.dtype] = ...,
    always_2d: bool = ...,
    fill_value: Optional[float] = ...,
    out: Optional[npt.NDArray[Any]] = ...,
) -> Iterator[npt.NDArray[Any]]: ...
def info(file: _FileArg, verbose: bool = ...) -> RuvoInfo: ...
def verify(file: _FileArg) -> Literal["verified", "no trailer", "unknown trailer version"]: ...
def encode_wav(
    src: _FileArg,
    dst: _FileArg,
    *,
    effort: Literal["default", "best"] = ...,
    trailer: bool = ...,
    threads: int = ...,
    streamed_sizes: bool = ...,
    digest: bool = ...,
    allow_truncated: bool = ...,
    tags: Optional[Mapping[str, _TagValue]] = ...,
) -> Dict[str, Any]: ...
def decode_wav(
    src: _FileArg,
    dst: _FileArg,
    *,
    tags: bool = ...,
    start: int = ...,
    stop: Optional[int] = ...,
) -> Dict[str, Any]: ...

class RuvoFile:
    def __init__(
        self,
        file: _FileArg,
        mode: Literal["r", "rb", "w", "wb", "x", "xb"] = ...,
        samplerate: Optional[int] = ...,
        channels: Optional[int] = ...,
        tags: Union[Mapping[str, _TagValue], str, None] = ...,
        *,
        frames: Optional[int] = ...,
        effort: Literal["default", "best"] = ...,
        trailer: bool = ...,
        threads: int = ...,
        subtype: Optional[str] = ...,
        endian: Optional[str] = ...,
        format: Optional[str] = ...,
    ) -> None: ...
    @property
    def name(self) -> Any: ...
    @property
    def mode(self) -> str: ...
    @property
    def samplerate(self) -> int: ...
    @property
    def channels(self) -> int: ...
    @property
    def frames(self) -> Optional[int]: ...
    @property
    def tags(self) -> Dict[str, Union[str, bytes]]: ...
    @property
    def format(self) -> str: ...
    @property
    def subtype(self) -> str: ...
    @property
    def endian(self) -> str: ...
    @property
    def format_info(self) -> str: ...
    @property
    def subtype_info(self) -> str: ...
    @property
    def sections(self) -> int: ...
    @property
    def extra_info(self) -> str: ...
    @property
    def has_trailer(self) -> bool: ...
    @property
    def closed(self) -> bool: ...
    def __len__(self) -> int: ...
    def seekable(self) -> bool: ...
    def tell(self) -> int: ...
    def seek(self, frames: int, whence: int = ...) -> int: ...
    def read(
        self,
        frames: int = ...,
        dtype: Union[_DType, np.dtype] = ...,
        always_2d: bool = ...,
        fill_value: Optional[float] = ...,
        out: Optional[npt.NDArray[Any]] = ...,
    ) -> npt.NDArray[Any]: ...
    def blocks(
        self,
        blocksize: Optional[int] = ...,
        overlap: int = ...,
        frames: int = ...,
        dtype: Union[_DType, np.dtype] = ...,
        always_2d: bool = ...,
        fill_value: Optional[float] = ...,
        out: Optional[npt.NDArray[Any]] = ...,
    ) -> Iterator[npt.NDArray[Any]]: ...
    def write(self, data: npt.ArrayLike) -> None: ...
    def close(self) -> None: ...
    def __enter__(self) -> "RuvoFile": ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None: ...

SoundFile = RuvoFile
