// The module on music-like sound: round trips, seeks at the edges, damaged
// and cut streams, and the decoder over a range reader against a straight
// decode.
import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { RuvoError } from '../dist/ruvo.js';
import { golden, memoryReader, music, ruvo, thrown, web } from './support.mjs';

const RATE = 44100;
// 3.5 s of stereo: 75 full stream frames and a short one; with the trailer
// the stream is long enough for a seek table.
const samples = music(3.5, RATE, 2);
const frames = samples.length / 2;
const tags = { title: 'Étude № 3', artist: 'Web Test', year: '2026' };
const stream = ruvo.encode(samples, { sampleRate: RATE, channels: 2, tags });

test('round trips keep the samples, the tags and verify', () => {
  const int16 = ruvo.decode(stream);
  assert.deepEqual({ ...int16, data: null },
    { sampleRate: RATE, channels: 2, frames, tags: { Title: 'Étude № 3', Artist: 'Web Test', Year: '2026' },
      tagItems: [['Title', 'Étude № 3'], ['Artist', 'Web Test'], ['Year', '2026']]
        .map(([key, value]) => ({ key, value, flags: 0, binary: false })),
      data: null });
  assert.deepEqual(int16.data, samples);
  const float32 = ruvo.decode(stream, { format: 'float32' });
  assert.equal(float32.data.length, 2);
  for (const c of [0, 1]) {
    assert.equal(float32.data[c].length, frames);
    for (const i of [0, 1, 12345, frames - 1]) assert.equal(float32.data[c][i], samples[i * 2 + c] / 32768);
  }
  const verified = ruvo.verify(stream);
  assert.equal(verified.integrity, 'verified');
  assert.match(verified.sampleHash, /^[0-9a-f]{16}$/);
  assert.equal(ruvo.verify(ruvo.encode(samples, { sampleRate: RATE, channels: 2, trailer: false })).integrity,
    'no-trailer');
  const best = ruvo.encode(samples, { sampleRate: RATE, channels: 2, effort: 'best' });
  assert.ok(best.length <= stream.length);
  assert.deepEqual(ruvo.decode(best).data, samples);
  assert.ok(stream.length < samples.length * 2 * 0.9, 'music-like sound compresses');
});

test('seeks at the edges give the samples from there', async () => {
  const decoder = new ruvo.RuvoDecoder(stream);
  assert.equal(decoder.length, frames);
  const cases = [0, 1, 2047, 2048, 2049, 20 * 2048, frames - 2048, frames - 1];
  for (const at of cases) {
    await decoder.seek(at);
    assert.equal(decoder.tell(), at);
    const got = await decoder.read(3000);
    const expected = samples.subarray(at * 2, Math.min(frames, at + 3000) * 2);
    assert.deepEqual(got, expected, `seek to ${at}`);
  }
  await decoder.seek(frames);
  assert.equal((await decoder.read(10)).length, 0, 'at the length a read gives nothing');
  const beyond = await thrown(() => decoder.seek(frames + 1));
  assert.ok(beyond instanceof RuvoError);
  assert.equal(beyond.code, 'RUVO_ERROR_OUT_OF_RANGE');
  await decoder.seek(frames - 5);
  const planes = await decoder.read(100, 'float32');
  assert.equal(planes[1].length, 5);
  assert.equal(planes[1][4], samples[frames * 2 - 1] / 32768);
  decoder.close();
});

// Frame offsets of the stream, found by walking its blocks (docs/format.md).
function frameOffsets(bytes, channels) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = view.getUint32(15, true) === 0xAA5500FF ? 23 + view.getUint32(19, true) : 15;
  const offsets = [];
  while (at + 4 <= bytes.length && view.getUint32(at, true) === 0xAA55FF00) {
    offsets.push(at);
    at += 4;
    for (let c = 0; c < channels; c += 1) {
      const nc = view.getUint16(at + 2, true);
      const nr = view.getUint16(at + 6 + 4 * nc, true);
      at += 10 + 4 * (nc + nr);
    }
  }
  return { offsets, end: at };
}

// The stream's frame offsets, a copy patched with bytes at a place, and a
// copy with a bit flipped in frame 30.
function damaged() {
  const { offsets, end } = frameOffsets(stream, 2);
  const patched = (at, bytes) => {
    const copy = stream.slice();
    copy.set(bytes, at);
    return copy;
  };
  const flipped = patched(offsets[30] + 200, [stream[offsets[30] + 200] ^ 0x10]);
  return { offsets, end, patched, flipped };
}

