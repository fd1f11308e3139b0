// The player page: opens a stream from a file (chosen or dropped) or from a
// URL read with range requests, shows its tags, duration and waveform, and
// plays it through an AudioWorklet fed by the streaming decoder. A click on
// the waveform seeks. Damaged frames play as silence (the decoder's
// concealment) and are marked on the waveform; a stream cut short plays up
// to the cut. The stream's ReplayGain items are shown, and its track gain
// scales what is played when the box is checked. window.ruvoPlayer exposes the page's state for tests
// (see docs/web.md).
import { createRuvo, httpRangeReader } from '../dist/ruvo.js';
import { describeReplayGain, gainFactor, replayGainOf } from './replay_gain.js';
import { sampleHashOf } from './sample_hash.js';

// PCM frames per read while playing, and how far ahead of the output the
// decoder runs.
const CHUNK = 4096;
const AHEAD_SECONDS = 1;
// URL streams up to this size are also fetched whole once, for the waveform,
// the sample hash and a check of every frame.
const WHOLE_FETCH_LIMIT = 64 * 1024 * 1024;

const $ = (id) => document.getElementById(id);
const status = $('status');
const canvas = $('wave');

// What tests read (and may drive).
const player = {
  ready: false,        // the decoder is loaded
  loaded: false,       // a stream is open
  analysed: false,     // the waveform (and sampleHash) are complete
  name: null,
  duration: null,      // seconds
  length: null,        // PCM frames
  sampleRate: null,
  channels: null,
  tags: null,          // the tags shown, key to text
  sampleHash: null,    // FNV-1a (32-bit, hex) of the samples as little-endian int16
  replayGain: null,    // { trackGain, trackPeak, albumGain, albumPeak } of the stream's items
  gainFactor: 1,       // the factor playback is scaled by (the track gain when applied)
  position: 0,         // seconds
  positionFrames: 0,
  playing: false,
  error: null,         // { code, message } of the last failure shown
  damage: null,        // { code, message, stretches: [{ start, end }] } of a damaged stream
  timings: {},         // performance.now() of: requested, opened, firstAudio; the last
                       // seek's seekRequested and seekAudio (its first sound)
  fetchStats: null,
  openUrl: (url, options) => openUrl(url, options),
  openBytes: (bytes, name) => openBytes(bytes, name),
  seek: (seconds) => seekTo(Math.round(seconds * player.sampleRate)),
  play: () => play(),
  pause: () => pause(),
};
window.ruvoPlayer = player;

let ruvo = null;
let decoder = null;
let peaks = null;         // per canvas column: [min, max] in -1..1, or null until known
let stretches = [];       // damaged PCM frames: [{ start, end }]
let audio = null;         // { context, node, gain }
let generation = 0;       // bumps on every seek and every stream opened
let seekBase = 0;         // PCM frame the current generation starts at
let sentFrames = 0;       // PCM frames posted to the worklet in this generation
let playedFrames = 0;     // PCM frames it has played in this generation
let feeding = false;
let wake = null;          // resolves the feeder's wait when the worklet reports

function clock(seconds) {
  const m = Math.floor(seconds / 60);
  const s = seconds - m * 60;
  return `${m}:${s.toFixed(3).padStart(6, '0')}`;
}

function say(text) {
  status.textContent = text;
  status.className = '';
  status.setAttribute('role', 'status');
}

function showError(error) {
  const code = error?.code ?? 'ERROR';
  let text;
  if (code === 'RUVO_ERROR_NOT_RUVO') {
    text = 'This is not a Ruvo stream.';
  } else if (['RUVO_ERROR_CORRUPT_STREAM', 'RUVO_ERROR_INTEGRITY', 'RUVO_ERROR_CUT_SHORT'].includes(code)) {
    const where = error.frame !== null && error.frame !== undefined
      ? ` at stream frame ${error.frame} (byte ${error.offset})` : '';
    text = `This stream is damaged${where}: ${error.message}.`;
  } else {
    text = `Cannot play this stream: ${error?.message ?? error}.`;
  }
  player.error = { code, message: text };
  status.textContent = text;
  status.className = 'error';
  status.setAttribute('role', 'alert');
}

