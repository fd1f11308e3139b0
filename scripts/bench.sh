#!/usr/bin/env bash
# Compares Ruvo with flac on real audio: CPU time, speed, size and peak memory.
#
#   scripts/bench.sh [-r RUNS] [-d] [-t] [-s] [FILE.wav ...]
#
# With WAV files (16-bit PCM), it measures those. Without, it prepares real
# music: it installs a Debian package of game soundtracks (Ogg Vorbis) and sox
# if they are missing, and decodes three excerpts of about 70 seconds to
# 44.1 kHz stereo WAV files in a work folder; it then also measures peak memory
# on a 10-second and a 10-minute file.
#
# Then decoding per file: `ruvo decode -j 1` against `flac -d` (of flac -5
# streams) on each file and, without arguments, on a 300-second
# concatenation of the excerpts, alternating, RUNS times each: the median CPU
# times, their ratio and the mean predictor order of the Ruvo stream's blocks.
# -d measures only that.
#
# Then one long file (the 10-minute one, or the first file given) is encoded
# and decoded by `ruvo` on one thread (-j 1) and on two (-j 2, its frames on
# two threads), alternating, RUNS times each (at least 5): the medians of the
# wall time and of the CPU time (user + system), and their ratios to one
# thread. -t measures only that.
#
# Last, random seeks on a 1-hour 44.1 kHz stereo stream (the 10-minute file
# six times over, or the given files repeated to an hour), each followed by a
# read of 4096 sample frames, through the C interface on file sources: with
# the trailer's seek table and without a trailer (through the index the
# decoder skims), and the table's share of the stream. -s measures only that.
#
# Every codec runs RUNS times (default 5) over all files, in alternation:
# Ruvo encode, Ruvo --best encode, flac -5, flac -8, Ruvo decode (of the
# default's and of the --best streams), flac -d, the engine's encode and
# decode with and without the integrity trailer, then the next run. Each
# row shows the median over the runs of the CPU time (user + system) summed
# over the files, its ratio to Ruvo's time for the same direction, the speed
# as a multiple of real time, the compressed size as a percentage of the WAV
# files, and the largest peak resident memory of one process. Two Ruvo
# programs are measured: `ruvo` (the command, on the shared library) and
# `ruvo_file` (the same encoder and decoder linked statically with only what
# they use, so that its memory is the codec's and the C library's, as the
# flac command's is). The --best rows run `ruvo_file encode-best` (the search
# encoder) and `ruvo_file decode` on its streams; a table of the sizes per file
# (Ruvo default, Ruvo --best, flac -8) and the CPU ratios of --best to the
# default follow.
#
# Environment: BUILD_DIR (default build/release; built with -DRUVO_BENCH=ON if
# a program is missing), WORK_DIR (default /tmp/ruvo-bench), FLAC (default flac).
set -euo pipefail

runs=5
threads_only=0
seek_only=0
decode_only=0
while getopts "r:dtsh" opt; do
  case $opt in
    r) runs=$OPTARG ;;
    d) decode_only=1 ;;
    t) threads_only=1 ;;
    s) seek_only=1 ;;
    *) sed -n '2,42p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build/release}
work=${WORK_DIR:-/tmp/ruvo-bench}
flac_bin=${FLAC:-flac}
mkdir -p "$work"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

need_package() {  # need_package COMMAND-OR-PATH PACKAGE...
  local probe=$1; shift
  if [ -e "$probe" ] || command -v "$probe" >/dev/null 2>&1; then return; fi
  echo "installing $*" >&2
  as_root apt-get install -y -qq "$@" >/dev/null
}

need_package /usr/bin/time time
need_package "$flac_bin" flac

ruvo_cli=$build_dir/tools/ruvo
ruvo_file=$build_dir/bench/ruvo_file
seek_bench=$build_dir/bench/ruvo_seek_bench
stream_orders=$build_dir/bench/ruvo_stream_orders
if [ ! -x "$ruvo_cli" ] || [ ! -x "$ruvo_file" ] || [ ! -x "$seek_bench" ] || [ ! -x "$stream_orders" ]; then
  echo "building $build_dir" >&2
  cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DRUVO_BENCH=ON >/dev/null
  cmake --build "$build_dir" -j"$(nproc)" --target ruvo_cli ruvo_file ruvo_seek_bench ruvo_stream_orders >/dev/null
