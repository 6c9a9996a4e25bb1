#!/usr/bin/env bash
# tools/setup against stand-ins for dpkg-query, apt-get and sleep on PATH: a package whose
# triggers are pending counts as present, a missing one is installed with apt waiting for
# dpkg's lock, and a package-list lock held by another apt is waited for, not a failure.
set -uo pipefail
source "$(dirname "$0")/script_test.sh"
setup="$MORLACK_SOURCE_DIR/tools/setup"
bin="$work/bin"
mkdir "$bin"
# dpkg-query answers "$work/status.PACKAGE" (triggers-pending when there is none); apt-get
# logs its arguments and fails with apt's lock message while "$work/locked" counts down.
cat >"$bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
name=${!#}
if [ -f "$WORK/status.$name" ]; then cat "$WORK/status.$name"; else printf triggers-pending; fi
STUB
cat >"$bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$WORK/apt.log"
left=$(cat "$WORK/locked" 2>/dev/null || echo 0)
if [ "$left" -gt 0 ]; then
  echo $((left - 1)) >"$WORK/locked"
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
  exit 100
fi
STUB
printf '#!/bin/sh\n' >"$bin/sleep"
printf '#!/bin/sh\nexec "$@"\n' >"$bin/sudo"
chmod +x "$bin"/*
run_setup() { log=$(WORK="$work" PATH="$bin:$PATH" bash "$setup" 2>&1); status=$?; }

run_setup
[ "$status" -eq 0 ] || fail "setup with every package's triggers pending ended with $status: $log"
[ -e "$work/apt.log" ] && fail "setup ran apt-get for packages whose triggers are pending: $(cat "$work/apt.log")"

printf not-installed >"$work/status.man-db"
echo 2 >"$work/locked"
run_setup
[ "$status" -eq 0 ] || fail "setup with the package lists locked twice ended with $status: $log"
grep -qx 'installing: man-db' <<<"$log" || fail "setup did not install man-db alone: $log"
[ "$(grep -c 'waiting for another package manager' <<<"$log")" -eq 2 ] ||
  fail "setup did not wait twice for the lock: $log"
grep -q 'Could not get lock' <<<"$log" && fail "setup showed the lock's refusal: $log"
grep -q '^-o DPkg::Lock::Timeout=[0-9]* install -y -qq man-db$' "$work/apt.log" ||
  fail "apt-get install was not told to wait for dpkg's lock: $(cat "$work/apt.log")"

# Another failure is not waited for: its words are shown and setup fails.
cat >"$bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "E: Unable to locate package man-db" >&2
exit 100
STUB
run_setup
[ "$status" -ne 0 ] || fail "setup succeeded though apt-get failed: $log"
grep -q 'Unable to locate package' <<<"$log" || fail "setup hid apt-get's failure: $log"
exit "$failed"
