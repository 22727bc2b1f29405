#!/usr/bin/env bash
# Checks the library's layering: every header includes only headers of its own
# layer or of a lower one, and no two units include each other.
#   tests/check_layers.sh SRC_DIR
set -euo pipefail
src=${1:?usage: check_layers.sh SRC_DIR}

# The layers, lowest first.
declare -A layer_of=(
  [generator_constants]=1 [random_source]=1
  [simulation]=2 [machine_law]=2
  [reference_engine]=3 [fast_engine]=3 [parallel_engine]=3 [engine_choice]=3 [cpu_budget]=3
  [scan/scan]=3 [scan/kernel]=3
  [work_sharing]=3 [seed_sweep]=3 [shared_trajectory]=3 [cycle_audit]=3
  [stream]=4 [text_line]=4 [palette]=4 [reports]=4 [console_texts]=4
  [run_statistics]=4 [replacement_file]=4 [stats_report]=4 [stats_plot]=4
  [settings]=5 [interrupts]=5 [batch_formatter]=5 [run]=5 [zelka]=5 [stats_program]=5
)

status=0
includes_of() { grep -ho '#include "[^"]*\.h"' "$@" 2>/dev/null | sed 's/#include "\(.*\)\.h"/\1/' | sort -u; }

for header in "$src"/*.h "$src"/scan/*.h; do
  unit=${header#"$src"/}
  unit=${unit%.h}
  if [[ -z ${layer_of[$unit]:-} ]]; then
    echo "$unit.h belongs to no layer: add it to $0"
    status=1
    continue
  fi
  for included in $(includes_of "$header"); do
    if [[ -z ${layer_of[$included]:-} ]]; then
      echo "$unit.h includes $included.h, which belongs to no layer"
      status=1
    elif ((layer_of[$included] > layer_of[$unit])); then
      echo "$unit.h (layer ${layer_of[$unit]}) includes $included.h (layer ${layer_of[$included]})"
      status=1
    fi
  done
done

for unit in "${!layer_of[@]}"; do
  for other in $(includes_of "$src/$unit".h "$src/$unit".cpp); do
    [[ $other == "$unit" ]] && continue
    if includes_of "$src/$other".h "$src/$other".cpp | grep -qx "$unit"; then
      [[ $unit < $other ]] && echo "$unit and $other include each other" && status=1
    fi
  done
done
exit $status