test('damaged, cut and foreign bytes give the right errors, with the damage placed', async () => {
  const { offsets, end, patched, flipped } = damaged();
  assert.equal(offsets.length, Math.ceil(frames / 2048));
  const cases = [
    { name: 'a flipped bit in frame 30', bytes: flipped, code: 'RUVO_ERROR_INTEGRITY', frame: 30 },
    { name: 'a broken sync word in frame 40', bytes: patched(offsets[40], [0x7e]),
      code: 'RUVO_ERROR_INTEGRITY', frame: 40 },
    { name: 'a coefficient count over 100 in frame 45', bytes: patched(offsets[45] + 6, [0xff, 0xff]),
      code: 'RUVO_ERROR_CORRUPT_STREAM', frame: 45 },
    { name: 'cut after frame 50', bytes: stream.slice(0, offsets[50]), code: 'RUVO_ERROR_INTEGRITY', frame: 50 },
    { name: 'cut inside frame 60', bytes: stream.slice(0, offsets[60] + 100), code: 'RUVO_ERROR_CORRUPT_STREAM', frame: 60 },
    { name: 'the trailer cut off', bytes: stream.slice(0, end), code: 'RUVO_ERROR_INTEGRITY', frame: offsets.length },
    { name: 'a WAV file', bytes: golden('speech_8k_mono.wav'), code: 'RUVO_ERROR_NOT_RUVO', frame: null },
    { name: 'nothing', bytes: new Uint8Array(0), code: 'RUVO_ERROR_NOT_RUVO', frame: null },
  ];
  for (const c of cases) {
    for (const call of [() => ruvo.decode(c.bytes), () => ruvo.verify(c.bytes)]) {
      const error = await thrown(call);
      assert.ok(error instanceof RuvoError, c.name);
      assert.equal(error.code, c.code, c.name);
      if (c.frame === null) continue;
      assert.ok(error.frame <= c.frame && error.frame >= c.frame - 2, `${c.name}: frame ${error.frame}`);
      assert.equal(typeof error.offset, 'number', c.name);
    }
  }
  // The streaming decoder gives every sample before the damage first.
  const decoder = await ruvo.openDecoder({ size: flipped.length, read: async (o, l) => flipped.slice(o, o + l) });
  assert.deepEqual(await decoder.read(30 * 2048), samples.subarray(0, 30 * 2048 * 2));
  decoder.close();
});

test('with concealment damaged frames play as silence, marked, and the rest as encoded', async () => {
  const { offsets, patched, flipped } = damaged();
  const whole = (frame) => ({ start: frame * 2048, end: (frame + 1) * 2048 });
  // silent: the stretch read as silence; frames: PCM frames read; length:
  // what the decoder states on opening.
  const cases = [
    { name: 'a flipped bit in frame 30', bytes: flipped, code: 'RUVO_ERROR_INTEGRITY',
      stretches: [whole(30)], silent: null, frames, length: frames },
    { name: 'a broken sync word in frame 40', bytes: patched(offsets[40], [0x7e]),
      code: 'RUVO_ERROR_CORRUPT_STREAM', stretches: [whole(40)], silent: whole(40), frames, length: frames },
    { name: 'a coefficient count over 100 in frame 45', bytes: patched(offsets[45] + 6, [0xff, 0xff]),
      code: 'RUVO_ERROR_CORRUPT_STREAM', stretches: [whole(45)], silent: whole(45), frames, length: frames },
    { name: 'cut inside frame 60', bytes: stream.slice(0, offsets[60] + 100), code: 'RUVO_ERROR_CORRUPT_STREAM',
      stretches: [whole(60)], silent: whole(60), frames: 61 * 2048, length: 60 * 2048 },
    { name: 'cut after frame 50', bytes: stream.slice(0, offsets[50]), code: 'RUVO_ERROR_INTEGRITY',
      stretches: [], silent: null, frames: 50 * 2048, length: 50 * 2048 },
  ];
  for (const c of cases) {
    const decoded = ruvo.decode(c.bytes, { conceal: true });
    const decoder = await ruvo.openDecoder(memoryReader(c.bytes), { conceal: true, blockSize: 4096 });
    assert.equal(decoder.length, c.length, c.name);
    assert.deepEqual(decoder.tags, { Title: 'Étude № 3', Artist: 'Web Test', Year: '2026' }, c.name);
    const read = await decoder.read(frames * 2);
    for (const got of [{ data: decoded.data, ...decoded }, { data: read, damage: decoder.damage,
      damagedStretches: decoder.damagedStretches }]) {
      assert.equal(got.data.length, c.frames * 2, c.name);
      assert.ok(got.damage instanceof RuvoError, c.name);
      assert.equal(got.damage.code, c.code, c.name);
      assert.deepEqual(got.damagedStretches, c.stretches, c.name);
      const silent = c.silent ?? { start: 0, end: 0 };
      const sound = (from, to) => assert.deepEqual(got.data.subarray(from * 2, to * 2),
        samples.subarray(from * 2, to * 2), c.name);
      sound(0, c.stretches[0]?.start ?? c.frames);
      if (c.silent) {
        assert.ok(got.data.subarray(silent.start * 2, silent.end * 2).every((v) => v === 0), c.name);
        sound(silent.end, c.frames);
      }
    }
    decoder.close();
  }
  // Intact, nothing is marked.
  const intact = ruvo.decode(stream, { conceal: true });
  assert.deepEqual([intact.damage, intact.damagedStretches, intact.data], [null, [], samples]);
});

