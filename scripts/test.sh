#!/usr/bin/env bash
# Builds Ruvo twice and runs the whole test suite on each build: once as it
# ships, once with AddressSanitizer and UndefinedBehaviorSanitizer halting on
# the first report; then builds once more with ThreadSanitizer and runs the
# recorder's tests there. Build folders go under build/.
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

# The recorder's capture thread shares the output file and the second count with
# stop without a lock; only stop's join of that thread orders them.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUVO_TSAN=ON > /dev/null
cmake --build build/tsan -j "$jobs" --target ruvo_tests
TSAN_OPTIONS=halt_on_error=1:abort_on_error=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -R 'RecorderTest\.'
