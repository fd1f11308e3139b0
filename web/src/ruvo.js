// Ruvo in JavaScript: the library compiled to WebAssembly (ruvo.wasm, built
// from this checkout by `npm run build`) behind an ES module that works in
// browsers and in Node. See docs/web.md.
import { RuvoError } from './errors.js';
import { RangeCache } from './range_cache.js';

export { RuvoError };
export { httpRangeReader } from './http_reader.js';

const OK = 0;
const END = 1;
const ERROR_READ = -3;
const ERROR_CORRUPT_STREAM = -6;
const ERROR_CUT_SHORT = -15;
const ERROR_INTEGRITY = -16;
const DAMAGE_RESULTS = new Set([ERROR_CORRUPT_STREAM, ERROR_CUT_SHORT, ERROR_INTEGRITY]);

const INTEGRITY_NAMES = ['pending', 'verified', 'no-trailer', 'unknown-version', 'damaged',
  'unchecked'];
// The tag fields the encoder writes, in ruvo_tag_field's order.
const TAG_FIELDS = ['title', 'artist', 'album', 'genre', 'year', 'comment'];
// PCM frames decoded per call into the library.
const READ_CHUNK = 8192;
// PCM frames handed to the encoder per call.
const WRITE_CHUNK = 65536;

const isNode = typeof process === 'object' && typeof process.versions?.node === 'string';

async function wasmBytes(wasm) {
  if (wasm instanceof ArrayBuffer || ArrayBuffer.isView(wasm)) return wasm;
  const url = wasm ? new URL(wasm, import.meta.url) : new URL('./ruvo.wasm', import.meta.url);
  if (isNode && url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`ruvo.wasm: HTTP ${response.status}`);
  return response.arrayBuffer();
}

// The instance and the little memory management the wrappers need.
class Wasm {
  constructor() {
    this.inputs = new Map();  // input id -> RangeCache, for ruvo_web_fetch
    this.nextInput = 1;
  }

  async load(wasm) {
    const imports = {
      env: {
        ruvo_web_fetch: (id, offset, buffer, size) =>
          this.inputs.get(id).copy(offset, this.u8(), buffer, size),
        emscripten_notify_memory_growth: () => {},
      },
      wasi_snapshot_preview1: {
        proc_exit: (code) => { throw new Error(`ruvo.wasm exited with ${code}`); },
      },
    };
    const { instance } = await WebAssembly.instantiate(await wasmBytes(wasm), imports);
    this.x = instance.exports;
    this.x._initialize();
    this.scratch = this.x.ruvo_web_scratch();
  }

  u8() { return new Uint8Array(this.x.memory.buffer); }
  u32(pointer, count) { return new Uint32Array(this.x.memory.buffer, pointer, count); }
  f64(pointer, count) { return new Float64Array(this.x.memory.buffer, pointer, count); }

  malloc(size) {
    const pointer = this.x.malloc(Math.max(size, 1));
    if (pointer === 0) throw new RuvoError(-2, 'out of memory');
    return pointer;
  }

  copyIn(bytes) {
    const pointer = this.malloc(bytes.byteLength);
    this.u8().set(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength), pointer);
    return pointer;
  }

  text(pointer, length) {
    return new TextDecoder().decode(this.u8().slice(pointer, pointer + length));
  }

  cString(pointer) {
    const heap = this.u8();
    let end = pointer;
    while (heap[end] !== 0) end += 1;
    return new TextDecoder().decode(heap.slice(pointer, end));
  }

  resultText(result) { return this.cString(this.x.ruvo_result_string(result)); }

  fail(result, decoder = 0) {
    let damage = null;
    if (decoder !== 0 && DAMAGE_RESULTS.has(result)) {
      const out = this.scratch;
      const what = out + 24;
      if (this.x.ruvo_web_damage(decoder, out, what) === OK) {
        const [offset, frame, delivered] = this.f64(out, 3);
        const whatPointer = this.u32(what, 1)[0];
        damage = { offset, frame, pcmFramesDelivered: delivered,
          what: whatPointer ? this.cString(whatPointer) : null };
      }
    }
    throw new RuvoError(result, this.resultText(result), damage);
  }
}

function checkFormat(format) {
  if (format !== 'int16' && format !== 'float32') {
    throw new TypeError(`format must be 'int16' or 'float32', not ${format}`);
  }
}

// Interleaved int16 samples as the caller asked for them.
function shape(interleaved, channels, format) {
  if (format === 'int16') return interleaved;
  const frames = interleaved.length / channels;
  const planes = [];
  for (let c = 0; c < channels; c += 1) {
    const plane = new Float32Array(frames);
    for (let i = 0, j = c; i < frames; i += 1, j += channels) plane[i] = interleaved[j] / 32768;
    planes.push(plane);
  }
  return planes;
}

