#!/usr/bin/env bash
# zelka-stats' output targets, one row each: a full disk, a size limit, a device,
# a FIFO, a symbolic link, private and read-only files, names that would be
# script text to gnuplot, standard output; then every command into a full
# device, a chart gnuplot leaves cut short, and interrupts. Each row checks the
# status, the one line on standard error, the target (unchanged, or whole) and
# that no partial file is left and no command ran.
#   tests/stats_outputs_test.sh ZELKA_STATS [sanitized]
# (A sanitizer build cannot run under a memory limit: those rows are left out.
# Without gnuplot the rows that draw a chart are left out, every other row
# runs, and the test ends as skipped, status 77.)
set -uo pipefail
stats=$(realpath "${1:?usage: stats_outputs_test.sh ZELKA_STATS [sanitized]}")
sanitized=${2:-}
if [[ ! -c /dev/full ]]; then
  echo "FAIL: /dev/full is not a device here (some program replaced it): mknod -m 666 /dev/full c 1 7"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs zelka-stats with the arguments after the row's name, standard output to
# out.txt, standard error to err.txt; sets `status`.
row() {
  name=$1
  shift
  "$stats" "$@" >out.txt 2>err.txt
  status=$?
}

# Rows that draw a chart run where gnuplot is installed; elsewhere they are
# counted as left out. Not to be called in a subshell: the count would be lost.
charts_left_out=0
with_gnuplot() {
  command -v gnuplot >/dev/null && return 0
  charts_left_out=$((charts_left_out + 1))
  return 1
}

expect_status() {
  [[ $status == "$1" ]] || fail "$name: status $status, not $1 ($(head -c 300 err.txt))"
}

# Standard error is exactly one line, matching the pattern.
expect_line() {
  local lines
  lines=$(wc -l <err.txt)
  [[ $lines == 1 ]] || fail "$name: $lines lines on standard error, not 1: $(head -c 300 err.txt)"
  grep -qE "$1" err.txt || fail "$name: standard error '$(head -c 300 err.txt)' does not match '$1'"
}

expect_quiet() {
  [[ ! -s err.txt ]] || fail "$name: standard error not empty: $(head -c 300 err.txt)"
}

expect_no_partial() {
  local left
  left=$( (find . -name '*.partial-*' && find /dev -maxdepth 1 -name '*.partial-*') 2>/dev/null | head -3)
  [[ -z $left ]] || fail "$name: partial files left: $left"
}

expect_no_injection() {
  [[ ! -e INJECTED ]] || fail "$name: a command in a file name ran"
  rm -f INJECTED
}

is_whole_svg() { [[ -f $1 ]] && tail -c 20 "$1" | grep -q '</svg>'; }
# A PNG's last chunk: no data, IEND, its CRC.
is_whole_png() { [[ -f $1 ]] && [[ $(tail -c 12 "$1" | od -An -tx1 | tr -d ' \n') == 0000000049454e44ae426082 ]]; }

# --- Size limits and full devices: status 2, one line, nothing left.
echo old >h.csv
(
  failures=0
  trap '' XFSZ
  ulimit -f 100
  row "hamari over the size limit" run -s1 -w100000 --hamari h.csv
  expect_status 2
  expect_line '^zelka-stats: cannot write h.csv: File too large$'
  [[ $(cat h.csv) == old ]] || fail "$name: the old file changed"
  expect_no_partial
  exit $failures
) || failures=$((failures + $?))

for chart in c.svg c.png; do
  with_gnuplot || continue
  echo old >"$chart"
  (
    failures=0
    trap '' XFSZ
    ulimit -f 16  # KiB: the report fits, the chart does not
    row "$chart over the size limit" run -s1 -w20000 --plot "$chart"
    expect_status 2
    expect_line "^zelka-stats: cannot write $chart: File too large$"
    [[ $(cat "$chart") == old ]] || fail "$name: the old chart changed"
    expect_no_partial
    exit $failures
  ) || failures=$((failures + $?))
done

