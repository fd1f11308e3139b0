#!/usr/bin/env bash
# Pipelines through the plugin, as players and tools run them:
# decodebin against `ruvo decode`, push mode through fdsrc, accurate seeks,
# gst-discoverer's duration, seekability and tags, damaged streams played
# to their end, a round trip through ruvoenc with a title from taginject, and
# the ReplayGain items applied by rgvolume.
#   pipelines.sh RUVO_COMMAND SEEK_CHECK
# Runs under fresh_registry.sh (GST_REGISTRY and GST_PLUGIN_PATH set).
set -uo pipefail
ruvo=$1
seek_check=$2
golden="$(cd "$(dirname "$0")/../../tests/data/golden" && pwd)"
source "$(dirname "$0")/../../tests/check_cases.sh"

# Samples of a WAV file, or of a stream through decodebin, as raw S16LE.
wav_samples() { gst-launch-1.0 -q filesrc location="$1" ! wavparse ! filesink location="$2"; }
decoded_samples() {
  gst-launch-1.0 -q filesrc location="$1" ! decodebin ! audio/x-raw,format=S16LE ! \
    filesink location="$2"
}

# Fixtures: 10 s of stereo noise (a seek table in the trailer), encoded with
# and without the trailer, and the reference decode of each.
gst-launch-1.0 -q audiotestsrc wave=white-noise volume=0.3 num-buffers=431 ! \
  audio/x-raw,format=S16LE,rate=44100,channels=2 ! wavenc ! filesink location=noise.wav
"$ruvo" encode -q noise.wav -o trailer.ruvo
"$ruvo" encode -q --no-trailer noise.wav -o plain.ruvo
for name in trailer plain; do
  "$ruvo" decode -q "$name.ruvo" -o "$name.ref.wav"
  wav_samples "$name.ref.wav" "$name.ref.raw"
done

same_as_ruvo_decode() {
  decoded_samples "$1.ruvo" "$1.gst.raw" && cmp "$1.gst.raw" "$1.ref.raw"
}
check decodebin_equals_ruvo_decode_with_trailer same_as_ruvo_decode trailer
check decodebin_equals_ruvo_decode_without_trailer same_as_ruvo_decode plain

push_mode() {
  gst-launch-1.0 -q fdsrc fd=0 ! decodebin ! audio/x-raw,format=S16LE ! \
    filesink location="$1.push.raw" < "$1.ruvo" && cmp "$1.push.raw" "$1.ref.raw"
}
check push_mode_through_fdsrc_with_trailer push_mode trailer
check push_mode_through_fdsrc_without_trailer push_mode plain

# Seek table (trailer) and skimmed index (no trailer).
check accurate_seeks_through_the_seek_table "$seek_check" trailer.ruvo trailer.ref.raw 2 44100
check accurate_seeks_through_the_skim_index "$seek_check" plain.ruvo plain.ref.raw 2 44100

discovered() {  # discovered STREAM PATTERN...: every pattern in the report
  local report
  report=$(gst-discoverer-1.0 -v "$1") || return 1
  shift
  for pattern in "$@"; do
    grep -q -- "$pattern" <<< "$report" || { echo "missing: $pattern"; echo "$report"; return 1; }
  done
}
# 431 buffers of 1024 samples: 441344 samples at 44.1 kHz.
check discoverer_duration_and_seekable discovered trailer.ruvo \
  "Duration: 0:00:10.007800453" "Seekable: yes"
check discoverer_duration_without_trailer discovered plain.ruvo "Duration: 0:00:10.007800453"
check discoverer_tags discovered "$golden/stereo_metadata.ruvo" "Seekable: yes" \
  "title: $(sed -n 's/^Metadata Title: //p' < <("$ruvo" info "$golden/stereo_metadata.ruvo"))" \
  "artist: $(sed -n 's/^Metadata Artist: //p' < <("$ruvo" info "$golden/stereo_metadata.ruvo"))"

