#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each one in turn for a bounded time,
# starting from its seed corpus and its kept regressions.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     (default 60 s, every target)
#
# New corpus entries go to a scratch folder, never into fuzz/corpus; a finding
# is written as OUT/<target>-crash-... (OUT = $RUVO_FUZZ_OUT, default
# build/fuzz-clang/findings) next to the target's log, and makes the script
# exit 1 after the remaining targets have run. To keep a finding: minimise it
# with `<target>_fuzzer -minimize_crash=1 -runs=10000 FILE`, fix the fault, and
# add it as fuzz/regressions/<target>/<name> so that the test suite replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
all_targets=(decode_stream decode_pieces encode_wav ape_tag unpack_rice pcm_round_trip trailer
             seek_table wav_chunks format2_frames)
if [ $# -gt 0 ]; then targets=("$@"); else targets=("${all_targets[@]}"); fi
build=${RUVO_FUZZ_BUILD:-build/fuzz-clang}
out=${RUVO_FUZZ_OUT:-$build/findings}

# Largest input per target: a few frames of stereo, a tag of a few items, the
# words of one full residual array, three frames of mono PCM.
max_len_of() {
  case $1 in
    decode_stream|decode_pieces|encode_wav) echo 16384 ;;
    ape_tag) echo 4096 ;;
    unpack_rice) echo 8195 ;;
    pcm_round_trip) echo 12289 ;;
    trailer) echo 1024 ;;
    seek_table) echo 512 ;;
    wav_chunks) echo 16384 ;;
    format2_frames) echo 16384 ;;
    *) echo "unknown fuzz target: $1" >&2; return 1 ;;
  esac
}

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRUVO_FUZZ=ON -DRUVO_SANITIZE=ON -DRUVO_TESTS=OFF > /dev/null
cmake --build "$build" -j "$(nproc)" --target fuzzers > /dev/null

mkdir -p "$out"
# The working corpora grow under TMPDIR: memory is faster.
scratch=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/ruvo_fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failed=()
for t in "${targets[@]}"; do
  max_len=$(max_len_of "$t")
  mkdir -p "$scratch/corpus/$t" "$scratch/tmp"
  seeds=(fuzz/corpus/"$t")
  [ -d fuzz/regressions/"$t" ] && seeds+=(fuzz/regressions/"$t")
  log="$out/$t.log"
  status=0
  # -close_fd_mask=2 silences the library's console text; libFuzzer and the
  # sanitizers keep reporting on a copy of standard error.
  TMPDIR="$scratch/tmp" \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/fuzz/${t}_fuzzer" -max_total_time="$seconds" -max_len="$max_len" \
      -rss_limit_mb=2048 -timeout=30 -close_fd_mask=2 -print_final_stats=1 \
      -artifact_prefix="$out/$t-" "$scratch/corpus/$t" "${seeds[@]}" > "$log" 2>&1 || status=$?
  summary=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  echo "fuzz $t: ${runs:-?} runs in ${seconds} s; ${summary:-no progress line}"
  if [ "$status" -ne 0 ]; then
    failed+=("$t")
    echo "fuzz $t: FINDING (exit $status), log $log:" >&2
    grep -E 'ruvo_fuzz:|ERROR:|SUMMARY:|Test unit written' "$log" >&2 || tail -20 "$log" >&2
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets, no finding"
