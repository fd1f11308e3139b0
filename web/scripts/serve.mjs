// A small static file server with HTTP range requests, for the player page
// (web/player/) and the module (web/dist/): `npm run serve`, then open
// http://127.0.0.1:8080/player/. Options: --port N (0: any free port),
// --host H, --files DIR (served under /files/, e.g. .ruvo streams to open by
// URL). Used by the browser test too (startServer).
import { promises as fs } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize, relative, resolve, sep } from 'node:path';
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

// The file under one of the mounts that a URL path names: { file, prefix,
// dir, relative }, or null.
function locate(mounts, urlPath) {
  let path;
  try {
    path = decodeURIComponent(urlPath.split('?')[0]);
  } catch {
    return null;
  }
  for (const [prefix, dir, realDir] of mounts) {
    if (!path.startsWith(prefix)) continue;
    const file = normalize(join(dir, path.slice(prefix.length)));
    if (file === dir || file.startsWith(dir + sep)) {
      return { file, prefix, dir, realDir, relative: relative(dir, file) };
    }
  }
  return null;
}

// The status for a file system error: 403 where access is refused, else 404.
const statusOf = (error) => (error?.code === 'EACCES' || error?.code === 'EPERM' ? 403 : 404);

// The file's real path when it lies inside its mount once every link is
// followed; else an error with the status to answer.
async function realInside(found, file) {
  const real = await fs.realpath(file);
  if (real !== found.realDir && !real.startsWith(found.realDir + sep)) {
    throw Object.assign(new Error('outside the served folder'), { code: 'ENOENT' });
  }
  return real;
}

// The path of a folder's URL, with the slash that ends it: built from the
// mount and the folder's own names, so that it names no other host
// (`//host/..` or `/\\host` in the request).
function folderLocation(found) {
  const names = found.relative === '' ? [] : found.relative.split(sep);
  return found.prefix + names.map((name) => `${encodeURIComponent(name)}/`).join('');
}

/**
 * Starts serving. mounts: [[url prefix, directory], ...], longest prefix
 * first. onRequest(request) is called for every request (tests count them).
 * A file that cannot be opened is answered 403 or 404, and a link that leads
 * out of its mount's directory is not followed. Resolves to
 * { server, port, url, close() }.
 */
export async function startServer({ mounts, host = '127.0.0.1', port = 0, onRequest } = {}) {
  const resolved = await Promise.all(mounts.map(async ([prefix, dir]) =>
    [prefix, resolve(dir), await fs.realpath(resolve(dir))]));
  const server = createServer(async (request, response) => {
    onRequest?.(request);
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const fail = (status) => {
      response.writeHead(status, { 'Content-Type': 'text/plain' })
        .end(status === 403 ? 'forbidden\n' : 'not found\n');
    };
    const found = locate(resolved, request.url);
    if (found === null) {
      fail(404);
      return;
    }
    let handle;
    let stat;
    let named = found.file;
    try {
      let real = await realInside(found, found.file);
      stat = await fs.stat(real);
      if (stat.isDirectory()) {
        if (!request.url.split('?')[0].endsWith('/')) {
          response.writeHead(301, { Location: folderLocation(found) }).end();
          return;
        }
        named = 'index.html';
        real = await realInside(found, join(real, named));
      }
      handle = await fs.open(real, 'r');
      stat = await handle.stat();
    } catch (error) {
      await handle?.close();
      fail(statusOf(error));
      return;
    }
    if (!stat.isFile()) {
      await handle.close();
      fail(404);
      return;
    }
    const headers = {
      'Content-Type': TYPES[extname(named)] ?? 'application/octet-stream',
      'Accept-Ranges': 'bytes',
      'Cache-Control': 'no-cache',
    };
    const range = parseRange(request.headers.range, stat.size);
    if (range === 'invalid') {
      await handle.close();
      response.writeHead(416, { ...headers, 'Content-Range': `bytes */${stat.size}` }).end();
      return;
    }
    const { start, end } = range ?? { start: 0, end: stat.size - 1 };
    headers['Content-Length'] = String(Math.max(0, end - start + 1));
    if (range) headers['Content-Range'] = `bytes ${start}-${end}/${stat.size}`;
    response.writeHead(range ? 206 : 200, headers);
    if (request.method === 'HEAD' || stat.size === 0) {
      await handle.close();
      response.end();
      return;
    }
    // A read that fails midway ends the response; the server goes on.
    const stream = handle.createReadStream({ start, end });
    stream.on('error', () => response.destroy());
    stream.pipe(response);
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