function isRangeReader(source) {
  return source !== null && typeof source === 'object' && typeof source.read === 'function' &&
    typeof source.size === 'number';
}

function asBytes(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  throw new TypeError('expected a Uint8Array or an ArrayBuffer');
}

/**
 * A stream's decoder over bytes in memory or a range reader. Made by
 * ruvo.openDecoder(source), or by `new ruvo.RuvoDecoder(bytes)` for bytes.
 * Its seeks and reads run one after another, in the order called.
 */
export class RuvoDecoder {
  #w; #cache; #input = 0; #inputId = 0; #decoder = 0; #buffer = 0; #closed = false;
  #queue = Promise.resolve();

  constructor(wasm, bytes, cache = null) {
    if (!(wasm instanceof Wasm)) {
      throw new TypeError('make decoders with ruvo.openDecoder(source) or new ruvo.RuvoDecoder(bytes)');
    }
    this.#w = wasm;
    this.#cache = cache ?? RangeCache.fromBytes(asBytes(bytes));
    this.#inputId = wasm.nextInput++;
    wasm.inputs.set(this.#inputId, this.#cache);
    // Bytes in memory: every call completes at once.
    if (cache === null) this.#check(this.#open());
  }

  async open() {
    try {
      await this.#cache.prefetchEnds();
      this.#check(await this.#retry(this.#openCall));
    } catch (error) {
      this.close();
      throw error;
    }
    return this;
  }

  #check(result) {
    if (result !== OK) this.#failAndClose(result);
  }

