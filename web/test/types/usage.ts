// A program written against ruvo.d.ts, type-checked with `tsc --strict`
// (npm run typecheck): each call here is one the module documents, so a
// declaration that drifts from the documented use fails the check. The
// `@ts-expect-error` lines must stay errors.
import { createRuvo, httpRangeReader, RuvoDecoder, RuvoError } from '../../src/ruvo.js';
import type { DecodedFloat32, RangeReader, Ruvo, RuvoTagItem, VerifyResult } from '../../src/ruvo.js';

async function use(): Promise<void> {
  const ruvo: Ruvo = await createRuvo();
  const version: string = ruvo.version;
  const samples = new Int16Array(4410 * 2);
  const stream: Uint8Array = ruvo.encode(samples, {
    sampleRate: 44100, channels: 2, tags: { title: 'T', year: '2026' }, trailer: true, effort: 'best',
  });

  const int16 = ruvo.decode(stream);
  const first: number = int16.data[0];
  const float32: DecodedFloat32 = ruvo.decode(stream, { format: 'float32' });
  const left: Float32Array = float32.data[0];
  const concealed = ruvo.decode(stream, { conceal: true });
  const stretches: number = concealed.damagedStretches.length;
  const damage: RuvoError | null = concealed.damage;
  const items: RuvoTagItem[] = int16.tagItems;
  const title: string | Uint8Array | undefined = int16.tags['Title'];
  const checked: VerifyResult = ruvo.verify(stream);
  const hash: string | null = checked.sampleHash;
  const tagged: Uint8Array = ruvo.rewriteTags(stream, { REPLAYGAIN_TRACK_GAIN: '-6.52 dB', comment: null });

  // The documented ways to make a decoder.
  const fromBytes = new ruvo.RuvoDecoder(stream, { conceal: true });
  const opened: RuvoDecoder = await ruvo.openDecoder(stream);
  const reader: RangeReader = await httpRangeReader('http://localhost/x.ruvo');
  const ranged = await ruvo.openDecoder(reader, { maxBytes: 1 << 20, readAhead: 8, conceal: true });
  await ranged.seek(ranged.length >> 1);
  const pcm: Int16Array = await ranged.read(1024);
  const planes: Float32Array[] = await ranged.read(1024, 'float32');
  const at: number = ranged.tell();
  const status: string = ranged.integrity().status;
  const requests: number = ranged.fetchStats.requests;
  ranged.close();
  fromBytes.close();
  opened.close();

  try {
    ruvo.decode(new Uint8Array(4));
  } catch (e) {
    if (e instanceof RuvoError) {
      const code: string = e.code;
      const frame: number | null = e.frame;
      void code, frame;
    }
  }
  // @ts-expect-error: the module's own class serves instanceof only.
  new RuvoDecoder(stream);
  // @ts-expect-error: samples are 16-bit.
  ruvo.encode(new Float64Array(4), { sampleRate: 44100, channels: 1 });
  // @ts-expect-error: values are text, or null to remove the item.
  ruvo.rewriteTags(stream, { REPLAYGAIN_TRACK_PEAK: 0.98 });
  void tagged, version, first, left, stretches, damage, items, title, hash, pcm, planes, at, status, requests;
}
void use;
