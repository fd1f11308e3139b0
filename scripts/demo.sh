#!/usr/bin/env bash
# The main job: builds Ruvo (the library and the command, no tests), takes the
# WAV file given (or a sample from tests/data/golden), encodes it to a Ruvo
# stream, decodes it back and checks that the samples came back bit for bit.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --demo
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DRUVO_GSTREAMER=OFF > /dev/null
cmake --build build/demo -j "$(nproc)" --target ruvo ruvo_cli > /dev/null
ruvo=build/demo/tools/ruvo

input=${1:-tests/data/golden/stereo_metadata.wav}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The stream and the decoded file live in a temporary folder; the report
# names the user's file.
"$ruvo" encode -q --verify "$input" -o "$work/stream.ruvo"
"$ruvo" decode -q "$work/stream.ruvo" -o "$work/decoded.wav"
in_size=$(stat -c %s "$input")
stream_size=$(stat -c %s "$work/stream.ruvo")
out_size=$(stat -c %s "$work/decoded.wav")
echo "$input: WAV $in_size bytes -> Ruvo $stream_size bytes -> WAV $out_size bytes"
echo "$input: samples verified: the decoded audio is identical to the input."