fi

# Real music when no file is given.
music_dir=/usr/share/games/singularity/music
prepare_music() {
  need_package sox sox libsox-fmt-all
  need_package "$music_dir/Awakening.ogg" singularity-music
  local excerpts=("Awakening.ogg:40" "Coherence.ogg:60" "Enemy Unknown.ogg:90")
  local i=0
  for excerpt in "${excerpts[@]}"; do
    local name=${excerpt%%:*} start=${excerpt##*:}
    local out=$work/music$i.wav
    if [ ! -s "$out" ]; then
      sox -V1 "$music_dir/$name" -b 16 -e signed-integer "$out" trim "$start" 70 rate -v 44100 channels 2
    fi
    files+=("$out")
    i=$((i + 1))
  done
  # One 10-second and one 10-minute file for the memory comparison.
  if [ ! -s "$work/ten_seconds.wav" ]; then
    sox "$work/music0.wav" "$work/ten_seconds.wav" trim 0 10
  fi
  if [ ! -s "$work/ten_minutes.wav" ]; then
    local tracks=()
    for t in "A New Journey" "Aberrations" "Advanced Simulacra"; do tracks+=("$music_dir/$t.ogg"); done
    sox -V1 "${tracks[@]}" -b 16 -e signed-integer "$work/ten_minutes.wav" trim 0 600 rate -v 44100 channels 2
  fi
  # The excerpts one after the other, and again, to 300 seconds.
  if [ ! -s "$work/concat_300s.wav" ]; then
    sox "$work/music0.wav" "$work/music1.wav" "$work/music2.wav" "$work/music0.wav" \
      "$work/music1.wav" "$work/concat_300s.wav" trim 0 300
  fi
}

files=()
memory_check=0
if [ $# -eq 0 ]; then
  prepare_music
  memory_check=1
else
  for f in "$@"; do files+=("$(cd "$(dirname "$f")" && pwd)/$(basename "$f")"); done
fi

# measure LOG COMMAND...: appends "cpu_seconds peak_rss_kib" of one run of the
# command. The CPU time is what the shell's `times` reports for the children of
# a fresh subshell (to the millisecond; /usr/bin/time adds about a
# millisecond); the peak resident memory is /usr/bin/time's.
measure() {
  local log=$1; shift
  local cpu
  cpu=$( { /usr/bin/time -f "%M" -o "$work/memory.txt" "$@" >/dev/null 2>&1; times; } | tail -n 1)
  awk -v cpu="$cpu" -v memory="$(cat "$work/memory.txt")" '
    function seconds(text, parts) { split(text, parts, "m"); return parts[1] * 60 + parts[2] + 0 }
    BEGIN { split(cpu, t, " "); printf "%.3f %d\n", seconds(t[1]) + seconds(t[2]), memory }' >>"$log"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One long file on one thread and on two: wall and CPU time of the encode and
# of the decode (to standard output, thrown away), alternating.
thread_rows() {
  local long_file=$work/ten_minutes.wav
  [ $memory_check -eq 1 ] || long_file=${files[0]}
  local thread_runs=$((runs < 5 ? 5 : runs))
  local load
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  for step in encode decode; do for t in 1 2; do : >"$work/$step$t.log"; done; done
  for ((r = 1; r <= thread_runs; r++)); do
    for t in 1 2; do
      /usr/bin/time -f "%e %U %S" -o "$work/threads.txt" \
        "$ruvo_cli" encode -q -f -j "$t" "$long_file" -o "$work/threads$t.ruvo"
      awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/threads.txt" >>"$work/encode$t.log"
    done
    for t in 1 2; do
      /usr/bin/time -f "%e %U %S" -o "$work/threads.txt" \
        "$ruvo_cli" decode -q -c -j "$t" "$work/threads1.ruvo" >/dev/null
      awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/threads.txt" >>"$work/decode$t.log"
    done
  done
  cmp -s "$work/threads1.ruvo" "$work/threads2.ruvo" ||
    { echo "MISMATCH: two threads wrote another stream than one" >&2; exit 1; }
  "$ruvo_cli" decode -q -f -j 2 "$work/threads1.ruvo" -o "$work/threads2.wav"
  cmp -s "$work/threads2.wav" "$long_file" ||
    { echo "MISMATCH: two threads decoded other samples than the file's" >&2; exit 1; }
  echo
  printf 'One long file on threads: %s (%.0f s, mean order %s), %d alternating runs each, medians; load average before: %s.\n' \
    "$(basename "$long_file")" "$(soxi -D "$long_file" 2>/dev/null || echo 0)" \
    "$("$stream_orders" "$work/threads1.ruvo" | awk '{ print $3 }')" "$thread_runs" "$load"
  echo
  echo "| Step | Wall time (s) | CPU time (s) | Wall to 1 thread | CPU to 1 thread |"
  echo "|---|---:|---:|---:|---:|"
  local wall1 cpu1 wall cpu
  for step in encode decode; do
    wall1=$(awk '{ print $1 }' "$work/${step}1.log" | median)
    cpu1=$(awk '{ print $2 }' "$work/${step}1.log" | median)
    for t in 1 2; do
      wall=$(awk '{ print $1 }' "$work/$step$t.log" | median)
      cpu=$(awk '{ print $2 }' "$work/$step$t.log" | median)
      awk -v s="$step" -v t="$t" -v w="$wall" -v c="$cpu" -v w1="$wall1" -v c1="$cpu1" 'BEGIN {
        printf "| ruvo %s -j %d | %.2f | %.2f | %.2f | %.2f |\n", s, t, w, c, w / w1, c / c1 }'
    done
  done
}

# Decoding per file against flac, with the mean predictor order of each stream.
decode_rows() {
  local inputs=("${files[@]}")
  [ $memory_check -eq 0 ] || inputs+=("$work/concat_300s.wav")
  local i=0 f
  for f in "${inputs[@]}"; do
    "$ruvo_cli" encode -q -f "$f" -o "$work/d$i.ruvo"
    "$flac_bin" -s -5 -f "$f" -o "$work/d$i.flac"
    : >"$work/d$i.ruvo.log"
    : >"$work/d$i.flac.log"
    i=$((i + 1))
  done
  local r
  for ((r = 1; r <= runs; r++)); do
    i=0
    for f in "${inputs[@]}"; do
      measure "$work/d$i.ruvo.log" "$ruvo_cli" decode -q -f -j 1 "$work/d$i.ruvo" -o "$work/d$i.wav"
      measure "$work/d$i.flac.log" "$flac_bin" -s -d -f "$work/d$i.flac" -o "$work/d$i.f.wav"
      i=$((i + 1))
    done
  done
  echo
  echo "Decoding per file, $runs alternating runs, medians of CPU time (user + system):"
  echo
  echo "| File | Seconds | Mean order | ruvo decode -j 1 (s) | flac -d (s) | Ruvo to flac |"
  echo "|---|---:|---:|---:|---:|---:|"
  i=0
  for f in "${inputs[@]}"; do
    cmp -s "$f" "$work/d$i.wav" || { echo "MISMATCH: $f does not decode to itself" >&2; exit 1; }
    awk -v name="$(basename "$f")" -v d="$(soxi -D "$f" 2>/dev/null || echo 0)" \
        -v o="$("$stream_orders" "$work/d$i.ruvo" | awk '{ print $3 }')" \
        -v r="$(median <"$work/d$i.ruvo.log")" -v l="$(median <"$work/d$i.flac.log")" 'BEGIN {
      printf "| %s | %.0f | %s | %.3f | %.3f | %.2f |\n", name, d, o, r, l, (l > 0 ? r / l : 0) }'
    i=$((i + 1))
  done
}

# Random seeks in an hour of audio, with and without the seek table.
seek_rows() {
  local hour=$work/one_hour.wav
  if [ ! -s "$hour" ]; then
    local base=$work/ten_minutes.wav parts=()
    [ $memory_check -eq 1 ] || base=${files[0]}
    local i
    for ((i = 0; i < 360; i++)); do parts+=("$base"); done
    need_package sox sox libsox-fmt-all
    sox -V1 "${parts[@]}" "$hour" trim 0 3600
  fi
  "$ruvo_cli" encode -q -f "$hour" -o "$work/one_hour.ruvo"
  "$ruvo_cli" encode -q -f --no-trailer "$hour" -o "$work/one_hour.plain.ruvo"
  echo
  echo "Random access in one hour of 44.1 kHz stereo (file sources, $((runs * 100)) seeks each):"
  echo
  "$seek_bench" "$work/one_hour.ruvo" "$work/one_hour.plain.ruvo" $((runs * 100))
}

if [ $threads_only -eq 1 ]; then thread_rows; exit 0; fi
if [ $decode_only -eq 1 ]; then decode_rows; exit 0; fi
if [ $seek_only -eq 1 ]; then seek_rows; exit 0; fi

seconds_of_audio=0
wav_bytes=0
for f in "${files[@]}"; do
  s=$(soxi -D "$f" 2>/dev/null || echo 0)
  seconds_of_audio=$(awk -v a="$seconds_of_audio" -v b="$s" 'BEGIN { print a + b }')
  wav_bytes=$((wav_bytes + $(stat -c %s "$f")))
done

codecs=(ruvo_enc ruvo_file_enc ruvo_best_enc flac5_enc flac8_enc ruvo_dec ruvo_file_dec ruvo_best_dec flac_dec
        ruvo_plain_enc ruvo_trailer_enc ruvo_nocheck_dec ruvo_check_dec)
for c in "${codecs[@]}"; do : >"$work/$c.log"; done

run_once() {  # run_once CODEC FILE INDEX: one process, its time appended to the codec's log
  local c=$1 f=$2 i=$3
  case $c in
    ruvo_enc) measure "$work/$c.run" "$ruvo_cli" encode -f "$f" -o "$work/f$i.ruvo" ;;
    ruvo_file_enc) measure "$work/$c.run" "$ruvo_file" encode "$f" "$work/f$i.static.ruvo" ;;
    ruvo_best_enc) measure "$work/$c.run" "$ruvo_file" encode-best "$f" "$work/f$i.best.ruvo" ;;
    flac5_enc) measure "$work/$c.run" "$flac_bin" -5 -f "$f" -o "$work/f$i.5.flac" ;;
    flac8_enc) measure "$work/$c.run" "$flac_bin" -8 -f "$f" -o "$work/f$i.8.flac" ;;
    ruvo_dec) measure "$work/$c.run" "$ruvo_cli" decode -f "$work/f$i.ruvo" -o "$work/f$i.dec.wav" ;;
    ruvo_file_dec) measure "$work/$c.run" "$ruvo_file" decode "$work/f$i.ruvo" "$work/f$i.dec.wav" ;;
    ruvo_best_dec) measure "$work/$c.run" "$ruvo_file" decode "$work/f$i.best.ruvo" "$work/f$i.bdec.wav" ;;
    flac_dec) measure "$work/$c.run" "$flac_bin" -d -f "$work/f$i.5.flac" -o "$work/f$i.fdec.wav" ;;
    # The integrity trailer's cost: the engine's conversions with and without it.
    ruvo_plain_enc) measure "$work/$c.run" "$ruvo_file" encode-engine "$f" "$work/f$i.plain.ruvo" ;;
    ruvo_trailer_enc) measure "$work/$c.run" "$ruvo_file" encode-trailer "$f" "$work/f$i.trailer.ruvo" ;;
    ruvo_nocheck_dec) measure "$work/$c.run" "$ruvo_file" decode-engine "$work/f$i.trailer.ruvo" "$work/f$i.ndec.wav" ;;
    ruvo_check_dec) measure "$work/$c.run" "$ruvo_file" decode-verify "$work/f$i.trailer.ruvo" "$work/f$i.cdec.wav" ;;
  esac
}

