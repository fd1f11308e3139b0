// How fast the player page starts a long stream over HTTP: the time from the
// request (?src=URL&autoplay=1) to the first samples the AudioWorklet plays,
// and from a click on the waveform to the first samples after the seek, with
// the range requests and bytes each took. Headless Chromium (Debian's), the
// page served on 127.0.0.1 by web/scripts/serve.mjs.
//
//   node bench/web_start.mjs [-r RUNS] [STREAM.ruvo]
//
// Without a stream it takes one_hour.ruvo from WORK_DIR (default the system's
// temporary folder's ruvo-bench, which `scripts/bench.sh -s` fills: an hour of
// 44.1 kHz stereo music with its integrity trailer). Needs web/dist.
import { existsSync, statSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';

import { launchChromium } from '../web/test/browser/browser.mjs';
import { startServer, webMounts } from '../web/scripts/serve.mjs';
import { benchArgs, median } from './web_bench_args.mjs';

const { runs, files: args, work } = benchArgs();
const stream = resolve(args[0] ?? join(work, 'one_hour.ruvo'));
if (!existsSync(stream)) {
  console.error(`${stream} is missing: give a stream or run scripts/bench.sh -s once`);
  process.exit(2);
}

let requests = 0;
let bytes = 0;
const server = await startServer({
  mounts: webMounts(dirname(stream)),
  onRequest: (request) => {
    if (!request.headers.range) return;
    requests += 1;
    const [, from, to] = /bytes=(\d+)-(\d+)/.exec(request.headers.range) ?? [];
    if (to !== undefined) bytes += Number(to) - Number(from) + 1;
  },
});
const browser = await launchChromium();
const starts = [];
const seeks = [];
try {
  for (let run = 0; run < runs; run += 1) {
    const page = await browser.context.newPage();
    page.on('pageerror', (error) => console.error('page error:', error));
    page.on('console', (message) => { if (process.env.VERBOSE) console.error('page:', message.text()); });
    requests = 0;
    bytes = 0;
    await page.goto(`${server.url}/player/?src=/files/${encodeURIComponent(basename(stream))}&autoplay=1`);
    await page.waitForFunction(() => window.ruvoPlayer.timings.firstAudio || window.ruvoPlayer.error,
      null, { timeout: 30000 });
    const start = await page.evaluate(() => window.ruvoPlayer);
    if (start.error) throw new Error(start.error.message);
    starts.push({ ms: start.timings.firstAudio - start.timings.requested, requests, bytes });
    if (process.env.VERBOSE) console.log(`opened after ${(start.timings.opened - start.timings.requested).toFixed(0)} ms, sound ${(start.timings.firstAudio - start.timings.opened).toFixed(0)} ms later`);
    requests = 0;
    bytes = 0;
    const box = await page.locator('#wave').boundingBox();
    await page.mouse.click(box.x + box.width * (0.1 + (0.8 * run) / runs), box.y + box.height / 2);
    await page.waitForFunction(() => window.ruvoPlayer.timings.seekAudio, null, { timeout: 30000 });
    const seek = await page.evaluate(() => window.ruvoPlayer.timings);
    seeks.push({ ms: seek.seekAudio - seek.seekRequested, requests, bytes });
    await page.close();
  }
} finally {
  await browser.close();
  await server.close();
}
const row = (name, list) => {
  const ms = median(list.map((r) => r.ms));
  const req = median(list.map((r) => r.requests));
  const kib = median(list.map((r) => r.bytes)) / 1024;
  console.log(`| ${name} | ${ms.toFixed(0)} | ${Math.min(...list.map((r) => r.ms)).toFixed(0)}-${Math.max(...list.map((r) => r.ms)).toFixed(0)} | ${req} | ${kib.toFixed(0)} |`);
};
const mib = (statSync(stream).size / 1048576).toFixed(0);
console.log(`${basename(stream)} (${mib} MiB), ${runs} runs, medians:`);
console.log('| Step | Time to sound (ms) | Range (ms) | Range requests | KiB fetched |');
console.log('|---|---:|---:|---:|---:|');
row('open and play', starts);
row('seek by click', seeks);
