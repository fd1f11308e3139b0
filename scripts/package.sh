#!/usr/bin/env bash
# Builds the Debian packages (libruvo1, libruvo-dev, ruvo, gstreamer1.0-ruvo)
# into build/package/ through CPack, then checks them:
#   - lintian finds no error in any of them;
#   - unpacked into a scratch root, the command runs on its own library,
#     pkg-config finds the library, and the desktop's MIME database built
#     from the package's definition calls a stream audio/x-ruvo.
# The packages carry no RPATH: installed under /usr, the loader finds the
# library in the multiarch folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build/package
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DRUVO_DEB_PACKAGE=ON -DCMAKE_SKIP_INSTALL_RPATH=ON > /dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB > cpack.log) || { cat "$build/cpack.log" >&2; exit 1; }
debs=("$build"/*.deb)
printf 'built %s\n' "${debs[@]}"

# Errors fail; warnings are shown. (As root, lintian says it would rather not
# run so; its verdict is the same.)
lintian --fail-on error "${debs[@]}"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for deb in "${debs[@]}"; do dpkg -x "$deb" "$root"; done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
export LD_LIBRARY_PATH="$root/usr/lib/$multiarch"
"$root/usr/bin/ruvo" --version
sample=tests/data/golden/stereo_metadata.wav
"$root/usr/bin/ruvo" encode -q "$sample" -o "$root/x.ruvo"
"$root/usr/bin/ruvo" test -q "$root/x.ruvo"
PKG_CONFIG_SYSROOT_DIR="$root" PKG_CONFIG_LIBDIR="$root/usr/lib/$multiarch/pkgconfig" \
  pkg-config --exists --print-errors ruvo
update-mime-database "$root/usr/share/mime" > /dev/null
type=$(XDG_DATA_DIRS="$root/usr/share" XDG_DATA_HOME="$root/none" xdg-mime query filetype "$root/x.ruvo")
[ "$type" = audio/x-ruvo ] || { echo "package: xdg-mime says '$type' for a stream" >&2; exit 1; }
magic=$(file -b --mime-type -m "$root/usr/share/ruvo/ruvo.magic" "$root/x.ruvo")
[ "$magic" = audio/x-ruvo ] || { echo "package: file says '$magic' for a stream" >&2; exit 1; }
echo "packages: lintian clean; command, pkg-config, MIME type and file rule work from a scratch root"