// xxHash32 (seed 0), to sign a forged trailer.
function xxh32(bytes) {
  const [P1, P2, P3, P4, P5] = [2654435761, 2246822519, 3266489917, 668265263, 374761393];
  const rotl = (x, r) => ((x << r) | (x >>> (32 - r))) >>> 0;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const round = (v, at) => Math.imul(rotl((v + Math.imul(view.getUint32(at, true), P2)) >>> 0, 13), P1) >>> 0;
  let at = 0;
  let h;
  if (bytes.length >= 16) {
    const v = [(P1 + P2) >>> 0, P2, 0, (0 - P1) >>> 0];
    for (; at + 16 <= bytes.length; at += 16) for (let k = 0; k < 4; k += 1) v[k] = round(v[k], at + 4 * k);
    h = (rotl(v[0], 1) + rotl(v[1], 7) + rotl(v[2], 12) + rotl(v[3], 18)) >>> 0;
  } else {
    h = P5;
  }
  h = (h + bytes.length) >>> 0;
  for (; at + 4 <= bytes.length; at += 4) {
    h = Math.imul(rotl((h + Math.imul(view.getUint32(at, true), P3)) >>> 0, 17), P4) >>> 0;
  }
  for (; at < bytes.length; at += 1) h = Math.imul(rotl((h + Math.imul(bytes[at], P5)) >>> 0, 11), P1) >>> 0;
  h = Math.imul(h ^ (h >>> 15), P2) >>> 0;
  h = Math.imul(h ^ (h >>> 13), P3) >>> 0;
  return (h ^ (h >>> 16)) >>> 0;
}

test('a trailer that states more samples than the bytes can hold is believed for none of them', async () => {
  // A short stream's trailer has no seek table; it is re-signed with every
  // count at its largest (2^32 - 1 frames). The library does not believe a
  // count the bytes cannot hold: it counts the frames, and the trailer that
  // disagrees with them fails the integrity check.
  const short = ruvo.encode(samples.subarray(0, 4410 * 2), { sampleRate: RATE, channels: 2 });
  const size = new DataView(short.buffer).getUint32(short.length - 8, true);
  const trailer = short.slice(short.length - size);
  const view = new DataView(trailer.buffer);
  assert.equal(view.getUint32(48, true), 0, 'no seek table');
  assert.equal(xxh32(trailer.subarray(0, size - 4)), view.getUint32(size - 4, true), 'the signature');
  const forged = new Uint8Array(68);
  forged.set(trailer.subarray(0, 56));
  const head = new DataView(forged.buffer);
  head.setUint32(12, 68, true);
  head.setUint32(16, 0xFFFFFFFF, true);
  head.setUint32(20, 0xFFFFFFFF, true);
  head.setBigUint64(24, 0xFFFFFFFFn * 2048n, true);
  head.setUint32(60, 68, true);
  head.setUint32(64, xxh32(forged.subarray(0, 64)), true);
  const bytes = new Uint8Array(short.length - size + 68);
  bytes.set(short.subarray(0, short.length - size));
  bytes.set(forged, short.length - size);
  for (const call of [() => ruvo.decode(bytes), () => ruvo.verify(bytes)]) {
    const error = await thrown(call);
    assert.ok(error instanceof RuvoError, String(error));
    assert.equal(error.code, 'RUVO_ERROR_INTEGRITY');
  }
  // Concealment gives the samples and keeps the damage instead of throwing it.
  const concealed = ruvo.decode(bytes, { conceal: true });
  assert.equal(concealed.frames, 4410);
  assert.ok(concealed.damage instanceof RuvoError, String(concealed.damage));
  assert.equal(concealed.damage.code, 'RUVO_ERROR_INTEGRITY');
  // A decoder's length is the frames counted, not the claim; reading to the
  // end meets the trailer that disagrees.
  for (const open of [async () => new ruvo.RuvoDecoder(bytes), () => ruvo.openDecoder(memoryReader(bytes))]) {
    const decoder = await open();
    assert.equal(decoder.length, 4410);
    const error = await thrown(() => decoder.read(decoder.length + 1));
    assert.ok(error instanceof RuvoError, String(error));
    assert.equal(error.code, 'RUVO_ERROR_INTEGRITY');
    decoder.close();
  }
});

