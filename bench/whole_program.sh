#!/usr/bin/env bash
# Times the whole program on the fast engine against the same program built on
# the reference engine (with printf formatting), turn by turn, on 1, 2 and all
# CPUs (taskset), and prints a table of the median wall times and their ratio.
#
#   bench/whole_program.sh [RUNS]     (default 5 runs of each)
#
# Builds build-fast/ (Release) and build-reference/ (-DZELKA_BASELINE=ON) first.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

cmake -S . -B build-fast -DCMAKE_BUILD_TYPE=Release -DZELKA_TESTS=OFF >/dev/null
cmake --build build-fast -j --target zelka zelka-stats >/dev/null
cmake -S . -B build-reference -DCMAKE_BUILD_TYPE=Release -DZELKA_TESTS=OFF \
  -DZELKA_BASELINE=ON >/dev/null
cmake --build build-reference -j --target zelka >/dev/null

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

all_cpus="0-$(($(nproc) - 1))"

# Prints the wall seconds of one run of the program in $2 on CPUs $1 with the
# arguments after them.
wall() {
  local cpus=$1 binary=$2 start end
  shift 2
  start=$EPOCHREALTIME
  taskset -c "$cpus" "$binary" "$@" >/dev/null 2>&1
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
  printf '| %-32s | %5s | %7.3f s | %7.3f s | %6.2f |\n' "$4" "$cpus" "$f" "$s" \
    "$(awk -v f="$f" -v s="$s" 'BEGIN { print s / f }')"
}

measure() {
  local cpus=$1
  shift
  pair "$cpus" "build-fast/zelka $*" "build-reference/zelka $*" "zelka $*"
}

printf '| %-32s | %5s | %9s | %9s | %6s |\n' run CPUs fast reference ratio
printf '|---|---|---|---|---|\n'
for args in "-n0 -b -p" "-s1 -w10000000 -m -i -p" "-s1 -p" "-s1 -w12 -l -t -p"; do
  for cpus in 0 0-1 "$all_cpus"; do
    # shellcheck disable=SC2086
    measure "$cpus" $args
  done
done

# zelka-stats gathers every jackpot's figures; its run of 2^32 spins against
# zelka's brief run of the same spins (the ratio is zelka's time over its own).
printf '\n| %-32s | %5s | %9s | %9s | %6s |\n' run CPUs zelka-stats "zelka -b -p" ratio
printf '|---|---|---|---|---|\n'
for cpus in 0-1 "$all_cpus"; do
  pair "$cpus" "build-fast/zelka-stats run -s1 -n0" "build-fast/zelka -s1 -n0 -b -p" \
    "zelka-stats run -s1 -n0"
done