for ((r = 1; r <= runs; r++)); do
  for c in "${codecs[@]}"; do
    : >"$work/$c.run"
    i=0
    for f in "${files[@]}"; do run_once "$c" "$f" $i; i=$((i + 1)); done
    # One line per run: the CPU time over all files and the largest peak memory.
    awk '{ t += $1; if ($2 > m) m = $2 } END { printf "%.3f %d\n", t, m }' "$work/$c.run" >>"$work/$c.log"
  done
  echo "run $r of $runs done" >&2
done

# Every file must come back bit for bit.
i=0
for f in "${files[@]}"; do
  cmp -s "$f" "$work/f$i.dec.wav" || { echo "MISMATCH: $f does not decode to itself" >&2; exit 1; }
  cmp -s "$f" "$work/f$i.bdec.wav" || { echo "MISMATCH: the --best stream of $f does not decode to it" >&2; exit 1; }
  cmp -s "$f" "$work/f$i.cdec.wav" || { echo "MISMATCH: the trailer's stream of $f does not decode to it" >&2; exit 1; }
  cmp -s "$work/f$i.ruvo" "$work/f$i.trailer.ruvo" || { echo "MISMATCH: the two Ruvo programs wrote different streams" >&2; exit 1; }
  cmp -s "$work/f$i.static.ruvo" "$work/f$i.plain.ruvo" || { echo "MISMATCH: the engine and the file function wrote different streams" >&2; exit 1; }
  i=$((i + 1))
