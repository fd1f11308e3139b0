// The stream's ReplayGain items (REPLAYGAIN_TRACK_GAIN "-6.52 dB",
// REPLAYGAIN_TRACK_PEAK "0.988553" and the album pair; keys in any case),
// how the page describes them, and the playback factor of a gain.

const KEYS = {
  REPLAYGAIN_TRACK_GAIN: 'trackGain', REPLAYGAIN_TRACK_PEAK: 'trackPeak',
  REPLAYGAIN_ALBUM_GAIN: 'albumGain', REPLAYGAIN_ALBUM_PEAK: 'albumPeak',
};
const GAIN = /^\s*([+-]?(?:\d+\.?\d*|\.\d+))\s*(?:dB)?\s*$/i;
const PEAK = /^\s*(\d+\.?\d*|\.\d+)\s*$/;

// { trackGain, trackPeak, albumGain, albumPeak }: numbers (dB, and peaks as
// fractions of full scale), null where an item is missing or unreadable;
// null when the stream has none of them.
export function replayGainOf(tags) {
  const found = { trackGain: null, trackPeak: null, albumGain: null, albumPeak: null };
  let any = false;
  for (const [key, value] of Object.entries(tags)) {
    const name = KEYS[key.toUpperCase()];
    if (name === undefined || typeof value !== 'string') continue;
    const match = (name.endsWith('Gain') ? GAIN : PEAK).exec(value);
    if (match === null) continue;
    found[name] = Number(match[1]);
    any = true;
  }
  return any ? found : null;
}

// "Track gain −6.52 dB, peak 0.989; Album gain −7.10 dB, peak 1.000".
export function describeReplayGain(gain) {
  const signed = (dB) => `${dB < 0 ? '\u2212' : dB > 0 ? '+' : ''}${Math.abs(dB).toFixed(2)} dB`;
  const part = (what, dB, peak) => {
    const pieces = [];
    if (dB !== null) pieces.push(`${what} gain ${signed(dB)}`);
    if (peak !== null) pieces.push(`${dB === null ? `${what} peak` : 'peak'} ${peak.toFixed(3)}`);
    return pieces.join(', ');
  };
  return [part('Track', gain.trackGain, gain.trackPeak), part('Album', gain.albumGain, gain.albumPeak)]
    .filter((text) => text !== '').join('; ');
}

// The playback factor of a gain in dB: 10^(gain/20), limited so that the
// peak (when known) does not exceed full scale.
export function gainFactor(dB, peak) {
  const factor = 10 ** (dB / 20);
  return peak !== null && peak > 0 ? Math.min(factor, 1 / peak) : factor;
}
