#!/usr/bin/env bash
# The Makefile of examples/ under GNU make: a good script is converted once and is then up
# to date until a binary file changes; a run that fails leaves no OUTPUT.PAT behind, so
# the next make runs it again.
set -uo pipefail
if ! command -v make >/dev/null; then
  echo "skipped: GNU make is not installed"; exit 77
fi
source "$(dirname "$0")/script_test.sh"

folder="$work/example"
mkdir "$folder"
for name in Makefile PATCH.PAT LOGO.BIN COLOURS.BIN MESSAGE.BIN; do
  cp "$MORLACK_SOURCE_DIR/examples/$name" "$folder/"
  touch -d '2 hours ago' "$folder/$name"
done

# Runs make in the folder with the arguments given; sets status, and log to what make and
# the program printed.
run_make() {
  log=$( (cd "$folder" && make MORLACK="$MORLACK" "$@") 2>&1)
  status=$?
}
modified() { stat -c %y "$folder/OUTPUT.PAT"; }

run_make
[ "$status" -eq 0 ] || fail "make on the example ended with status $status: $log"
grep -qF 'Writing LOGO.BIN to patch...done.' <<<"$log" || fail "make did not run morlack: $log"
[ -f "$folder/OUTPUT.PAT" ] || fail "make made no OUTPUT.PAT"
[ -e "$folder/TEMP.TXT" ] && fail "make left TEMP.TXT behind"

before=$(modified)
(cd "$folder" && make -q MORLACK="$MORLACK") || fail "make -q finds OUTPUT.PAT out of date after a build"
run_make
[ "$status" -eq 0 ] || fail "a second make ended with status $status: $log"
grep -qF "'OUTPUT.PAT' is up to date." <<<"$log" || fail "a second make did not find OUTPUT.PAT up to date: $log"
[ "$(modified)" = "$before" ] || fail "a second make wrote OUTPUT.PAT again"

touch -d '1 hour ago' "$folder/OUTPUT.PAT"
touch "$folder/COLOURS.BIN"
run_make
[ "$status" -eq 0 ] || fail "make after a binary changed ended with status $status: $log"
grep -qF 'Writing COLOURS.BIN to patch...done.' <<<"$log" ||
  fail "make did not convert again after COLOURS.BIN changed: $log"

# A directive naming a file that is not there: morlack stops, make fails and deletes the
# OUTPUT.PAT the run began, and each later make runs the rule again.
printf '%%patchfile $D000 MISSING.BIN\r\n' >>"$folder/PATCH.PAT"
for attempt in first second; do
  run_make
  [ "$status" -ne 0 ] || fail "the $attempt make with a missing binary succeeded: $log"
  grep -qF 'Cannot find file MISSING.BIN' <<<"$log" ||
    fail "the $attempt make with a missing binary did not run morlack: $log"
  [ -e "$folder/OUTPUT.PAT" ] && fail "the $attempt failed make left OUTPUT.PAT behind"
done
exit "$failed"
