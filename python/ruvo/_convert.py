"""Sample types: what read() may return and how write() turns data into the
stream's 16-bit samples, both as soundfile does for 16-bit PCM files."""

import numpy as np

READ_DTYPES = ("float64", "float32", "int32", "int16")
# Sample frames converted at once by write(): bounds the temporary copies.
WRITE_PIECE_FRAMES = 1 << 16


def read_dtype(dtype):
    try:
        resolved = np.dtype(dtype)
    except TypeError:
        raise ValueError(f"dtype must be one of {READ_DTYPES!r}, not {dtype!r}") from None
    if resolved.name not in READ_DTYPES or not resolved.isnative:
        raise ValueError(f"dtype must be one of {READ_DTYPES!r}, not {dtype!r}")
    return resolved


def to_int16(piece):
    """int16 samples for a piece of data: int16 as it is; int32 keeps its top
    16 bits; floats are scaled by 2**31, rounded to nearest (ties to even),
    clipped to the int32 range and shifted down 16 bits, which is how soundfile
    writes them to a 16-bit file (so 1.0 gives 32767 and -1.0 gives -32768;
    NaN gives -32768)."""
    kind = piece.dtype
    if kind == np.int16:
        return np.ascontiguousarray(piece)
    if kind == np.int32:
        return np.ascontiguousarray(piece >> 16).astype(np.int16)
    scaled = np.rint(piece.astype(np.float64) * 2147483648.0)
    np.clip(scaled, -2147483648.0, 2147483647.0, out=scaled)
    scaled[np.isnan(scaled)] = -2147483648.0
    return (scaled.astype(np.int64) >> 16).astype(np.int16)


def check_write_data(data, channels=None):
    """data as an array of frames x channels; raises for types and shapes
    write() does not take."""
    array = np.asarray(data)
    if array.dtype not in (np.int16, np.int32, np.float32, np.float64):
        raise TypeError(f"data must be int16, int32, float32 or float64, not {array.dtype}")
    if array.ndim == 1:
        array = array.reshape(-1, 1)
    elif array.ndim != 2:
        raise ValueError(f"data must be 1-D (mono) or 2-D (frames x channels), not {array.ndim}-D")
    if channels is not None and array.shape[1] != channels:
        raise ValueError(f"data has {array.shape[1]} channels, the file {channels}")
    if not 1 <= array.shape[1] <= 255:
        raise ValueError(f"channels must be 1 to 255, not {array.shape[1]}")
    return array
