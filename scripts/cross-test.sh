#!/usr/bin/env bash
# Builds Ruvo for the other targets and runs their tests there:
#   aarch64  64-bit ARM Linux, tests under qemu-user
#   armhf    32-bit ARM Linux (ARMv7-A, VFPv4 + NEON, hard float), tests under qemu-user
#   mingw    the 64-bit Windows DLL (MinGW-w64), tests under Wine
# Every target must produce the same stream and WAV bytes as the native build:
# the reference vectors, the golden hashes and the codec's bit-exact unit tests
# run on each.
#
# Usage: scripts/cross-test.sh [aarch64] [armhf] [mingw] [--prove-fusion]
#   With no target named, all three. --prove-fusion also builds AArch64 once
#   with -ffp-contract=fast (build/cross-aarch64-fused) and requires the
#   predictor tests to fail there: it shows that they catch fused multiply-adds.
# Build folders: build/cross-<target>. Prints the time each target took.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

targets=()
prove_fusion=0
for arg in "$@"; do
  case $arg in
    aarch64|armhf|mingw) targets+=("$arg") ;;
    --prove-fusion) prove_fusion=1 ;;
    *) echo "usage: $0 [aarch64] [armhf] [mingw] [--prove-fusion]" >&2; exit 2 ;;
  esac
