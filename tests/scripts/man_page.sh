#!/usr/bin/env bash
# The manual page renders without a single warning and names the version this build is.
# Its error reports are checked against the program's table by error_messages.sh.
set -euo pipefail
page="$MORLACK_SOURCE_DIR/docs/morlack.1"
failed=0
rendered=0

if command -v groff >/dev/null; then
  rendered=1
  if ! warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || [ -n "$warnings" ]; then
    echo "groff warns about the manual page:"; echo "$warnings"; failed=1
  fi
fi
if command -v man >/dev/null; then
  rendered=1
  if ! warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || [ -n "$warnings" ]; then
    echo "man warns about the manual page:"; echo "$warnings"; failed=1
  fi
fi
if [ "$rendered" -eq 0 ]; then
  echo "skipped: neither groff nor man is installed"; exit 77
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$MORLACK_BINARY_DIR/CMakeCache.txt")
if ! grep -q "^\.TH MORLACK 1 .*\"morlack $version\"" "$page"; then
  echo "the manual page's title line does not name morlack $version:"
  grep '^\.TH' "$page"; failed=1
fi

# The COPYRIGHT section gives the copyright line of LICENSE; SEE ALSO names the tools a
# reader of this page may know already.
section() { awk -v name="$1" '/^\.SH / { on = ($0 == ".SH " name) ; next } on' "$page"; }
copyright=$(grep -m1 '^Copyright' "$MORLACK_SOURCE_DIR/LICENSE")
if ! section COPYRIGHT | grep -qxF "$copyright"; then
  echo "the manual page's COPYRIGHT section does not hold LICENSE's line '$copyright'"; failed=1
fi
for tool in dd od unix2dos xxd; do
  if ! section 'SEE ALSO' | grep -qxE "\.BR $tool \(1\),?"; then
    echo "the manual page's SEE ALSO section does not name $tool(1)"; failed=1
  fi
done

exit "$failed"
