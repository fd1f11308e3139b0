#!/usr/bin/env bash
# Compares the ABI of BUILD_DIR/libruvo.so.1 (a build with debug information,
# such as RelWithDebInfo) with the baseline abi/libruvo.so.1.abi, through
# libabigail. Only the public header's types count. Within SONAME 1 the
# library may only add: new functions and variables, new enumerators, and
# members at the end of structs. Anything removed or changed fails; additions
# pass with a note, and the baseline is then regenerated with --update and
# committed with them.
#
#   scripts/abi-check.sh BUILD_DIR            check
#   scripts/abi-check.sh --update BUILD_DIR   rewrite the baseline
set -euo pipefail

usage() {
  echo "usage: $0 [--update] BUILD_DIR" >&2
  exit 2
}
update=0
if [ "${1:-}" = "--update" ]; then
  update=1
  shift
fi
[ $# -eq 1 ] || usage

root=$(cd "$(dirname "$0")/.." && pwd)
library="$1/libruvo.so.1"
headers="$root/include/ruvo"
baseline="$root/abi/libruvo.so.1.abi"
[ -e "$library" ] || { echo "abi-check: no $library" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The description holds the exported functions and the public types they use
# (the library's internals and the handles' definitions are left out), with
# no build path, source path or line number, so it is the same on every
# machine that builds the same interface and changes only with it.
abidw --headers-dir "$headers" --drop-private-types --exported-interfaces-only \
  --drop-undefined-syms --no-elf-needed --no-corpus-path --no-comp-dir-path \
  --no-show-locs --short-locs --type-id-style hash --out-file "$work/current.abi" "$library"

if [ "$update" -eq 1 ]; then
  mkdir -p "$(dirname "$baseline")"
  cp "$work/current.abi" "$baseline"
  echo "abi-check: baseline written to abi/$(basename "$baseline")"
  exit 0
fi
[ -e "$baseline" ] || { echo "abi-check: no baseline; run $0 --update $1" >&2; exit 2; }

# The descriptions hold public types only already (abidw's --headers-dir with
# --drop-private-types), so abidiff compares them whole: its own --headers-dir
# would also hide a public member's change of type when the change lies in a
# system typedef (uint32_t to uint64_t). The report lists each changed type
# once (--leaf-changes-only).
status=0
abidiff --leaf-changes-only "$baseline" "$work/current.abi" > "$work/report" || status=$?
cat "$work/report"

# abidiff's status is a bit set: 1 an error, 2 a usage error, 4 an ABI
# change, 8 an incompatible change (a removed function or symbol). A changed
# public type also shows as 4 only, so the report decides: it may add
# functions, variables and enumerators (abidiff counts an added enumerator
# as harmless and leaves it out), and a struct may grow at its end (callers
# give its size in struct_size); anything removed, moved or retyped fails.
if (( status & 3 )); then
  echo "abi-check: abidiff failed (status $status)" >&2
  exit 1
fi
only_growth() {
  awk '
    function fail() { bad = 1 }
    /^'"'"'.*'"'"' changed:$/ { in_type = 1; old_size = -1; next }
    /^[^ ]/ { in_type = 0; next }
    !in_type || /^[[:space:]]*$/ { next }
    /^  type size changed from [0-9]+ to [0-9]+ \(in bits\)$/ {
      old_size = $5 + 0
      if ($7 + 0 <= old_size) fail()
      next
    }
    /^  [0-9]+ data member insertions?:$/ { next }
    /^    '"'"'.*'"'"', at offset [0-9]+ \(in bits\)/ {
      match($0, /at offset [0-9]+/)
      offset = substr($0, RSTART + 10, RLENGTH - 10) + 0
      if (old_size < 0 || offset < old_size) fail()
      next
    }
    { fail() }
    END { exit bad }
  ' "$1"
}
if (( status & 8 )) ||
   grep -Eq 'summary: .*\b[1-9][0-9]* (Removed|Changed)' "$work/report" ||
   ! only_growth "$work/report"; then
  echo "abi-check: incompatible change against abi/$(basename "$baseline")" >&2
  exit 1
fi
if (( status & 4 )); then
  echo "abi-check: compatible additions; once they are merged, run" \
       "scripts/abi-check.sh --update BUILD_DIR and commit abi/"
fi
echo "abi-check: compatible with abi/$(basename "$baseline")"
