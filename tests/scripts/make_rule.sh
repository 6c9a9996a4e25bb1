#!/usr/bin/env bash
# The Makefile of examples/ under GNU make: a good script is converted once and is then up
# to date until the script or a binary file it names changes, which the dependency file of
# the last run tells make; a file the script does not name changes nothing, and a binary
# newly named is tracked from the run that names it. A run that fails leaves no OUTPUT.PAT
# behind, so the next make runs it again.
set -uo pipefail
if ! command -v make >/dev/null; then
  echo "skipped: GNU make is not installed"; exit 77
fi
source "$(dirname "$0")/script_test.sh"

folder="$work/example"
mkdir "$folder"
for name in Makefile PATCH.PAT LOGO.BIN COLOURS.BIN MESSAGE.BIN; do
  cp "$MORLACK_SOURCE_DIR/examples/$name" "$folder/"
done
printf 'not named by the script' >"$folder/OTHER.BIN"
printf '\x01\x02' >"$folder/EXTRA.BIN"
touch -d '2 hours ago' "$folder"/*

# Runs make in the folder with the arguments given; sets status, and log to what make and
# the program printed.
run_make() {
  log=$( (cd "$folder" && make MORLACK="$MORLACK" "$@") 2>&1)
  status=$?
}
modified() { stat -c %y "$folder/OUTPUT.PAT"; }
# Makes OUTPUT.PAT newer than every file of the folder, and older than any touched from
# now on.
settle() {
  touch -d '2 hours ago' "$folder"/*
  touch -d '1 hour ago' "$folder/OUTPUT.PAT"
}
# Runs make, which must convert again ($1 = yes) or find OUTPUT.PAT up to date ($1 = no),
# after what $2 says.
expect_make() {
  local before
  before=$(modified)
  run_make
  [ "$status" -eq 0 ] || fail "make after $2 ended with status $status: $log"
  if [ "$1" = yes ]; then
    grep -qF 'Writing LOGO.BIN to patch...done.' <<<"$log" || fail "make did not convert after $2: $log"
  else
    grep -qF "'OUTPUT.PAT' is up to date." <<<"$log" || fail "make converted again after $2: $log"
    [ "$(modified)" = "$before" ] || fail "make wrote OUTPUT.PAT again after $2"
  fi
}

run_make
[ "$status" -eq 0 ] || fail "make on the example ended with status $status: $log"
grep -qF 'Writing LOGO.BIN to patch...done.' <<<"$log" || fail "make did not run morlack: $log"
[ -f "$folder/OUTPUT.PAT" ] || fail "make made no OUTPUT.PAT"
[ -e "$folder/TEMP.TXT" ] && fail "make left TEMP.TXT behind"
[ "$(cat "$folder/OUTPUT.d")" = "OUTPUT.PAT: PATCH.PAT LOGO.BIN COLOURS.BIN MESSAGE.BIN" ] ||
  fail "the dependency file holds $(cat "$folder/OUTPUT.d")"
(cd "$folder" && make -q MORLACK="$MORLACK") || fail "make -q finds OUTPUT.PAT out of date after a build"
expect_make no "a build"

settle && touch "$folder/COLOURS.BIN"
expect_make yes "COLOURS.BIN changed"
settle && touch "$folder/OTHER.BIN"
expect_make no "a file the script does not name changed"

# A binary named anew: the script's change converts again, and from then on the binary's
# own changes do.
printf '%%patchfile $D000 extra.bin\r\n' >>"$folder/PATCH.PAT"
expect_make yes "a directive was added"
grep -qF 'Writing extra.bin to patch...done.' <<<"$log" || fail "make did not list EXTRA.BIN: $log"
settle && touch "$folder/EXTRA.BIN"
expect_make yes "the binary named anew changed"
settle && touch "$folder/PATCH.PAT"
expect_make yes "the script changed"

# A directive naming a file that is not there: morlack stops, make fails and deletes the
# OUTPUT.PAT the run began, and each later make runs the rule again. The dependency file of
# the last good run stays.
deps=$(cat "$folder/OUTPUT.d")
printf '%%patchfile $D000 MISSING.BIN\r\n' >>"$folder/PATCH.PAT"
line=$(wc -l <"$folder/PATCH.PAT")
for attempt in first second; do
  run_make
  [ "$status" -ne 0 ] || fail "the $attempt make with a missing binary succeeded: $log"
  grep -qF 'Cannot find file MISSING.BIN' <<<"$log" ||
    fail "the $attempt make with a missing binary did not run morlack: $log"
  grep -qxF "morlack: PATCH.PAT:$line: MISSING.BIN: No such file or directory" <<<"$log" ||
    fail "the $attempt make with a missing binary did not name the script's line: $log"
  [ -e "$folder/OUTPUT.PAT" ] && fail "the $attempt failed make left OUTPUT.PAT behind"
  [ "$(cat "$folder/OUTPUT.d")" = "$deps" ] || fail "the $attempt failed make changed OUTPUT.d"
done
exit "$failed"
