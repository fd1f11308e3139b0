// Types of the Ruvo module (ruvo.js): the library in WebAssembly.

/** The library's result names, as RuvoError.code gives them. */
export type RuvoResultName =
  | 'RUVO_ERROR_INVALID_ARGUMENT' | 'RUVO_ERROR_OUT_OF_MEMORY' | 'RUVO_ERROR_READ'
  | 'RUVO_ERROR_WRITE' | 'RUVO_ERROR_NOT_RUVO' | 'RUVO_ERROR_CORRUPT_STREAM'
  | 'RUVO_ERROR_CHANNEL_COUNT' | 'RUVO_ERROR_SAMPLE_RATE' | 'RUVO_ERROR_CUT_SHORT'
  | 'RUVO_ERROR_INTEGRITY' | 'RUVO_ERROR_NOT_SEEKABLE' | 'RUVO_ERROR_OUT_OF_RANGE'
  | 'RUVO_ERROR_LENGTH_UNKNOWN' | 'RUVO_ERROR_WAV_INCOMPLETE' | string;

/** Every failure of the module's calls. */
export class RuvoError extends Error {
  readonly name: 'RuvoError';
  /** The result's name, e.g. 'RUVO_ERROR_CORRUPT_STREAM'. */
  readonly code: RuvoResultName;
  /** The result's number in ruvo.h (null only for a range reader's failure before the module loaded). */
  readonly result: number | null;
  /** For damaged and cut streams: the first damaged stream frame (0 = the first); else null. */
  readonly frame: number | null;
  /** For damaged and cut streams: its byte offset in the stream; else null. */
  readonly offset: number | null;
  /** For damaged and cut streams: the PCM frames given out before the damage; else null. */
  readonly pcmFramesDelivered: number | null;
}

export type SampleFormat = 'int16' | 'float32';

/**
 * The stream's tag items, key as stored ('Title', 'Artist', ...) to value:
 * text for text items, bytes for binary items (the WAV chunks item).
 */
export type RuvoTags = Record<string, string | Uint8Array>;

/** One tag item as stored, with its flags. */
export interface RuvoTagItem {
  key: string;
  /** UTF-8 text without trailing zero bytes, or the bytes of a binary item. */
  value: string | Uint8Array;
  /** The item's flags as stored (2: binary). */
  flags: number;
  /** True when the flags mark the item binary; value is then a Uint8Array. */
  binary: boolean;
}

/** PCM frames [start, end) of a damaged stream frame: read as silence, or decoded wrong. */
export interface DamagedStretch {
  start: number;
  end: number;
}

/** What a decode with concealment adds. */
export interface ConcealedResult {
  /** The first damage found (its code, frame and offset), or null for a sound stream. */
  damage: RuvoError | null;
  damagedStretches: DamagedStretch[];
}

export interface DecodedInt16 {
  sampleRate: number;
  channels: number;
  /** PCM frames (samples per channel). */
  frames: number;
  tags: RuvoTags;
  tagItems: RuvoTagItem[];
  /** Interleaved samples. */
  data: Int16Array;
}

export interface DecodedFloat32 {
  sampleRate: number;
  channels: number;
  frames: number;
  tags: RuvoTags;
  tagItems: RuvoTagItem[];
  /** One array per channel, each sample int16 / 32768. */
  data: Float32Array[];
}

/** The tag fields the encoder writes; keys are matched without regard to case. */
export interface EncodeTags {
  title?: string;
  artist?: string;
  album?: string;
  genre?: string;
  year?: string;
  comment?: string;
}

export interface EncodeOptions {
  sampleRate: number;
  channels: number;
  tags?: EncodeTags;
  /** The integrity trailer (default true). false: the bytes RUVOEncode writes. */
  trailer?: boolean;
  /** 'best' searches each block's predictor: smaller, slower (default 'default'). */
  effort?: 'default' | 'best';
}

export interface VerifyResult {
  frames: number;
  /** 'verified', or 'no-trailer' / 'unknown-version' when nothing beyond structure could be checked. */
  integrity: 'verified' | 'no-trailer' | 'unknown-version' | 'unchecked';
  /** When verified: the trailer's xxHash64 of the samples, 16 hex digits. */
  sampleHash: string | null;
}

/** Bytes fetched on demand, e.g. by HTTP range requests. */
export interface RangeReader {
  /** The stream's length in bytes. */
  size: number;
  /** Exactly `length` bytes from `offset` (within size). */
  read(offset: number, length: number): Promise<Uint8Array>;
}

