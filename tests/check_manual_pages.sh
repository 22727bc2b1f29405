#!/usr/bin/env bash
# Runs what both manual pages tell a reader to type, as groff renders it for a
# UTF-8 terminal: every form of the SYNOPSIS (with every option of the form, and
# each alternative of a|b|c), every option of OPTIONS, and every example of
# EXAMPLES, with sample values for the placeholders. Each must be plain ASCII
# and exit with status 0.
#   tests/check_manual_pages.sh BIN_DIR DOC_DIR
# BIN_DIR holds the built zelka and zelka-stats.
set -uo pipefail
bin=$(cd "${1:?usage: check_manual_pages.sh BIN_DIR DOC_DIR}" && pwd)
doc=${2:?usage: check_manual_pages.sh BIN_DIR DOC_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$bin:$PATH" LANG=C.UTF-8
gnuplot_present=0
command -v gnuplot >/dev/null && gnuplot_present=1

failures=0
ran=0
skipped=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The placeholder words of the pages and a value for each; a short option of
# zelka takes its value in the same argument (-ncount).
declare -A sample=([spins]=20000 [jackpots]=30 [count]=2000 [seed]=7 [percent]=80
  [N,...]=300,700 [file.csv]=hamari.csv [file.svg]=chart.svg [file.png]=chart.png [file]=run.log
  [command]=run [steps]=50)
with_samples() {
  local word out=()
  for word in $1; do
    if [[ -n ${sample[$word]:-} ]]; then
      word=${sample[$word]}
    elif [[ $word =~ ^(-[a-z]|--[a-z-]+=)(.+)$ && -n ${sample[${BASH_REMATCH[2]}]:-} ]]; then
      word=${BASH_REMATCH[1]}${sample[${BASH_REMATCH[2]}]}
    fi
    out+=("$word")
  done
  echo "${out[*]}"
}

# Runs one command line in a fresh folder.
try() {
  local command=$1 where
  if [[ $command == *[![:print:]]* || $command =~ [^[:ascii:]] ]]; then
    fail "not plain ASCII: $command"
    return
  fi
  if [[ $command == *--plot* && $gnuplot_present == 0 ]]; then
    echo "not run (no gnuplot): $command"
    skipped=$((skipped + 1))
    return
  fi
  where=$(mktemp -d -p "$work")
  ran=$((ran + 1))
  local status=0
  (cd "$where" && sh -c "$command" >out 2>err </dev/null) || status=$?
  if ((status != 0)); then
    fail "status $status: $command"
    sed 's/^/  /' "$where/err" | head -5
  fi
}

# Runs one command line that must be refused (status 2).
try_refused() {
  local status=0
  (cd "$work" && sh -c "$1" >/dev/null 2>&1 </dev/null) || status=$?
  ((status == 2)) || fail "status $status, not 2: $1"
}

# A section of a rendered page: its lines without the section's heading (a
# line that starts in column 1 is a heading, or the footer).
section() {
  awk -v name="$2" '/^[^ ]/ { inside = ($0 == name); next } inside' "$1"
}

for page in zelka zelka-stats; do
  rendered=$work/$page.txt
  groff -man -Tutf8 -P-cbou -rLL=400n "$doc/$page.1" 2>/dev/null >"$rendered"

  # SYNOPSIS: one form a line, its words, then [groups]. Each group's last word
  # may offer alternatives a|b|c; the others are those of every form.
  forms=0
  while IFS= read -r form; do
    [[ -z ${form// /} ]] && continue
    forms=$((forms + 1))
    form=${form#"${form%%[! ]*}"}
    head=${form%%[[]*}
    groups=()
    rest=${form:${#head}}
    while [[ $rest =~ ^[[:space:]]*\[([^]]*)\](.*)$ ]]; do
      groups+=("${BASH_REMATCH[1]}")
      rest=${BASH_REMATCH[2]}
    done
    [[ -z ${rest// /} ]] || fail "$page: SYNOPSIS form not read to its end: $form"
    try "$(with_samples "$head")"
    all=$head
    for group in "${groups[@]}"; do
      prefix=${group% *}
      [[ $prefix == "$group" ]] && prefix="" || prefix="$prefix "
      last=${group##* }
      IFS='|' read -ra choices <<<"$last"
      all+=" $prefix${choices[0]}"
      for choice in "${choices[@]:1}"; do try "$(with_samples "$head $prefix$choice")"; done
    done
    [[ ${#groups[@]} -gt 0 ]] && try "$(with_samples "$all")"
  done < <(section "$rendered" SYNOPSIS)
  ((forms > 0)) || fail "$page: no SYNOPSIS"

  # OPTIONS: each tag (a line indented 7 that starts with -; its text starts at
  # column 14 when the tag is shorter), each of its comma-separated forms, each
  # alternative, given to a run of the defaults (CLI11 takes an option once).
  # An option whose text begins "Only with COMMAND:" is given to that command,
  # and the run must refuse it.
  options=0
  while IFS= read -r line; do
    [[ $line =~ ^\ {7}- ]] || continue
    tag=${line:7}
    text=""
    if [[ ${line:13:2} =~ ^\ [A-Z] ]]; then
      tag=${line:7:6}
      text=${line:14}
    else
      IFS= read -r text
    fi
    tag=${tag%"${tag##*[! ]}"}
    text=${text#"${text%%[! ]*}"}
    options=$((options + 1))
    base=zelka
    [[ $page == zelka-stats ]] && base="zelka-stats run"
    only=""
    if [[ $page == zelka-stats && $text =~ ^Only\ with\ ([a-z]+): ]]; then
      only=${BASH_REMATCH[1]}
      base="zelka-stats $only"
    fi
    IFS=$'\t' read -ra forms_of_tag <<<"${tag//, /$'\t'}"
    for one in "${forms_of_tag[@]}"; do
      prefix=${one% *}
      [[ $prefix == "$one" ]] && prefix="" || prefix="$prefix "
      last=${one##* }
      IFS='|' read -ra choices <<<"$last"
      for choice in "${choices[@]}"; do
        try "$(with_samples "$base $prefix$choice")"
        [[ -n $only && $only != run ]] && try_refused "$(with_samples "zelka-stats run $prefix$choice")"
      done
    done
  done < <(section "$rendered" OPTIONS)
  ((options > 0)) || fail "$page: no option in OPTIONS"

  # EXAMPLES: every line that starts with a command of the pages.
  examples=0
  while IFS= read -r line; do
    line=${line#"${line%%[! ]*}"}
    [[ $line == "zelka "* || $line == "zelka-stats "* ]] || continue
    examples=$((examples + 1))
    try "$line"
  done < <(section "$rendered" EXAMPLES)
  ((examples > 0)) || fail "$page: no EXAMPLES"
done

echo "$ran command lines run, $failures failed"
((failures == 0)) || exit 1
if ((skipped > 0)); then
  echo "skipped: $skipped charts not drawn, gnuplot is not installed (Debian: apt-get install gnuplot-nox)"
  exit 77
fi