// The stream plays, but some of it is damaged: says where, and marks it.
function showDamage(damage, marked) {
  stretches = marked.map(({ start, end }) => ({ start, end }));
  const where = damage.frame !== null ? ` at stream frame ${damage.frame} (byte ${damage.offset})` : '';
  // Frames that did not decode play as silence; frames that decoded wrong
  // (the integrity check) play as decoded.
  const how = damage.code === 'RUVO_ERROR_INTEGRITY' ? 'plays as decoded' : 'plays as silence';
  const silent = marked.length > 0
    ? ` Marked on the waveform: ${marked.length} damaged stretch${marked.length === 1 ? '' : 'es'}; damage ${how}.`
    : ' Every sound frame plays.';
  const text = `This stream is damaged${where}: ${damage.message}.${silent}`;
  player.damage = { code: damage.code, message: text, stretches };
  status.textContent = text;
  status.className = 'damaged';
  status.setAttribute('role', 'alert');
  draw();
}

// Min and max per canvas column of interleaved int16 samples from PCM frame
// `first` on.
function addPeaks(samples, channels, first) {
  if (!peaks) return;
  const columns = peaks.length;
  const perColumn = player.length / columns;
  const frames = samples.length / channels;
  for (let i = 0; i < frames; i += 1) {
    const column = Math.min(columns - 1, Math.floor((first + i) / perColumn));
    let p = peaks[column];
    if (p === null) p = peaks[column] = [1, -1];
    for (let c = 0; c < channels; c += 1) {
      const v = samples[i * channels + c] / 32768;
      if (v < p[0]) p[0] = v;
      if (v > p[1]) p[1] = v;
    }
  }
}

function draw() {
  const context = canvas.getContext('2d');
  const { width, height } = canvas;
  const style = getComputedStyle(document.documentElement);
  context.clearRect(0, 0, width, height);
  if (!peaks) return;
  const cursor = player.length ? (player.positionFrames / player.length) * width : 0;
  for (let x = 0; x < width; x += 1) {
    const p = peaks[x];
    if (p === null) continue;
    context.fillStyle = style.getPropertyValue(x < cursor ? '--played' : '--wave');
    const top = ((1 - p[1]) / 2) * height;
    const bottom = ((1 - p[0]) / 2) * height;
    context.fillRect(x, top, 1, Math.max(1, bottom - top));
  }
  context.fillStyle = style.getPropertyValue('--damage');
  for (const { start, end } of stretches) {
    const from = Math.min(width - 2, Math.floor((start / player.length) * width));
    const to = Math.ceil((Math.min(end, player.length) / player.length) * width);
    context.fillRect(from, 0, Math.max(2, to - from), height);
  }
  context.fillStyle = style.getPropertyValue('--accent');
  context.fillRect(Math.min(width - 2, cursor), 0, 2, height);
}

function updatePosition() {
  player.positionFrames = Math.min(player.length ?? 0, seekBase + playedFrames);
  player.position = player.sampleRate ? player.positionFrames / player.sampleRate : 0;
  $('time').textContent = `${clock(player.position)} / ${clock(player.duration ?? 0)}`;
  draw();
}

function resetState(name) {
  stopFeeding();
  decoder?.close();
  decoder = null;
  Object.assign(player, { loaded: false, analysed: false, name, duration: null, length: null,
    tags: null, sampleHash: null, replayGain: null, position: 0, positionFrames: 0, error: null, damage: null,
    fetchStats: null });
  peaks = null;
  stretches = [];
  applyGain();
  $('track').hidden = true;
  $('play').disabled = true;
}

function showStream(name) {
  Object.assign(player, { duration: decoder.duration, length: decoder.length,
    sampleRate: decoder.sampleRate, channels: decoder.channels, tags: { ...decoder.tags } });
  for (const [key, value] of Object.entries(player.tags)) {
    if (value instanceof Uint8Array) player.tags[key] = `${value.length} bytes of binary data`;
  }
  $('name').textContent = name;
  $('duration').textContent = clock(decoder.duration);
  $('format').textContent = `${decoder.sampleRate} Hz, ${decoder.channels} channel${decoder.channels === 1 ? '' : 's'}, ${decoder.length} samples per channel`;
  const body = $('tags').tBodies[0];
  body.replaceChildren();
  for (const [key, value] of Object.entries(decoder.tags)) {
    const row = body.insertRow();
    const th = document.createElement('th');
    th.textContent = key;
    row.append(th);
    // Binary items (the WAV file's chunks) are bytes, not text.
    row.insertCell().textContent = value instanceof Uint8Array ? `${value.length} bytes of binary data` : value;
  }
  showReplayGain();
  peaks = new Array(canvas.width).fill(null);
  $('track').hidden = false;
  $('play').disabled = false;
  seekBase = 0;
  playedFrames = 0;
  sentFrames = 0;
  player.loaded = true;
  updatePosition();
}