row "hamari into /dev/full" run -s1 -w100 --hamari /dev/full
expect_status 2
expect_line '^zelka-stats: cannot write /dev/full: No space left on device$'
[[ -c /dev/full ]] || fail "$name: /dev/full is no longer a device"
expect_no_partial

if with_gnuplot; then
  ln -s /dev/full full.svg
  row "chart into /dev/full through a link" run -s1 -w100 --plot full.svg
  expect_status 2
  expect_line '^zelka-stats: cannot write full.svg: No space left on device$'
  [[ -c /dev/full && -L full.svg ]] || fail "$name: the device or the link was replaced"
  expect_no_partial
fi

# --- Names that would be commands in a gnuplot script: inert.
for chart in 'x`touch INJECTED`.svg' $'x\n!touch INJECTED\n.svg' $'x"\n system("touch INJECTED")\n".png'; do
  with_gnuplot || continue
  row "chart named $(printf %q "$chart")" run -s1 -w100 --plot "$chart"
  expect_status 0
  expect_quiet
  expect_no_injection
  if [[ $chart == *.svg ]]; then
    is_whole_svg "$chart" || fail "$name: no whole SVG under that name"
  else
    is_whole_png "$chart" || fail "$name: no whole PNG under that name"
  fi
  rm -f -- "$chart"
done
# Every byte but NUL and '/' in a name, in two names: still inert, still the file asked for.
for bytes in "1 127" "128 255"; do
  with_gnuplot || continue
  # shellcheck disable=SC2086
  chart=$(for b in $(seq $bytes); do [[ $b == 47 ]] || printf "\\$(printf %03o "$b")"; done).svg
  row "chart named with the bytes $bytes" run -s1 -w100 --plot "$chart"
  expect_status 0
  expect_no_injection
  is_whole_svg "$chart" || fail "$name: no whole SVG under that name"
  rm -f -- "$chart"
done

# --- Replacement: links followed, permissions and owner kept, a new file's usual mode.
echo old >real.csv
chmod 600 real.csv
ln -s real.csv link.csv
row "hamari through a symbolic link" run -s1 -w10 --hamari link.csv
expect_status 0
expect_quiet
[[ -L link.csv && $(readlink link.csv) == real.csv ]] || fail "$name: the link was replaced"
[[ $(head -1 real.csv) == jackpot,mode,hamari,spins && $(wc -l <real.csv) == 11 ]] ||
  fail "$name: its target does not hold the run"
[[ $(stat -c %a real.csv) == 600 ]] || fail "$name: the private target became $(stat -c %a real.csv)"
expect_no_partial

ln -s missing.csv dangling.csv
row "hamari through a link to no file yet" run -s1 -w10 --hamari dangling.csv
expect_status 0
[[ -L dangling.csv && -f missing.csv ]] || fail "$name: the link was replaced, or no target made"

# The owner and group, where the process may set them (root may).
echo old >owned.csv
if chown 65534:65534 owned.csv 2>/dev/null; then
  row "another user's file" run -s1 -w10 --hamari owned.csv
  expect_status 0
  [[ $(stat -c %u:%g owned.csv) == 65534:65534 ]] || fail "$name: its owner became $(stat -c %u:%g owned.csv)"
fi

if with_gnuplot; then
  echo old >private.svg
  chmod 600 private.svg
  row "private chart" run -s1 -w100 --plot private.svg
  expect_status 0
  [[ $(stat -c %a private.svg) == 600 ]] || fail "$name: the private chart became $(stat -c %a private.svg)"
  is_whole_svg private.svg || fail "$name: not replaced by a whole chart"
fi

(
  failures=0
  umask 027
  row "new file" run -s1 -w10 --hamari new.csv
  expect_status 0
  [[ $(stat -c %a new.csv) == 640 ]] || fail "$name: a new file under umask 027 is $(stat -c %a new.csv)"
  exit $failures
) || failures=$((failures + $?))

