#!/usr/bin/env bash
# sox and soxi on .ruvo files through the handler, against the `ruvo`
# command: decoding (mono, stereo, 3 channels; with and without the trailer),
# encoding, a pipe, soxi's properties, tags to comments and back, trim's
# seeks against `ruvo decode --skip/--until`, and a damaged stream.
#   sox_check.sh RUVO_COMMAND
# Runs under with_module.sh (sox finds the build's handler).
set -uo pipefail
ruvo=$1
source "$(dirname "$0")/../../tests/check_cases.sh"

# The samples of any file sox reads, as raw 16-bit words.
samples() { sox "$1" -t s16 -; }
same_samples() { cmp <(samples "$1") <(samples "$2"); }

# Fixtures: a few seconds of plucked chords (music-like, several stream
# frames) at 44100 Hz in 1, 2 and 3 channels; the stereo one tagged.
for channels in 1 2 3; do
  sox -q -n -r 44100 -b 16 -c "$channels" "in$channels.wav" \
    synth 3 pluck C3 pluck E3 pluck G3 gain -3
done
"$ruvo" encode -q -T Title=Chords -T Artist=Ann -T Performer=Bob in2.wav -o tagged2.ruvo
for channels in 1 3; do "$ruvo" encode -q "in$channels.wav" -o "plain$channels.ruvo"; done
"$ruvo" encode -q --no-trailer in2.wav -o untrailed2.ruvo

decodes() {  # decodes STREAM: sox's samples are the command's
  "$ruvo" decode -q "$1" -o "$1.ref.wav" && sox "$1" "$1.sox.wav" && same_samples "$1.ref.wav" "$1.sox.wav"
}
for stream in plain1.ruvo tagged2.ruvo plain3.ruvo untrailed2.ruvo; do
  check "decode-$stream" decodes "$stream"
done

encodes() {  # encodes WAV: sox's stream verifies and decodes to the WAV's samples
  sox "$1" "$1.ruvo" && "$ruvo" test -q "$1.ruvo" && "$ruvo" decode -q "$1.ruvo" -o "$1.back.wav" &&
    same_samples "$1" "$1.back.wav"
}
for channels in 1 2 3; do check "encode-$channels-channels" encodes "in$channels.wav"; done

check pipe-in-and-out bash -c \
  'cat tagged2.ruvo | sox -t ruvo - -t ruvo - | sox -t ruvo - piped.wav && cmp <(sox piped.wav -t s16 -) <(sox in2.wav -t s16 -)'

soxi_properties() {
  equals "$(soxi -c plain3.ruvo)" 3 && equals "$(soxi -r plain3.ruvo)" 44100 &&
    equals "$(soxi -s plain3.ruvo)" 132300 && equals "$(soxi -b plain3.ruvo)" 16 &&
    equals "$(soxi -t plain3.ruvo)" ruvo && equals "$(soxi -s untrailed2.ruvo)" 132300
}
check soxi soxi_properties

tags_become_comments() {
  equals "$(soxi -a tagged2.ruvo)" $'Title=Chords\nArtist=Ann\nPerformer=Bob'
}
check tags-become-comments tags_become_comments

comments_become_tags() {
  sox in2.wav --comment "title=New" --add-comment "Year=1999" --add-comment "Mood=calm" \
    --add-comment "free text" commented.ruvo && "$ruvo" test -q commented.ruvo &&
    equals "$("$ruvo" tag commented.ruvo)" $'Title=New\nYear=1999\nComment=free text\nMood=calm' &&
    sox tagged2.ruvo copied.ruvo &&
    equals "$("$ruvo" tag copied.ruvo)" $'Title=Chords\nArtist=Ann\nPerformer=Bob'
}
check comments-become-tags comments_become_tags

trims() {  # trims STREAM FIRST COUNT: sox's trim is `ruvo decode --skip/--until`
  local until=$(($2 + $3))
  "$ruvo" decode -q --skip="$2" --until="$until" "$1" -o "trim-$2.ref.wav" &&
    sox "$1" "trim-$2.sox.wav" trim "$2s" "$3s" && same_samples "trim-$2.ref.wav" "trim-$2.sox.wav"
}
check trim-inside-a-frame trims tagged2.ruvo 1000 500
check trim-across-frames trims tagged2.ruvo 4095 70000
check trim-without-trailer trims untrailed2.ruvo 100000 30000
check trim-three-channels-to-end trims plain3.ruvo 130000 2300

damaged_plays_on() {  # a frame's byte flipped: sox warns, and every sample keeps its place
  cp tagged2.ruvo damaged.ruvo
  local size; size=$(stat -c %s damaged.ruvo)
  printf '\xff' | dd of=damaged.ruvo bs=1 seek=$((size / 2)) conv=notrunc status=none
  sox damaged.ruvo damaged.wav 2> damaged.err
  grep -Eq "damaged|integrity" damaged.err && equals "$(soxi -s damaged.wav)" 132300
}
check damaged-stream-plays-on damaged_plays_on

check not-a-stream bash -c 'seq 1000 > fake.ruvo; ! sox fake.ruvo out.wav'

finish