test('a binary tag item comes back as bytes with its flags', () => {
  // The WAV chunks item added to a stream's tag (docs/format.md: metadata block).
  const plain = ruvo.encode(samples.subarray(0, 4096), { sampleRate: RATE, channels: 2, trailer: false,
    tags: { title: 'Chunks' } });
  const value = new Uint8Array([4, 0, 0, 0, 0x52, 0x49, 0x46, 0, 0xff, 0x80]);
  const key = new TextEncoder().encode('RuvoWavChunks\0');
  const item = new Uint8Array(8 + key.length + value.length);
  new DataView(item.buffer).setUint32(0, value.length, true);
  new DataView(item.buffer).setUint32(4, 2, true);
  item.set(key, 8);
  item.set(value, 8 + key.length);
  const view = new DataView(plain.buffer);
  const block = view.getUint32(19, true);
  const at = 23 + block;
  const bytes = new Uint8Array(plain.length + item.length);
  bytes.set(plain.subarray(0, at));
  bytes.set(item, at);
  bytes.set(plain.subarray(at), at + item.length);
  const out = new DataView(bytes.buffer);
  out.setUint32(19, block + item.length, true);
  out.setUint32(23 + 12, view.getUint32(23 + 12, true) + item.length, true);
  out.setUint32(23 + 16, view.getUint32(23 + 16, true) + 1, true);
  const decoded = ruvo.decode(bytes);
  assert.deepEqual(decoded.tagItems, [
    { key: 'Title', value: 'Chunks', flags: 0, binary: false },
    { key: 'RuvoWavChunks', value, flags: 2, binary: true },
  ]);
  assert.deepEqual(decoded.tags, { Title: 'Chunks', RuvoWavChunks: value });
});

test('rewriteTags sets, replaces and removes items; the frames and the trailer stay good', async () => {
  const edited = ruvo.rewriteTags(stream, { replaygain_track_gain: '-6.52 dB', TITLE: 'Renamed', year: null });
  assert.deepEqual(ruvo.decode(edited).tags,
    { Title: 'Renamed', Artist: 'Web Test', replaygain_track_gain: '-6.52 dB' });
  const verified = ruvo.verify(edited);
  assert.equal(verified.integrity, 'verified');
  assert.equal(verified.sampleHash, ruvo.verify(stream).sampleHash);
  for (const key of ['=bad', 'x', 'RuvoWavChunks']) {
    assert.equal((await thrown(() => ruvo.rewriteTags(stream, { [key]: 'v' }))).code, 'RUVO_ERROR_INVALID_ARGUMENT', key);
  }
  assert.equal((await thrown(() => ruvo.rewriteTags(samples.buffer, { title: 'x' }))).code, 'RUVO_ERROR_NOT_RUVO');
});

test('a decoder over a range reader gives what a straight decode gives', async () => {
  const whole = ruvo.decode(stream).data;
  for (const options of [{}, { blockSize: 4096, readAhead: 1, maxBytes: 0 }]) {
    const reader = memoryReader(stream);
    const decoder = await ruvo.openDecoder(reader, options);
    assert.equal(decoder.length, frames);
    assert.deepEqual(decoder.tags.Title, 'Étude № 3');
    let state = 7;
    for (let i = 0; i < 25; i += 1) {
      state = (state * 1103515245 + 12345) % 2147483648;
      const at = state % (frames + 1);
      const count = 1 + (state >> 8) % 9000;
      await decoder.seek(at);
      const got = await decoder.read(count);
      assert.deepEqual(got, whole.subarray(at * 2, Math.min(frames, at + count) * 2), `${at} +${count}`);
    }
    await decoder.seek(0);
    const all = await decoder.read(frames + 10);
    assert.deepEqual(all, whole);
    assert.equal(decoder.integrity().status, 'verified');
    for (const [offset, length] of reader.requests) {
      assert.ok(offset >= 0 && length > 0 && offset + length <= stream.length);
    }
    decoder.close();
  }
  // Seeks and reads called together run in order.
  const decoder = await ruvo.openDecoder(memoryReader(stream));
  const [, first, , second] = await Promise.all([decoder.seek(5000), decoder.read(10), decoder.seek(100),
    decoder.read(10)]);
  assert.deepEqual(first, whole.subarray(10000, 10020));
  assert.deepEqual(second, whole.subarray(200, 220));
  decoder.close();
  // Two decoders that wait for bytes at once, with a decode in memory in
  // between, and one closed while its read waits: the read finishes first.
  const small = { blockSize: 4096, readAhead: 1 };
  const [one, two] = await Promise.all([ruvo.openDecoder(memoryReader(stream), small),
    ruvo.openDecoder(memoryReader(stream), small)]);
  const calls = [one.seek(70000), one.read(20000), two.seek(3000), two.read(50000)];
  assert.deepEqual(ruvo.decode(stream).data, whole);
  calls.push(two.seek(100000), two.read(5000));
  two.close();
  const [, oneRead, , twoRead, , lastRead] = await Promise.all(calls);
  assert.deepEqual([oneRead, twoRead, lastRead], [whole.subarray(140000, 180000),
    whole.subarray(6000, 106000), whole.subarray(200000, 210000)]);
  assert.equal((await thrown(() => two.read(10))).message, 'the decoder is closed');
  one.close();
});

