// The WebAssembly build writes and reads the bytes of the native build: the
// reference vectors of tests/data/golden, and the streams of the native
// golden hash tables (tests/golden_hashes_test.cc) on the very signals those
// tests make (tests/signals.cc, compiled to WebAssembly as well).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { buildDir, fnv1a64, golden, makeWav, parseWav, repo, ruvo } from './support.mjs';

const VECTORS = ['stereo_metadata', 'speech_8k_mono', 'three_channels_22k', 'exactly_2048_mono'];

test('reference vectors decode and encode byte for byte', () => {
  for (const name of VECTORS) {
    const stream = golden(`${name}.ruvo`);
    const wav = parseWav(golden(`${name}.wav`));
    const expected = parseWav(golden(`${name}.decoded.wav`));
    const decoded = ruvo.decode(stream);
    assert.equal(decoded.sampleRate, expected.sampleRate, name);
    assert.equal(decoded.channels, expected.channels, name);
    assert.deepEqual(decoded.data, expected.samples, name);
    const encoded = ruvo.encode(wav.samples, { sampleRate: wav.sampleRate, channels: wav.channels,
      tags: wav.tags, trailer: false });
    assert.ok(Buffer.from(encoded).equals(Buffer.from(stream)), `${name}: stream bytes differ`);
  }
});

test('the decoded tag shows the WAV file text fields', () => {
  const { tags } = ruvo.decode(golden('stereo_metadata.ruvo'));
  const { tags: fields } = parseWav(golden('stereo_metadata.wav'));
  const keys = ['Title', 'Artist', 'Album', 'Genre', 'Year', 'Comment'];
  assert.deepEqual(Object.keys(tags), keys);
  for (const key of keys) assert.equal(tags[key], fields[key.toLowerCase()].replace(/\0+$/, ''));
});

// The tables of the native test, read from its source so that there is one copy.
function hashTables() {
  const source = readFileSync(join(repo, 'tests', 'golden_hashes_test.cc'), 'utf8');
  const signals = ['kSilence', 'kMixedSines', 'kChirp', 'kSpeechBursts', 'kClipped',
    'kWhiteNoise', 'kSquare'];
  const table = (name) => {
    const body = source.slice(source.indexOf(`${name}[] = {`), source.indexOf('};', source.indexOf(`${name}[] = {`)));
    return [...body.matchAll(/\{Signal::(\w+), (\d+), (\d+), ([\d *+]+), (\d+), ((?:0x[0-9A-F]+u,? ?)+)\}/g)]
      .map(([, signal, channels, rate, frames, seed, hashes]) => ({
        signal: signals.indexOf(signal), channels: +channels, sampleRate: +rate,
        frames: frames.split('+').reduce((sum, term) => sum + term.split('*').reduce((p, f) => p * +f, 1), 0),
        seed: +seed, hashes: hashes.split(',').map((h) => BigInt(h.trim().replace(/u$/, ''))),
      }));
  };
  return { standard: table('kHashCases'), best: table('kBestHashCases') };
}

const label = (c) => `signal ${c.signal}, ${c.channels} ch, ${c.sampleRate} Hz, ${c.frames} frames, seed ${c.seed}`;

async function signalMaker() {
  const bytes = readFileSync(join(buildDir, 'web', 'ruvo_test_signals.wasm'));
  const { instance } = await WebAssembly.instantiate(bytes, {
    env: { emscripten_notify_memory_growth: () => {} },
    wasi_snapshot_preview1: { proc_exit: () => {} },
  });
  const x = instance.exports;
  x._initialize();
  return ({ signal, channels, frames, sampleRate, seed }) => {
    const count = channels * frames;
    const pointer = x.malloc(count * 2);
    x.ruvo_test_make_signal(signal, channels, frames, sampleRate, seed, pointer);
    const samples = new Int16Array(x.memory.buffer, pointer, count).slice();
    x.free(pointer);
    return samples;
  };
}

test('the native golden hashes hold for streams and decoded files', async () => {
  const { standard, best } = hashTables();
  assert.ok(standard.length >= 10 && best.length >= 9, 'the tables were not found');
  const makeSignal = await signalMaker();
  const hex = (h) => `0x${h.toString(16).toUpperCase().padStart(16, '0')}`;
  for (const c of standard) {
    const samples = makeSignal(c);
    const stream = ruvo.encode(samples, { ...c, trailer: false });
    const decoded = ruvo.decode(stream);
    assert.deepEqual(decoded.data, samples);
    assert.equal(hex(fnv1a64(stream)), hex(c.hashes[0]), `stream of ${label(c)}`);
    assert.equal(hex(fnv1a64(makeWav(decoded.data, c.channels, c.sampleRate))), hex(c.hashes[1]),
      `decoded file of ${label(c)}`);
  }
  for (const c of best) {
    const stream = ruvo.encode(makeSignal(c), { ...c, trailer: false, effort: 'best' });
    assert.equal(hex(fnv1a64(stream)), hex(c.hashes[0]), `best stream of ${label(c)}`);
  }
});
