// What the Node tests share: the built module, the checkout's test data, WAV
// files, a music-like test signal and the hash the golden tables use.
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { createRuvo } from '../dist/ruvo.js';

export const web = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const repo = resolve(web, '..');
export const buildDir = resolve(process.env.RUVO_WEB_BUILD_DIR ?? join(repo, 'build', 'web'));
export const goldenDir = join(repo, 'tests', 'data', 'golden');
export const ruvo = await createRuvo();

export const golden = (name) => new Uint8Array(readFileSync(join(goldenDir, name)));

const INFO_FIELDS = { INAM: 'title', IART: 'artist', IPRD: 'album', IGNR: 'genre', ICRD: 'year',
  ICMT: 'comment' };

// A 16-bit PCM WAV file's format, samples and LIST/INFO fields (values as
// stored, terminating zeros included, as the encoder keeps them).
export function parseWav(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const id = (at) => String.fromCharCode(...bytes.subarray(at, at + 4));
  const wav = { tags: {} };
  for (let at = 12; at + 8 <= bytes.length;) {
    const size = view.getUint32(at + 4, true);
    const body = at + 8;
    if (id(at) === 'fmt ') {
      wav.channels = view.getUint16(body + 2, true);
      wav.sampleRate = view.getUint32(body + 4, true);
    } else if (id(at) === 'data') {
      const end = Math.min(body + size, bytes.length);
      wav.samples = new Int16Array(bytes.slice(body, body + ((end - body) & ~1)).buffer);
    } else if (id(at) === 'LIST' && id(body) === 'INFO') {
      for (let item = body + 4; item + 8 <= body + size;) {
        const itemSize = view.getUint32(item + 4, true);
        const field = INFO_FIELDS[id(item)];
        if (field) {
          wav.tags[field] = new TextDecoder().decode(bytes.subarray(item + 8, item + 8 + itemSize));
        }
        item += 8 + itemSize + (itemSize & 1);
      }
    }
    at = body + size + (size & 1);
  }
  return wav;
}

// The 44-byte WAV file the library writes for samples without tags.
export function makeWav(samples, channels, sampleRate) {
  const data = samples.length * 2;
  const bytes = new Uint8Array(44 + data);
  const view = new DataView(bytes.buffer);
  const text = (at, s) => bytes.set(new TextEncoder().encode(s), at);
  text(0, 'RIFF'); view.setUint32(4, 36 + data, true); text(8, 'WAVE');
  text(12, 'fmt '); view.setUint32(16, 16, true); view.setUint16(20, 1, true);
  view.setUint16(22, channels, true); view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * channels * 2, true); view.setUint16(32, channels * 2, true);
  view.setUint16(34, 16, true); text(36, 'data'); view.setUint32(40, data, true);
  bytes.set(new Uint8Array(samples.buffer, samples.byteOffset, data), 44);
  return bytes;
}

// FNV-1a, 64 bits, as the native golden hash tests compute it.
export function fnv1a64(bytes) {
  let h = 0xCBF29CE484222325n;
  for (const b of bytes) h = BigInt.asUintN(64, (h ^ BigInt(b)) * 0x100000001B3n);
  return h;
}

// Seconds of music-like stereo sound: chords of decaying harmonics with
// vibrato and a little noise, different in each channel.
export function music(seconds, sampleRate = 44100, channels = 2) {
  const frames = Math.round(seconds * sampleRate);
  const out = new Int16Array(frames * channels);
  let state = 0x2545F491;
  const noise = () => {
    state ^= state << 13; state ^= state >>> 17; state ^= state << 5;
    return (state >>> 0) / 4294967296 - 0.5;
  };
  const notes = [220, 277.18, 329.63, 440, 196, 246.94, 293.66, 392];
  for (let i = 0; i < frames; i += 1) {
    const t = i / sampleRate;
    const beat = Math.floor(t * 2);
    const sinceBeat = t - beat / 2;
    for (let c = 0; c < channels; c += 1) {
      let v = 0;
      for (let k = 0; k < 3; k += 1) {
        const f = notes[(beat + k * 2 + c) % notes.length] * (1 + 0.003 * Math.sin(6 * t));
        for (let h = 1; h <= 4; h += 1) v += Math.sin(2 * Math.PI * f * h * t) / (h * h);
      }
      v *= 6000 * Math.exp(-3 * sinceBeat);
      out[i * channels + c] = Math.max(-32768, Math.min(32767, Math.round(v + 300 * noise())));
    }
  }
  return out;
}

// Bytes fetched on demand from memory, counting the requests.
export function memoryReader(bytes) {
  const reader = {
    size: bytes.length,
    requests: [],
    async read(offset, length) {
      reader.requests.push([offset, length]);
      await new Promise((done) => setImmediate(done));
      return bytes.slice(offset, offset + length);
    },
  };
  return reader;
}

// The error a call throws, or a failure when it throws none.
export async function thrown(call) {
  try {
    await call();
  } catch (error) {
    return error;
  }
  throw new Error('expected an error');
}
