#!/usr/bin/env bash
# The README's examples do what it says: the printf commands of the worked example make the
# script and binary it shows, and morlack turns them into the OUTPUT.PAT it shows; its make
# rule is examples/Makefile; its CMake rule builds OUTPUT.PAT, is then up to date, and runs
# again after a failed run.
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
ln -s "$MORLACK" "$work/bin/morlack"
{ printf 'cmake_minimum_required(VERSION 3.20)\nproject(patches NONE)\n'; block '```cmake'; } \
  >"$project/CMakeLists.txt"
build() { log=$(PATH="$work/bin:$PATH" cmake --build "$project/build" 2>&1); status=$?; }
if ! log=$(cmake -S "$project" -B "$project/build" -G Ninja 2>&1); then
  fail "the README's CMake rule does not configure: $log"
  exit "$failed"
fi
build
[ "$status" -eq 0 ] || fail "the README's CMake rule failed: $log"
[ -f "$project/build/patches/OUTPUT.PAT" ] || fail "the README's CMake rule made no OUTPUT.PAT"
build
grep -qF 'no work to do' <<<"$log" || fail "a second build ran the README's CMake rule again: $log"
printf '%%patchfile $D000 MISSING.BIN\r\n' >>"$project/patches/PATCH.PAT"
for attempt in first second; do
  build
  [ "$status" -ne 0 ] || fail "the $attempt build with a missing binary succeeded: $log"
  grep -qF 'Cannot find file MISSING.BIN' <<<"$log" ||
    fail "the $attempt build with a missing binary did not run morlack: $log"
done
exit "$failed"
