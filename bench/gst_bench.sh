#!/usr/bin/env bash
# The GStreamer plugin's costs (docs/gstreamer.md):
# - CPU time (user + system) of `gst-launch-1.0 filesrc ! decodebin !
#   fakesink` on the benchmark music against `ruvo decode` of the same
#   streams, summed over the files; the median of RUNS alternating runs
#   each, and the cost of GStreamer's start-up alone (an empty pipeline);
# - typefinding and preroll of the 1-hour stream with its trailer (and of
#   the same stream without one, which is skimmed), with GStreamer started;
# - with valgrind installed, the instructions each way on the first file.
#
#   bench/gst_bench.sh [-r RUNS]
#
# Needs the benchmark files of scripts/bench.sh (music*.wav and
# one_hour.ruvo in WORK_DIR, default /tmp/ruvo-bench; `scripts/bench.sh -s`
# makes them) and a release build with the plugin (BUILD_DIR, default
# build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
while getopts "r:" option; do
  case $option in
    r) runs=$OPTARG ;;
    *) echo "usage: bench/gst_bench.sh [-r RUNS]" >&2; exit 2 ;;
  esac
done
build=${BUILD_DIR:-build/release}
work=${WORK_DIR:-/tmp/ruvo-bench}
ruvo="$build/tools/ruvo"
plugins="$build/gst-plugins"
[ -x "$ruvo" ] && [ -f "$plugins/libgstruvo.so" ] || { echo "build $build first" >&2; exit 1; }
ls "$work"/music*.wav > /dev/null || { echo "no music*.wav in $work: run scripts/bench.sh" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export GST_REGISTRY="$out/registry.bin" GST_PLUGIN_PATH="$plugins"
gst-inspect-1.0 ruvo > /dev/null  # builds the registry outside the measures

streams=()
for wav in "$work"/music*.wav; do
  stream="$out/$(basename "${wav%.wav}").ruvo"
  "$ruvo" encode -q "$wav" -o "$stream"
  streams+=("$stream")
done

# CPU seconds (user + system) of one command, to the millisecond.
cpu() {
  local TIMEFORMAT='%3U %3S'
  { time "$@" > /dev/null 2>&1; } 2> "$out/time"
  awk '{ printf "%.3f\n", $1 + $2 }' "$out/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: > "$out/gst"; : > "$out/cli"; : > "$out/empty"
for ((run = 0; run < runs; ++run)); do
  gst_total=0; cli_total=0; empty_total=0
  for stream in "${streams[@]}"; do
    t=$(cpu gst-launch-1.0 -q filesrc location="$stream" ! decodebin ! fakesink)
    gst_total=$(awk -v a="$gst_total" -v b="$t" 'BEGIN { print a + b }')
    t=$(cpu "$ruvo" decode -q -c "$stream")
    cli_total=$(awk -v a="$cli_total" -v b="$t" 'BEGIN { print a + b }')
    t=$(cpu gst-launch-1.0 -q fakesrc num-buffers=0 ! fakesink)
    empty_total=$(awk -v a="$empty_total" -v b="$t" 'BEGIN { print a + b }')
  done
  echo "$gst_total" >> "$out/gst"; echo "$cli_total" >> "$out/cli"
  echo "$empty_total" >> "$out/empty"
done
gst=$(median < "$out/gst"); cli=$(median < "$out/cli"); empty=$(median < "$out/empty")
echo "Decoding ${#streams[@]} files, median of $runs runs (CPU seconds, user + system):"
printf "  gst-launch filesrc ! decodebin ! fakesink  %6.3f\n" "$gst"
printf "  ruvo decode -c                             %6.3f\n" "$cli"
printf "  ratio                                      %6.3f\n" \
  "$(awk -v a="$gst" -v b="$cli" 'BEGIN { print a / b }')"
printf "  GStreamer start-up alone (empty pipeline)  %6.3f\n" "$empty"
printf "  ratio without the start-up                 %6.3f\n" \
  "$(awk -v a="$gst" -v b="$cli" -v e="$empty" 'BEGIN { print (a - e) / b }')"

# Instructions executed (valgrind's callgrind), which a machine shared with
# other work does not blur as it blurs CPU time: the first file both ways.
if command -v valgrind > /dev/null; then
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$out/callgrind" "$@" > /dev/null 2> "$out/cg"
    sed -n 's/.*I *refs: *//p' "$out/cg" | tr -d ,
  }
  gst_i=$(instructions gst-launch-1.0 -q filesrc location="${streams[0]}" ! decodebin ! fakesink)
  cli_i=$(instructions "$ruvo" decode -q -c "${streams[0]}")
  empty_i=$(instructions gst-launch-1.0 -q fakesrc num-buffers=0 ! fakesink)
  echo "Instructions, $(basename "${streams[0]}") (millions):"
  printf "  gst-launch %d, ruvo decode %d, ratio %.3f; without the start-up (%d) %.3f\n" \
    $((gst_i / 1000000)) $((cli_i / 1000000)) "$(awk -v a="$gst_i" -v b="$cli_i" 'BEGIN { print a / b }')" \
    $((empty_i / 1000000)) "$(awk -v a="$gst_i" -v b="$cli_i" -v e="$empty_i" 'BEGIN { print (a - e) / b }')"
fi

cc -O2 -o "$out/gst_preroll" bench/gst_preroll.c $(pkg-config --cflags --libs gstreamer-1.0)
echo "Typefind and preroll, median of 9 (ms):"
for stream in one_hour.ruvo one_hour.plain.ruvo; do
  [ -f "$work/$stream" ] || continue
  printf "  %-22s %8s\n" "$stream" "$("$out/gst_preroll" "$work/$stream" 9)"
done
