#!/usr/bin/env bash
# Builds Ruvo twice and runs the whole test suite on each build: once as it
# ships, once with AddressSanitizer and UndefinedBehaviorSanitizer halting on
# the first report. Build folders go under build/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

run_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" > /dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_build build/release
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_build build/sanitize -DRUVO_SANITIZE=ON