done

max_rss() { awk '{ if ($2 > m) m = $2 } END { print m }'; }
size_of() {  # total bytes of the outputs of one codec
  local pattern=$1 total=0 i=0
  for _ in "${files[@]}"; do
    total=$((total + $(stat -c %s "$(printf "$pattern" $i)")))
    i=$((i + 1))
  done
  echo $total
}

ruvo_size=$(size_of "$work/f%d.static.ruvo")
trailer_size=$(size_of "$work/f%d.ruvo")
best_size=$(size_of "$work/f%d.best.ruvo")
flac5_size=$(size_of "$work/f%d.5.flac")
flac8_size=$(size_of "$work/f%d.8.flac")
ruvo_enc=$(median <"$work/ruvo_enc.log")
ruvo_dec=$(median <"$work/ruvo_dec.log")

echo
printf 'Audio: %d file(s), %.1f s, %d bytes of WAV; %d runs each, medians of CPU time (user + system).\n' \
  "${#files[@]}" "$seconds_of_audio" "$wav_bytes" "$runs"
echo
echo "| Codec | CPU time (s) | Ratio to Ruvo | x realtime | Size (% of WAV) | Peak memory (KiB) |"
echo "|---|---:|---:|---:|---:|---:|"
row() {  # row LABEL LOG RUVO_TIME SIZE
  local t m
  t=$(median <"$work/$2.log")
  m=$(max_rss <"$work/$2.log")
  awk -v l="$1" -v t="$t" -v r="$3" -v d="$seconds_of_audio" -v s="$4" -v w="$wav_bytes" -v m="$m" 'BEGIN {
    size = s == "" ? "" : sprintf("%.2f", 100 * s / w)
    printf "| %s | %.3f | %.2f | %.0f | %s | %d |\n", l, t, t / r, (t > 0 ? d / t : 0), size, m }'
}
row "Ruvo encode (ruvo, with trailer)" ruvo_enc "$ruvo_enc" "$trailer_size"
row "Ruvo encode (ruvo_file)" ruvo_file_enc "$ruvo_enc" "$ruvo_size"
row "Ruvo --best encode (ruvo_file)" ruvo_best_enc "$ruvo_enc" "$best_size"
row "flac -5 encode" flac5_enc "$ruvo_enc" "$flac5_size"
row "flac -8 encode" flac8_enc "$ruvo_enc" "$flac8_size"
row "Ruvo decode (ruvo)" ruvo_dec "$ruvo_dec" ""
row "Ruvo decode (ruvo_file)" ruvo_file_dec "$ruvo_dec" ""
row "Ruvo decode of --best streams (ruvo_file)" ruvo_best_dec "$ruvo_dec" ""
row "flac -d decode" flac_dec "$ruvo_dec" ""

