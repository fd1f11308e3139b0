#!/usr/bin/env bash
# Builds Ruvo twice and runs the whole test suite on each build: once as it
# ships (and checks its ABI against abi/), once with AddressSanitizer and UndefinedBehaviorSanitizer halting on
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
# The release library's ABI against the baseline in abi/: only additions pass.
scripts/abi-check.sh build/release
# The Python package, built on this checkout's library and tested with pytest.
scripts/python-test.sh
scripts/web-test.sh  # the JavaScript module (web/): Node tests, the player in headless Chromium
scripts/package.sh   # the Debian packages: lintian, and a scratch-root install that works
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_build build/sanitize -DRUVO_SANITIZE=ON

# The recorder's capture thread shares the output file and the second count with
# stop without a lock; only stop's join of that thread orders them. The engine's
# objects share nothing: many conversions run at once on many threads.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUVO_TSAN=ON > /dev/null
cmake --build build/tsan -j "$jobs" --target ruvo_tests
TSAN_OPTIONS=halt_on_error=1:abort_on_error=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -R 'RecorderTest\.|EngineThreadsTest\.|ThreadedDecodeTest\.'

# Each libFuzzer target for a bounded time (clang, ASan and UBSan), starting
# from its seeds and kept findings; the suites above already replayed those.
scripts/fuzz.sh 60

# The release build's suite once more under valgrind's memcheck, with every
# leak that is definitely or indirectly lost counted as a failure. Left out: the
# tests that run the `ruvo` command or the installed files as child processes,
# which valgrind does not follow: CliInstallTest runs the test binary again
# through /proc/self/exe (under valgrind that names valgrind itself), and the
# Ctrl-C test of CliEndToEndCodecTest races its signal against the slowed
# parent. AVX2 string routines are switched off because memcheck misreads
# glibc's AVX2 wmemcmp, which loads whole 32-byte blocks past the end of a
# short string.
GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2 \
  valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --error-exitcode=1 --quiet \
    build/release/tests/ruvo_tests --gtest_filter='-CliInstallTest.*:CliEndToEnd*'

# The same bytes on the other targets: AArch64 and 32-bit ARM (hard float)
# cross-built and tested under qemu-user, and the Windows DLL built with
# MinGW-w64 and tested under Wine (scripts/cross-test.sh; docs/platforms.md).
scripts/cross-test.sh
