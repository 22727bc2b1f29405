#!/bin/sh
# Runs a test's command and passes on its status; when the command is skipped
# (status 77), keeps the reason it printed on a line "skipped: REASON" in the
# file NOTE, which ctest shows after the tests (tests/skip_reasons.cmake).
#   tests/skippable.sh NOTE COMMAND [ARGUMENT...]
note=$1
shift
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
"$@" >"$out" 2>&1 || status=$?
cat "$out"
if [ "$status" -eq 77 ]; then
  reason=$(sed -n 's/^skipped: //p' "$out" | head -n 1)
  mkdir -p "$(dirname "$note")"
  echo "${reason:-no reason given}" >"$note"
fi
exit "$status"