// The ReplayGain items beside the other facts, and the box that applies the
// track gain (usable only when the stream has one).
function showReplayGain() {
  player.replayGain = replayGainOf(player.tags);
  const text = player.replayGain ? describeReplayGain(player.replayGain) : '';
  $('gain').textContent = text;
  $('gain').hidden = $('gain-label').hidden = text === '';
  $('apply-gain').disabled = (player.replayGain?.trackGain ?? null) === null;
  applyGain();
}

// Scales playback by the track gain when asked: the decoded samples (and
// their hash) stay those of the stream, only the output's level changes.
function applyGain() {
  const gain = player.replayGain;
  const wanted = $('apply-gain').checked && gain !== null && gain.trackGain !== null;
  player.gainFactor = wanted ? gainFactor(gain.trackGain, gain.trackPeak) : 1;
  if (audio) audio.gain.gain.value = player.gainFactor;
}

// The whole stream at once: its waveform and sample hash, and a check of
// every frame (and of the integrity trailer); damaged frames are read as
// silence and marked. True when the stream is whole.
function analyse(bytes) {
  const decoded = ruvo.decode(bytes, { conceal: true });
  peaks = new Array(canvas.width).fill(null);
  addPeaks(decoded.data, decoded.channels, 0);
  player.sampleHash = sampleHashOf(decoded.data);
  player.analysed = true;
  if (decoded.damage) showDamage(decoded.damage, decoded.damagedStretches);
  draw();
  return decoded.damage === null;
}

// What opening found: the damage that stops the count (a stream cut short).
function showOpenDamage() {
  if (decoder.damage) showDamage(decoder.damage, decoder.damagedStretches);
}

async function openBytes(bytes, name = 'stream') {
  player.timings = { requested: performance.now() };
  resetState(name);
  say(`Opening ${name}…`);
  try {
    decoder = await ruvo.openDecoder(bytes, { conceal: true });
    player.timings.opened = performance.now();
    showStream(name);
    showOpenDamage();
    if (analyse(bytes)) {
      say(`${name}: every frame decoded${ruvo.verify(bytes).integrity === 'verified' ? ' and verified' : ''}.`);
    }
  } catch (error) {
    showError(error);
  }
}

async function openUrl(url, { autoplay = false } = {}) {
  player.timings = { requested: performance.now() };
  const name = decodeURIComponent(new URL(url, location.href).pathname.split('/').pop() || url);
  resetState(name);
  say(`Opening ${url}…`);
  try {
    const reader = await httpRangeReader(new URL(url, location.href));
    decoder = await ruvo.openDecoder(reader, { conceal: true });
    player.timings.opened = performance.now();
    showStream(name);
    say(`${name}: streaming with range requests.`);
    showOpenDamage();
    if (autoplay) await play();
    player.fetchStats = decoder.fetchStats;
    if (reader.size <= WHOLE_FETCH_LIMIT) {
      const whole = await fetch(new URL(url, location.href));
      if (analyse(new Uint8Array(await whole.arrayBuffer()))) say(`${name}: every frame decoded and checked.`);
    }
  } catch (error) {
    showError(error);
  }
}

async function ensureAudio(sampleRate, channels) {
  const outputs = Math.min(channels, 2);
  if (audio && audio.context.sampleRate === sampleRate && audio.outputs === outputs) return audio;
  if (audio) await audio.context.close();
  const context = new AudioContext({ sampleRate, latencyHint: 'interactive' });
  await context.audioWorklet.addModule(new URL('./feeder_worklet.js', import.meta.url));
  const node = new AudioWorkletNode(context, 'ruvo-feeder', {
    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [outputs],
  });
  const gain = new GainNode(context, { gain: player.gainFactor });
  node.connect(gain).connect(context.destination);
  node.port.onmessage = ({ data }) => {
    if (data.generation !== generation) return;
    if (data.type === 'started') {
      if (player.timings.firstAudio === undefined) player.timings.firstAudio = performance.now();
      else if (player.timings.seekAudio === undefined) player.timings.seekAudio = performance.now();
    }
    if (data.type === 'played') {
      playedFrames = data.played;
      updatePosition();
      wake?.();
      if (data.starved && !feeding && seekBase + playedFrames >= player.length) pause();
    }
  };
  audio = { context, node, gain, outputs };
  return audio;
}

