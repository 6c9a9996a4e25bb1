#!/usr/bin/env bash
# The error messages that the user's documents show are the program's own table
# (src/support/errors/error_numbers.h), number for number and word for word: the error
# table of the README, the error reports of the manual page, the usual messages of the
# Windows README.txt, and every 'N "Message"' quoted in README.md and docs/*.md. Then the
# same check is shown to refuse a message or a number changed in a copy of each.
set -uo pipefail
shopt -s lastpipe  # pairs_differ reads a pipe and must keep what it noted in this shell
source "$(dirname "$0")/script_test.sh"

# Prints one line for each way the documents of the source tree $1 differ from its table,
# nothing when they agree.
differences() {
  local tree=$1 number text document pairs listed quoted
  local -A message_of=() number_of=()

  # The table as "number|message" lines: the enum gives each name its number, the message
  # array each name its text.
  local table="$tree/src/support/errors/error_numbers.h"
  local entries
  entries=$(awk '
    /^ *k[A-Za-z]+ = [0-9]+,$/ { gsub(/[ ,]/, ""); split($0, f, "="); number[f[1]] = f[2] }
    /^ *\{k[A-Za-z]+, "[^"]*"\},$/ {
      name = $0; sub(/^ *\{/, "", name); sub(/,.*/, "", name)
      text = $0; sub(/^[^"]*"/, "", text); sub(/".*/, "", text)
      print number[name] "|" text
    }' "$table")
  if [ "$(wc -l <<<"$entries")" -lt 10 ]; then
    echo "no table of error messages found in $table"; return
  fi
  while IFS='|' read -r number text; do
    message_of[$number]=$text; number_of[$text]=$number
  done <<<"$entries"

  # Checks the "number|message" lines on standard input, shown in document $1: each must
  # be a pair of the table; with $2 = all, each pair of the table (but "Bad record
  # number": the conversion never reads at a position before the first byte, so no run can
  # show it) must be among them.
  pairs_differ() {
    local document=$1 completeness=${2:-} number text shown count=0
    local -A seen=()
    while IFS='|' read -r number text; do
      [ -n "$number$text" ] || continue
      count=$((count + 1)); seen[$number]=1
      if [ -z "${message_of[$number]+set}" ]; then
        echo "$document shows error $number \"$text\", but the program has no error $number"
      elif [ "${message_of[$number]}" != "$text" ]; then
        echo "$document shows error $number as \"$text\", the program as \"${message_of[$number]}\""
      fi
    done
    [ "$count" -gt 0 ] || echo "$document shows no error message at all"
    [ "$completeness" = all ] || return 0
    for number in $(printf '%s\n' "${!message_of[@]}" | sort -n); do
      shown=${message_of[$number]}
      [ "$shown" = "Bad record number" ] && continue
      [ -n "${seen[$number]:-}" ] || echo "$document does not show error $number \"$shown\""
    done
  }

  # The README's error table: the rows of "## Error messages" whose first cell holds
  # numbers; a row of several errors gives numbers and messages in the same order.
  awk '
    /^## / { on = ($0 == "## Error messages"); next }
    on && /^\| *[0-9]/ {
      split($0, cell, "|"); gsub(/^ +| +$/, "", cell[2]); gsub(/^ +| +$/, "", cell[3])
      n = split(cell[2], numbers, ", *"); m = split(cell[3], texts, ", *")
      if (n != m) { print cell[2] "|" cell[3]; next }
      for (i = 1; i <= n; i++) print numbers[i] "|" texts[i]
    }' "$tree/README.md" | pairs_differ "the README's table of error messages" all

  # The manual page: each error report is a .TP tag '.RB "N " "Message"', with a second
  # error in the same tag as '", N " "Message"'.
  sed -n '/^\.SS Error reports/,/^\.S[HS] /p' "$tree/docs/morlack.1" |
    grep -oE '^\.RB "[0-9]+ " "[^"]*"|", [0-9]+ " "[^"]*"' |
    sed -E 's/^(\.RB "|", )([0-9]+) " "([^"]*)"$/\2|\3/' |
    pairs_differ "the manual page's error reports" all

  # README.txt for Windows shows the usual messages without their numbers, one to a line
  # after "The usual ones:", two blanks or more before its cause; further lines of a cause
  # stand further in. Where its prose names a message, it quotes it after "gives", "with"
  # or "(".
  local windows_readme="$tree/packaging/windows/README.txt"
  listed=$(awk '
    /The usual ones:$/ { on = 1; next }
    on && /^$/ && shown { exit }
    on && /^  [^ ]/ { line = substr($0, 3); sub(/  .*/, "", line); print line; shown = 1 }' \
    "$windows_readme")
  quoted=$(tr '\n' ' ' <"$windows_readme" | tr -s ' ' |
    grep -oE '(gives |with |\()"[^"]*"' | sed -E 's/^[^"]*"//; s/"$//')
  [ -n "$listed" ] || echo "README.txt lists no usual message after 'The usual ones:'"
  while IFS= read -r text; do
    [ -n "$text" ] || continue
    [ -n "${number_of[$text]+set}" ] || echo "README.txt names \"$text\", which is no error message of the program"
  done <<<"$listed
$quoted"

  # Anywhere in the README and the pages of docs/, an error number (up to 255; a larger
  # number is a count) quoted with its message.
  for document in "$tree/README.md" "$tree"/docs/*.md; do
    pairs=$(grep -oE '\b[0-9]{1,3} "[A-Z][^"]*"' "$document" |
      sed -E 's/^([0-9]+) "(.*)"$/\1|\2/' | awk -F'|' '$1 <= 255')
    [ -n "$pairs" ] || continue
    pairs_differ "${document#"$tree"/}" <<<"$pairs"
  done
}

found=$(differences "$MORLACK_SOURCE_DIR")
[ -z "$found" ] || fail "the documents differ from the program's error messages:
$found"

# Each change, made in a copy of the documents and the table, must be refused with its own
# line. A case is the file, a sed expression that changes it, and a part of the line the
# check must print, split by "#".
planted='
README.md#s/^| 61 | Disk full |/| 61 | Disk Full |/#table of error messages shows error 61 as "Disk Full"
README.md#s/^| 62 | Input past/| 69 | Input past/#shows error 69 "Input past end of file", but the program has no error 69
README.md#/^| 76 | Path not found |/d#table of error messages does not show error 76
README.md#s/70 "Permission denied"/70 "Access denied"/#README.md shows error 70 as "Access denied"
docs/morlack.1#s/^\.RB "61 " "Disk full"/.RB "61 " "Disk is full"/#error reports shows error 61 as "Disk is full"
docs/morlack.1#s/^\.RB "67 " "Too many files"/.RB "66 " "Too many files"/#error reports does not show error 67
docs/morlack.1#s/", 72 " "Disk-media error"/", 72 " "Disk media error"/#shows error 72 as "Disk media error"
packaging/windows/README.txt#s/^  Disk full   /  Disk ful    /#README.txt names "Disk ful"
packaging/windows/README.txt#s/("Bad file mode")/("Wrong file mode")/#README.txt names "Wrong file mode"
docs/host.md#s/68 "Device unavailable"/68 "Device missing"/#docs/host.md shows error 68 as "Device missing"
src/support/errors/error_numbers.h#s/"Path not found"/"Folder not found"/#the program as "Folder not found"'
while IFS='#' read -r into change expected; do
  [ -n "$into" ] || continue
  rm -rf "$work/tree"; mkdir -p "$work/tree/src/support"
  cp -r "$MORLACK_SOURCE_DIR/README.md" "$MORLACK_SOURCE_DIR/docs" "$MORLACK_SOURCE_DIR/packaging" \
    "$work/tree/"
  cp -r "$MORLACK_SOURCE_DIR/src/support/errors" "$work/tree/src/support/"
  sed -i "$change" "$work/tree/$into"
  if cmp -s "$work/tree/$into" "$MORLACK_SOURCE_DIR/$into"; then
    fail "the change '$change' no longer applies to $into"; continue
  fi
  found=$(differences "$work/tree")
  grep -qF -- "$expected" <<<"$found" ||
    fail "'$change' in $into was not refused with '$expected'; the check printed: ${found:-nothing}"
done <<<"$planted"
exit "$failed"
