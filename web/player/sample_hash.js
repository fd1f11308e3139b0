// The hash the player exposes of the samples it decoded (window.ruvoPlayer.
// sampleHash): 32-bit FNV-1a over every sample's two little-endian bytes, in
// the stream's interleaved order, as 8 hex digits.
export function sampleHashOf(samples) {
  let h = 0x811c9dc5;
  for (let i = 0; i < samples.length; i += 1) {
    const s = samples[i];
    h = Math.imul(h ^ (s & 0xff), 0x01000193);
    h = Math.imul(h ^ ((s >> 8) & 0xff), 0x01000193);
  }
  return (h >>> 0).toString(16).padStart(8, '0');
}