export interface DecoderOptions {
  /**
   * Damaged frames are read as silence of their length and reading goes on
   * after them; the damage is kept in `damage` and `damagedStretches`
   * instead of thrown (default false).
   */
  conceal?: boolean;
}

export interface RangeOptions extends DecoderOptions {
  /** Bytes per cached block (default 65536). */
  blockSize?: number;
  /** Blocks fetched in one request for a missing one; doubled while reading goes straight on, up to 4 MiB (default 4). */
  readAhead?: number;
  /** Most bytes kept cached; the least recently read go first (default 64 MiB). */
  maxBytes?: number;
}

/**
 * A decoder. The module's own export serves `instanceof` only: make one with
 * `ruvo.openDecoder(source)` or `new ruvo.RuvoDecoder(bytes)` (the
 * constructor on the object createRuvo gives).
 */
export class RuvoDecoder {
  private constructor();
  readonly sampleRate: number;
  readonly channels: number;
  /**
   * The stream's exact length in PCM frames. With concealment, when damage
   * stops the count (a stream cut short), the PCM frames before it.
   */
  readonly length: number;
  /** length / sampleRate, in seconds. */
  readonly duration: number;
  readonly tags: RuvoTags;
  readonly tagItems: RuvoTagItem[];
  /** With concealment: the first damage found so far (on opening or by reading), else null. */
  readonly damage: RuvoError | null;
  /** With concealment: the damaged stretches read so far. */
  readonly damagedStretches: DamagedStretch[];
  /** Makes `frame` (0 to length) the next PCM frame read. */
  seek(frame: number): Promise<void>;
  /** The PCM frame the next read begins with. */
  tell(): number;
  /** Up to `frames` PCM frames; fewer only at the end of the stream. */
  read(frames: number, format?: 'int16'): Promise<Int16Array>;
  read(frames: number, format: 'float32'): Promise<Float32Array[]>;
  /** What the end of the frames said, once read there ('pending' before). */
  integrity(): {
    status: 'pending' | 'verified' | 'no-trailer' | 'unknown-version' | 'damaged' | 'unchecked';
    sampleHash: string | null;
  };
  /** Requests and bytes a range reader was asked for so far. */
  readonly fetchStats: { requests: number; bytes: number };
  /** Frees the decoder; a seek or read under way finishes first. */
  close(): void;
}

export interface Ruvo {
  /** The library's version, e.g. '1.0.0'. */
  readonly version: string;
  decode(bytes: Uint8Array | ArrayBuffer, options?: { format?: 'int16'; conceal?: false }): DecodedInt16;
  decode(bytes: Uint8Array | ArrayBuffer, options: { format: 'float32'; conceal?: false }): DecodedFloat32;
  /** With concealment: damage is returned, not thrown. */
  decode(bytes: Uint8Array | ArrayBuffer, options: { format?: 'int16'; conceal: true }):
    DecodedInt16 & ConcealedResult;
  decode(bytes: Uint8Array | ArrayBuffer, options: { format: 'float32'; conceal: true }):
    DecodedFloat32 & ConcealedResult;
  /** Interleaved samples to a stream. */
  encode(samples: Int16Array, options: EncodeOptions): Uint8Array;
  /** Decodes the whole stream and checks it; throws RuvoError on damage. */
  verify(bytes: Uint8Array | ArrayBuffer): VerifyResult;
  /**
   * The stream with its tag edited: each key set to its text, or removed when
   * null (keys compare without regard to case). Frames and trailer are copied.
   */
  rewriteTags(bytes: Uint8Array | ArrayBuffer, items: Record<string, string | null>): Uint8Array;
  /** A decoder over bytes or a range reader, its head read. */
  openDecoder(source: Uint8Array | ArrayBuffer | RangeReader, options?: RangeOptions): Promise<RuvoDecoder>;
  /** `new ruvo.RuvoDecoder(bytes, options)`: a decoder over bytes in memory, ready at once. */
  readonly RuvoDecoder: {
    new (bytes: Uint8Array | ArrayBuffer, options?: DecoderOptions): RuvoDecoder;
    readonly prototype: RuvoDecoder;
  };
}

export interface CreateOptions {
  /** The .wasm: a URL (relative to ruvo.js) or its bytes; default ruvo.wasm beside ruvo.js. */
  wasm?: string | URL | ArrayBuffer | Uint8Array;
}

/** Loads the WebAssembly module. */
export function createRuvo(options?: CreateOptions): Promise<Ruvo>;

/** A RangeReader over HTTP range requests (HEAD for the size); `requests` counts them. */
export function httpRangeReader(url: string | URL, options?: { fetch?: typeof fetch }):
  Promise<RangeReader & { requests: number }>;
