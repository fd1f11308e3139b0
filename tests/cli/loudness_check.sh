#!/usr/bin/env bash
# `ruvo scan` against ffmpeg's ebur128 filter (integrated loudness within
# 0.1 LU, true peak within 0.1 dB) on music-like signals, the album's figures
# against ffmpeg on the three files played one after another, and the
# ReplayGain items that `scan --write` and `encode --replay-gain` store.
#   loudness_check.sh RUVO_COMMAND
set -uo pipefail
ruvo=$1
source "$(dirname "$0")/../check_cases.sh"
within() {  # within A B LIMIT: |A - B| <= LIMIT
  awk -v a="$1" -v b="$2" -v l="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= l) }' ||
    { echo "$1 and $2 differ by more than $3"; return 1; }
}

# Music-like fixtures: plucked chords under a tremolo, three loudness levels,
# mono and stereo, 44100 and 48000 Hz (several seconds each, for the gating).
sox -R -q -n -r 44100 -b 16 -c 2 loud.wav synth 6 pluck C3 pluck E3 pluck G3 pluck C4 \
  tremolo 3 50 gain -1
sox -R -q -n -r 44100 -b 16 -c 2 quiet.wav synth 5 pluck A2 pluck E3 pluck A3 tremolo 5 30 gain -20
sox -R -q -n -r 48000 -b 16 -c 1 mono.wav synth 5 pluck G2 pluck D3 pluck B3 tremolo 4 40 gain -12
sox -R -q -n -r 44100 -b 16 -c 2 mid.wav synth 4 pluck D3 pluck F3 pluck A3 synth 4 sine amod 0.5 \
  gain -9
for track in loud quiet mid mono; do "$ruvo" encode -q "$track.wav" -o "$track.ruvo"; done

# ffmpeg's figures for a file: the integrated loudness and the true peak (dB)
# of the last frame its filter reports.
ffmpeg_figures() {
  ffmpeg -nostdin -v error -i "$1" -af ebur128=peak=true:metadata=1,ametadata=print:file=- \
    -f null - | awk -F= '/lavfi.r128.I=/ { i = $2 } /lavfi.r128.true_peak=/ { p = $2 }
                        END { printf "%s %.4f\n", i, 20 * log(p) / log(10) }'
}
# The same figures from a scan line: integrated, true peak in dBTP, gain.
ruvo_figures() {
  sed -E 's/.*integrated ([-0-9.]+) LUFS.*\(([-0-9.]+) dBTP\), gain ([-0-9.]+) dB$/\1 \2 \3/'
}

matches_ffmpeg() {  # matches_ffmpeg TRACK
  local line mine theirs
  line=$("$ruvo" scan "$1.ruvo") || return 1
  read -r -a mine <<< "$(ruvo_figures <<< "$line")"
  read -r -a theirs <<< "$(ffmpeg_figures "$1.wav")"
  echo "ruvo: ${mine[*]}  ffmpeg: ${theirs[*]}"
  within "${mine[0]}" "${theirs[0]}" 0.1 && within "${mine[1]}" "${theirs[1]}" 0.1 &&
    within "${mine[2]}" "$(awk -v i="${mine[0]}" 'BEGIN { print -18 - i }')" 0.006
}
for track in loud quiet mid mono; do check "scan-$track-against-ffmpeg" matches_ffmpeg "$track"; done

# The album: three held chords at levels within the relative gate of one
# another, played one after another for ffmpeg (with notes that hold, the
# gating blocks across the joins weigh little).
sox -R -q -n -r 44100 -b 16 -c 2 a1.wav synth 6 sawtooth C3 triangle G3 tremolo 3 50 gain -6
sox -R -q -n -r 44100 -b 16 -c 2 a2.wav synth 5 square A2 sine E4 tremolo 5 30 gain -15
sox -R -q -n -r 44100 -b 16 -c 2 a3.wav synth 4 sine D3 sawtooth A3 tremolo 1.5 60 gain -10
for track in a1 a2 a3; do "$ruvo" encode -q "$track.wav" -o "$track.ruvo"; done
album_against_ffmpeg() {
  local album theirs
  "$ruvo" scan --album a1.ruvo a2.ruvo a3.ruvo > album.txt || return 1
  equals "$(grep -c '^a[123].ruvo: ' album.txt)" 3 || return 1
  album=$(grep '^album: ' album.txt | ruvo_figures)
  sox a1.wav a2.wav a3.wav album.wav || return 1
  theirs=$(ffmpeg_figures album.wav)
  echo "ruvo: $album  ffmpeg: $theirs"
  within "${album%% *}" "${theirs%% *}" 0.1 &&
    within "${album##* }" "$(awk -v i="${album%% *}" 'BEGIN { print -18 - i }')" 0.006
}
check album-against-ffmpeg album_against_ffmpeg

