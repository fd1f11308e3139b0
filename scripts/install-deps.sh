#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when
# they are all present. Runs apt-get as root, or through sudo. With --demo,
# only what building the library and the command needs (scripts/demo.sh).
set -euo pipefail
if [ "${1:-}" = "--demo" ]; then
  packages=(cmake g++ make pkg-config libasound2-dev)
else
packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libasound2-dev alsa-utils man-db
          clang libclang-rt-14-dev valgrind abigail-tools
          python3-dev python3-venv python3-setuptools python3-wheel python3-pybind11
          python3-numpy python3-pytest python3-soundfile python3-dask python3-distributed
          # mypy's stubtest checks the Python package's .pyi files against its code.
          python3-mypy
          # The GStreamer plugin (gst/): headers with gst-check, and the tools and
          # elements its pipeline tests run (gst-launch, gst-discoverer, wavparse).
          libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
          gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-base-apps
          # The JavaScript module (web/): emscripten builds its .wasm, Chromium
          # runs the player's tests.
          emscripten chromium
          # The Debian packages (scripts/package.sh): CPack's tools, lintian, and
          # the desktop's MIME tools that check the packaged type.
          dpkg-dev lintian file xdg-utils libfile-mimeinfo-perl shared-mime-info
          # The sox format handler (sox/): libsox's headers, and sox and soxi for
          # its test.
          libsox-dev sox
          # `ruvo scan`'s loudness meter, and ffmpeg's ebur128 filter that its
          # test measures against.
          libebur128-dev ffmpeg
          # The VLC plugin (vlc/): VLC's plugin headers, and cvlc with the
          # afile audio output and libvlc's headers for its test.
          libvlccore-dev libvlc-dev vlc-bin vlc-plugin-base)
# Node and npm run the module's build and tests; a Node that came with its own
# npm (from another packager) is kept.
if ! command -v node > /dev/null || ! command -v npm > /dev/null; then
  packages+=(nodejs npm)
fi
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
