#!/usr/bin/env bash
# Times the Windows build under wine against the Linux build of the same
# sources, turn by turn, on 1, 2 and all CPUs (taskset), and prints a table of
# the median wall times and their ratio (wine over Linux).
#
#   bench/under_wine.sh [RUNS]     (default 5 runs of each)
#
# Builds build-fast/ (Linux, Release) and build-windows-bench/ (Windows,
# Release) first; wine runs in a prefix of its own with its server kept up, so
# that no run pays for starting it.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

cmake -S . -B build-fast -DCMAKE_BUILD_TYPE=Release -DZELKA_TESTS=OFF >/dev/null
cmake --build build-fast -j --target zelka >/dev/null
cmake -S . -B build-windows-bench -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=Release -DZELKA_TESTS=OFF -DZELKA_STATS=OFF >/dev/null
cmake --build build-windows-bench -j --target zelka >/dev/null

wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all
trap '"$wineserver" -k || true; rm -rf "$WINEPREFIX"' EXIT
"$wineserver" -p
"$wine64" build-windows-bench/zelka.exe -s1 -w1 -p >/dev/null 2>&1

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

all_cpus="0-$(($(nproc) - 1))"

# Prints the wall seconds of one run on CPUs $1 of the command after it.
wall() {
  local cpus=$1 start end
  shift
  start=$EPOCHREALTIME
  taskset -c "$cpus" "$@" >/dev/null 2>&1
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

printf '| %-28s | %5s | %9s | %9s | %6s |\n' run CPUs Linux wine ratio
printf '|---|---|---|---|---|\n'
for args in "-n0 -b -p" "-s1 -w10000000 -m -i -p" "-s1 -w12 -l -t -p"; do
  for cpus in 0 0-1 "$all_cpus"; do
    linux=() wine=()
    for ((i = 0; i < runs; i++)); do
      # shellcheck disable=SC2086
      linux+=("$(wall "$cpus" build-fast/zelka $args)")
      # shellcheck disable=SC2086
      wine+=("$(wall "$cpus" "$wine64" build-windows-bench/zelka.exe $args)")
    done
    l=$(printf '%s\n' "${linux[@]}" | median)
    w=$(printf '%s\n' "${wine[@]}" | median)
    printf '| %-28s | %5s | %7.3f s | %7.3f s | %6.2f |\n' "zelka $args" "$cpus" "$l" "$w" \
      "$(awk -v l="$l" -v w="$w" 'BEGIN { print w / l }')"
  done
done