test('a seek on a stream larger than the cache takes a bounded number of fetches', async () => {
  // 28 s of stereo noise: about 5 MiB, more than the smallest cache (4 MiB).
  const noise = new Int16Array(RATE * 28 * 2);
  let state = 0x12345678;
  for (let i = 0; i < noise.length; i += 1) {
    state ^= state << 13; state ^= state >>> 17; state ^= state << 5;
    noise[i] = state >> 16;
  }
  const length = noise.length / 2;
  for (const trailer of [false, true]) {
    const bytes = ruvo.encode(noise, { sampleRate: RATE, channels: 2, trailer });
    const maxBytes = 4 * 1024 * 1024;
    assert.ok(bytes.length > maxBytes + 512 * 1024, `${bytes.length} bytes`);
    const reader = memoryReader(bytes);
    const decoder = await ruvo.openDecoder(reader, { maxBytes });
    assert.equal(decoder.length, length);
    // Without a seek table opening skims every frame once for the length,
    // in requests that grow while it reads straight on; with one it reads
    // the head, the end and the trailer.
    const opening = reader.requests.length;
    assert.ok(opening <= (trailer ? 3 : 12), `${opening} requests to open`);
    const fetched = reader.requests.reduce((sum, [, n]) => sum + n, 0);
    assert.ok(fetched <= bytes.length * 1.1, `${fetched} bytes fetched to open`);
    // Seeks far apart, each followed by a read: a few requests each, for
    // the table's segment or the indexed frame and what the read needs.
    for (const at of [length / 2, length - 5000, 1000, length / 3, length / 2 + 3000]) {
      const before = reader.requests.length;
      await decoder.seek(at);
      const got = await decoder.read(4096);
      assert.deepEqual(got, noise.subarray(at * 2, Math.min(length, at + 4096) * 2), `seek to ${at}`);
      assert.ok(reader.requests.length - before <= 3, `${reader.requests.length - before} requests for ${at}`);
    }
    // The same decoder reads on to the end and checks the whole stream.
    await decoder.seek(0);
    assert.deepEqual(await decoder.read(length + 1), noise);
    assert.equal(decoder.integrity().status, trailer ? 'verified' : 'no-trailer');
    decoder.close();
  }
});

test('a reader that gives too few bytes fails with a read error', async () => {
  const short = { size: stream.length, read: async (o, l) => stream.slice(o, o + l - 1) };
  const error = await thrown(() => ruvo.openDecoder(short));
  assert.equal(error.code, 'RUVO_ERROR_READ');
});

test('bad arguments are refused before any coding', async () => {
  const cases = [
    () => ruvo.encode(new Int16Array(3), { sampleRate: RATE, channels: 2 }),
    () => ruvo.encode(new Int16Array(4), { sampleRate: 0, channels: 2 }),
    () => ruvo.encode(new Int16Array(4), { sampleRate: RATE, channels: 0 }),
    () => ruvo.encode(new Int16Array(4), { sampleRate: RATE, channels: 2, tags: { composer: 'x' } }),
    () => ruvo.encode([1, 2], { sampleRate: RATE, channels: 2 }),
    () => ruvo.decode(stream, { format: 'int8' }),
  ];
  for (const call of cases) assert.throws(call, (e) => e instanceof TypeError || e instanceof RangeError);
});

test('the module .wasm stays within 300 KB', () => {
  assert.ok(statSync(join(web, 'dist', 'ruvo.wasm')).size <= 300 * 1024);
});
