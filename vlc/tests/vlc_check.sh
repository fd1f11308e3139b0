#!/usr/bin/env bash
# cvlc plays .ruvo files through the plugin into the afile audio output, and
# gives the samples of `ruvo decode`: mono, stereo and 3 channels, with and
# without the trailer and the tag; a --start-time seek gives the samples of
# `ruvo decode --skip`; a damaged frame is told in VLC's log and concealed;
# libvlc reads the tag and the length. VLC refuses to run as root: as root,
# cvlc runs as nobody (skipped, exit 77, when that cannot be done).
#   vlc_check.sh RUVO_COMMAND PLUGIN_DIR META_CHECK
set -uo pipefail
ruvo=$1
plugin_dir=$2
meta_check=$3
command -v cvlc > /dev/null || { echo "skipped: no cvlc"; exit 77; }
source "$(dirname "$0")/../../tests/check_cases.sh"
chmod 777 "$work"
as_player=()
if [ "$(id -u)" -eq 0 ]; then
  as_player=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  "${as_player[@]}" true 2> /dev/null || { echo "skipped: cannot run cvlc as nobody"; exit 77; }
fi

# play STREAM OUTPUT [VLC OPTIONS...]: the samples VLC plays, as raw 16-bit
# words; its warnings on standard error.
play() {
  local stream=$1 output=$2; shift 2
  "${as_player[@]}" env HOME="$work" VLC_PLUGIN_PATH="$plugin_dir" \
    cvlc -v -I dummy --play-and-exit --no-video --aout afile --audiofile-format=s16 \
    --no-audiofile-wav --audiofile-file="$work/$output" "$@" "$work/$stream" vlc://quit
}

for channels in 1 2 3; do
  sox -R -q -n -r 44100 -b 16 -c "$channels" "in$channels.wav" \
    synth 3 pluck C3 pluck E3 pluck G3 gain -3
done
"$ruvo" encode -q -T Title=Chords -T Artist=Ann -T Album=Plucks -T Year=1999 in2.wav \
  -o tagged2.ruvo
"$ruvo" encode -q --no-trailer in2.wav -o untrailed2.ruvo
"$ruvo" encode -q in1.wav -o plain1.ruvo
"$ruvo" encode -q --no-trailer -T Title=Three in3.wav -o untrailed3.ruvo
chmod 644 ./*.ruvo

plays() {  # plays STREAM: VLC's samples are the command's
  "$ruvo" decode -q --raw "$1" -o "$1.ref.raw" && play "$1" "$1.vlc.raw" &&
    cmp "$1.ref.raw" "$1.vlc.raw"
}
for stream in plain1.ruvo tagged2.ruvo untrailed2.ruvo untrailed3.ruvo; do
  check "play-$stream" plays "$stream"
done

starts_at() {  # starts_at STREAM SECONDS: --start-time is decode --skip
  "$ruvo" decode -q --raw --skip="$2" "$1" -o "start-$2.ref.raw" &&
    play "$1" "start-$2.vlc.raw" --start-time="$2" && cmp "start-$2.ref.raw" "start-$2.vlc.raw"
}
check start-time-with-trailer starts_at tagged2.ruvo 1.5
check start-time-without-trailer starts_at untrailed2.ruvo 2.25

damaged_plays_on() {  # a damaged frame: a warning in VLC's log, playback goes on concealed
  cp tagged2.ruvo damaged.ruvo
  local size; size=$(stat -c %s damaged.ruvo)
  printf '\x00\x00\x00\x00' | dd of=damaged.ruvo bs=1 seek=$((size / 2)) conv=notrunc status=none
  "$ruvo" decode -q -F --raw damaged.ruvo -o damaged.ref.raw
  [ -s damaged.ref.raw ] && play damaged.ruvo damaged.vlc.raw 2> damaged.err &&
    grep -q 'ruvo demux warning: ' damaged.err &&
    cmp damaged.ref.raw damaged.vlc.raw
}
check damaged-stream-plays-on damaged_plays_on

metadata() {
  equals "$(VLC_PLUGIN_PATH="$plugin_dir" "$meta_check" "$work/tagged2.ruvo")" \
    $'Title=Chords\nArtist=Ann\nAlbum=Plucks\nDate=1999\nDuration=3000'
}
check metadata-through-libvlc metadata

finish