done
[ ${#targets[@]} -eq 0 ] && targets=(aarch64 armhf mingw)

# Debian packages of each target: compilers, emulators, googletest's sources.
install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

configure_and_build() {
  local dir=$1 toolchain=$2; shift 2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$toolchain.cmake" \
    -DRUVO_ALSA=OFF -DRUVO_GTEST_SOURCE_DIR=/usr/src/googletest "$@" > /dev/null
  cmake --build "$dir" -j "$jobs" --target ruvo ruvo_tests
}

# WATCHOUT: the stream bytes depend on every multiply and add rounding on its
# own. The shipped library must hold no fused multiply-add instruction.
check_no_fused_instructions() {
  local objdump=$1 library=$2 pattern=$3 count
  count=$("$objdump" -d "$library" | grep -cE "$pattern" || true)
  if [ "$count" -ne 0 ]; then
    echo "$library holds $count fused multiply-add instructions" >&2
    return 1
  fi
  echo "$library: no fused multiply-add instructions"
}

# The whole suite except the command's end-to-end tests, which start the built
# `ruvo` program as a child process (not possible for a foreign binary without
# binfmt_misc) and install the project with the host's compiler.
readonly linux_filter='-CliEndToEnd*:CliInstallTest.*'

# Runs a test program (through its emulator) and shows gtest's summary; all of
# its output when it fails. The library's own text on standard error would
# otherwise fill the log. Leaves the output (without carriage returns) in
# test_output.
run_tests() {
  local output
  if ! output=$("$@" 2>&1); then
    echo "$output"
    return 1
  fi
  test_output=$(tr -d '\r' <<<"$output")
  sed -n '/^\[==========\] .* ran\./,$p' <<<"$test_output"
}

run_arm() {
  local name=$1 triple=$2 qemu=$3 fused_pattern=$4
  install_packages "g++-$triple" qemu-user-static libgtest-dev cmake make
  local dir=build/cross-$name
  configure_and_build "$dir" "$triple"
  check_no_fused_instructions "$triple-objdump" "$dir/libruvo.so" "$fused_pattern"
  run_tests "$qemu" -L "/usr/$triple" "$dir/tests/ruvo_tests" --gtest_filter="$linux_filter"
}

readonly aarch64_fused='\s(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)\s'
readonly armhf_fused='\s(vfma|vfms|vfnma|vfnms)\.f(32|64)\s'

prove_fusion_is_caught() {
  local dir=build/cross-aarch64-fused
  mkdir -p "$dir"
  # Appended after every other flag, so it overrides -ffp-contract=off.
  printf '#!/bin/sh\nexec "$@" -ffp-contract=fast\n' > "$dir/fuse.sh"
  chmod +x "$dir/fuse.sh"
  configure_and_build "$dir" aarch64-linux-gnu -DCMAKE_CXX_COMPILER_LAUNCHER="$root/$dir/fuse.sh"
  if qemu-aarch64-static -L /usr/aarch64-linux-gnu "$dir/tests/ruvo_tests" --gtest_brief=1 \
       --gtest_filter='SynthesisTest.WorkedPredictorsBitForBit'; then
    echo "the predictor tests pass with fused multiply-adds: they no longer guard the build" >&2
    return 1
  fi
  echo "fused build fails the predictor tests, as it must"
}

run_mingw() {
  install_packages g++-mingw-w64-x86-64 wine wine64 libgtest-dev cmake make
  local dir=build/cross-mingw
  configure_and_build "$dir" x86_64-w64-mingw32

  # Exactly the listed exports, undecorated, and no MinGW runtime DLL to ship.
  local dump names expected imports
  dump=$(x86_64-w64-mingw32-objdump -p "$dir/ruvo.dll")
  names=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | awk '/^[[:space:]]*\[ *[0-9]+\]/ {print $NF}' | sort | tr '\n' ' ')
  # The names cmake/ruvo.def lists, sorted the same way.
  expected=$(sed -n '/^EXPORTS/,$p' cmake/ruvo.def | awk 'NR > 1 && NF {print $1}' | sort | tr '\n' ' ')
  if [ "$names" != "$expected" ]; then
    echo "ruvo.dll exports: $names" >&2
    return 1
  fi
  imports=$(grep 'DLL Name' <<<"$dump" | awk '{print $3}' | sort | tr '\n' ' ')
  echo "ruvo.dll exports: $names; imports: $imports"
  if grep -qiE 'libgcc|libstdc|winpthread' <<<"$imports"; then
    echo "ruvo.dll needs a MinGW runtime DLL" >&2
    return 1
  fi

  # A private Wine prefix, without the .NET and HTML components (nothing here
  # needs them, and their installers would ask). Wine's default locale gives
  # the ANSI code page 1252, which the path tests expect.
  export WINEPREFIX=$root/$dir/wine-prefix WINEDEBUG=-all
  local no_components='mscoree,mshtml='
  local tests="$dir/tests/ruvo_tests.exe"
  WINEDLLOVERRIDES="$no_components" wineboot -i > /dev/null 2>&1 || true

  # 1. Without any audio driver: no capture device. The whole suite.
  WINEDLLOVERRIDES="$no_components;winealsa.drv,winepulse.drv=d" run_tests wine "$tests"
  # The code-page tests skip on another ANSI code page and the no-device test
  # where a device exists: under this Wine they must all run.
  if grep -qE '^\[  SKIPPED \] (WidePathWin32Test|PathsWin32Test|DllTest\.(Exports|Reference|RecorderWithout))' \
       <<<"$test_output"; then
    echo "tests were skipped that must run under Wine" >&2
    return 1
  fi

  # 2. With Wine's ALSA driver over ALSA's null device: a silent virtual
  # capture device that winmm's waveIn functions record from.
  local alsa_conf=$root/$dir/null-capture.conf
  printf 'pcm.!default {\n    type null\n}\n' > "$alsa_conf"
  ALSA_CONFIG_PATH=$alsa_conf WINEDLLOVERRIDES="$no_components;winepulse.drv=d" \
    run_tests wine "$tests" --gtest_filter='DllTest.RecorderCapturesWholeSecondsFromTheDevice'
  if grep -q '^\[  SKIPPED \]' <<<"$test_output"; then
    echo "Wine showed no capture device over ALSA's null device" >&2
    return 1
  fi
  wineserver -k > /dev/null 2>&1 || true
}

for target in "${targets[@]}"; do
  started=$(date +%s)
  echo "=== $target"
  case $target in
    aarch64) run_arm aarch64 aarch64-linux-gnu qemu-aarch64-static "$aarch64_fused"
             if [ "$prove_fusion" -eq 1 ]; then prove_fusion_is_caught; fi ;;
    armhf) run_arm armhf arm-linux-gnueabihf qemu-arm-static "$armhf_fused" ;;
    mingw) run_mingw ;;
  esac
  echo "=== $target passed in $(( $(date +%s) - started )) s"
done
