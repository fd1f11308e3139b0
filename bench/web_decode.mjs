// Decoding in WebAssembly under Node against the native library on one
// thread, on the benchmark's music:
//
//   node bench/web_decode.mjs [-r RUNS] [FILE.wav ...]
//
// Without files it takes music0..2.wav from WORK_DIR (default the system's
// temporary folder's ruvo-bench, which scripts/bench.sh fills). Each WAV file
// is encoded once with the integrity trailer (as `ruvo encode` writes it);
// then, RUNS times (default 5) in alternation, the module's decode of every
// stream in memory (samples out, trailer checked) and the native `ruvo_file
// decode-verify` (or `ruvo decode` when the bench programs are not built) of
// the same streams to WAV files. Prints the median CPU time (user + system)
// of each, summed over the files, and their ratio. Needs web/dist (npm
// --prefix web run build) and BUILD_DIR (default build/release).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { createRuvo } from '../web/dist/ruvo.js';
import { benchArgs, median } from './web_bench_args.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const { runs, files: args, work } = benchArgs();
const inputs = args.length > 0 ? args : [0, 1, 2].map((i) => join(work, `music${i}.wav`));
for (const input of inputs) {
  if (!existsSync(input)) {
    console.error(`${input} is missing: give WAV files or run scripts/bench.sh once`);
    process.exit(2);
  }
}
const buildDir = resolve(process.env.BUILD_DIR ?? join(root, 'build', 'release'));
const native = [[join(buildDir, 'bench', 'ruvo_file'), (i, o) => ['decode-verify', i, o]],
  [join(buildDir, 'tools', 'ruvo'), (i, o) => ['decode', '-q', '--force', i, '-o', o]]]
  .find(([program]) => existsSync(program));
if (!native) {
  console.error(`no ruvo_file or ruvo command in ${buildDir}`);
  process.exit(2);
}

// The samples and format of a 16-bit PCM WAV file.
function readWav(path) {
  const bytes = readFileSync(path);
  let channels = 0;
  let sampleRate = 0;
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = bytes.toString('latin1', at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === 'fmt ') {
      channels = bytes.readUInt16LE(at + 10);
      sampleRate = bytes.readUInt32LE(at + 12);
    } else if (id === 'data') {
      const data = bytes.subarray(at + 8, Math.min(bytes.length, at + 8 + size));
      const samples = new Int16Array(data.length >> 1);
      for (let i = 0; i < samples.length; i += 1) samples[i] = data.readInt16LE(i * 2);
      return { channels, sampleRate, samples };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`${path}: no data chunk`);
}

const cpuSeconds = (usage) => (usage.user + usage.system) / 1e6;

const ruvo = await createRuvo();
const temp = mkdtempSync(join(tmpdir(), 'ruvo-web-bench-'));
try {
  let seconds = 0;
  const streams = inputs.map((input, i) => {
    const wav = readWav(input);
    seconds += wav.samples.length / wav.channels / wav.sampleRate;
    const bytes = ruvo.encode(wav.samples, { sampleRate: wav.sampleRate, channels: wav.channels });
    const path = join(temp, `in${i}.ruvo`);
    writeFileSync(path, bytes);
    return { bytes, path };
  });
  for (const { bytes } of streams) ruvo.decode(bytes);  // compiles and warms the module
  const wasmTimes = [];
  const nativeTimes = [];
  const timing = join(temp, 'time.txt');
  for (let run = 0; run < runs; run += 1) {
    const before = process.cpuUsage();
    for (const { bytes } of streams) ruvo.verify(bytes);
    wasmTimes.push(cpuSeconds(process.cpuUsage(before)));
    let total = 0;
    for (const { path } of streams) {
      execFileSync('time', ['-f', '%U %S', '-o', timing, native[0],
        ...native[1](path, join(temp, 'out.wav'))], { stdio: 'ignore' });
      const [user, system] = readFileSync(timing, 'utf8').trim().split(/\s+/).map(Number);
      total += user + system;
    }
    nativeTimes.push(total);
  }
  const wasm = median(wasmTimes);
  const nat = median(nativeTimes);
  console.log(`${streams.length} files, ${seconds.toFixed(1)} s of sound, ${runs} runs, medians:`);
  console.log('| Decoder | CPU time (s) | Ratio to native | x realtime |');
  console.log('|---|---:|---:|---:|');
  console.log(`| native (${native[0].split('/').pop()}) | ${nat.toFixed(3)} | 1.00 | ${(seconds / nat).toFixed(0)} |`);
  console.log(`| WebAssembly under Node ${process.versions.node} | ${wasm.toFixed(3)} | ${(wasm / nat).toFixed(2)} | ${(seconds / wasm).toFixed(0)} |`);
} finally {
  rmSync(temp, { recursive: true, force: true });
}
