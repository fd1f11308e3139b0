#!/usr/bin/env bash
# Runs a command in a mount namespace of its own in which sox's module folder
# is a new temporary folder holding the system's modules and the build's
# libsox_fmt_ruvo.so: sox loads modules from that folder alone, and the
# system's folder stays untouched outside the namespace. Exits 77 (skipped)
# where no namespace can be made (not root, or no unshare).
#   with_module.sh SOX_MODULE_DIR BUILD_MODULE COMMAND [ARGS...]
set -euo pipefail
if [ -z "${RUVO_SOX_IN_NAMESPACE:-}" ]; then
  if ! command -v unshare > /dev/null || ! unshare -m true 2> /dev/null; then
    echo "skipped: no mount namespace here (unshare -m needs root)"
    exit 77
  fi
  RUVO_SOX_IN_NAMESPACE=1 exec unshare -m --propagation private "$0" "$@"
fi
module_dir=$1 module=$2; shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for system_module in "$module_dir"/libsox_fmt_*; do
  [ -e "$system_module" ] && ln -s "$system_module" "$work/"
done
rm -f "$work/libsox_fmt_ruvo.so"
ln -s "$module" "$work/libsox_fmt_ruvo.so"
mkdir -p "$module_dir"
mount --bind "$work" "$module_dir"
"$@"
