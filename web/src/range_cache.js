// The bytes of a decoder's input, as the WebAssembly decoder reads them: all
// of them for bytes in memory, or blocks fetched from a range reader
// ({ size, read(offset, length) -> Promise<Uint8Array> }). When the decoder
// reads a byte that is not cached, its call into the module waits (Asyncify)
// while fetchAt brings the block, then goes on: the C decoder keeps its
// state, frame index and seek table, and itself says which bytes it needs.
import { RuvoError } from './errors.js';

// The trailer's last 8 bytes are its length and its self-check.
const TRAILER_TAIL = 8;
const MAX_TRAILER_PREFETCH = 32 * 1024 * 1024;
const MIN_CACHE_BYTES = 4 * 1024 * 1024;
// The longest request, in bytes, that reading straight on grows to.
const MAX_RUN_BYTES = 4 * 1024 * 1024;

export class RangeCache {
  constructor(reader, { blockSize = 64 * 1024, readAhead = 4, maxBytes = 64 * 1024 * 1024 } = {}) {
    if (!Number.isSafeInteger(reader.size) || reader.size < 0) {
      throw new TypeError('the range reader needs a size in bytes');
    }
    if (!Number.isSafeInteger(blockSize) || blockSize < 1) {
      throw new RangeError('blockSize must be a whole number >= 1');
    }
    this.reader = reader;
    this.size = reader.size;
    this.bytes = null;
    this.blockSize = blockSize;
    this.readAhead = Math.max(1, Math.floor(readAhead) || 1);
    // Room for the longest request several times over, so that fetching
    // never pushes out the bytes the waiting read is about to use.
    this.maxBlocks = Math.ceil(Math.max(maxBytes, MIN_CACHE_BYTES) / blockSize);
    this.maxRun = Math.max(this.readAhead,
      Math.min(Math.floor(MAX_RUN_BYTES / blockSize), Math.floor(this.maxBlocks / 4)));
    this.run = this.readAhead;
    this.nextBlock = -1;  // the block after the last request's
    this.blocks = new Map();  // block index -> bytes, least recently used first
    this.requests = 0;
    this.bytesFetched = 0;
  }

  static fromBytes(bytes) {
    const cache = Object.create(RangeCache.prototype);
    cache.bytes = bytes;
    cache.size = bytes.length;
    return cache;
  }

  // Copies up to size bytes at offset into heap[dest...]: the count copied,
  // 0 at the end, -1 when the byte at offset is not cached.
  copy(offset, heap, dest, size) {
    if (this.bytes !== null) {
      const n = Math.max(0, Math.min(size, this.size - offset));
      heap.set(this.bytes.subarray(offset, offset + n), dest);
      return n;
    }
    let copied = 0;
    while (copied < size && offset + copied < this.size) {
      const at = offset + copied;
      const index = Math.floor(at / this.blockSize);
      const block = this.blocks.get(index);
      if (block === undefined) break;
      this.blocks.delete(index);
      this.blocks.set(index, block);
      const start = at - index * this.blockSize;
      const n = Math.min(size - copied, block.length - start);
      heap.set(block.subarray(start, start + n), dest + copied);
      copied += n;
    }
    return copied === 0 && offset < this.size ? -1 : copied;
  }

  // Fetches the block that holds offset and the next ones: readAhead blocks,
  // twice as many each time the decoder reads straight on from the last
  // request (skimming frames, playing), up to 4 MiB a request.
  async fetchAt(offset) {
    const first = Math.floor(offset / this.blockSize);
    this.run = first === this.nextBlock ? Math.min(this.run * 2, this.maxRun) : this.readAhead;
    this.nextBlock = first + this.run;
    await this.ensure(first * this.blockSize, this.run * this.blockSize);
  }

  // The stream's head and its trailer (from its stated length), which
  // opening a decoder reads first, in as few requests as they allow.
  async prefetchEnds() {
    if (this.bytes !== null) return;
    const tail = Math.min(this.size, this.blockSize);
    await Promise.all([this.ensure(0, this.readAhead * this.blockSize),
      this.ensure(this.size - tail, tail)]);
    if (this.size < TRAILER_TAIL) return;
    const view = new Uint8Array(TRAILER_TAIL);
    this.copy(this.size - TRAILER_TAIL, view, 0, TRAILER_TAIL);
    const length = new DataView(view.buffer).getUint32(0, true);
    if (length > TRAILER_TAIL && length <= Math.min(this.size, MAX_TRAILER_PREFETCH)) {
      await this.ensure(this.size - length, length);
    }
  }

  // Caches every block that overlaps [offset, offset + length), fetching each
  // run of missing blocks with one request.
  async ensure(offset, length) {
    if (this.bytes !== null) return;
    const end = Math.min(this.size, offset + length);
    if (offset >= end) return;
    const last = Math.floor((end - 1) / this.blockSize);
    const runs = [];
    for (let index = Math.floor(offset / this.blockSize); index <= last; index += 1) {
      if (this.blocks.has(index)) continue;
      const run = runs[runs.length - 1];
      if (run && run.last === index - 1) run.last = index;
      else runs.push({ first: index, last: index });
    }
    await Promise.all(runs.map((run) => this.fetchBlocks(run.first, run.last)));
  }

  async fetchBlocks(first, last) {
    const offset = first * this.blockSize;
    const length = Math.min(this.size, (last + 1) * this.blockSize) - offset;
    this.requests += 1;
    const data = await this.reader.read(offset, length);
    if (!(data instanceof Uint8Array) || data.length < length) {
      throw new RuvoError('RUVO_ERROR_READ',
        `the range reader gave ${data?.length ?? 'no'} bytes of ${length} at ${offset}`);
    }
    this.bytesFetched += length;
    for (let index = first; index <= last; index += 1) {
      const start = (index - first) * this.blockSize;
      this.blocks.set(index, data.subarray(start, Math.min(length, start + this.blockSize)));
    }
    for (const index of this.blocks.keys()) {
      if (this.blocks.size <= this.maxBlocks) break;
      this.blocks.delete(index);
    }
  }
}
