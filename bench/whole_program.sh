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
cmake --build build-fast -j --target zelka >/dev/null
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

measure() {
  local cpus=$1 fast=() reference=()
  shift
  for ((i = 0; i < runs; i++)); do
    fast+=("$(wall "$cpus" build-fast/zelka "$@")")
    reference+=("$(wall "$cpus" build-reference/zelka "$@")")
  done
  local f r
  f=$(printf '%s\n' "${fast[@]}" | median)
  r=$(printf '%s\n' "${reference[@]}" | median)
  printf '| %-32s | %5s | %7.3f s | %7.3f s | %6.1f |\n' "zelka $*" "$cpus" "$f" "$r" \
    "$(awk -v f="$f" -v r="$r" 'BEGIN { print r / f }')"
}

printf '| %-32s | %5s | %9s | %9s | %6s |\n' run CPUs fast reference ratio
for args in "-n0 -b -p" "-s1 -w10000000 -m -i -p" "-s1 -p" "-s1 -w12 -l -t -p"; do
  for cpus in 0 0-1 "$all_cpus"; do
    # shellcheck disable=SC2086
    measure "$cpus" $args
  done
done
