// Ruvo in JavaScript: the library compiled to WebAssembly (ruvo.wasm, built
// from this checkout by `npm run build`) behind an ES module that works in
// browsers and in Node. See docs/web.md.
import { learnResultNames, RuvoError } from './errors.js';
import { RangeCache } from './range_cache.js';

export { RuvoError };
export { httpRangeReader } from './http_reader.js';

// PCM frames decoded per call into the library.
const READ_CHUNK = 8192;
// PCM frames handed to the encoder per call.
const WRITE_CHUNK = 65536;
// PCM frames in a stream frame, and the fewest bytes a frame takes: its sync
// word and, per channel, a block header with no coefficient and no residual
// word. A stated length beyond what the input's size allows is a lie.
const FRAME_LENGTH = 2048;
const MIN_FRAME_BYTES = (channels) => 4 + 10 * channels;
// Asyncify's states, and the room for the call stack of a call that waits.
const UNWINDING = 1;
const REWINDING = 2;
const ASYNC_STACK_BYTES = 64 * 1024;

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

// The instance, the library's constants by name, the little memory
// management the wrappers need, and the calls that wait for bytes.
class Wasm {
  constructor() {
    this.inputs = new Map();  // input id -> RangeCache, for ruvo_web_fetch
    this.nextInput = 1;
    this.queue = Promise.resolve();
    this.canWait = false;     // a call made through call() runs
    this.waiting = null;      // the fetch an unwound call waits for
    this.fetchError = null;
  }

