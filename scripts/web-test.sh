#!/usr/bin/env bash
# Builds the JavaScript module (web/: the library in WebAssembly through
# emscripten, into web/dist/) and runs its tests: under Node the golden
# vectors and hashes byte for byte, round trips, seeks, damage and range
# reading; then the player page in Debian's headless Chromium. The first
# emscripten build also fills emscripten's cache of system libraries.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
started=$(date +%s)
npm --prefix web ci --no-audit --no-fund
npm --prefix web run build
npm --prefix web run typecheck  # ruvo.d.ts against a program that uses it, tsc --strict
npm --prefix web test
npm --prefix web run test:browser
echo "web stage: $(( $(date +%s) - started )) s"
