// Builds the module into dist/: the library's .wasm through emcmake and
// CMake (in build/web at the top of the checkout, or RUVO_WEB_BUILD_DIR),
// then the JavaScript and its type declarations beside it.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const repo = resolve(web, '..');
const buildDir = resolve(process.env.RUVO_WEB_BUILD_DIR ?? join(repo, 'build', 'web'));
const dist = join(web, 'dist');

// Debian's emscripten runs its JavaScript tools with the `node` on PATH and
// needs Debian's Node packages (acorn) when that node is not Debian's own.
const env = { ...process.env };
const debianNodeModules = '/usr/share/nodejs';
if (existsSync(debianNodeModules)) {
  env.NODE_PATH = [debianNodeModules, env.NODE_PATH].filter(Boolean).join(':');
}
const run = (command, args) => execFileSync(command, args, { stdio: 'inherit', env });

const started = Date.now();
run('emcmake', ['cmake', '-S', repo, '-B', buildDir, '-DCMAKE_BUILD_TYPE=Release']);
run('cmake', ['--build', buildDir, '-j2']);

mkdirSync(dist, { recursive: true });
copyFileSync(join(buildDir, 'web', 'ruvo.wasm'), join(dist, 'ruvo.wasm'));
for (const name of readdirSync(join(web, 'src'))) {
  if ((name.endsWith('.js') && !name.endsWith('.lib.js')) || name.endsWith('.d.ts')) {
    copyFileSync(join(web, 'src', name), join(dist, name));
  }
}
const kib = (statSync(join(dist, 'ruvo.wasm')).size / 1024).toFixed(1);
console.log(`dist/ruvo.wasm: ${kib} KiB; built in ${((Date.now() - started) / 1000).toFixed(1)} s`);
