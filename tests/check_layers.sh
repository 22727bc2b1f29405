#!/usr/bin/env bash
# Checks the library's layering, in headers and sources alike:
# - every header's first line names its unit's layer ("// Engines layer: ...");
# - every unit includes only units of its own layer or of a lower one;
# - no two units include each other;
# - nothing outside stats/ includes a unit of stats/;
# - no unit outside platform/ includes a system header.
# A file the check cannot place fails it.
#   tests/check_layers.sh SRC_DIR
set -euo pipefail
src=${1:?usage: check_layers.sh SRC_DIR}

# The layers, lowest first: the platform, the core's five, zelka-stats' three.
layers=(platform generator machine engines output program figures reports commands)
declare -A rank_of=()
for i in "${!layers[@]}"; do rank_of[${layers[$i]}]=$i; done
declare -A layer_of=(
  [platform/files]=platform [platform/terminal]=platform [platform/interrupts]=platform
  [platform/cpus]=platform [platform/child_process]=platform
  [platform/replacement_file]=platform [platform/arguments]=platform
  [platform/windows_text]=platform [platform/wait_point]=platform [platform/memory]=platform
  [platform/large_pages]=platform
  [generator_constants]=generator [random_source]=generator
  [simulation]=machine
  [reference_engine]=engines [fast_engine]=engines [lapping_engine]=engines [parallel_engine]=engines
  [engine_choice]=engines [cpu_budget]=engines
  [scan/scan]=engines [scan/dispatch]=engines [scan/kernel]=engines [scan/avx512]=engines
  [scan/avx2]=engines [scan/sse41]=engines [scan/neon]=engines [scan/portable]=engines
  [stream]=output [text_line]=output [palette]=output [reports]=output [console_texts]=output
  [settings]=program [batch_formatter]=program [run]=program [zelka]=program [main]=program
  [stats/law]=figures [stats/inference]=figures [stats/run_figures]=figures [stats/work_sharing]=figures
  [stats/seed_sweep]=figures [stats/recorded_run]=figures [stats/trajectory]=figures
  [stats/audit]=figures [stats/period_pairs]=figures [stats/audit_fit]=figures
  [stats/loop]=figures [stats/lattice]=figures [stats/status]=figures
  [stats/session]=figures [stats/session_count_law]=figures [stats/session_law]=figures
  [stats/loop_sessions]=figures [stats/seed_sessions]=figures [stats/session_study]=figures
  [stats/document]=reports [stats/report_rows]=reports [stats/run_report]=reports
  [stats/theory_report]=reports [stats/seeds_report]=reports [stats/audit_report]=reports
  [stats/loop_report]=reports [stats/session_report]=reports [stats/render]=reports [stats/charts]=reports [stats/plot]=reports
  [stats/page]=reports [stats/page_assets]=reports
  [stats/progress_line]=reports
  [stats/command_line]=commands [stats/commands]=commands [stats/program]=commands
  [stats/main]=commands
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
  layer=${layer_of[$unit]}
  if [[ $file == *.h && $(head -n 1 "$file") != "// ${layer^} layer"[:,]* ]]; then
    fail "${file#"$src"/}: its first line does not begin with // ${layer^} layer:"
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
    elif ((rank_of[${layer_of[$included]}] > rank_of[$layer])); then
      fail "${file#"$src"/} (${layer} layer) includes $included.h (${layer_of[$included]} layer)"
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
