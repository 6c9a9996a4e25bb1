#!/usr/bin/env bash
# Installing puts the program and its manual page under the prefix; the Debian package
# carries both, with its metadata, and the program unpacked from it runs.
set -uo pipefail
for tool in cpack dpkg-deb dpkg; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"; exit 77
  fi
done
source "$(dirname "$0")/script_test.sh"

# Checks that the folder $1 holds the manual page, plain or compressed, with the text of
# docs/morlack.1.
has_man_page() {
  local plain="$1/morlack.1"
  if [ -f "$plain.gz" ]; then
    gzip -dc "$plain.gz" | cmp -s - "$MORLACK_SOURCE_DIR/docs/morlack.1"
  else
    [ -f "$plain" ] && cmp -s "$plain" "$MORLACK_SOURCE_DIR/docs/morlack.1"
  fi
}

# Staged install under the usual prefix layout.
if DESTDIR="$work/stage" cmake --install "$MORLACK_BINARY_DIR" --prefix /usr >"$work/install.log" 2>&1; then
  [ -x "$work/stage/usr/bin/morlack" ] || fail "cmake --install put no usr/bin/morlack"
  has_man_page "$work/stage/usr/share/man/man1" ||
    fail "cmake --install put no copy of docs/morlack.1 in share/man/man1"
else
  cat "$work/install.log"; fail "cmake --install failed"
fi

# The package, built into a folder of its own so the build folder gets no package files.
if ! (cd "$work" && cpack -G DEB --config "$MORLACK_BINARY_DIR/CPackConfig.cmake" -B "$work/pkg") \
    >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"; echo "FAIL: cpack -G DEB failed"; exit 1
fi
deb=$(find "$work/pkg" -maxdepth 1 -name 'morlack_*.deb' | head -n 1)
if [ -z "$deb" ]; then
  cat "$work/cpack.log"; echo "FAIL: cpack made no morlack_*.deb"; exit 1
fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = morlack ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
grep -q 'libc6' <<<"$(field Depends)" || fail "Depends '$(field Depends)' does not name libc6"

dpkg-deb -x "$deb" "$work/root"
has_man_page "$work/root/usr/share/man/man1" ||
  fail "the package holds no copy of docs/morlack.1 in usr/share/man/man1"
if [ -x "$work/root/usr/bin/morlack" ]; then
  mkdir "$work/run"
  out=$(cd "$work/run" && "$work/root/usr/bin/morlack" --version </dev/null | head -n 1)
  [ "$out" = "morlack $version" ] || fail "the packaged morlack --version began '$out'"
else
  fail "the package holds no usr/bin/morlack"
fi
exit "$failed"