  // Makes a fresh source and decoder and reads the stream's head and length.
  // After a read that missed bytes the source keeps its failure, so every
  // retry starts here.
  #open() {
    const x = this.#w.x;
    this.#releaseDecoder();
    this.#input = x.ruvo_web_input_open(this.#inputId, this.#cache.size);
    if (this.#input === 0) return -2;
    const out = this.#w.scratch;
    const created = x.ruvo_decoder_create(x.ruvo_web_input_source(this.#input), out);
    if (created !== OK) return created;
    this.#decoder = this.#w.u32(out, 1)[0];
    const length = x.ruvo_web_length(this.#decoder, out);
    // Damage that stops the count: a seek past every frame places it.
    if (length === ERROR_CORRUPT_STREAM) {
      const seek = x.ruvo_web_seek(this.#decoder, Number.MAX_SAFE_INTEGER);
      return DAMAGE_RESULTS.has(seek) || seek === ERROR_READ ? seek : length;
    }
    if (length !== OK) return length;
    /** The stream's length in PCM frames. */
    this.length = this.#w.f64(out, 1)[0];
    x.ruvo_web_info(this.#decoder, out);
    const [sampleRate, channels] = this.#w.u32(out, 2);
    this.sampleRate = sampleRate;
    this.channels = channels;
    this.duration = this.length / sampleRate;
    this.tags = readTags(this.#w, this.#decoder);
    return OK;
  }

  // Runs a call into the decoder until it needs no byte that is not cached:
  // after a miss, fetches from the missing byte, opens the decoder again and
  // repeats the call. A miss left by a read that still gave samples is dealt
  // with first.
  async #retry(call) {
    for (;;) {
      if (this.#cache.missed()) {
        await this.#cache.fetchMiss();
        if (call !== this.#openCall) this.#check(await this.#retry(this.#openCall));
      }
      const result = call();
      // A call that missed bytes failed for that reason, whatever it says (a
      // head cut short reads as "not a Ruvo stream").
      if (!this.#cache.missed()) return result;
    }
  }

  #openCall = () => this.#open();

  #failAndClose(result) {
    try {
      this.#w.fail(result, this.#decoder);
    } finally {
      this.close();
    }
  }

  #serial(work) {
    if (this.#closed) return Promise.reject(new Error('the decoder is closed'));
    const done = this.#queue.then(work);
    this.#queue = done.catch(() => {});
    return done;
  }

  /** Makes `frame` (a PCM frame, 0 to length) the next one read. */
  seek(frame) {
    if (!Number.isSafeInteger(frame) || frame < 0) {
      return Promise.reject(new RangeError('frame must be a whole number >= 0'));
    }
    return this.#serial(() => this.#seek(frame));
  }

  async #seek(frame) {
    const result = await this.#retry(() => this.#w.x.ruvo_web_seek(this.#decoder, frame));
    if (result !== OK) this.#w.fail(result, this.#decoder);
  }

  /** The PCM frame the next read begins with. */
  tell() {
    if (this.#closed) throw new Error('the decoder is closed');
    const out = this.#w.scratch;
    this.#w.x.ruvo_web_tell(this.#decoder, out);
    return this.#w.f64(out, 1)[0];
  }

  /**
   * Up to `frames` PCM frames from the position: 'int16' gives one
   * interleaved Int16Array, 'float32' one Float32Array per channel. Fewer
   * only at the end of the stream (none there).
   */
  read(frames, format = 'int16') {
    checkFormat(format);
    if (!Number.isSafeInteger(frames) || frames < 0) {
      return Promise.reject(new RangeError('frames must be a whole number >= 0'));
    }
    return this.#serial(async () => {
      const out = new Int16Array(frames * this.channels);
      // The most bytes these frames can take: no read then misses a byte.
      const frameBytes = 4 + this.channels * 8602;
      await this.#cache.prefetchAfterLastRead((Math.ceil(frames / 2048) + 1) * frameBytes);
      let done = 0;
      while (done < frames) {
        // Bytes were missing: fetch them, open again and go back to where the
        // read stood.
        if (this.#cache.missed()) await this.#seek(this.tell());
        const got = this.#readStep(out, done, frames - done);
        if (got === 0) break;
        if (got > 0) done += got;
      }
      return shape(out.subarray(0, done * this.channels), this.channels, format);
    });
  }

  // Every remaining PCM frame, at once: for bytes in memory only.
  readAllNow(format) {
    const out = new Int16Array((this.length - this.tell()) * this.channels);
    let done = 0;
    for (let got; done < this.length && (got = this.#readStep(out, done, this.length - done)) > 0;) {
      done += got;
    }
    // One read past the length: the end of the frames, where the stream's
    // integrity is concluded (or its damage reported).
    const past = new Int16Array(this.channels);
    if (done * this.channels !== out.length || this.#readStep(past, 0, 1) !== 0) this.#w.fail(-6);
    return shape(out, this.channels, format);
  }

  // One call of ruvo_decoder_read into out from PCM frame `at`: the PCM
  // frames it gave (a miss may follow them), 0 at the end, -1 when it missed
  // bytes before giving any. Throws the decoder's errors.
  #readStep(out, at, frames) {
    const w = this.#w;
    const channels = this.channels;
    if (this.#buffer === 0) this.#buffer = w.malloc(READ_CHUNK * channels * 2);
    const count = w.scratch;
    const result = w.x.ruvo_decoder_read(this.#decoder, this.#buffer,
      Math.min(frames, READ_CHUNK), count);
    if (result === OK) {
      const got = w.u32(count, 1)[0];
      out.set(new Int16Array(w.x.memory.buffer, this.#buffer, got * channels), at * channels);
      return got;
    }
    if (this.#cache.missed()) return -1;
    if (result === END) return 0;
    return w.fail(result, this.#decoder);
  }

  /**
   * What the end of the frames said: status 'verified', 'no-trailer',
   * 'unknown-version', 'unchecked' or 'pending' (not at the end yet); with
   * 'verified', the trailer's xxHash64 of the samples in hex.
   */
  integrity() {
    if (this.#closed) throw new Error('the decoder is closed');
    const out = this.#w.scratch;
    this.#w.x.ruvo_web_integrity(this.#decoder, out);
    const [status, , , low, high] = this.#w.u32(out, 5);
    const hash = (BigInt(high) << 32n) | BigInt(low);
    return { status: INTEGRITY_NAMES[status] ?? `status ${status}`,
      sampleHash: status === 1 ? hash.toString(16).padStart(16, '0') : null };
  }

  /** Requests and bytes fetched from a range reader so far. */
  get fetchStats() {
    return { requests: this.#cache.requests ?? 0, bytes: this.#cache.bytesFetched ?? 0 };
  }

  #releaseDecoder() {
    const x = this.#w.x;
    if (this.#decoder !== 0) x.ruvo_decoder_destroy(this.#decoder);
    if (this.#input !== 0) x.ruvo_web_input_close(this.#input);
    this.#decoder = 0;
    this.#input = 0;
  }

  /** Frees the decoder's memory; it cannot be used afterwards. */
  close() {
    if (this.#closed) return;
    this.#closed = true;
    this.#releaseDecoder();
    if (this.#buffer !== 0) this.#w.x.free(this.#buffer);
    this.#buffer = 0;
    this.#w.inputs.delete(this.#inputId);
  }
}

function readTags(w, decoder) {
  const tags = {};
  const count = w.x.ruvo_decoder_tag_count(decoder);
  const out = w.scratch;
  for (let i = 0; i < count; i += 1) {
    if (w.x.ruvo_web_tag(decoder, i, out) !== OK) continue;
    const [key, keyLength, value, valueLength] = w.u32(out, 4);
    // Writers of WAV files often keep a text field's terminating zero bytes.
    tags[w.text(key, keyLength)] = w.text(value, valueLength).replace(/\0+$/, '');
  }
  return tags;
}

// The whole stream in memory, decoded at once.
function decodeAll(w, bytes, format, finish = () => ({})) {
  checkFormat(format);
  const decoder = new RuvoDecoder(w, bytes);
  try {
    const { sampleRate, channels, tags } = decoder;
    const data = decoder.readAllNow(format);
    return { sampleRate, channels, frames: decoder.length, tags, data, ...finish(decoder) };
  } finally {
    decoder.close();
  }
}

function encodeSamples(w, samples, options) {
  const { sampleRate, channels, tags = {}, trailer = true, effort = 'default' } = options;
  if (!(samples instanceof Int16Array)) throw new TypeError('samples must be an Int16Array');
  if (!Number.isInteger(channels) || channels < 1 || channels > 255) {
    throw new RangeError('channels must be 1 to 255');
  }
  if (!Number.isInteger(sampleRate) || sampleRate < 1 || sampleRate > 2147483647) {
    throw new RangeError('sampleRate must be 1 to 2147483647');
  }
  if (samples.length % channels !== 0) throw new RangeError('samples.length is not a multiple of channels');
  const efforts = { default: 0, best: 1 };
  if (!(effort in efforts)) throw new TypeError("effort must be 'default' or 'best'");
  const x = w.x;
  const frames = samples.length / channels;
  const sink = x.ruvo_sink_memory();
  if (sink === 0) w.fail(-2);
  let encoder = 0;
  const pointers = [];
  try {
    const out = w.scratch;
    let result = x.ruvo_web_encoder_create(sink, sampleRate, channels, frames, out);
    if (result !== OK) w.fail(result);
    encoder = w.u32(out, 1)[0];
    for (const [key, value] of Object.entries(tags)) {
      const field = TAG_FIELDS.indexOf(key.toLowerCase());
      if (field < 0) throw new TypeError(`unknown tag field ${key}; the fields are ${TAG_FIELDS.join(', ')}`);
      const bytes = new TextEncoder().encode(String(value));
      const pointer = w.copyIn(bytes);
      pointers.push(pointer);
      result = x.ruvo_encoder_set_tag(encoder, field, pointer, bytes.length);
      if (result !== OK) w.fail(result);
    }
    if ((result = x.ruvo_encoder_set_trailer(encoder, trailer ? 1 : 0)) !== OK) w.fail(result);
    if ((result = x.ruvo_encoder_set_effort(encoder, efforts[effort])) !== OK) w.fail(result);
    // The samples go in through one buffer, a piece at a time, so that a long
    // input is not held twice in the module's memory.
    const piece = Math.min(frames, WRITE_CHUNK);
    const input = w.malloc(piece * channels * 2);
    pointers.push(input);
    for (let at = 0; at < frames; at += piece) {
      const count = Math.min(piece, frames - at);
      new Int16Array(x.memory.buffer, input, count * channels)
        .set(samples.subarray(at * channels, (at + count) * channels));
      if ((result = x.ruvo_encoder_write(encoder, input, count)) !== OK) w.fail(result);
    }
    if ((result = x.ruvo_encoder_finish(encoder)) !== OK) w.fail(result);
    const data = x.ruvo_sink_memory_data(sink, out);
    const size = w.u32(out, 1)[0];
    return w.u8().slice(data, data + size);
  } finally {
    if (encoder !== 0) x.ruvo_encoder_destroy(encoder);
    x.ruvo_sink_destroy(sink);
    for (const pointer of pointers) x.free(pointer);
  }
}

/**
 * Loads the WebAssembly module. options.wasm: the .wasm's URL (relative to
 * this file) or its bytes; by default ruvo.wasm next to this file.
 */
export async function createRuvo(options = {}) {
  const w = new Wasm();
  await w.load(options.wasm);
  const ruvo = {
    version: w.cString(w.x.ruvo_version_string()),
    decode(bytes, { format = 'int16' } = {}) { return decodeAll(w, bytes, format); },
    encode(samples, options) { return encodeSamples(w, samples, options); },
    verify(bytes) {
      const { frames, integrity } = decodeAll(w, bytes, 'int16',
        (decoder) => ({ integrity: decoder.integrity() }));
      return { frames, integrity: integrity.status, sampleHash: integrity.sampleHash };
    },
    async openDecoder(source, options = {}) {
      if (!isRangeReader(source)) return new RuvoDecoder(w, source);
      return new RuvoDecoder(w, null, new RangeCache(source, options)).open();
    },
  };
  // `new ruvo.RuvoDecoder(bytes)`, and instanceof RuvoDecoder.
  ruvo.RuvoDecoder = class extends RuvoDecoder {
    constructor(bytes) {
      if (isRangeReader(bytes)) throw new TypeError('a range reader needs ruvo.openDecoder(reader)');
      super(w, bytes);
    }
  };
  return ruvo;
}
