#!/usr/bin/env bash
# Runs a command with a GStreamer registry of its own in a new temporary
# folder, so that a registry left by an earlier build cannot hide this one,
# and with the plugin folder given first on GST_PLUGIN_PATH. With
# RUVO_GST_NO_SYSTEM_PLUGINS set, no system plugin is loaded at all.
#   fresh_registry.sh PLUGIN_DIR COMMAND [ARGS...]
set -euo pipefail
plugin_dir=$1; shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GST_REGISTRY="$work/registry.bin" GST_REGISTRY_1_0="$work/registry.bin"
export GST_PLUGIN_PATH="$plugin_dir" GST_PLUGIN_PATH_1_0="$plugin_dir"
if [ -n "${RUVO_GST_NO_SYSTEM_PLUGINS:-}" ]; then
  export GST_PLUGIN_SYSTEM_PATH="$plugin_dir" GST_PLUGIN_SYSTEM_PATH_1_0="$plugin_dir"
fi
# No forked scanner: a plugin that fails to load fails here, visibly.
export GST_REGISTRY_FORK=no
"$@"