# The integrity trailer against no trailer, both through the engine in ruvo_file.
awk -v te="$(median <"$work/ruvo_trailer_enc.log")" -v pe="$(median <"$work/ruvo_plain_enc.log")" \
    -v cd="$(median <"$work/ruvo_check_dec.log")" -v nd="$(median <"$work/ruvo_nocheck_dec.log")" \
    -v ts="$trailer_size" -v ps="$ruvo_size" 'BEGIN {
  printf "\nIntegrity trailer (ruvo_file): size +%.3f%%, encode CPU %.3f times, decode CPU with the check %.3f times\n", 100 * (ts - ps) / ps, te / pe, cd / nd }'

# The search encoder against the default, both through ruvo_file.
awk -v be="$(median <"$work/ruvo_best_enc.log")" -v de="$(median <"$work/ruvo_file_enc.log")" \
    -v bd="$(median <"$work/ruvo_best_dec.log")" -v dd="$(median <"$work/ruvo_file_dec.log")" 'BEGIN {
  printf "\n--best against the default (ruvo_file): encode CPU %.2f times, decode CPU of its streams %.2f times\n", be / de, bd / dd }'

echo
echo "Size per file (% of WAV):"
echo
echo "| File | Ruvo | Ruvo --best | flac -8 | --best minus Ruvo | --best minus flac -8 |"
echo "|---|---:|---:|---:|---:|---:|"
i=0
for f in "${files[@]}"; do
  awk -v name="$(basename "$f")" -v w="$(stat -c %s "$f")" -v d="$(stat -c %s "$work/f$i.static.ruvo")" \
      -v b="$(stat -c %s "$work/f$i.best.ruvo")" -v e="$(stat -c %s "$work/f$i.8.flac")" 'BEGIN {
    printf "| %s | %.2f | %.2f | %.2f | %+.2f | %+.2f |\n", name, 100 * d / w, 100 * b / w, 100 * e / w,
      100 * (b - d) / w, 100 * (b - e) / w }'
  i=$((i + 1))
