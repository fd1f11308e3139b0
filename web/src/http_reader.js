// A range reader over HTTP: the stream's size from a HEAD request (or a
// one-byte range when HEAD gives none), then one Range request per read. The
// server must answer ranges with 206 Partial Content.
import { RuvoError } from './errors.js';

function total(response) {
  const range = response.headers.get('Content-Range');
  const match = range && /\/(\d+)$/.exec(range);
  if (match) return Number(match[1]);
  const length = response.headers.get('Content-Length');
  return response.status === 200 && length !== null ? Number(length) : NaN;
}

/** A RangeReader over url; `requests` counts the requests it made. */
export async function httpRangeReader(url, { fetch: fetcher = globalThis.fetch } = {}) {
  const fail = (text) => { throw new RuvoError('RUVO_ERROR_READ', `${url}: ${text}`); };
  let response = await fetcher(url, { method: 'HEAD' });
  let size = response.ok ? total(response) : NaN;
  if (!Number.isSafeInteger(size)) {
    response = await fetcher(url, { headers: { Range: 'bytes=0-0' } });
    size = total(response);
    await response.arrayBuffer();
  }
  if (!response.ok) fail(`HTTP ${response.status}`);
  if (!Number.isSafeInteger(size)) fail('the server gives no length');
  const reader = {
    size,
    requests: 0,
    async read(offset, length) {
      reader.requests += 1;
      const answer = await fetcher(url, { headers: { Range: `bytes=${offset}-${offset + length - 1}` } });
      if (answer.status !== 206) fail(`HTTP ${answer.status} to a range request`);
      return new Uint8Array(await answer.arrayBuffer());
    },
  };
  return reader;
}
