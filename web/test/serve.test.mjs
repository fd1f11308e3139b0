// The file server (scripts/serve.mjs) against hostile requests: a file it may
// not open, a link that leads out of --files, and paths that would put
// another host into a redirect. It runs as its own process (as nobody when
// the tests run as root, so that a mode of 000 bars it), from a copy in a
// temporary folder that stands for web/ (so that nobody may read it
// wherever the checkout lies), and must still answer afterwards.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { request } from 'node:http';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { web } from './support.mjs';

let root;
let server;
let base;

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'ruvo-serve-'));
  chmodSync(root, 0o755);
  const files = join(root, 'files');
  const outside = join(root, 'outside');
  mkdirSync(join(files, 'sub'), { recursive: true });
  mkdirSync(join(root, 'scripts'));
  mkdirSync(join(root, 'player'));
  copyFileSync(join(web, 'scripts', 'serve.mjs'), join(root, 'scripts', 'serve.mjs'));
  writeFileSync(join(root, 'player', 'index.html'), '<!doctype html>');
  mkdirSync(outside);
  writeFileSync(join(files, 'song.ruvo'), 'RuVo fixture');
  writeFileSync(join(files, 'locked.ruvo'), 'no one may read this');
  chmodSync(join(files, 'locked.ruvo'), 0o000);
  writeFileSync(join(outside, 'passwd'), 'secret');
  symlinkSync(outside, join(files, 'escape'));
  symlinkSync(join(outside, 'passwd'), join(files, 'passwd.ruvo'));
  symlinkSync('song.ruvo', join(files, 'alias.ruvo'));
  const asNobody = process.getuid?.() === 0 ? { uid: 65534, gid: 65534 } : {};
  server = spawn(process.execPath, [join(root, 'scripts', 'serve.mjs'), '--files', files, '--port', '0'],
    { ...asNobody, stdio: ['ignore', 'pipe', 'inherit'] });
  base = await new Promise((done, fail) => {
    server.stdout.on('data', (text) => {
      const match = /(http:\/\/[\d.]+:\d+)\//.exec(String(text));
      if (match) done(match[1]);
    });
    server.once('exit', (code) => fail(new Error(`the server exited with ${code}`)));
  });
});

after(() => {
  server?.kill();
  if (root) rmSync(root, { recursive: true, force: true });
});

// A GET with the path sent as it stands (fetch would resolve its dots).
function get(path, headers) {
  return new Promise((done, fail) => {
    const { hostname, port } = new URL(base);
    request({ hostname, port, path, headers }, (response) => {
      let body = '';
      response.setEncoding('utf8');
      response.on('data', (piece) => { body += piece; });
      response.on('end', () => done({ status: response.statusCode, headers: response.headers, body }));
    }).on('error', fail).end();
  });
}

test('hostile requests get 403, 404 or a redirect within the server, and the server goes on', async () => {
  const cases = [
    { path: '/files/song.ruvo', status: 200, body: 'RuVo fixture' },
    { path: '/files/alias.ruvo', status: 200, body: 'RuVo fixture' },
    { path: '/files/locked.ruvo', status: 403 },
    { path: '/files/locked.ruvo', range: 'bytes=0-3', status: 403 },
    { path: '/files/escape/passwd', status: 404 },
    { path: '/files/passwd.ruvo', status: 404 },
    { path: '/files/missing.ruvo', status: 404 },
    { path: '/files/sub', status: 301, location: '/files/sub/' },
    { path: '//evil.example/../player', status: 301, location: '/player/' },
    { path: '/%2F%2Fevil.example/..%2Fplayer', status: 301, location: '/player/' },
    { path: '/\\evil.example/../player', status: 301, location: '/player/' },
    { path: '/files/song.ruvo', status: 200, body: 'RuVo fixture' },
  ];
  for (const c of cases) {
    const response = await get(c.path, c.range ? { Range: c.range } : {});
    assert.equal(response.status, c.status, c.path);
    if (c.location !== undefined) assert.equal(response.headers.location, c.location, c.path);
    if (c.body !== undefined) assert.equal(response.body, c.body, c.path);
  }
  assert.equal(server.exitCode, null, 'the server still runs');
});