echo old >ro.csv
chmod 444 ro.csv
row "read-only target" run -s1 -w10 --hamari ro.csv
# Refused exactly where a shell refuses it (root may write it).
if (: >ro-probe && chmod 444 ro-probe && sh -c ': >ro-probe') 2>/dev/null; then
  expect_status 0
  [[ $(head -1 ro.csv) == jackpot,mode,hamari,spins ]] || fail "$name: not written"
  [[ $(stat -c %a ro.csv) == 444 ]] || fail "$name: its mode became $(stat -c %a ro.csv)"
else
  expect_status 2
  expect_line '^zelka-stats: cannot write ro.csv: Permission denied$'
  [[ $(cat ro.csv) == old ]] || fail "$name: the read-only file changed"
fi
expect_no_partial

echo old >linked.csv
ln linked.csv other-name.csv
row "hard-linked target" run -s1 -w10 --hamari linked.csv
expect_status 0
[[ $(cat other-name.csv) == old && $(wc -l <linked.csv) == 11 ]] ||
  fail "$name: the other link does not keep the old contents"

# A relative link in a folder points beside itself.
mkdir sub
echo old >sub/inner.csv
ln -s inner.csv sub/link.csv
row "hamari through a relative link in a folder" run -s1 -w10 --hamari sub/link.csv
expect_status 0
[[ -L sub/link.csv && $(readlink sub/link.csv) == inner.csv ]] || fail "$name: the link was replaced"
[[ $(wc -l <sub/inner.csv) == 11 && ! -e inner.csv ]] || fail "$name: the run is not in the link's target"
expect_no_partial

# Access control lists and extended attributes go with the file, and a
# folder's default list gives nothing to a file that had no list.
echo old >acl.csv
chmod 640 acl.csv
if setfacl -m u:65534:rw,m::r acl.csv 2>/dev/null && setfattr -n user.origin -v kept acl.csv 2>/dev/null; then
  acl_before=$(getfacl -cn acl.csv)
  row "a file with an access control list" run -s1 -w10 --hamari acl.csv
  expect_status 0
  [[ $(getfacl -cn acl.csv) == "$acl_before" ]] ||
    fail "$name: its list became $(getfacl -cn acl.csv | tr '\n' ' ')"
  [[ $(getfattr --only-values -n user.origin acl.csv 2>/dev/null) == kept ]] ||
    fail "$name: its extended attribute went"
  [[ $(stat -c %a acl.csv) == 640 && $(wc -l <acl.csv) == 11 ]] || fail "$name: mode $(stat -c %a acl.csv)"
  mkdir shared
  setfacl -d -m u:65534:rw shared
  echo old >shared/plain.csv
  setfacl -b shared/plain.csv
  chmod 640 shared/plain.csv
  row "a file without a list in a folder with a default one" run -s1 -w10 --hamari shared/plain.csv
  expect_status 0
  ! getfacl -cn shared/plain.csv | grep -q 65534 ||
    fail "$name: it gained $(getfacl -cn shared/plain.csv | tr '\n' ' ')"
  [[ $(stat -c %a shared/plain.csv) == 640 ]] || fail "$name: mode $(stat -c %a shared/plain.csv)"
  expect_no_partial
fi

# Names as long as the system takes, and paths too: the new file's name fits.
for length in 241 255; do
  long=$(printf 'n%.0s' $(seq $length))
  row "a name of $length bytes" run -s1 -w10 --hamari "$long"
  expect_status 0
  [[ -f $long && $(wc -l <"$long") == 11 ]] || fail "$name: not written"
  rm -f -- "$long"
