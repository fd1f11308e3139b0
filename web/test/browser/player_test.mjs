// The player page in headless Chromium, served on 127.0.0.1: a fixture
// stream opened by URL (range requests) shows its duration, tags and the
// hash of its samples; a click on the waveform seeks; playing moves the
// position; a damaged file and a WAV file say so. A screenshot goes to
// build/web-test/player.png.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startServer, webMounts } from '../../scripts/serve.mjs';
import { sampleHashOf } from '../../player/sample_hash.js';
import { golden, music, repo, ruvo } from '../support.mjs';
import { launchChromium } from './browser.mjs';

const RATE = 44100;
const samples = music(12, RATE, 2);
const tags = { title: 'Browser Fixture', artist: 'Ruvo Web', album: 'Tests', year: '2026' };
const stream = ruvo.encode(samples, { sampleRate: RATE, channels: 2, tags });
const damaged = stream.slice();
damaged[Math.floor(stream.length / 2)] ^= 0x04;

let files;
let server;
let browser;
let page;
const ranges = [];

before(async () => {
  files = mkdtempSync(join(tmpdir(), 'ruvo-player-'));
  writeFileSync(join(files, 'fixture.ruvo'), stream);
  writeFileSync(join(files, 'damaged.ruvo'), damaged);
  writeFileSync(join(files, 'speech.wav'), golden('speech_8k_mono.wav'));
  server = await startServer({
    mounts: webMounts(files),
    onRequest: (request) => { if (request.headers.range) ranges.push(request.url); },
  });
  browser = await launchChromium();
  page = await browser.context.newPage();
  page.on('pageerror', (error) => console.error('page error:', error));
});

after(async () => {
  await browser?.close();
  await server?.close();
  if (files) rmSync(files, { recursive: true, force: true });
});

const state = () => page.evaluate(() => {
  const { duration, length, tags, sampleHash, positionFrames, playing, error, analysed } = window.ruvoPlayer;
  return { duration, length, tags, sampleHash, positionFrames, playing, error, analysed };
});

test('a stream opened by URL shows its duration, tags and samples', async () => {
  await page.goto(`${server.url}/player/?src=/files/fixture.ruvo`);
  await page.waitForFunction(() => window.ruvoPlayer.analysed || window.ruvoPlayer.error);
  const shown = await state();
  assert.equal(shown.error, null);
  assert.equal(shown.length, samples.length / 2);
  assert.equal(shown.duration, 12);
  assert.equal(await page.textContent('#duration'), '0:12.000');
  assert.deepEqual(shown.tags, { Title: 'Browser Fixture', Artist: 'Ruvo Web', Album: 'Tests', Year: '2026' });
  const rows = await page.$$eval('#tags tr', (trs) => trs.map((tr) => [tr.cells[0].textContent, tr.cells[1].textContent]));
  assert.deepEqual(rows, Object.entries(shown.tags));
  assert.equal(shown.sampleHash, sampleHashOf(ruvo.decode(stream).data));
  assert.ok(ranges.some((url) => url.endsWith('/files/fixture.ruvo')), 'the stream was read with range requests');
});

test('a click on the waveform seeks, and playing moves on from there', async () => {
  const box = await page.locator('#wave').boundingBox();
  await page.mouse.click(box.x + box.width * 0.25, box.y + box.height / 2);
  await page.waitForFunction(() => window.ruvoPlayer.positionFrames > 0);
  const { positionFrames, length } = await state();
  assert.ok(Math.abs(positionFrames - length * 0.25) <= length / box.width, `position ${positionFrames}`);
  await page.click('#play');
  await page.waitForFunction((from) => window.ruvoPlayer.positionFrames > from + 4410, positionFrames,
    { timeout: 10000 });
  await page.click('#play');
  const paused = await state();
  assert.equal(paused.playing, false);
  mkdirSync(join(repo, 'build', 'web-test'), { recursive: true });
  await page.screenshot({ path: join(repo, 'build', 'web-test', 'player.png'), fullPage: true });
});

test('a damaged stream and a WAV file are named as such', async () => {
  const cases = [
    { file: 'damaged.ruvo', code: 'RUVO_ERROR_INTEGRITY', text: /damaged at stream frame \d+/ },
    { file: 'speech.wav', code: 'RUVO_ERROR_NOT_RUVO', text: /not a Ruvo stream/ },
  ];
  for (const c of cases) {
    await page.setInputFiles('#file', join(files, c.file));
    await page.waitForFunction(() => window.ruvoPlayer.error !== null);
    const { error } = await state();
    assert.equal(error.code, c.code, c.file);
    assert.match(await page.textContent('#status.error'), c.text);
    await page.screenshot({ path: join(repo, 'build', 'web-test', `player-${c.file}.png`) });
  }
});
