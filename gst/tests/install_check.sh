#!/usr/bin/env bash
# `cmake --install` into a temporary prefix puts the plugin in
# lib/gstreamer-1.0, where GStreamer loads it and it finds the installed
# libruvo without LD_LIBRARY_PATH.
#   install_check.sh CMAKE BUILD_DIR LIBDIR
# Runs under fresh_registry.sh; GST_PLUGIN_PATH is pointed at the prefix.
set -euo pipefail
cmake=$1; build=$2; libdir=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" > /dev/null
plugin_dir="$prefix/$libdir/gstreamer-1.0"
[ -f "$plugin_dir/libgstruvo.so" ] || { echo "no $plugin_dir/libgstruvo.so"; exit 1; }
export GST_PLUGIN_PATH="$plugin_dir" GST_PLUGIN_PATH_1_0="$plugin_dir"
unset LD_LIBRARY_PATH
inspect=$(gst-inspect-1.0 ruvo)
grep -q "$plugin_dir/libgstruvo.so" <<< "$inspect" || { echo "$inspect"; exit 1; }
for element in ruvoparse ruvodec ruvoenc; do
  grep -q "$element" <<< "$inspect" || { echo "no $element: $inspect"; exit 1; }
done
echo "1 passed, 0 failed"