  async load(wasm) {
    const imports = {
      env: {
        ruvo_web_fetch: (id, offset, buffer, size) => this.fetch(id, offset, buffer, size),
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
    this.asyncData = this.malloc(8 + ASYNC_STACK_BYTES);
    this.R = this.names(0);
    this.C = this.names(1);
    // The tag fields the encoder writes: RUVO_TAG_TITLE -> 'title', by value.
    this.tagFields = new Map(Object.entries(this.names(2))
      .map(([name, value]) => [name.slice(9).toLowerCase(), value]));
    learnResultNames(Object.entries(this.R).map(([name, value]) => [value, name]));
    this.damageResults = new Set([this.R.RUVO_ERROR_CORRUPT_STREAM, this.R.RUVO_ERROR_CUT_SHORT,
      this.R.RUVO_ERROR_INTEGRITY]);
    // RUVO_INTEGRITY_NO_TRAILER -> 'no-trailer', by value.
    this.integrityNames = new Map(Object.entries(this.C)
      .filter(([name]) => name.startsWith('RUVO_INTEGRITY_'))
      .map(([name, value]) => [value, name.slice(15).toLowerCase().replaceAll('_', '-')]));
  }

  // The library's constants of one kind, name to value.
  names(kind) {
    const out = {};
    const value = this.scratch;
    for (let i = 0, name; (name = this.x.ruvo_web_name(kind, i, value)) !== 0; i += 1) {
      out[this.cString(name)] = new Int32Array(this.x.memory.buffer, value, 1)[0];
    }
    return out;
  }

  // ruvo_web_fetch: bytes from the cache of input id. A miss during a call
  // made through call() unwinds that call while the bytes are fetched; the
  // call then rewinds to here and copies them.
  fetch(id, offset, buffer, size) {
    const x = this.x;
    if (x.asyncify_get_state() === REWINDING) x.asyncify_stop_rewind();
    // After a failed fetch every read of the call fails, and the call returns.
    if (this.fetchError !== null) return -1;
    const cache = this.inputs.get(id);
    const got = cache.copy(offset, this.u8(), buffer, size);
    if (got >= 0 || !this.canWait) return got;
    this.waiting = cache.fetchAt(offset);
    const data = this.u32(this.asyncData, 2);
    data[0] = this.asyncData + 8;
    data[1] = this.asyncData + 8 + ASYNC_STACK_BYTES;
    x.asyncify_start_unwind(this.asyncData);
    return 0;
  }

  // Calls an export that may read bytes not cached yet, waiting for them as
  // often as it needs; resolves to its result. A failed fetch makes the read
  // fail (the call returns) and is then thrown.
  async call(exported, ...args) {
    const x = this.x;
    this.fetchError = null;
    for (;;) {
      this.canWait = true;
      let result;
      try {
        result = exported(...args);
      } finally {
        this.canWait = false;
      }
      if (x.asyncify_get_state() !== UNWINDING) {
        if (this.fetchError !== null) throw this.fetchError;
        return result;
      }
      x.asyncify_stop_unwind();
      try {
        await this.waiting;
      } catch (error) {
        this.fetchError = error;
      }
      x.asyncify_start_rewind(this.asyncData);
    }
  }

  // Runs work after all work queued before: one call at a time may wait, as
  // an unwound call's stack lies in the module's memory.
  serial(work) {
    const done = this.queue.then(work);
    this.queue = done.catch(() => {});
    return done;
  }

  u8() { return new Uint8Array(this.x.memory.buffer); }
  u32(pointer, count) { return new Uint32Array(this.x.memory.buffer, pointer, count); }
  f64(pointer, count) { return new Float64Array(this.x.memory.buffer, pointer, count); }

  malloc(size) {
    const pointer = this.x.malloc(Math.max(size, 1));
    if (pointer === 0) throw new RuvoError(this.R?.RUVO_ERROR_OUT_OF_MEMORY ?? 'RUVO_ERROR_OUT_OF_MEMORY', 'out of memory');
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

  // Where the decoder's damage lies, or null.
  damageOf(decoder) {
    const out = this.scratch;
    const what = out + 24;
    if (this.x.ruvo_web_damage(decoder, out, what) !== this.R.RUVO_RESULT_OK) return null;
    const [offset, frame, delivered] = this.f64(out, 3);
    const whatPointer = this.u32(what, 1)[0];
    return { offset, frame, pcmFramesDelivered: delivered,
      what: whatPointer ? this.cString(whatPointer) : null };
  }

  error(result, decoder = 0) {
    const damage = decoder !== 0 && this.damageResults.has(result) ? this.damageOf(decoder) : null;
    return new RuvoError(result, this.resultText(result), damage);
  }

  fail(result, decoder = 0) {
    throw this.error(result, decoder);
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

// Pieces of samples as one array.
function joined(pieces, length) {
  const out = new Int16Array(length);
  let at = 0;
  for (const piece of pieces) {
    out.set(piece, at);
    at += piece.length;
  }
  return out;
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

// Runs the calls a generator of steps asks for ([export, ...args], answered
// with the result): at once, for bytes in memory, or waiting for bytes.
function runNow(steps) {
  for (let next = steps.next(); ; ) {
    if (next.done) return next.value;
    const [exported, ...args] = next.value;
    next = steps.next(exported(...args));
  }
}

async function runWaiting(w, steps) {
  for (let next = steps.next(); ; ) {
    if (next.done) return next.value;
    const [exported, ...args] = next.value;
    next = steps.next(await w.call(exported, ...args));
  }
}

/**
 * A stream's decoder over bytes in memory or a range reader. Made by
 * ruvo.openDecoder(source, options), or by `new ruvo.RuvoDecoder(bytes)` for
 * bytes. Its seeks and reads run one after another, in the order called.
 */
export class RuvoDecoder {
  #w; #cache; #input = 0; #inputId = 0; #decoder = 0; #buffer = 0; #out = 0;
  #conceal = false; #damageList = 0; #pending = 0; #closed = false; #released = false;
  #queue = Promise.resolve();

  constructor(wasm, bytes, cache = null, options = {}) {
    if (!(wasm instanceof Wasm)) {
      throw new TypeError('make decoders with ruvo.openDecoder(source) or new ruvo.RuvoDecoder(bytes)');
    }
    this.#w = wasm;
    this.#conceal = options.conceal === true;
    this.#cache = cache ?? RangeCache.fromBytes(asBytes(bytes));
    this.#inputId = wasm.nextInput++;
    wasm.inputs.set(this.#inputId, this.#cache);
    this.#out = wasm.malloc(64);
    /** With concealment: the first damage found (a RuvoError), else null. */
    this.damage = null;
    /** With concealment: the PCM frames read as silence or found wrong, [{ start, end }]. */
    this.damagedStretches = [];
    // Bytes in memory: every call completes at once.
    if (cache === null) this.#closeOnError(() => this.#opened(runNow(this.#openSteps())));
  }

  async open() {
    await this.#closeOnError(async () => {
      await this.#cache.prefetchEnds();
      this.#opened(await this.#w.serial(() => runWaiting(this.#w, this.#openSteps())));
    });
    return this;
  }

  #opened(result) {
    if (result instanceof RuvoError) throw result;
  }

  // Runs opening's work; on any failure the decoder's memory goes back.
  #closeOnError(work) {
    const fail = (error) => {
      this.close();
      throw error;
    };
    try {
      const done = work();
      return done instanceof Promise ? done.catch(fail) : done;
    } catch (error) {
      return fail(error);
    }
  }

  // Makes the source and the decoder and reads the stream's head and length:
  // OK, or the error to throw.
  * #openSteps() {
    const w = this.#w;
    const { x, R } = w;
    const out = this.#out;
    this.#input = x.ruvo_web_input_open(this.#inputId, this.#cache.size);
    if (this.#input === 0) return w.error(R.RUVO_ERROR_OUT_OF_MEMORY);
    const created = yield [x.ruvo_decoder_create, x.ruvo_web_input_source(this.#input), out];
    if (created !== R.RUVO_RESULT_OK) return w.error(created);
    this.#decoder = w.u32(out, 1)[0];
    if (this.#conceal) {
      this.#damageList = x.ruvo_web_conceal(this.#decoder);
      if (this.#damageList === 0) return w.error(R.RUVO_ERROR_OUT_OF_MEMORY);
    }
    x.ruvo_web_info(this.#decoder, out);
    const [sampleRate, channels] = w.u32(out, 2);
    let length;
    const counted = yield [x.ruvo_web_length, this.#decoder, out];
    if (counted === R.RUVO_RESULT_OK) {
      length = w.f64(out, 1)[0];
    } else if (counted === R.RUVO_ERROR_CORRUPT_STREAM) {
      // Damage stops the count: a seek past every frame places it.
      const seek = yield [x.ruvo_web_seek, this.#decoder, Number.MAX_SAFE_INTEGER];
      if (!w.damageResults.has(seek)) return w.error(seek === R.RUVO_ERROR_READ ? seek : counted);
      const damage = w.error(seek, this.#decoder);
      if (!this.#conceal) return damage;
      // Concealing: the sound frames before the damage are the length known.
      this.damage = damage;
      length = damage.pcmFramesDelivered;
      const back = yield [x.ruvo_web_seek, this.#decoder, 0];
      if (back !== R.RUVO_RESULT_OK) return w.error(back, this.#decoder);
    } else {
      return w.error(counted, this.#decoder);
    }
    const most = Math.ceil(this.#cache.size / MIN_FRAME_BYTES(channels)) * FRAME_LENGTH;
    if (length > most) {
      return new RuvoError(R.RUVO_ERROR_CORRUPT_STREAM, `${w.resultText(R.RUVO_ERROR_CORRUPT_STREAM)}` +
        ` (a stated length of ${length} PCM frames, where ${this.#cache.size} bytes hold ${most} at most)`);
    }
    /** The stream's length in PCM frames (with concealment, of the sound frames before any damage that stops the count). */
    this.length = length;
    this.sampleRate = sampleRate;
    this.channels = channels;
    this.duration = length / sampleRate;
    const { tags, tagItems } = readTags(w, this.#decoder);
    this.tags = tags;
    this.tagItems = tagItems;
    return R.RUVO_RESULT_OK;
  }

  #serial(work) {
    if (this.#closed) return Promise.reject(new Error('the decoder is closed'));
    this.#pending += 1;
    const run = () => (this.#cache.bytes === null ? this.#w.serial(work) : work());
    const done = this.#queue.then(run).finally(() => { this.#pending -= 1; });
    this.#queue = done.catch(() => {});
    return done;
  }

  // Runs the steps at once for bytes in memory, else waiting for bytes.
  #run(steps) {
    return this.#cache.bytes === null ? runWaiting(this.#w, steps) : runNow(steps);
  }

  /** Makes `frame` (a PCM frame, 0 to length) the next one read. */
  seek(frame) {
    if (!Number.isSafeInteger(frame) || frame < 0) {
      return Promise.reject(new RangeError('frame must be a whole number >= 0'));
    }
    return this.#serial(async () => {
      const { x, R } = this.#w;
      const result = await this.#run((function* seek(decoder) {
        return yield [x.ruvo_web_seek, decoder, frame];
      }(this.#decoder)));
      if (result !== R.RUVO_RESULT_OK) this.#w.fail(result, this.#decoder);
    });
  }

  /** The PCM frame the next read begins with. */
  tell() {
    if (this.#closed) throw new Error('the decoder is closed');
    return this.#position();
  }

  #position() {
    const out = this.#out;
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
      const samples = await this.#run(this.#readSteps(frames));
      return shape(samples, this.channels, format);
    });
  }

  // Every remaining PCM frame, at once: for bytes in memory only. With
  // concealment reading goes on through damage (see damage); without, the
  // decoder's damage is thrown.
  readAllNow(format) {
    const samples = runNow(this.#readSteps(Infinity));
    return shape(samples, this.channels, format);
  }

  // Reads up to `frames` PCM frames in pieces, so that nothing is allocated
  // from a count the stream states; the samples read. At the end of the
  // frames their verdict is taken: damage is thrown, or with concealment
  // kept in damage.
  * #readSteps(frames) {
    const w = this.#w;
    const { x, R } = w;
    const channels = this.channels;
    if (this.#buffer === 0) this.#buffer = w.malloc(READ_CHUNK * channels * 2);
    const pieces = [];
    let done = 0;
    while (done < frames) {
      const result = yield [x.ruvo_decoder_read, this.#decoder, this.#buffer,
        Math.min(frames - done, READ_CHUNK), this.#out];
      this.#noteConcealed();
      if (result === R.RUVO_RESULT_OK) {
        const got = w.u32(this.#out, 1)[0];
        pieces.push(new Int16Array(x.memory.buffer, this.#buffer, got * channels).slice());
        done += got;
        continue;
      }
      if (result === R.RUVO_RESULT_END) break;
      if (!this.#conceal || !w.damageResults.has(result)) w.fail(result, this.#decoder);
      this.#noteEndDamage(w.error(result, this.#decoder));
      break;
    }
    // A last frame read as silence is shorter than a whole frame.
    const end = this.#position();
    for (const stretch of this.damagedStretches) stretch.end = Math.min(stretch.end, Math.max(end, stretch.start));
    return joined(pieces, done * channels);
  }

  // The frames the decoder read as silence since the last look.
  #noteConcealed() {
    if (this.#damageList === 0) return;
    const w = this.#w;
    for (;;) {
      // Behind the read's count, in the decoder's 64 bytes of room.
      const starts = this.#out + 8;
      const count = w.x.ruvo_web_damage_take(this.#damageList, starts, 7);
      if (count === 0) break;
      for (const start of w.f64(starts, count)) this.#mark(start, start + FRAME_LENGTH);
    }
  }

  // The frames' end said the stream is damaged: the first frame whose
  // samples are wrong is marked (missing frames have no samples to mark).
  #noteEndDamage(error) {
    if (this.damage === null) this.damage = error;
    const end = this.#position();
    const start = error.frame * FRAME_LENGTH;
    if (error.frame !== null && start < end) this.#mark(start, Math.min(end, start + FRAME_LENGTH));
  }

  #mark(start, end) {
    if (this.damagedStretches.some((stretch) => stretch.start === start)) return;
    this.damagedStretches.push({ start, end });
  }

  /**
   * What the end of the frames said: status 'verified', 'no-trailer',
   * 'unknown-version', 'damaged', 'unchecked' or 'pending' (not at the end
   * yet); with 'verified', the trailer's xxHash64 of the samples in hex.
   */
  integrity() {
    if (this.#closed) throw new Error('the decoder is closed');
    const w = this.#w;
    const out = this.#out;
    w.x.ruvo_web_integrity(this.#decoder, out);
    const [status, , , low, high] = w.u32(out, 5);
    const hash = (BigInt(high) << 32n) | BigInt(low);
    const verified = status === w.C.RUVO_INTEGRITY_VERIFIED;
    return { status: w.integrityNames.get(status) ?? `status ${status}`,
      sampleHash: verified ? hash.toString(16).padStart(16, '0') : null };
  }

  /** Requests and bytes fetched from a range reader so far. */
  get fetchStats() {
    return { requests: this.#cache.requests ?? 0, bytes: this.#cache.bytesFetched ?? 0 };
  }

  #release() {
    if (this.#released) return;
    this.#released = true;
    const x = this.#w.x;
    if (this.#decoder !== 0) x.ruvo_decoder_destroy(this.#decoder);
    if (this.#input !== 0) x.ruvo_web_input_close(this.#input);
    x.ruvo_web_damage_list_free(this.#damageList);
    if (this.#buffer !== 0) x.free(this.#buffer);
    x.free(this.#out);
    this.#w.inputs.delete(this.#inputId);
  }

  /**
   * Frees the decoder's memory; it cannot be used afterwards. Seeks and reads
   * called before finish first.
   */
  close() {
    if (this.#closed) return;
    this.#closed = true;
    if (this.#pending === 0) this.#release();
    else this.#queue.then(() => this.#release());
  }
}

// The stream's tag items: `tags`, key to value, and `tagItems`, each item
// with its flags in the order stored. Text items are UTF-8 text (without the
// zero bytes some WAV writers leave at the end); binary items are bytes.
function readTags(w, decoder) {
  const tags = {};
  const tagItems = [];
  const count = w.x.ruvo_decoder_tag_count(decoder);
  const out = w.scratch;
  for (let i = 0; i < count; i += 1) {
    if (w.x.ruvo_web_tag(decoder, i, out) !== w.R.RUVO_RESULT_OK) continue;
    const [key, keyLength, value, valueLength, flags] = w.u32(out, 5);
    const binary = (flags & w.C.RUVO_TAG_BINARY) !== 0;
    const item = {
      key: w.text(key, keyLength),
      value: binary ? w.u8().slice(value, value + valueLength)
        : w.text(value, valueLength).replace(/\0+$/, ''),
      flags,
      binary,
    };
    tags[item.key] = item.value;
    tagItems.push(item);
  }
  return { tags, tagItems };
}

// The whole stream in memory, decoded at once.
function decodeAll(w, bytes, format, conceal, finish = () => ({})) {
  checkFormat(format);
  const decoder = new RuvoDecoder(w, bytes, null, { conceal });
  try {
    const { sampleRate, channels, tags, tagItems } = decoder;
    const data = decoder.readAllNow('int16');
    const frames = data.length / channels;
    // Without damage the frames' end agrees with the stated length.
    if (decoder.damage === null && frames !== decoder.length) w.fail(w.R.RUVO_ERROR_CORRUPT_STREAM);
    const extra = conceal ? { damage: decoder.damage, damagedStretches: decoder.damagedStretches } : {};
    return { sampleRate, channels, frames, tags, tagItems, data: shape(data, channels, format),
      ...extra, ...finish(decoder) };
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
  if (sink === 0) w.fail(w.R.RUVO_ERROR_OUT_OF_MEMORY);
  let encoder = 0;
  const pointers = [];
  try {
    const out = w.scratch;
    let result = x.ruvo_web_encoder_create(sink, sampleRate, channels, frames, out);
    if (result !== w.R.RUVO_RESULT_OK) w.fail(result);
    encoder = w.u32(out, 1)[0];
    for (const [key, value] of Object.entries(tags)) {
      const field = w.tagFields.get(key.toLowerCase());
      if (field === undefined) {
        throw new TypeError(`unknown tag field ${key}; the fields are ${[...w.tagFields.keys()].join(', ')}`);
      }
      const bytes = new TextEncoder().encode(String(value));
      const pointer = w.copyIn(bytes);
      pointers.push(pointer);
      result = x.ruvo_encoder_set_tag(encoder, field, pointer, bytes.length);
      if (result !== w.R.RUVO_RESULT_OK) w.fail(result);
    }
    if ((result = x.ruvo_encoder_set_trailer(encoder, trailer ? 1 : 0)) !== w.R.RUVO_RESULT_OK) w.fail(result);
    if ((result = x.ruvo_encoder_set_effort(encoder, efforts[effort])) !== w.R.RUVO_RESULT_OK) w.fail(result);
    // The samples go in through one buffer, a piece at a time, so that a long
    // input is not held twice in the module's memory.
    const piece = Math.min(frames, WRITE_CHUNK);
    const input = w.malloc(piece * channels * 2);
    pointers.push(input);
    for (let at = 0; at < frames; at += piece) {
      const count = Math.min(piece, frames - at);
      new Int16Array(x.memory.buffer, input, count * channels)
        .set(samples.subarray(at * channels, (at + count) * channels));
      if ((result = x.ruvo_encoder_write(encoder, input, count)) !== w.R.RUVO_RESULT_OK) w.fail(result);
    }
    if ((result = x.ruvo_encoder_finish(encoder)) !== w.R.RUVO_RESULT_OK) w.fail(result);
    const data = x.ruvo_sink_memory_data(sink, out);
    const size = w.u32(out, 1)[0];
    return w.u8().slice(data, data + size);
  } finally {
    if (encoder !== 0) x.ruvo_encoder_destroy(encoder);
    x.ruvo_sink_destroy(sink);
    for (const pointer of pointers) x.free(pointer);
  }
}

// The stream with its tag edited (ruvo_stream_rewrite_tags): each key of
// `items` set to its text, or removed when its value is null; keys compare
// without regard to case. Frames and trailer are copied, so the result
// verifies as the original did.
function rewriteTags(w, bytes, items) {
  const x = w.x;
  const entries = Object.entries(items);
  const pointers = [];
  const cText = (text) => {
    const encoded = new TextEncoder().encode(String(text));
    const pointer = w.malloc(encoded.length + 1);
    pointers.push(pointer);
    w.u8().set(encoded, pointer);
    w.u8()[pointer + encoded.length] = 0;
    return pointer;
  };
  const input = asBytes(bytes);
  let source = 0;
  let sink = 0;
  try {
    const stream = w.copyIn(input);
    pointers.push(stream);
    const keys = w.malloc(entries.length * 4);
    pointers.push(keys);
    const values = w.malloc(entries.length * 4);
    pointers.push(values);
    entries.forEach(([key, value], i) => {
      const keyPointer = cText(key);
      const valuePointer = value === null ? 0 : cText(value);
      w.u32(keys, entries.length)[i] = keyPointer;
      w.u32(values, entries.length)[i] = valuePointer;
    });
    source = x.ruvo_source_memory(stream, input.length);
    sink = x.ruvo_sink_memory();
    if (source === 0 || sink === 0) w.fail(w.R.RUVO_ERROR_OUT_OF_MEMORY);
    const result = x.ruvo_stream_rewrite_tags(source, sink, entries.length, keys, values);
    if (result !== w.R.RUVO_RESULT_OK) w.fail(result);
    const out = w.scratch;
    const data = x.ruvo_sink_memory_data(sink, out);
    return w.u8().slice(data, data + w.u32(out, 1)[0]);
  } finally {
    if (source !== 0) x.ruvo_source_destroy(source);
    if (sink !== 0) x.ruvo_sink_destroy(sink);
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
    decode(bytes, { format = 'int16', conceal = false } = {}) {
      return decodeAll(w, bytes, format, conceal);
    },
    encode(samples, options) { return encodeSamples(w, samples, options); },
    rewriteTags(bytes, items) { return rewriteTags(w, bytes, items); },
    verify(bytes) {
      const { frames, integrity } = decodeAll(w, bytes, 'int16', false,
        (decoder) => ({ integrity: decoder.integrity() }));
      return { frames, integrity: integrity.status, sampleHash: integrity.sampleHash };
    },
    async openDecoder(source, options = {}) {
      if (!isRangeReader(source)) return new RuvoDecoder(w, source, null, options);
      return new RuvoDecoder(w, null, new RangeCache(source, options), options).open();
    },
  };
  // `new ruvo.RuvoDecoder(bytes)`, and instanceof RuvoDecoder.
  ruvo.RuvoDecoder = class extends RuvoDecoder {
    constructor(bytes, options = {}) {
      if (isRangeReader(bytes)) throw new TypeError('a range reader needs ruvo.openDecoder(reader)');
      super(w, bytes, null, options);
    }
  };
  return ruvo;
}
