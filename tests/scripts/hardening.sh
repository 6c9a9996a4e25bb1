#!/usr/bin/env bash
# The program is hardened as a Debian package's is: a position-independent executable,
# full RELRO (its relocations read-only after they are bound, every one at load), the
# stack protector, checked buffer calls (_FORTIFY_SOURCE), stack clash protection, and on
# x86-64 control-flow protection. Reads the ELF file named by $1, by default the built
# program ($MORLACK_PROGRAM), with readelf, which reads the files of every architecture.
set -uo pipefail
if ! command -v readelf >/dev/null; then
  echo "skipped: readelf (binutils) is not installed"; exit 77
fi
program=${1:-${MORLACK_PROGRAM-}}
[ -f "$program" ] || { echo "FAIL: no program to read at '$program'"; exit 1; }
failed=0
fail() { echo "FAIL: $program: $*"; failed=1; }

header=$(readelf -hW "$program") || { echo "FAIL: readelf cannot read $program"; exit 1; }
dynamic=$(readelf -dW "$program")
segments=$(readelf -lW "$program")
# The functions the program takes from shared libraries.
imported=$(readelf --dyn-syms -W "$program" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')

grep -q 'Type: *DYN' <<<"$header" && grep -q '(FLAGS_1).*\bPIE\b' <<<"$dynamic" ||
  fail "not a position-independent executable (ELF type DYN, flag PIE)"
grep -q '^ *GNU_RELRO ' <<<"$segments" || fail "no RELRO segment"
grep -qE '\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b' <<<"$dynamic" ||
  fail "symbols are bound when first called, not at load (no BIND_NOW), so RELRO is partial"
grep -qx '__stack_chk_fail' <<<"$imported" ||
  fail "no stack protector: __stack_chk_fail is not called"
# The checked forms of buffer calls that _FORTIFY_SOURCE puts in where it cannot prove a
# call safe when it is compiled.
checked=$(grep -E '^__[a-z0-9_]+_chk$' <<<"$imported" | grep -vx '__stack_chk_fail')
[ -n "$checked" ] || fail "no checked buffer call (__*_chk): built without _FORTIFY_SOURCE"

# Stack clash and control-flow protection change only the code, so the program's
# .GCC.command.line (-frecord-gcc-switches) shows them: one line per set of code-generation
# flags its files were compiled with, each of which must have them.
records=$(readelf -p .GCC.command.line "$program" 2>/dev/null | sed -n 's/^ *\[ *[0-9a-f]*\] *//p')
if [ -z "$records" ]; then
  fail "no .GCC.command.line section that shows the flags it was compiled with"
else
  required=(-fstack-protector-strong -fstack-clash-protection)
  grep -q 'Machine: *Advanced Micro Devices X86-64' <<<"$header" && required+=(-fcf-protection)
  while IFS= read -r record; do
    for flag in "${required[@]}"; do
      [[ " $record " == *" $flag"[=\ ]* ]] || fail "compiled without $flag: $record"
    done
  done <<<"$records"
fi
[ "$failed" -eq 0 ] && echo "$program: PIE, full RELRO, BIND_NOW, stack protector," \
  "fortified ($(echo $checked)), ${required[*]}"
exit "$failed"
