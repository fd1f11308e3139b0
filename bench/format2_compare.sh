#!/usr/bin/env bash
# Format 2 against flac and wavpack on WAV files: per file and codec, the
# compressed size (% of the WAV) and the median user+system CPU time of
# encoding and decoding over RUNS alternated runs, plus the stereo modes and
# mean LPC order format 2 chose at its default level.
#
#   bench/format2_compare.sh RUVO_FORMAT2_FILE RUNS FILE.wav...
#
# RUVO_FORMAT2_FILE is the bench program ruvo_format2_file. Needs Debian's
# flac and wavpack. Prints a Markdown table; n/a where a codec refuses the
# input (flac takes no float).
set -euo pipefail
tool=$1 runs=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpu() {  # CPU seconds (user + system) of one command; n/a when it fails
  if ! /usr/bin/time -f '%U %S' -o "$work/time" "$@" >/dev/null 2>&1; then
    echo n/a
    return 0
  fi
  awk '{printf "%.3f", $1 + $2}' "$work/time"
}
median() { grep -v n/a | sort -n | awk '{v[NR] = $1} END {if (NR == 0) print "n/a"; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# name, encode command (IN OUT), decode command (IN OUT), suffix
codecs=(
  "ruvo2 --fast|$tool encode fast|$tool decode|rv2"
  "ruvo2 default|$tool encode default|$tool decode|rv2"
  "ruvo2 --best|$tool encode best|$tool decode|rv2"
  "flac -5|flac -s -f -5 -o|flac -s -f -d -o|flac"
  "flac -8|flac -s -f -8 -o|flac -s -f -d -o|flac"
  "wavpack|wavpack -q -y|wvunpack -q -y|wv"
  "wavpack -hh|wavpack -q -y -hh|wvunpack -q -y|wv"
)

encode() {  # codec line, input, output
  local enc=$2
  case "$1" in
    flac*) cpu $enc "$4" "$3" ;;
    wavpack*) cpu $enc "$3" -o "$4" ;;
    *) cpu $enc "$3" "$4" ;;
  esac
}
decode() {
  case "$1" in
    flac*) cpu $2 "$4" "$3" ;;
    wavpack*) cpu $2 "$3" -o "$4" ;;
    *) cpu $2 "$3" "$4" ;;
  esac
}

echo "| File | Codec | Size (% of WAV) | Encode CPU (s) | Decode CPU (s) |"
echo "|---|---|---:|---:|---:|"
for wav in "$@"; do
  wav_size=$(stat -c %s "$wav")
  base=$(basename "$wav" .wav)
  for c in "${codecs[@]}"; do : > "$work/${c%%|*}.enc"; : > "$work/${c%%|*}.dec"; done
  for run in $(seq "$runs"); do
    for c in "${codecs[@]}"; do
      IFS='|' read -r name enc dec suffix <<< "$c"
      out="$work/out.$suffix"
      rm -f "$out"
      encode "$name" "$enc" "$wav" "$out" >> "$work/$name.enc"; echo >> "$work/$name.enc"
      decode "$name" "$dec" "$out" "$work/back.wav" >> "$work/$name.dec"; echo >> "$work/$name.dec"
      if [ -s "$out" ]; then stat -c %s "$out" > "$work/$name.size"; else echo n/a > "$work/$name.size"; fi
    done
  done
  for c in "${codecs[@]}"; do
    name=${c%%|*}
    printf '| %s | %s | %s | %s | %s |\n' "$base" "$name" \
      "$(awk -v s="$(cat "$work/$name.size")" -v w="$wav_size" 'BEGIN {if (s == "n/a") print s; else printf "%.2f", 100 * s / w}')" \
      "$(median < "$work/$name.enc")" "$(median < "$work/$name.dec")"
  done
  modes=$("$tool" encode default "$wav" "$work/modes.rv2" 2>&1 >/dev/null | head -1)
  echo "|  | ruvo2 default chose | $modes | | |"
done
