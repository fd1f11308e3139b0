// A small static file server with HTTP range requests, for the player page
// (web/player/) and the module (web/dist/): `npm run serve`, then open
// http://127.0.0.1:8080/player/. Options: --port N (0: any free port),
// --host H, --files DIR (served under /files/, e.g. .ruvo streams to open by
// URL). Used by the browser test too (startServer).
import { createReadStream, promises as fs } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm', '.json': 'application/json', '.ruvo': 'audio/x-ruvo',
  '.wav': 'audio/wav', '.png': 'image/png', '.svg': 'image/svg+xml', '.ts': 'text/plain',
};

// The byte range a Range header asks for within size bytes: { start, end }
// (end inclusive), null for none, or 'invalid' when it cannot be served.
export function parseRange(header, size) {
  if (!header) return null;
  const match = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!match || (match[1] === '' && match[2] === '')) return 'invalid';
  let start;
  let end;
  if (match[1] === '') {
    start = Math.max(0, size - Number(match[2]));
    end = size - 1;
  } else {
    start = Number(match[1]);
    end = match[2] === '' ? size - 1 : Math.min(Number(match[2]), size - 1);
  }
  if (start > end || start >= size) return 'invalid';
  return { start, end };
}

// The file under one of the mounts that a URL path names, or null.
function locate(mounts, urlPath) {
  let path;
  try {
    path = decodeURIComponent(urlPath.split('?')[0]);
  } catch {
    return null;
  }
  for (const [prefix, dir] of mounts) {
    if (!path.startsWith(prefix)) continue;
    const file = normalize(join(dir, path.slice(prefix.length)));
    if (file === dir || file.startsWith(dir + sep)) return file;
  }
  return null;
}

/**
 * Starts serving. mounts: [[url prefix, directory], ...], longest prefix
 * first. onRequest(request) is called for every request (tests count them).
 * Resolves to { server, port, url, close() }.
 */
export async function startServer({ mounts, host = '127.0.0.1', port = 0, onRequest } = {}) {
  const resolved = mounts.map(([prefix, dir]) => [prefix, resolve(dir)]);
  const server = createServer(async (request, response) => {
    onRequest?.(request);
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    let file = locate(resolved, request.url);
    let stat = null;
    try {
      stat = file && await fs.stat(file);
      if (stat?.isDirectory()) {
        if (!request.url.split('?')[0].endsWith('/')) {
          response.writeHead(301, { Location: `${request.url.split('?')[0]}/` }).end();
          return;
        }
        file = join(file, 'index.html');
        stat = await fs.stat(file);
      }
    } catch {
      stat = null;
    }
    if (!stat?.isFile()) {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    const headers = {
      'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
      'Accept-Ranges': 'bytes',
      'Cache-Control': 'no-cache',
    };
    const range = parseRange(request.headers.range, stat.size);
    if (range === 'invalid') {
      response.writeHead(416, { ...headers, 'Content-Range': `bytes */${stat.size}` }).end();
      return;
    }
    const { start, end } = range ?? { start: 0, end: stat.size - 1 };
    headers['Content-Length'] = String(Math.max(0, end - start + 1));
    if (range) headers['Content-Range'] = `bytes ${start}-${end}/${stat.size}`;
    response.writeHead(range ? 206 : 200, headers);
    if (request.method === 'HEAD' || stat.size === 0) {
      response.end();
      return;
    }
    createReadStream(file, { start, end }).pipe(response);
  });
  await new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, host, done);
  });
  const actual = server.address().port;
  return {
    server,
    port: actual,
    url: `http://${host}:${actual}`,
    close: () => new Promise((done) => { server.closeAllConnections?.(); server.close(done); }),
  };
}

// The module's own directory layout: web/ at /, so /player/ and /dist/.
export function webMounts(files) {
  const web = resolve(dirname(fileURLToPath(import.meta.url)), '..');
  return [...(files ? [['/files/', files]] : []), ['/', web]];
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const args = process.argv.slice(2);
  const option = (name, fallback) => {
    const at = args.indexOf(name);
    return at >= 0 ? args[at + 1] : fallback;
  };
  const files = option('--files');
  const { url } = await startServer({
    mounts: webMounts(files && resolve(files)),
    host: option('--host', '127.0.0.1'),
    port: Number(option('--port', '8080')),
  });
  console.log(`Serving the player at ${url}/player/${files ? ` and ${files} at ${url}/files/` : ''}`);
}
