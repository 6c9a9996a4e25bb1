#!/usr/bin/env bash
# --help and --version, in any letter case and after blanks, print their text, end with
# status 0 and leave the folder they ran in untouched; with further words after them, or
# anything else, the command line is a script name again.
set -uo pipefail
source "$(dirname "$0")/script_test.sh"

# Runs morlack with the given arguments in an empty folder, input from /dev/null; sets
# status and out (standard output as it came).
run() {
  rm -rf "$work/run" && mkdir "$work/run"
  out=$(cd "$work/run" && "$MORLACK" "$@" </dev/null 2>"$work/stderr"; echo "rc=$?")
  status=${out##*rc=}
  out=${out%rc=*}
  leftover=$(ls -A "$work/run")
}

# The version text: the name and version alone on the first line, then the copyright line
# of LICENSE, the licence and the warranty.
copyright=$(grep -m1 '^Copyright' "$MORLACK_SOURCE_DIR/LICENSE")
for option in --version --VERSION --Version; do
  run "$option"
  [ "$status" -eq 0 ] || fail "$option: exit status $status"
  [ "$(sed -n 1p <<<"$out")" = "morlack $version" ] ||
    fail "$option: the first line is '$(sed -n 1p <<<"$out")', not 'morlack $version'"
  [ "$(sed -n 2p <<<"$out")" = "$copyright" ] ||
    fail "$option: the second line is '$(sed -n 2p <<<"$out")', not LICENSE's '$copyright'"
  for words in 'License MIT' 'This is free software' 'NO WARRANTY'; do
    grep -qF -- "$words" <<<"$out" || fail "$option does not say '$words'"
  done
  [ -z "$leftover" ] || fail "$option left files behind: $leftover"
done

for option in --help --HELP '  --Help'; do
  run "$option"
  [ "$status" -eq 0 ] || fail "$option: exit status $status"
  [ -z "$leftover" ] || fail "$option left files behind: $leftover"
  # The usage text must tell what the manual page tells: the files, the directive, the
  # exit statuses, what the prompt and the key wait wait for and what redirected input does
  # to them; and it ends by pointing to the manual page.
  for word in PATCH.PAT OUTPUT.PAT %patchfile %patch '$' 130 'press Enter' \
              'Hit any key to return to system' 'press any key' '< /dev/null' \
              '"Input past end'; do
    grep -qF -- "$word" <<<"$out" || fail "$option: the usage text does not mention $word"
  done
  last=$(printf '%s' "$out" | tail -n 1)
  [ "$last" = "For more: man morlack" ] ||
    fail "$option: the usage text ends with '$last', not the manual page"
  grep -q $'\r' <<<"$out" && fail "$option: the usage text has a CR in its line ends"
done
[ -s "$work/stderr" ] && fail "an option wrote to standard error: $(cat "$work/stderr")"

# "/?" asks for the usage on Windows only; here it is a script name, one the name rules
# refuse.
run '/?'
[ "$status" -eq 1 ] || fail "/?: exit status $status, not 1"
grep -q '^Usage:' <<<"$out" && fail "/? printed the usage"
grep -qF 'Bad file name' <<<"$out" || fail "/? printed '$out', not the report of a bad file name"

# Words after an option make the whole line a script name, which does not exist here. The
# answer to the prompt comes from standard input.
rm -rf "$work/run" && mkdir "$work/run"
out=$(cd "$work/run" && printf '\n' | "$MORLACK" --help me; echo "rc=$?")
status=${out##*rc=}
expected=$'I couldn\'t find --HELP ME are you sure you got it right?\r\n? \r\n'
[ "$status" -eq 1 ] || fail "--help me: exit status $status, not 1"
[ "${out%rc=*}" = "$expected" ] || fail "--help me printed $(printf '%q' "${out%rc=*}")"
[ -z "$(ls -A "$work/run")" ] || fail "--help me left files behind: $(ls -A "$work/run")"

exit "$failed"
