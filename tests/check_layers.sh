#!/usr/bin/env bash
# Checks the library's layering, in headers and sources alike:
# - every unit includes only units of its own layer or of a lower one;
# - no two units include each other;
# - nothing outside stats/ includes a unit of stats/;
# - no unit outside platform/ includes a system header.
# A file the check cannot place fails it.
#   tests/check_layers.sh SRC_DIR
set -euo pipefail
src=${1:?usage: check_layers.sh SRC_DIR}

# The layers, lowest first: the platform, the core's five, zelka-stats' three.
declare -A layer_of=(
  [platform/files]=0 [platform/terminal]=0 [platform/interrupts]=0 [platform/cpus]=0
  [platform/child_process]=0 [platform/replacement_file]=0 [platform/arguments]=0
  [platform/windows_text]=0 [platform/wait_point]=0
  [generator_constants]=1 [random_source]=1
  [simulation]=2
  [reference_engine]=3 [fast_engine]=3 [parallel_engine]=3 [engine_choice]=3 [cpu_budget]=3
  [scan/scan]=3 [scan/dispatch]=3 [scan/kernel]=3 [scan/avx512]=3 [scan/avx2]=3 [scan/sse41]=3 [scan/neon]=3
  [scan/portable]=3
  [stream]=4 [text_line]=4 [palette]=4 [reports]=4 [console_texts]=4
  [settings]=5 [batch_formatter]=5 [run]=5 [zelka]=5 [main]=5
  [stats/law]=6 [stats/run_figures]=6 [stats/work_sharing]=6 [stats/seed_sweep]=6
  [stats/recorded_run]=6 [stats/trajectory]=6 [stats/audit]=6 [stats/loop]=6 [stats/lattice]=6
  [stats/status]=6
  [stats/document]=7 [stats/report]=7 [stats/render]=7 [stats/plot]=7 [stats/progress_line]=7
  [stats/command_line]=8 [stats/commands]=8 [stats/program]=8 [stats/main]=8
)
# Headers of the operating system: only platform/ may include them.
system_header='^(unistd|signal|sched|iconv|spawn|fcntl|langinfo|strings|pthread|poll|termios|dlfcn|windows|io|process|direct|sys/.*|linux/.*)\.h$'

status=0
fail() {
  echo "$*"
  status=1
}

# The unit a file belongs to: its path under SRC_DIR without the extension and
# without a platform suffix (files-posix.cpp is the unit platform/files).
unit_of() {
  local unit=${1#"$src"/}
  unit=${unit%.*}
  echo "${unit%-@(posix|win32)}"
}
shopt -s extglob globstar nullglob

declare -A includes_of=()
for file in "$src"/**/*.h "$src"/**/*.cpp; do
  unit=$(unit_of "$file")
  if [[ -z ${layer_of[$unit]:-} ]]; then
    fail "${file#"$src"/} belongs to no layer: add its unit to $0"
    continue
  fi
  while IFS= read -r included; do
    [[ -z $included ]] && continue
    included=${included%.h}
    [[ $included == "$unit" ]] && continue
    includes_of[$unit]+=" $included"
    if [[ -z ${layer_of[$included]:-} ]]; then
      fail "${file#"$src"/} includes $included.h, which belongs to no layer"
    elif [[ $included == stats/* && $unit != stats/* ]]; then
      fail "${file#"$src"/} includes $included.h: only zelka-stats' units include stats/"
    elif ((layer_of[$included] > layer_of[$unit])); then
      fail "${file#"$src"/} (layer ${layer_of[$unit]}) includes $included.h (layer ${layer_of[$included]})"
    fi
  done < <(sed -n 's/^#include "\(.*\)"/\1/p' "$file")
  if [[ $unit != platform/* ]]; then
    while IFS= read -r header; do
      [[ -n $header && $header =~ $system_header ]] &&
        fail "${file#"$src"/} includes <$header>: system headers belong in platform/"
    done < <(sed -n 's/^#include <\(.*\)>/\1/p' "$file")
  fi
done

for unit in "${!includes_of[@]}"; do
  for other in ${includes_of[$unit]}; do
    if [[ " ${includes_of[$other]:-} " == *" $unit "* && $unit < $other ]]; then
      fail "$unit and $other include each other"
    fi
  done
done
exit $status
