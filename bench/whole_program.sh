#!/usr/bin/env bash
# Times the whole program on the fast engine against the same program built on
# the reference engine (with printf formatting), turn by turn, on 1, 2 and all
# CPUs (taskset), and prints a table of the median wall times and their ratio.
# Results go through a pipe to cat, as into a user's pipeline; the rows "into
# a log file" write one in a folder of their own.
#
#   bench/whole_program.sh [RUNS]     (default 5 runs of each)
#
# Builds build-fast/ (Release) and build-reference/ (-DZELKA_BASELINE=ON) first.
# From the environment:
#   CPUS="1 2 4 8 15"   the numbers of CPUs to run on (default: 1, 2 and all)
#   REFERENCE=path      another zelka to hold the fast build against, such as
#                       an earlier commit's (default build-reference/zelka)
#   ROWS=zelka|stats|session   only zelka's table, only zelka-stats', or only
#                       the sessions' against the loop (default all three)
#   ARGS="-n0 -b -p|-s1 -w12 -l -t -p"   zelka's runs, |-separated
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

cmake -S . -B build-fast -DCMAKE_BUILD_TYPE=Release -DZELKA_TESTS=OFF >/dev/null
cmake --build build-fast -j6 --target zelka zelka-stats >/dev/null
reference=${REFERENCE:-}
if [[ -z $reference ]]; then
  cmake -S . -B build-reference -DCMAKE_BUILD_TYPE=Release -DZELKA_TESTS=OFF \
    -DZELKA_BASELINE=ON >/dev/null
  cmake --build build-reference -j6 --target zelka >/dev/null
  reference=build-reference/zelka
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The CPU sets: the first N CPUs for each N.
cpu_sets=()
for n in ${CPUS:-1 2 $(nproc)}; do
  if ((n == 1)); then cpu_sets+=(0); else cpu_sets+=("0-$((n - 1))"); fi
done

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# Prints the wall seconds of one run of the program in $2 on CPUs $1 with the
# arguments after them, its results through a pipe (a log file named in the
# arguments is written in a folder of its own).
wall() {
  local cpus=$1 binary=$2 start end
  shift 2
  binary=$(realpath "$binary")
  start=$EPOCHREALTIME
  (cd "$logs" && taskset -c "$cpus" "$binary" "$@" 2>/dev/null | cat >/dev/null)
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

# Prints a table row: the median wall times on CPUs $1 of command $2 and of
# command $3 (each a binary and its arguments, in one word list), turn by turn,
# and the second's time over the first's.
pair() {
  local cpus=$1 first=() second=()
  read -r -a first_command <<<"$2"
  read -r -a second_command <<<"$3"
  for ((i = 0; i < runs; i++)); do
    first+=("$(wall "$cpus" "${first_command[@]}")")
    second+=("$(wall "$cpus" "${second_command[@]}")")
  done
  local f s
  f=$(printf '%s\n' "${first[@]}" | median)
  s=$(printf '%s\n' "${second[@]}" | median)
  printf '| %-36s | %5s | %7.3f s | %7.3f s | %6.2f |\n' "$4" "$cpus" "$f" "$s" \
    "$(awk -v f="$f" -v s="$s" 'BEGIN { print s / f }')"
}

measure() {
  local cpus=$1
  shift
  pair "$cpus" "build-fast/zelka $*" "$reference $*" "zelka $*"
}

if [[ ${ROWS:-zelka} == zelka ]]; then
  printf '| %-36s | %5s | %9s | %9s | %6s |\n' run CPUs fast reference ratio
  printf '|---|---|---|---|---|\n'
  IFS='|' read -r -a zelka_runs <<<"${ARGS:--n0 -b -p|-s1 -w10000000 -m -i -p|-s1 -p|-s1 -w12 -l -t -p}"
  for args in "${zelka_runs[@]}"; do
    for cpus in "${cpu_sets[@]}"; do
      # shellcheck disable=SC2086
      measure "$cpus" $args
    done
  done
  # The list of 10 million jackpots against the brief run of the same jackpots
  # (the ratio is the list's time over the brief run's).
  for cpus in "${cpu_sets[@]}"; do
    pair "$cpus" "build-fast/zelka -s1 -w10000000 -b -p" "build-fast/zelka -s1 -w10000000 -m -i -p" \
      "-s1 -w10000000 -m -i -p over -b"
  done
fi

# zelka-stats gathers every jackpot's figures; its run of 2^32 spins against
# zelka's brief run of the same spins (the ratio is zelka's time over its own).
# The audit's walk of the value period, seeds -n0 and loop against the same
# run, on every CPU set; then seeds to jackpot limits against seeds -n0.
if [[ ${ROWS:-stats} == stats ]]; then
  printf '\n| %-36s | %5s | %9s | %9s | %6s |\n' run CPUs zelka-stats "zelka -b -p" ratio
  printf '|---|---|---|---|---|\n'
  # A run that laps records itself and plays its laps again from the recording.
  for cpus in "${cpu_sets[@]}"; do
    pair "$cpus" "build-fast/zelka-stats run -s1 -n0" "build-fast/zelka -s1 -n0 -b -p" \
      "zelka-stats run -s1 -n0"
  done
  for cpus in "${cpu_sets[@]}"; do
    pair "$cpus" "build-fast/zelka-stats audit" "build-fast/zelka -s1 -n0 -b -p" \
      "zelka-stats audit"
  done
  # The trajectory and the loop: the run from state 0 recorded once round the
  # value period, then every seed joined to it.
  for cpus in "${cpu_sets[@]}"; do
    pair "$cpus" "build-fast/zelka-stats seeds -n0" "build-fast/zelka -s1 -n0 -b -p" \
      "zelka-stats seeds -n0"
    pair "$cpus" "build-fast/zelka-stats loop" "build-fast/zelka -s1 -n0 -b -p" \
      "zelka-stats loop"
  done
  # Every seed to a jackpot limit, through the trajectory's loop however
  # often a run laps it, against seeds -n0 (the ratio is seeds -n0's time over
  # its own).
  for cpus in "${cpu_sets[@]}"; do
    for jackpots in 10000 100000 10000000; do
      pair "$cpus" "build-fast/zelka-stats seeds -w$jackpots" "build-fast/zelka-stats seeds -n0" \
        "zelka-stats seeds -w$jackpots"
    done
  done
fi

# A session's laws, the ideal one and the machine's over every start of its
# loop and every seed, against the loop command, which finds the same loop
# and joins every seed to it (the ratio is the session's time over the loop's).
if [[ ${ROWS:-session} == session ]]; then
  printf '\n| %-36s | %5s | %9s | %9s | %6s |\n' run CPUs loop session ratio
  printf '|---|---|---|---|---|\n'
  for args in "-n 2000" "-n 100000" "-w 10"; do
    for cpus in "${cpu_sets[@]}"; do
      pair "$cpus" "build-fast/zelka-stats loop" "build-fast/zelka-stats session $args" \
        "zelka-stats session $args"
    done
  done
fi