done
for total in 4081 4095; do
  deep=$work/deep
  while ((${#deep} + 201 < total - 100)); do deep+=/$(printf 'd%.0s' $(seq 200)); done
  mkdir -p "$deep"
  long=$deep/$(printf 'p%.0s' $(seq $((total - ${#deep} - 1))))
  row "a path of ${#long} bytes" run -s1 -w10 --hamari "$long"
  expect_status 0
  [[ -f $long && $(wc -l <"$long") == 11 ]] || fail "$name: not written"
  expect_no_partial
  rm -rf "$work/deep"
done

# The new file's bytes must be on the disk before it replaces the old one.
if [[ -z $sanitized && -n ${ZELKA_FAILING_FSYNC:-} ]]; then
  echo old >synced.csv
  LD_PRELOAD=$ZELKA_FAILING_FSYNC row "fsync fails" run -s1 -w10 --hamari synced.csv
  expect_status 2
  expect_line '^zelka-stats: cannot write synced.csv: Input/output error$'
  [[ $(cat synced.csv) == old ]] || fail "$name: the old file was replaced"
  expect_no_partial
fi

# Refused for a user who may not write it, though the folder lets anyone
# rename over it (root may write it: the row above).
if [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null &&
  setpriv --reuid=65534 --regid=65534 --clear-groups "$stats" --version >/dev/null 2>&1; then
  chmod 755 "$work"
  mkdir -m 777 open
  echo old >open/ro.csv
  chmod 444 open/ro.csv
  name="read-only target, unprivileged"
  setpriv --reuid=65534 --regid=65534 --clear-groups "$stats" run -s1 -w10 --hamari open/ro.csv \
    >out.txt 2>err.txt
  status=$?
  expect_status 2
  expect_line '^zelka-stats: cannot write open/ro.csv: Permission denied$'
  [[ $(cat open/ro.csv) == old ]] || fail "$name: the read-only file changed"
  expect_no_partial
fi

mkdir folder folder.svg
row "hamari into a folder" run -s1 -w10 --hamari folder
expect_status 2
expect_line '^zelka-stats: cannot write folder: Is a directory$'
[[ -d folder ]] || fail "$name: the folder went"
row "chart into a folder" run -s1 -w100 --plot folder.svg
expect_status 2
expect_line '^zelka-stats: cannot write folder.svg: Is a directory$'
expect_no_partial

# --- Written in place: a FIFO, standard output.
mkfifo fifo.csv
cat fifo.csv >from-fifo.csv &
reader=$!
row "hamari into a FIFO" run -s1 -w10 --hamari fifo.csv
wait $reader
expect_status 0
[[ -p fifo.csv ]] || fail "$name: the FIFO was replaced"
[[ $(head -1 from-fifo.csv) == jackpot,mode,hamari,spins && $(wc -l <from-fifo.csv) == 11 ]] ||
  fail "$name: the reader did not get the run"

row "hamari to -" run -s1 -w10 --hamari -
expect_status 0
[[ $(head -1 out.txt) == jackpot,mode,hamari,spins && $(sed -n 12p out.txt) == "zelka-stats "* ]] ||
  fail "$name: standard output does not hold the list, then the report"
[[ ! -e - ]] || fail "$name: a file named - was made"

row "hamari to /dev/stdout" run -s1 -w10 --hamari /dev/stdout
expect_status 0
[[ -L /dev/stdout ]] || fail "$name: /dev/stdout is no longer a link"
[[ $(head -1 out.txt) == jackpot,mode,hamari,spins && $(sed -n 12p out.txt) == "zelka-stats "* ]] ||
  fail "$name: standard output does not hold the list, then the report"

# The report, then the chart, into a pipe.
if with_gnuplot; then
  "$stats" run -s1 -w200 --plot - 2>err.txt | cat >out.txt
  name="chart to - into a pipe"
  status=0
  expect_quiet
  [[ $(head -1 out.txt) == "zelka-stats "* ]] || fail "$name: the report does not come first"
  report_end=$(grep -n 'P(largest >= observed)' out.txt | cut -d: -f1)
  chart_at=$(grep -n -- '+-----' out.txt | head -1 | cut -d: -f1)
  [[ -n $report_end && -n $chart_at && $chart_at -gt $report_end ]] ||
    fail "$name: the chart does not follow the report"
fi

# --- Every command into a full device, or a closed standard output: status 2, one line.
for command in "theory" "run -s1 -w10" "seeds -n100" "theory --format json" \
  "run -s1 -w10 --format csv" "--version" "--help" "audit"; do
  name="$command > /dev/full"
  # shellcheck disable=SC2086
  "$stats" $command >/dev/full 2>err.txt
  status=$?
  expect_status 2
  expect_line '^zelka-stats: cannot write standard output: No space left on device$'
done
"$stats" theory >&- 2>err.txt
status=$?
name="theory with standard output closed"
expect_status 2
expect_line '^zelka-stats: cannot write standard output: '
# A closed standard descriptor is no file's: the report does not go into the
# chart, nor a message, and the chart stays as it was where the report failed.
if with_gnuplot; then
  for command in "run -s1 -w200" "seeds -n100" "loop"; do
    echo old >closed.svg
    name="$command --plot with standard output closed"
    # shellcheck disable=SC2086
    "$stats" $command --plot closed.svg >&- 2>err.txt
    status=$?
    expect_status 2
    expect_line '^zelka-stats: cannot write standard output: '
    [[ $(cat closed.svg) == old ]] || fail "$name: the chart was replaced"
    expect_no_partial
  done
  name="run --plot with standard error closed"
  "$stats" run -s1 -w200 --plot closed.svg >out.txt 2>&-
  status=$?
  expect_status 0
  is_whole_svg closed.svg && [[ $(head -c 5 closed.svg) == "<?xml" || $(head -c 4 closed.svg) == "<svg" ]] ||
    fail "$name: the chart is not an SVG alone: $(head -c 80 closed.svg)"
fi

# --- A reader that goes: the pipe's write fails (no signal ends the process),
# one line, status 2, nothing left.
if with_gnuplot; then
  echo old >gone.svg
  "$stats" seeds --format csv --plot gone.svg 2>err.txt | head -1 >/dev/null
  status=${PIPESTATUS[0]}
  name="seeds into a pipe whose reader goes"
  expect_status 2
  expect_line '^zelka-stats: cannot write standard output: Broken pipe$'
  [[ $(cat gone.svg) == old ]] || fail "$name: the chart was replaced"
  expect_no_partial
fi

# --- The size limit with its signal's default action: the write fails instead.
(
  failures=0
  ulimit -f 100
  echo old >limit.csv
  row "hamari over the size limit, SIGXFSZ not ignored" run -s1 -w100000 --hamari limit.csv
  expect_status 2
  expect_line '^zelka-stats: cannot write limit.csv: File too large$'
  [[ $(cat limit.csv) == old ]] || fail "$name: the old file changed"
  expect_no_partial
  exit $failures
) || failures=$((failures + $?))

# --- Names refused before the work: an empty one, one file for two outputs.
for option in --hamari --plot; do
  row "an empty name for $option" run -s1 -w10 "$option" ""
  expect_status 2
  expect_line "^zelka-stats: $option: an empty file name; see zelka-stats run --help$"
done
echo old >both.svg
ln -s both.svg both-link.svg
for pair in "both.svg both.svg" "both-link.svg both.svg" "./both.svg both.svg"; do
  with_gnuplot || continue
  read -r hamari chart <<<"$pair"
  (
    failures=0
    ulimit -t 2  # the refusal comes before a run of 2^32 spins
    row "--hamari $hamari --plot $chart" run -n0 -s1 --hamari "$hamari" --plot "$chart"
    expect_status 2
    expect_line "^zelka-stats: --hamari and --plot name one file: $hamari, $chart$"
    [[ $(cat both.svg) == old && ! -s out.txt ]] || fail "$name: the work was done"
    expect_no_partial
    exit $failures
  ) || failures=$((failures + $?))
done

# --- All outputs replace their targets at the end, or none does: gnuplot is
# looked for before the work, and one that fails leaves the list as it was.
echo old >together.csv
echo old >together.svg
(
  failures=0
  ulimit -t 2
  PATH=/nonexistent row "no gnuplot" run -n0 -s1 --hamari together.csv --plot together.svg
  expect_status 2
  expect_line '^zelka-stats: gnuplot is not installed; charts need it '
  [[ $(cat together.csv) == old && ! -s out.txt ]] || fail "$name: the work was done"
  expect_no_partial
  exit $failures
) || failures=$((failures + $?))
mkdir -p fake
printf '#!/bin/sh\ncat >/dev/null\necho "it went wrong" >&2\nexit 1\n' >fake/gnuplot
chmod +x fake/gnuplot
PATH=$work/fake:$PATH row "a chart that fails after the list" run -s1 -w100 --hamari together.csv \
  --plot together.svg
expect_status 2
expect_line '^zelka-stats: gnuplot failed: it went wrong$'
[[ $(cat together.csv) == old && $(cat together.svg) == old ]] || fail "$name: a target was replaced"
expect_no_partial
rm -rf fake

# --- Output paths are checked before the work: audit would need many CPU seconds.
for command in audit seeds; do
  (
    failures=0
    ulimit -t 2
    row "$command with a chart in no folder" $command --plot no-such-folder/c.svg
    expect_status 2
    expect_line '^zelka-stats: cannot write no-such-folder/c.svg: No such file or directory$'
    exit $failures
  ) || failures=$((failures + $?))
done

# --- Charts: a panel without values is drawn empty; gnuplot's chatter is kept
# from the user unless it fails; a chart it leaves cut short replaces nothing.
if with_gnuplot; then
  row "a mode without jackpots" run -s1 -w2 --plot empty.svg
  expect_status 0
  expect_quiet
  is_whole_svg empty.svg || fail "$name: no whole chart"
  grep -q 'no jackpot won in high mode' empty.svg || fail "$name: the empty panel says nothing"
fi
mkdir -p fake
printf '#!/bin/sh\ncat >/dev/null\necho "chatter on the way" >&2\nprintf "<svg>cut"\n' >fake/gnuplot
printf '#!/bin/sh\ncat >/dev/null\nprintf "line 1 of what went wrong\\nline 2\\n" >&2\nexit 1\n' >fake/failing
chmod +x fake/gnuplot fake/failing
echo old >kept.svg
PATH=$work/fake:$PATH row "a chart cut short" run -s1 -w100 --plot kept.svg
expect_status 2
expect_line '^zelka-stats: gnuplot failed: the chart it wrote is cut short$'
[[ $(cat kept.svg) == old ]] || fail "$name: the old chart was replaced"
expect_no_partial
# A gnuplot that stops reading a script larger than a pipe holds (the audit's
# is over 300 KB) and says it succeeded has not drawn the chart asked for.
printf '#!/bin/sh\nhead -c 1000 >/dev/null\nprintf "<svg></svg>\\n"\n' >fake/gnuplot
PATH=$work/fake:$PATH row "a gnuplot that reads part of its script" audit --plot kept.svg
expect_status 2
expect_line '^zelka-stats: gnuplot failed$'
[[ $(cat kept.svg) == old ]] || fail "$name: the old chart was replaced"
expect_no_partial
cp fake/failing fake/gnuplot
PATH=$work/fake:$PATH row "gnuplot fails" run -s1 -w100 --plot kept.svg
expect_status 2
expect_line '^zelka-stats: gnuplot failed: line 1 of what went wrong$'
[[ $(cat kept.svg) == old ]] || fail "$name: the old chart was replaced"

# --- Interrupts: the partial files go, the status is 128 + the signal, one line;
# every other signal that would end the process ends it as an interrupt does.
# A background job of a script starts with SIGINT and SIGQUIT ignored: env
# gives them back.
for signal in INT TERM HUP QUIT USR1 ALRM XCPU; do
  rm -f long.csv
  env --default-signal=INT,QUIT "$stats" run -n0 --hamari long.csv >out.txt 2>err.txt &
  pid=$!
  for _ in $(seq 100); do
    compgen -G 'long.csv.partial-*' >/dev/null && break
    sleep 0.05
  done
  sleep 0.2
  kill -s "$signal" $pid
  wait $pid
  status=$?
  name="run interrupted by SIG$signal"
  expect_status $((128 + $(kill -l "$signal")))
  expect_line '^zelka-stats: interrupted$'
  [[ ! -e long.csv && ! -s out.txt ]] || fail "$name: it left output"
  expect_no_partial
done
# A reader that stalls holds whole lines when the signal comes, as from zelka.
mkfifo slow.fifo
"$stats" seeds --format csv >slow.fifo 2>err.txt &
pid=$!
exec 3<slow.fifo
head -c 1000 <&3 >slow.csv
sleep 1
kill -s TERM $pid
wait $pid
status=$?
cat <&3 >>slow.csv
exec 3<&-
name="seeds interrupted with a stalled reader"
expect_status 143
[[ $(tail -c 1 slow.csv | od -An -c | tr -d ' ') == '\n' ]] || fail "$name: a line cut: $(tail -c 40 slow.csv)"
[[ $(wc -c <slow.csv) -gt 1000 ]] || fail "$name: nothing after the first read"
# While gnuplot draws: the child is ended too.
printf '#!/bin/sh\necho $$ >"%s/child.pid"\nexec sleep 30\n' "$work" >fake/gnuplot
PATH=$work/fake:$PATH "$stats" run -s1 -w10 --plot slow.svg >/dev/null 2>err.txt &
pid=$!
for _ in $(seq 100); do
  [[ -s child.pid ]] && break
  sleep 0.05
done
kill -s TERM $pid
wait $pid
status=$?
name="interrupted while gnuplot draws"
expect_status 143
expect_line '^zelka-stats: interrupted$'
sleep 0.2
child=$(cat child.pid 2>/dev/null)
# Ended, or a zombie nobody reaps.
if [[ -n $child ]] && [[ $(ps -o stat= -p "$child") == [^Z]* ]]; then
  fail "$name: gnuplot runs on"
  kill "$child"
fi
[[ ! -e slow.svg ]] || fail "$name: a chart was left"
expect_no_partial

# --- A run with -w alone has no spin limit, and says so.
row "text header of -w alone" run -s1 -w3
grep -q '^zelka-stats .* run, no spin limit, jackpots 3,' out.txt || fail "$name: $(head -1 out.txt)"
row "JSON of -w alone" run -s1 -w3 --format json
grep -q '"spins": null' out.txt || fail "$name: spins not null"
grep -q 4294967295 out.txt && fail "$name: the internal no-limit value shows"
row "CSV of -w alone" run -s1 -w3 --format csv
grep -q '^options,,spins,$' out.txt || fail "$name: $(grep spins out.txt | head -1)"

# --- Short of memory: fewer threads, or one line and status 2; never an abort.
if [[ -z $sanitized ]]; then
  # Limits where each used to end in std::bad_alloc (a longer audit at one
  # thread is left out: it takes half a minute).
  # Where the C++ runtime has no room left for an exception, a line all the same.
  for limit in $(seq 6600 20 7400); do
    (
      ulimit -v "$limit"
      exec "$stats" theory >out.txt 2>err.txt
    ) 2>/dev/null
    status=$?
    name="theory under ulimit -v $limit"
    # 127: too little even to start the program.
    if [[ $status != 0 && $status != 127 ]]; then
      expect_status 2
      expect_line 'out of memory$'
    fi
  done
  for command in "audit" "seeds -n0" "run -n0 -s1"; do
    for limit in 20000 40000 120000; do
      [[ $command == audit && $limit != 40000 ]] && continue
      (
        ulimit -v $limit
        # shellcheck disable=SC2086
        exec "$stats" $command >out.txt 2>err.txt
      )
      status=$?
      name="$command under ulimit -v $limit"
      if [[ $status != 0 ]]; then
        expect_status 2
        expect_line '^zelka-stats: out of memory$'
      fi
    done
  done
fi

if ((failures > 0)); then
  echo "$failures failures"
  exit 1
fi
if ((charts_left_out > 0)); then
  echo "skipped: $charts_left_out chart rows not checked, gnuplot is not installed (Debian: apt-get install gnuplot-nox)"
  exit 77
fi
echo "every output target behaves"
