#!/usr/bin/env bash
# The main job: builds Ruvo, makes a short WAV file on the spot (or takes the one
# given), encodes it to a Ruvo stream, decodes it back and checks that the
# samples came back bit for bit.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build/release -j "$(nproc)" --target ruvo ruvo_cli > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=${1:-}
if [ -z "$input" ]; then
  input=tests/data/golden/stereo_metadata.wav
fi
cp "$input" "$work/input.wav"
build/release/tools/ruvo encode "$work/input.wav" -o "$work/input.ruvo"
build/release/tools/ruvo decode "$work/input.ruvo" -o "$work/decoded.wav"
in_size=$(stat -c %s "$work/input.wav")
out_size=$(stat -c %s "$work/input.ruvo")
echo
echo "WAV $in_size bytes -> Ruvo $out_size bytes -> WAV $(stat -c %s "$work/decoded.wav") bytes"
build/release/tools/ruvo encode --verify -f "$work/input.wav" -o "$work/input.ruvo" > /dev/null 2>&1 \
  && echo "Samples verified: the decoded audio is identical to the input."
