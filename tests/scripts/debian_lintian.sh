#!/usr/bin/env bash
# The Debian package passes lintian, Debian's own check of a package, with no error and
# no warning, and among its informational tags none that says the program carries a
# section it does not need or, unless MORLACK_HARDENED=0 says the build is not hardened (a
# sanitizer's), lacks a hardening feature.
set -uo pipefail
for tool in lintian cpack; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (tools/setup --all installs lintian)"; exit 77
  fi
done
source "$(dirname "$0")/script_test.sh"

if ! (cd "$work" && cpack -G DEB --config "$MORLACK_BINARY_DIR/CPackConfig.cmake" -B "$work/pkg") \
    >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"; echo "FAIL: cpack -G DEB failed"; exit 1
fi
deb=$(find "$work/pkg" -maxdepth 1 -name 'morlack_*.deb' | head -n 1)
[ -n "$deb" ] || { cat "$work/cpack.log"; echo "FAIL: cpack made no morlack_*.deb"; exit 1; }

# lintian says on standard error that it runs as root; its findings go to standard output.
lintian --display-info --fail-on error,warning "$deb" >"$work/lintian.log" 2>"$work/lintian.err"
status=$?
cat "$work/lintian.log"
[ "$status" -eq 0 ] || fail "lintian ended with status $status: $(cat "$work/lintian.err")"
grep -q '^[EW]: ' "$work/lintian.log" && fail "lintian found errors or warnings"
grep -q '^I: [^ ]* binary-has-unneeded-section' "$work/lintian.log" &&
  fail "lintian finds a section the program does not need"
if [ "${MORLACK_HARDENED-1}" != 0 ]; then
  grep -q '^I: [^ ]* hardening-' "$work/lintian.log" &&
    fail "lintian finds the program short of its hardening"
fi
exit "$failed"