done
awk -v w="$wav_bytes" -v d="$ruvo_size" -v b="$best_size" -v e="$flac8_size" 'BEGIN {
  printf "| all | %.2f | %.2f | %.2f | %+.2f | %+.2f |\n", 100 * d / w, 100 * b / w, 100 * e / w,
    100 * (b - d) / w, 100 * (b - e) / w }'

if [ $memory_check -eq 1 ]; then
  echo
  echo "Peak memory (KiB) by length of input, one run each:"
  echo
  echo "| Input | ruvo encode | ruvo decode | ruvo_file encode | ruvo_file decode | flac -5 encode | flac -d decode |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  for name in ten_seconds ten_minutes; do
    f=$work/$name.wav
    line="| $name"
    for step in "$ruvo_cli encode -f $f -o $work/m.ruvo" "$ruvo_cli decode -f $work/m.ruvo -o $work/m.wav" \
                "$ruvo_file encode $f $work/m.ruvo" "$ruvo_file decode $work/m.ruvo $work/m.wav" \
                "$flac_bin -5 -f $f -o $work/m.flac" "$flac_bin -d -f $work/m.flac -o $work/m.fdec.wav"; do
      : >"$work/step.txt"
      # shellcheck disable=SC2086
      measure "$work/step.txt" $step
      line="$line | $(awk '{ print $2 }' "$work/step.txt")"
    done
    echo "$line |"
  done
fi

decode_rows
thread_rows
seek_rows
