// The player page in headless Chromium, served on 127.0.0.1: a fixture
// stream opened by URL (range requests) shows its duration, tags and the
// hash of its samples, and the page asks for nothing the server lacks; a
// click on the waveform seeks; playing moves the position; a damaged file
// plays with its damage marked, a stream cut short shows its tags and plays
// up to the cut, and a WAV file is named as such. A stream's ReplayGain
// items are shown, and the track gain scales playback when asked. Screenshots go to
// build/web-test/.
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
const cut = stream.slice(0, Math.floor(stream.length * 0.6));
// Track gains: -6.02 dB is a factor of about 0.5; +6.02 dB with a peak of
// 0.8 is limited to 1 / 0.8. Keys in any case.
const gains = [
  { file: 'gain.ruvo', items: { REPLAYGAIN_TRACK_GAIN: '-6.02 dB' }, shown: 'Track gain \u22126.02 dB',
    factor: 0.5 },
  { file: 'gain-peak.ruvo',
    items: { replaygain_track_gain: '+6.02 dB', replaygain_track_peak: '0.8', ReplayGain_Album_Gain: '-1.5 dB' },
    shown: 'Track gain +6.02 dB, peak 0.800; Album gain \u22121.50 dB', factor: 1.25 },
];

let files;
let server;
let browser;
let page;
const ranges = [];
const failures = [];

before(async () => {
  files = mkdtempSync(join(tmpdir(), 'ruvo-player-'));
  writeFileSync(join(files, 'fixture.ruvo'), stream);
  writeFileSync(join(files, 'damaged.ruvo'), damaged);
  writeFileSync(join(files, 'cut.ruvo'), cut);
  writeFileSync(join(files, 'speech.wav'), golden('speech_8k_mono.wav'));
  for (const { file, items } of gains) writeFileSync(join(files, file), ruvo.rewriteTags(stream, items));
  server = await startServer({
    mounts: webMounts(files),
    onRequest: (request) => { if (request.headers.range) ranges.push(request.url); },
  });
  browser = await launchChromium();
  page = await browser.context.newPage();
  page.on('pageerror', (error) => console.error('page error:', error));
  // What the page logs as failed: a request answered 404 (its icon, say)
  // shows only here.
  page.on('console', (message) => { if (message.type() === 'error') failures.push(message.text()); });
});

after(async () => {
  await browser?.close();
  await server?.close();
  if (files) rmSync(files, { recursive: true, force: true });
});

const state = () => page.evaluate(() => {
  const { duration, length, tags, sampleHash, positionFrames, playing, error, damage, analysed, loaded } =
    window.ruvoPlayer;
  return { duration, length, tags, sampleHash, positionFrames, playing, error, damage, analysed, loaded };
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
  assert.deepEqual(failures, [], 'the page logged no failure');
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

async function playsFor(frames) {
  const from = (await state()).positionFrames;
  await page.click('#play');
  await page.waitForFunction((at) => window.ruvoPlayer.positionFrames > at, from + frames, { timeout: 10000 });
  await page.click('#play');
}

test('a damaged stream plays with its damage marked, and a cut one up to the cut', async () => {
  const sound = Math.floor((samples.length / 2) * 0.55);
  const cases = [
    { file: 'damaged.ruvo', open: 'file', code: /^RUVO_ERROR_(INTEGRITY|CORRUPT_STREAM)$/, marked: true,
      length: [samples.length / 2, samples.length / 2] },
    { file: 'cut.ruvo', open: 'url', code: /^RUVO_ERROR_(INTEGRITY|CORRUPT_STREAM)$/, marked: null,
      length: [sound, samples.length * 0.6 / 2] },
  ];
  for (const c of cases) {
    if (c.open === 'file') await page.setInputFiles('#file', join(files, c.file));
    else await page.evaluate((url) => window.ruvoPlayer.openUrl(url), `/files/${c.file}`);
    await page.waitForFunction(() => window.ruvoPlayer.analysed && window.ruvoPlayer.damage !== null);
    const shown = await state();
    assert.equal(shown.error, null, c.file);
    assert.match(shown.damage.code, c.code, c.file);
    assert.ok(shown.length >= c.length[0] && shown.length <= c.length[1], `${c.file}: length ${shown.length}`);
    assert.equal(shown.duration, shown.length / RATE, c.file);
    assert.deepEqual(shown.tags, { Title: 'Browser Fixture', Artist: 'Ruvo Web', Album: 'Tests', Year: '2026' });
    assert.match(await page.textContent('#status.damaged'), /damaged at stream frame \d+/);
    if (c.marked) assert.ok(shown.damage.stretches.length > 0, `${c.file}: a stretch is marked`);
    await playsFor(4410);
    await page.screenshot({ path: join(repo, 'build', 'web-test', `player-${c.file}.png`) });
  }
});

test('a WAV file is named as such', async () => {
  await page.setInputFiles('#file', join(files, 'speech.wav'));
  await page.waitForFunction(() => window.ruvoPlayer.error !== null);
  const { error } = await state();
  assert.equal(error.code, 'RUVO_ERROR_NOT_RUVO');
  assert.match(await page.textContent('#status.error'), /not a Ruvo stream/);
  assert.deepEqual(failures, [], 'the page logged no failure');
});

test('ReplayGain items are shown, and the track gain scales playback only when asked', async () => {
  const hash = sampleHashOf(ruvo.decode(stream).data);
  for (const c of gains) {
    await page.evaluate((url) => window.ruvoPlayer.openUrl(url), `/files/${c.file}`);
    await page.waitForFunction(() => window.ruvoPlayer.analysed || window.ruvoPlayer.error);
    assert.equal(await page.textContent('#gain'), c.shown, c.file);
    const gain = () => page.evaluate(() => window.ruvoPlayer.gainFactor);
    if (await page.isChecked('#apply-gain')) await page.uncheck('#apply-gain');
    assert.equal(await gain(), 1, c.file);
    await page.check('#apply-gain');
    assert.ok(Math.abs(await gain() - c.factor) < 1e-3, `${c.file}: factor ${await gain()}`);
    await playsFor(4410);
    const shown = await state();
    assert.equal(shown.error, null, c.file);
    assert.equal(shown.sampleHash, hash, `${c.file}: the samples are the stream's`);
    await page.screenshot({ path: join(repo, 'build', 'web-test', `player-${c.file}.png`) });
  }
  await page.evaluate((url) => window.ruvoPlayer.openUrl(url), '/files/fixture.ruvo');
  await page.waitForFunction(() => window.ruvoPlayer.analysed);
  assert.equal(await page.isDisabled('#apply-gain'), true, 'no gain item: nothing to apply');
  assert.equal(await page.evaluate(() => window.ruvoPlayer.gainFactor), 1);
  assert.equal(await page.isVisible('#gain'), false);
  assert.deepEqual(failures, [], 'the page logged no failure');
});
