# The cases of a shell test, sourced by its script: each runs in a new
# temporary folder (the current one), `check NAME COMMAND...` runs one case
# and prints its log when it fails, and `finish` prints the count and gives
# the script's exit status.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
passed=0
failed=0

check() {  # check NAME COMMAND...: one case
  local name=$1; shift
  if "$@" > "$name.log" 2>&1; then
    passed=$((passed + 1)); echo "ok: $name"
  else
    failed=$((failed + 1)); echo "FAILED: $name"; sed 's/^/    /' "$name.log"
  fi
}
equals() { [ "$1" = "$2" ] || { echo "got '$1', expected '$2'"; return 1; }; }
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
