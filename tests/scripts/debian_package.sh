#!/usr/bin/env bash
# Installing puts the program, stripped, its manual page, the copyright file and the
# changelog under the prefix; the Debian package carries the same, with its metadata for
# the architecture the program is built for, and the program unpacked from it is hardened
# and converts the bundled example into the bytes that the x86-64 program makes of it
# (example_output.pat beside this file). A cross build's package runs under the emulator
# in $MORLACK_EMULATOR. MORLACK_HARDENED=0 says the build is not hardened (a sanitizer's).
set -uo pipefail
for tool in cpack dpkg-deb dpkg file readelf; do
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

# Checks what the folder $1 holds under usr, as the one who made it ($2) put it there: the
# program stripped of its symbols, the manual page, the copyright file in Debian's
# machine-readable form with the copyright and the terms of LICENSE, and the changelog,
# its latest entry for this version.
has_installed_files() {
  local usr="$1/usr" by="$2"
  if [ -x "$usr/bin/morlack" ]; then
    file -L "$usr/bin/morlack" | grep -q ', stripped' ||
      fail "$by put an unstripped program: $(file -L "$usr/bin/morlack")"
    readelf -SW "$usr/bin/morlack" | grep -q ' \.comment ' &&
      fail "$by put a program with a .comment section"
  else
    fail "$by put no usr/bin/morlack"
  fi
  has_man_page "$usr/share/man/man1" || fail "$by put no copy of docs/morlack.1 in share/man/man1"
  local doc="$usr/share/doc/morlack" licence="$MORLACK_SOURCE_DIR/LICENSE"
  if [ -f "$doc/copyright" ]; then
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
      "$doc/copyright" || fail "$by put a copyright file without the machine-readable Format"
    grep -qxF "Copyright: $(sed -n 's/^Copyright (c) //p' "$licence")" "$doc/copyright" ||
      fail "$by put a copyright file without the copyright line of LICENSE"
    # The licence text of the file, its lines indented by one blank and blank lines as " .",
    # is the part of LICENSE after its copyright line.
    awk 'on { sub(/^ /, ""); if ($0 == ".") $0 = ""; print }
         prev == "" && $0 == "License: Expat" { on = 1 }
         { prev = $0 }' "$doc/copyright" >"$work/terms"
    sed '1,/^Copyright/d' "$licence" | sed '/./,$!d' | cmp -s - "$work/terms" ||
      fail "$by put a copyright file whose licence text is not that of LICENSE"
  else
    fail "$by put no share/doc/morlack/copyright"
  fi
  if [ -f "$doc/changelog.gz" ]; then
    local latest
    latest=$(gzip -dc "$doc/changelog.gz" | head -n 1)
    [[ "$latest" == "morlack ($version) "* ]] ||
      fail "$by put a changelog whose latest entry is '$latest', not version $version"
  else
    fail "$by put no share/doc/morlack/changelog.gz"
  fi
}

# Staged install under the usual prefix layout.
if DESTDIR="$work/stage" cmake --install "$MORLACK_BINARY_DIR" --prefix /usr >"$work/install.log" 2>&1; then
  has_installed_files "$work/stage" "cmake --install"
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
[ "$(field Priority)" = optional ] || fail "Priority is '$(field Priority)'"
# Debian's name for the machine that the built program is for.
machine=$(readelf -hW "$MORLACK_PROGRAM" | sed -n 's/^ *Machine: *//p')
case "$machine" in
  "Advanced Micro Devices X86-64") architecture=amd64 ;;
  AArch64) architecture=arm64 ;;
  "IBM S/390") architecture=s390x ;;
  *) architecture=$(dpkg --print-architecture) ;;
esac
[ "$(field Architecture)" = "$architecture" ] ||
  fail "Architecture is '$(field Architecture)' for a program built for $machine"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
grep -q 'libc6' <<<"$depends" || fail "Depends '$depends' does not name libc6"
# Packages as the machine that installs it names them: no build machine's cross package,
# no architecture after a name (libc6:arm64).
grep -qE -- '-cross\b|[a-z0-9]:[a-z]' <<<"$depends" &&
  fail "Depends '$depends' names a package of the build machine"

dpkg-deb -x "$deb" "$work/root"
has_installed_files "$work/root" "the package"
[ -f "$work/root/usr/share/lintian/overrides/morlack" ] ||
  fail "the package has no lintian overrides"
[ -e "$work/stage/usr/share/lintian" ] && fail "cmake --install put lintian overrides"
program="$work/root/usr/bin/morlack"
if [ -x "$program" ]; then
  if [ "${MORLACK_HARDENED-1}" != 0 ]; then
    bash "$(dirname "$0")/hardening.sh" "$program" || fail "the packaged program is not hardened"
  fi
  # The emulator's words are split on blanks, as they are given.
  run_packaged() { ${MORLACK_EMULATOR-} "$program" "$@" </dev/null; }
  mkdir "$work/run"
  out=$(cd "$work/run" && run_packaged --version | head -n 1)
  [ "$out" = "morlack $version" ] || fail "the packaged morlack --version began '$out'"
  cp -R "$MORLACK_SOURCE_DIR/examples" "$work/example"
  (cd "$work/example" && run_packaged >"$work/example.log" 2>&1) ||
    fail "the packaged morlack failed on the example: $(cat "$work/example.log")"
  cmp "$work/example/OUTPUT.PAT" "$(dirname "$0")/example_output.pat" ||
    fail "the packaged morlack made another OUTPUT.PAT of the example than the x86-64 program"
fi
exit "$failed"
