#!/usr/bin/env bash
# A page's example outputs (the README's, doc/statistics.md's) are the
# programs' own, byte for byte: each fenced block right after a line
# "<!-- output of: COMMAND -->" must be what COMMAND writes on standard output,
# run by sh in a fresh folder in the locale C.UTF-8, as a UTF-8 terminal shows it
# (a command that starts with zelka, not zelka-stats, writes Shift_JIS: it is
# converted from CP932 first). Every line of a ```sh block that starts with
# zelka, zelka-stats or build/ and one of them runs the same way and must exit
# with status 0. A chart's block is skipped where gnuplot is not installed,
# and the check then exits 77 (skipped) if nothing else failed.
#   tests/check_readme.sh BIN_DIR PAGE            checks every block
#   tests/check_readme.sh BIN_DIR PAGE --update   writes the outputs into PAGE
set -uo pipefail
bin=$(cd "${1:?usage: check_readme.sh BIN_DIR README [--update]}" && pwd)
readme=${2:?usage: check_readme.sh BIN_DIR README [--update]}
update=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$bin:$PATH" LANG=C.UTF-8
unset LC_ALL LC_CTYPE

# The output of one command, as the README shows it; its standard error is
# left in its folder.
output_of() {
  local where
  where=$(mktemp -d -p "$work")
  if [[ $1 == "zelka "* ]]; then
    (cd "$where" && sh -c "$1" </dev/null 2>err | iconv -f CP932 -t UTF-8)
  else
    (cd "$where" && sh -c "$1" </dev/null 2>err)
  fi
}

failures=0
checked=0
ran=0
skipped=0
out=$work/readme.new
command=""
# text, then "before" (a marker seen) and "inside" (its block), or "commands"
# (inside a sh block)
state=text
while IFS= read -r line || [[ -n $line ]]; do
  case $state in
  text)
    printf '%s\n' "$line" >>"$out"
    if [[ $line =~ ^\<!--\ output\ of:\ (.*)\ --\>$ ]]; then
      command=${BASH_REMATCH[1]}
      state=before
    elif [[ $line == '```sh' ]]; then
      state=commands
    fi
    ;;
  commands)
    printf '%s\n' "$line" >>"$out"
    if [[ $line == '```' ]]; then
      state=text
    elif [[ $update != --update && $line =~ ^(build/)?(zelka|zelka-stats)\ (.*)$ ]]; then
      ran=$((ran + 1))
      status=0
      output_of "${BASH_REMATCH[2]} ${BASH_REMATCH[3]}" >/dev/null || status=$?
      if ((status != 0)); then
        echo "FAIL: status $status: $line"
        failures=$((failures + 1))
      fi
    fi
    ;;
  before)
    printf '%s\n' "$line" >>"$out"
    [[ $line == '```'* ]] || continue
    state=inside
    : >"$work/shown"
    ;;
  inside)
    if [[ $line == '```' && $command == *--plot* && $update != --update ]] &&
      ! command -v gnuplot >/dev/null; then
      echo "not checked (no gnuplot): $command"
      skipped=$((skipped + 1))
      printf '%s\n' "$line" >>"$out"
      state=text
    elif [[ $line == '```' ]]; then
      checked=$((checked + 1))
      output_of "$command" >"$work/actual"
      if [[ $update == --update ]]; then
        cat "$work/actual" >>"$out"
      elif ! cmp -s "$work/shown" "$work/actual"; then
        echo "FAIL: $readme's output of $command differs from the program's:"
        diff "$work/shown" "$work/actual" | head -20
        failures=$((failures + 1))
      fi
      printf '%s\n' "$line" >>"$out"
      state=text
    else
      printf '%s\n' "$line" >>"$work/shown"
    fi
    ;;
  esac
done <"$readme"

((checked > 0)) || { echo "FAIL: no example output in $readme"; exit 1; }
[[ $state == text ]] || { echo "FAIL: a marked block of $readme is not closed"; exit 1; }
if [[ $update == --update ]]; then
  cp "$out" "$readme"
  echo "$checked example outputs written into $readme"
  exit 0
fi
echo "$checked example outputs checked, $ran commands run, $failures failed"
((failures == 0)) || exit 1
if ((skipped > 0)); then
  echo "skipped: $skipped charts not checked, gnuplot is not installed (Debian: apt-get install gnuplot-nox)"
  exit 77
fi
