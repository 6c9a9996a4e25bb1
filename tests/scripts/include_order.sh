#!/usr/bin/env bash
# The includes of src/ follow the order of its rooms, no source outside the host includes a
# system header or a header the host keeps to itself, and no two units include each other,
# directly or round a loop. Then the same check is shown to refuse each kind of wrong
# include, planted in a copy of src/.
set -uo pipefail
source "$(dirname "$0")/script_test.sh"

# The rooms of src/, lowest first: a source may include its own room and any room of a
# lower rank; two rooms of one rank do not include each other. A path under src/ belongs to
# the first room with a pattern (a shell pattern) that matches it. A room that moves or a
# new one is a line here.
rooms='
0 host       host/*
1 errors     support/errors/*
2 text       support/text/*
3 names      support/names/*
4 files      support/files/*
4 console    support/console/*
5 report     support/report/*
6 conversion conversion/*
7 program    main.cc'
# The host's interface: the only headers of the host that the rooms above it include.
host_interface='host/host.h host/error_codes.h'

# Sets room and rank for the path $1 (under src/); both empty when no room holds it.
declare -A room_cache=()
room_of() {
  local r n patterns p
  if [ -n "${room_cache[$1]+set}" ]; then read -r room rank <<<"${room_cache[$1]}"; return; fi
  room=''; rank=''
  while read -r r n patterns; do
    [ -n "$r" ] || continue
    for p in $patterns; do
      # shellcheck disable=SC2053
      if [[ "$1" == $p ]]; then room=$n; rank=$r; break 2; fi
    done
  done <<<"$rooms"
  room_cache[$1]="$room $rank"
}

# Prints one line for each wrong include of the tree under $1 (a src/ folder) and for each
# loop of units (a unit is a source without its .h or .cc), nothing when all is well.
check_tree() {
  local tree=$1 path target unit other from_room='' from_rank
  local -A uses=()
  set -f
  # Each file as a line of its own, then a line "file include" for each of its includes.
  while read -r path target; do
    if [ -z "$target" ]; then
      room_of "$path"
      [ -n "$room" ] || echo "$path: in no room of the table"
      from_room=$room; from_rank=$rank; unit=${path%.*}
      continue
    fi
    [ -n "$from_room" ] || continue
    case "$target" in
      '<'*)
        # Processor intrinsics are no system call; every other header with a .h or a
        # folder in its name belongs to the system and to the host.
        if [ "$from_room" != host ] && [[ "$target" == *[./]* ]] &&
            [[ "$target" != *intrin.h'>' ]]; then
          echo "$path: includes the system header $target, which only the host may"
        fi
        continue ;;
    esac
    target=${target//\"/}
    if [ ! -f "$tree/$target" ]; then echo "$path: includes $target, no file of src/"; continue; fi
    room_of "$target"
    [ -n "$room" ] || continue  # reported as a file of no room
    if [ "$room" != "$from_room" ]; then
      if [ "$rank" -ge "$from_rank" ]; then
        echo "$path: includes $target, but $from_room ($from_rank) may not use $room ($rank)"
      elif [ "$room" = host ] && [[ " $host_interface " != *" $target "* ]]; then
        echo "$path: includes $target, which the host keeps to itself"
      fi
    fi
    other=${target%.*}
    [ "$other" = "$unit" ] || uses[$unit]+=" $other"
  done < <(cd "$tree" && find . -type f \( -name '*.h' -o -name '*.cc' \) | sed 's|^\./||' | sort |
    xargs awk '
      FNR == 1 { print FILENAME }
      match($0, /^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^>"]*[>"]/) {
        include = substr($0, RSTART, RLENGTH); sub(/^[^<"]*/, "", include)
        print FILENAME " " include
      }')
  set +f

  # A depth-first walk of the units: meeting a unit still on the walk's path closes a loop.
  local -A state=()
  local -a path_stack=()
  visit() {
    local u=$1 v i
    state[$u]=open; path_stack+=("$u")
    for v in ${uses[$u]:-}; do
      if [ "${state[$v]:-}" = open ]; then
        local loop=""
        for ((i = ${#path_stack[@]} - 1; i >= 0; i--)); do
          loop="${path_stack[i]} -> $loop"
          [ "${path_stack[i]}" = "$v" ] && break
        done
        echo "include loop: ${loop}$v"
      elif [ -z "${state[$v]:-}" ]; then
        visit "$v"
      fi
    done
    state[$u]=done; unset 'path_stack[${#path_stack[@]}-1]'
  }
  for unit in $(printf '%s\n' "${!uses[@]}" | sort); do
    [ -z "${state[$unit]:-}" ] && visit "$unit"
  done
  return 0
}

problems=$(check_tree "$MORLACK_SOURCE_DIR/src")
if [ -n "$problems" ]; then
  echo "$problems"
  fail "the includes of src/ break the order of its rooms"
fi

# Each planted include must be refused with its own line. A case is the file it goes into,
# the line put at its top, and a part of the line the check must print.
planted='
support/text/text.cc|#include "support/names/file_names.h"|may not use names
support/files/channels.cc|#include "support/console/console.h"|files (4) may not use console (4)
support/errors/error_stop.h|#include "conversion/run_files.h"|errors (1) may not use conversion
host/host.h|#include "support/errors/where.h"|host (0) may not use errors
support/report/stop_handler.cc|#include "conversion/listing.h"|report (5) may not use conversion
support/console/keyboard.cc|#include "support/report/diagnostics.h"|console (4) may not use report (5)
conversion/listing.cc|#include "host/posix_raw_mode.h"|which the host keeps to itself
support/names/folder_cache.cc|#include <sys/stat.h>|the system header <sys/stat.h>
conversion/step_result.h|#include "conversion/driver.h"|include loop: conversion/
support/console/console.h|#include "support/console/keyboard.h"|include loop: support/console/
support/text/text.cc|#include "support/text/missing.h"|no file of src/'
while IFS='|' read -r into line expected; do
  [ -n "$into" ] || continue
  rm -rf "$work/src"; cp -r "$MORLACK_SOURCE_DIR/src" "$work/src"
  { echo "$line"; cat "$work/src/$into"; } >"$work/planted" && mv "$work/planted" "$work/src/$into"
  found=$(check_tree "$work/src")
  grep -qF -- "$expected" <<<"$found" ||
    fail "'$line' in $into was not refused with '$expected'; the check printed: ${found:-nothing}"
done <<<"$planted"

# A source in a folder the table does not name is refused too, so that a new room cannot
# be left out of the order.
rm -rf "$work/src"; cp -r "$MORLACK_SOURCE_DIR/src" "$work/src"
mkdir "$work/src/extra" && echo '#pragma once' >"$work/src/extra/extra.h"
grep -qF "extra/extra.h: in no room of the table" <<<"$(check_tree "$work/src")" ||
  fail "a source of a folder the table does not name was not refused"
exit "$failed"