# Damage: a stream cut in the middle, and a block's Rice parameter out of
# range in the first frame (offset 15 + 4 + 1 of a stream without a tag)
# (a broken sync word is in the harness test). Each plays to its end with the damaged frame
# left out and a warning; a WAV writer after it completes its file. With
# max-errors=0 the damage is an error.
head -c "$(( $(stat -c %s trailer.ruvo) / 2 ))" trailer.ruvo > cut.ruvo
cp plain.ruvo counts.ruvo
printf '\377' | dd of=counts.ruvo bs=1 seek=20 conv=notrunc status=none
plays_to_the_end() {
  local log
  log=$(gst-launch-1.0 filesrc location="$1" ! decodebin ! audio/x-raw,format=S16LE ! wavenc ! \
    filesink location="$1.wav" 2>&1) || { echo "$log"; return 1; }
  grep -q "Damaged Ruvo stream" <<< "$log" || { echo "no warning: $log"; return 1; }
  # The header is complete: its RIFF size is the file's, less 8 bytes.
  local size riff
  size=$(stat -c %s "$1.wav")
  riff=$(od -An -tu4 -j4 -N4 "$1.wav" | tr -d ' ')
  [ "$riff" -eq $((size - 8)) ] && [ "$size" -gt 1000 ] || { echo "RIFF $riff, $size bytes"; return 1; }
}
check cut_stream_plays_to_the_end plays_to_the_end cut.ruvo
check damaged_frame_plays_to_the_end plays_to_the_end counts.ruvo
# damage-as-silence, the decoder's property of earlier versions, still
# works: it is plc under its old name, and decodes as plc does.
damage_as_silence_is_plc() {
  local name
  for name in plc damage-as-silence; do
    gst-launch-1.0 -q filesrc location=counts.ruvo ! ruvoparse ! ruvodec "$name"=true ! \
      audio/x-raw,format=S16LE ! filesink location="counts.$name.raw" || return 1
  done
  cmp counts.plc.raw counts.damage-as-silence.raw &&
    [ "$(gst-inspect-1.0 ruvodec | grep -c damage-as-silence)" -ge 1 ]
}
check damage_as_silence_is_plc damage_as_silence_is_plc
strict_error() {
  local log
  if log=$(gst-launch-1.0 filesrc location="$1" ! ruvoparse ! ruvodec max-errors=0 ! fakesink 2>&1); then
    echo "no error: $log"; return 1
  fi
  grep -q "Damaged Ruvo stream" <<< "$log" || { echo "$log"; return 1; }
}
check damage_is_an_error_with_max_errors_0 strict_error cut.ruvo

round_trip() {
  gst-launch-1.0 -q filesrc location=noise.wav ! wavparse ! \
    taginject 'tags="title=\"Round trip\""' ! ruvoenc ! filesink location=enc.ruvo || return 1
  "$ruvo" info enc.ruvo | grep -qx "Metadata Title: Round trip" || return 1
  "$ruvo" test -q enc.ruvo || return 1
  wav_samples noise.wav noise.raw && decoded_samples enc.ruvo enc.raw && cmp noise.raw enc.raw
}
check round_trip_through_ruvoenc_with_a_title round_trip

# ReplayGain items become GStreamer's gain tags, which rgvolume applies: a
# stored track gain of -6.02 dB halves every sample.
replay_gain() {
  cp trailer.ruvo gain.ruvo
  "$ruvo" tag -q --set="REPLAYGAIN_TRACK_GAIN=-6.02 dB" --set=REPLAYGAIN_TRACK_PEAK=0.300000 \
    gain.ruvo || return 1
  gst-launch-1.0 -q filesrc location=gain.ruvo ! decodebin ! audioconvert ! rgvolume ! \
    audioconvert ! audio/x-raw,format=S16LE ! filesink location=gain.raw || return 1
  /usr/bin/python3 - gain.raw trailer.ref.raw <<'PY'
import array, sys
gained, reference = (array.array("h", open(name, "rb").read()) for name in sys.argv[1:3])
assert len(gained) == len(reference), (len(gained), len(reference))
worst = max(abs(g - r / 2) for g, r in zip(gained, reference))
assert worst <= 1.5, f"off by up to {worst} from half the level"
PY
}
check replay_gain_items_reach_rgvolume replay_gain

finish
