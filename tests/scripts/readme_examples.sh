#!/usr/bin/env bash
# The README's examples do what it says: the printf commands of the worked example make the
# script and binary it shows, and morlack turns them into the OUTPUT.PAT it shows; its make
# rule is examples/Makefile; its CMake rule, under Ninja, builds OUTPUT.PAT in the build
# tree, is then up to date until the script or a binary it names changes (a binary newly
# named included, an unrelated file not), and runs again after a failed run.
set -uo pipefail
source "$(dirname "$0")/script_test.sh"
readme="$MORLACK_SOURCE_DIR/README.md"

# The fenced block of the README whose opening fence is $1, the n-th ($2) of that kind.
block() { awk -v fence="$1" -v want="${2:-1}" '
  $0 == fence && !on { n++; if (n == want) { on = 1; next } }
  on && $0 == "```" { exit }
  on' "$readme"; }
# The first plain block after the line that starts with $1.
block_after() { awk -v start="$1" '
  index($0, start) == 1 { found = 1; next }
  found && $0 == "```" { if (on) exit; on = 1; next }
  on' "$readme"; }

mkdir "$work/worked"
block '```console' 1 | sed -n 's/^\$ \(printf .*\)$/\1/p' >"$work/printf.sh"
[ "$(wc -l <"$work/printf.sh")" -eq 2 ] || fail "the worked example has no two printf commands"
(cd "$work/worked" && bash "$work/printf.sh")
block_after 'A script, `PATCH.PAT`' | sed 's/$/\r/' | cmp -s - "$work/worked/PATCH.PAT" ||
  fail "the printf of the worked example does not make the PATCH.PAT the README shows"
shown=$(block '```console' 1 | sed -n '/^\$ od /,$p' | sed 1d)
[ "$(cd "$work/worked" && od -An -tx1 BORDER.BIN)" = "$shown" ] ||
  fail "the printf of the worked example does not make the BORDER.BIN the README shows"
console=$(cd "$work/worked" && "$MORLACK" </dev/null)
[ "$console" = $'Writing BORDER.BIN to patch...done.\r' ] || fail "the worked example printed '$console'"
block_after 'and writes `OUTPUT.PAT`' | sed 's/$/\r/' | cmp -s - "$work/worked/OUTPUT.PAT" ||
  fail "the worked example's OUTPUT.PAT is not the one the README shows"

block '```make' | cmp -s - "$MORLACK_SOURCE_DIR/examples/Makefile" ||
  fail "the make rule of the README is not examples/Makefile"

if ! command -v ninja >/dev/null; then
  echo "the README's CMake rule is not tried: ninja is not installed"
  exit "$failed"
fi
project="$work/project"
mkdir -p "$project/patches" "$work/bin"
for name in PATCH.PAT LOGO.BIN COLOURS.BIN MESSAGE.BIN; do
  cp "$MORLACK_SOURCE_DIR/examples/$name" "$project/patches/"
done
printf 'not named by the script\n' >"$project/patches/NOTES.TXT"
ln -s "$MORLACK" "$work/bin/morlack"
printf 'cmake_minimum_required(VERSION 3.20)\nproject(patches NONE)\nadd_subdirectory(patches)\n' \
  >"$project/CMakeLists.txt"
block '```cmake' >"$project/patches/CMakeLists.txt"
build() { log=$(PATH="$work/bin:$PATH" cmake --build "$project/build" 2>&1); status=$?; }
# Builds, which must convert again ($1 = yes) or find nothing to do ($1 = no), after what
# $2 says.
expect_build() {
  build
  [ "$status" -eq 0 ] || fail "the README's CMake rule failed after $2: $log"
  if [ "$1" = yes ]; then
    grep -qF 'Writing LOGO.BIN to patch...done.' <<<"$log" || fail "no conversion after $2: $log"
  else
    grep -qF 'no work to do' <<<"$log" || fail "a conversion after $2: $log"
  fi
}
if ! log=$(cmake -S "$project" -B "$project/build" -G Ninja 2>&1); then
  fail "the README's CMake rule does not configure: $log"
  exit "$failed"
fi
expect_build yes "the configuration"
[ -f "$project/build/patches/OUTPUT.PAT" ] || fail "the README's CMake rule made no OUTPUT.PAT"
[ -e "$project/patches/OUTPUT.PAT" ] && fail "the README's CMake rule wrote into the source tree"
expect_build no "a build"
touch "$project/patches/COLOURS.BIN"
expect_build yes "COLOURS.BIN changed"
touch "$project/patches/NOTES.TXT"
expect_build no "a file the script does not name changed"
# A binary new to the folder and named by the script: the script's change converts again,
# and from then on the binary's own changes do.
printf '\x01\x02' >"$project/patches/EXTRA.BIN"
printf '%%patchfile $D000 EXTRA.BIN\r\n' >>"$project/patches/PATCH.PAT"
expect_build yes "a binary was added"
grep -qF 'Writing EXTRA.BIN to patch...done.' <<<"$log" || fail "EXTRA.BIN was not listed: $log"
touch "$project/patches/EXTRA.BIN"
expect_build yes "the binary added changed"
printf '%%patchfile $D000 MISSING.BIN\r\n' >>"$project/patches/PATCH.PAT"
for attempt in first second; do
  build
  [ "$status" -ne 0 ] || fail "the $attempt build with a missing binary succeeded: $log"
  grep -qF 'Cannot find file MISSING.BIN' <<<"$log" ||
    fail "the $attempt build with a missing binary did not run morlack: $log"
done
exit "$failed"
