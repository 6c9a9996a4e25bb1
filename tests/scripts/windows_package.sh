#!/usr/bin/env bash
# The ZIP file for Windows users: morlack.exe, README.txt, LICENSE.txt and the manual as
# text in CR LF, and the example folder, which converts under the emulator given as the
# arguments as README.txt says it does.
set -uo pipefail
if [ $# -eq 0 ]; then
  echo "skipped: no emulator to run morlack.exe"; exit 77
fi
source "$(dirname "$0")/script_test.sh"

if ! (cd "$work" && cpack -G ZIP --config "$MORLACK_BINARY_DIR/CPackConfig.cmake" -B "$work/pkg") \
    >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"; echo "FAIL: cpack -G ZIP failed"; exit 1
fi
top="morlack-$version-windows-x86_64"
zip="$work/pkg/$top.zip"
[ -f "$zip" ] || { cat "$work/cpack.log"; echo "FAIL: cpack made no $top.zip"; exit 1; }
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip") || { echo "FAIL: the ZIP does not unpack"; exit 1; }
root="$work/unpacked/$top"

expected="LICENSE.txt README.txt example example/COLOURS.BIN example/LOGO.BIN example/MESSAGE.BIN
example/PATCH.PAT morlack.exe morlack.txt"
[ "$(ls -A "$work/unpacked")" = "$top" ] || fail "the ZIP does not hold one folder $top"
contents=$(cd "$root" && find . -mindepth 1 | sed 's|^\./||' | sort)
[ "$contents" = "$(tr ' ' '\n' <<<"$expected" | sort)" ] ||
  fail "the ZIP holds $(tr '\n' ' ' <<<"$contents")"

# Every line of the texts ends in CR LF, the last one included.
for text in README.txt LICENSE.txt morlack.txt; do
  file="$root/$text"
  [ -s "$file" ] || { fail "$text is missing or empty"; continue; }
  if grep -q $'[^\r]$\|^$' "$file" || [ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' ')" != 0d0a ]; then
    fail "$text has a line that does not end in CR LF"
  fi
done
tr -d '\r' <"$root/LICENSE.txt" | cmp -s - "$MORLACK_SOURCE_DIR/LICENSE" ||
  fail "LICENSE.txt is not LICENSE with CR LF line ends"
for name in PATCH.PAT LOGO.BIN COLOURS.BIN MESSAGE.BIN; do
  cmp -s "$root/example/$name" "$MORLACK_SOURCE_DIR/examples/$name" ||
    fail "example/$name differs from examples/$name"
done

# The example, converted where it was unpacked, as README.txt tells a user to: each line
# the program prints, and the first listing, are the ones README.txt shows.
readme=$(tr -d '\r' <"$root/README.txt")
console=$(cd "$root/example" && "$@" ../morlack.exe </dev/null 2>"$work/stderr"; echo "rc=$?")
status=${console##*rc=}
[ "$status" = 0 ] || fail "the example ended with status $status: $console $(cat "$work/stderr")"
[ -s "$work/stderr" ] && fail "the example wrote on standard error: $(cat "$work/stderr")"
[ -f "$root/example/OUTPUT.PAT" ] || fail "the example made no OUTPUT.PAT"
[ -e "$root/example/TEMP.TXT" ] && fail "the example left TEMP.TXT behind"
while IFS= read -r line; do
  [ -z "$line" ] && continue
  grep -qxF "  $line" <<<"$readme" || fail "README.txt does not show the line '$line' it prints"
done < <(tr -d '\r' <<<"${console%rc=*}")
listing=$(tr -d '\r' <"$root/example/OUTPUT.PAT" | sed -n '/^%patch \$C000/,/^;/p' | sed '$d')
[ -n "$listing" ] || fail "OUTPUT.PAT has no listing at \$C000"
[[ "$readme" == *"$(sed 's/^/  /' <<<"$listing")"* ]] ||
  fail "README.txt does not show the listing at \$C000 that the example makes: $listing"
exit "$failed"
