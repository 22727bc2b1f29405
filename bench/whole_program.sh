#!/usr/bin/env bash
# Times the whole program on the fast engine against the same program built on
# the reference engine (with printf formatting), turn by turn, and prints the
# median wall time of each and their ratio.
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

# Prints the wall seconds of one run of the program in $1 with the arguments after it.
wall() {
  local binary=$1 start end
  shift
  start=$EPOCHREALTIME
  "$binary" "$@" >/dev/null 2>&1
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

measure() {
  local fast=() reference=()
  for ((i = 0; i < runs; i++)); do
    fast+=("$(wall build-fast/zelka "$@")")
    reference+=("$(wall build-reference/zelka "$@")")
  done
  local f r
  f=$(printf '%s\n' "${fast[@]}" | median)
  r=$(printf '%s\n' "${reference[@]}" | median)
  printf '%-32s fast %7.3f s   reference %7.3f s   %5.1f times faster\n' "zelka $*" "$f" "$r" \
    "$(awk -v f="$f" -v r="$r" 'BEGIN { print r / f }')"
}

measure -n0 -b -p
measure -s1 -w10000000 -m -i -p
measure -s1 -p
measure -s1 -w12 -l -t -p