function restartOutput() {
  generation += 1;
  sentFrames = 0;
  playedFrames = 0;
  audio?.node.port.postMessage({ type: 'reset', generation });
}

// Keeps the worklet's queue about AHEAD_SECONDS ahead, from `first` (the
// first chunk's promise, when already asked for) on.
async function feed(mine, first = null) {
  feeding = true;
  try {
    while (player.playing && mine === generation) {
      const queued = sentFrames - playedFrames;
      if (queued > player.sampleRate * AHEAD_SECONDS) {
        await new Promise((done) => { wake = done; setTimeout(done, 100); });
        continue;
      }
      const planes = await (first ?? decoder.read(CHUNK, 'float32'));
      first = null;
      if (mine !== generation) break;
      const frames = planes[0].length;
      // Damage found while playing is marked once reading has passed it.
      if (decoder.damage && !player.analysed) showDamage(decoder.damage, decoder.damagedStretches);
      if (frames === 0) break;
      if (!player.analysed) {
        // The waveform of a stream that is not fetched whole fills in as it plays.
        const interleaved = new Int16Array(frames * planes.length);
        for (let c = 0; c < planes.length; c += 1) {
          for (let i = 0; i < frames; i += 1) interleaved[i * planes.length + c] = planes[c][i] * 32768;
        }
        addPeaks(interleaved, planes.length, seekBase + sentFrames);
      }
      audio.node.port.postMessage({ type: 'chunk', generation: mine, planes },
        planes.map((p) => p.buffer));
      sentFrames += frames;
    }
  } catch (error) {
    showError(error);
    pause();
  } finally {
    if (mine === generation) feeding = false;
  }
}

function stopFeeding() {
  player.playing = false;
  $('play').textContent = 'Play';
  restartOutput();
  feeding = false;
}

async function play() {
  if (!decoder || player.playing) return;
  if (player.positionFrames >= player.length) await seekTo(0);
  const from = player.positionFrames;
  // The first samples are fetched and decoded while the audio output starts.
  const first = decoder.seek(from).then(() => decoder.read(CHUNK, 'float32'));
  first.catch(() => {});
  await ensureAudio(decoder.sampleRate, decoder.channels);
  await audio.context.resume();
  restartOutput();
  seekBase = from;
  player.playing = true;
  $('play').textContent = 'Pause';
  feed(generation, first);
}

function pause() {
  if (!player.playing) return;
  const at = player.positionFrames;
  stopFeeding();
  seekBase = at;
  updatePosition();
}

async function seekTo(frame) {
  if (!decoder) return;
  const target = Math.max(0, Math.min(player.length, frame));
  player.timings.seekRequested = performance.now();
  delete player.timings.seekAudio;
  restartOutput();
  seekBase = target;
  updatePosition();
  try {
    await decoder.seek(target);
    if (player.playing) feed(generation);
  } catch (error) {
    showError(error);
    pause();
  }
}

canvas.addEventListener('click', (event) => {
  if (!player.loaded) return;
  const box = canvas.getBoundingClientRect();
  const fraction = Math.max(0, Math.min(1, (event.clientX - box.left) / box.width));
  seekTo(Math.round(fraction * player.length));
});

$('apply-gain').addEventListener('change', applyGain);

$('play').addEventListener('click', () => (player.playing ? pause() : play()));

$('file').addEventListener('change', async () => {
  const file = $('file').files[0];
  if (file) await openBytes(new Uint8Array(await file.arrayBuffer()), file.name);
});

const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', async (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  const file = event.dataTransfer.files[0];
  if (file) await openBytes(new Uint8Array(await file.arrayBuffer()), file.name);
});

$('url-form').addEventListener('submit', (event) => {
  event.preventDefault();
  const url = $('url').value.trim();
  if (url) openUrl(url, { autoplay: true });
});

try {
  ruvo = await createRuvo();
  player.ready = true;
  say('Open a .ruvo file or a URL.');
  const params = new URLSearchParams(location.search);
  if (params.has('src')) {
    $('url').value = params.get('src');
    await openUrl(params.get('src'), { autoplay: params.get('autoplay') === '1' });
  }
} catch (error) {
  showError(error);
}