# The four items, in the text other APEv2 writers use, and the scan's figures.
stores_items() {
  "$ruvo" scan --album loud.ruvo quiet.ruvo mid.ruvo > figures.txt &&
    "$ruvo" scan -q --album --write loud.ruvo quiet.ruvo mid.ruvo > /dev/null &&
    "$ruvo" scan -q --album --write loud.ruvo quiet.ruvo mid.ruvo > /dev/null || return 1
  local track tags gain album_gain
  album_gain=$(grep '^album: ' figures.txt | ruvo_figures | cut -d' ' -f3)
  for track in loud quiet mid; do
    "$ruvo" test -q "$track.ruvo" || return 1
    tags=$("$ruvo" tag "$track.ruvo" | grep '^REPLAYGAIN_')
    echo "$tags"
    equals "$(echo "$tags" | cut -d= -f1 | tr '\n' ' ')" \
      "REPLAYGAIN_TRACK_GAIN REPLAYGAIN_TRACK_PEAK REPLAYGAIN_ALBUM_GAIN REPLAYGAIN_ALBUM_PEAK " &&
      echo "$tags" | grep -Eq '^REPLAYGAIN_TRACK_GAIN=-?[0-9]+\.[0-9]{2} dB$' &&
      echo "$tags" | grep -Eq '^REPLAYGAIN_TRACK_PEAK=[0-9]\.[0-9]{6}$' || return 1
    gain=$(grep "^$track.ruvo: " figures.txt | ruvo_figures | cut -d' ' -f3)
    equals "$(echo "$tags" | sed -n 's/^REPLAYGAIN_TRACK_GAIN=//p')" "$gain dB" &&
      equals "$(echo "$tags" | sed -n 's/^REPLAYGAIN_ALBUM_GAIN=//p')" "$album_gain dB" || return 1
  done
}
check write-stores-the-items stores_items

encode_stores_the_same() {  # encode --replay-gain --album stores what scan --write does
  mkdir -p encoded && "$ruvo" encode -q --replay-gain --album --output-dir encoded \
    loud.wav quiet.wav mid.wav || return 1
  local track
  for track in loud quiet mid; do
    equals "$("$ruvo" tag "encoded/$track.ruvo" | grep '^REPLAYGAIN_')" \
      "$("$ruvo" tag "$track.ruvo" | grep '^REPLAYGAIN_')" || return 1
  done
}
check encode-replay-gain encode_stores_the_same

damaged_fails() {  # a damaged stream fails and stores nothing; the others still do
  sox -R -q -n -r 44100 -b 16 -c 2 noise.wav synth 3 whitenoise gain -10 &&
    "$ruvo" encode -q noise.wav -o damaged.ruvo || return 1
  local size; size=$(stat -c %s damaged.ruvo)
  printf '\x00\x00\x00\x00' | dd of=damaged.ruvo bs=1 seek=$((size / 2)) conv=notrunc status=none
  cp damaged.ruvo before.ruvo
  ! "$ruvo" scan --write damaged.ruvo mid.ruvo > out.txt 2> err.txt &&
    grep -q 'damaged.ruvo: .*damaged' err.txt && grep -q '^mid.ruvo: ' out.txt &&
    cmp damaged.ruvo before.ruvo
}
check damaged-stream-fails damaged_fails

pipe_out_refused() {  # the gain goes into a file: standard output is refused before encoding
  ! "$ruvo" encode --replay-gain -c loud.wav > /dev/null 2> err.txt &&
    grep -q 'standard output has none' err.txt
}
check pipe-out-refused pipe_out_refused

finish
