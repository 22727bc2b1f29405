#!/usr/bin/env bash
# The layer check itself: it passes on the tree, and fails on each kind of
# include it exists to refuse, added to a copy of the tree.
#   tests/check_layers_test.sh SRC_DIR
set -euo pipefail
src=${1:?usage: check_layers_test.sh SRC_DIR}
check=$(dirname "$0")/check_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$check" "$src" >/dev/null || { echo "the check fails on the tree itself"; exit 1; }

status=0
# file to change | line added to it
cases=(
  'random_source.cpp|#include "console_texts.h"'
  'reference_engine.h|#include "stats/law.h"'
  'run.cpp|#include <unistd.h>'
  'stats/run_report.cpp|#include <sys/stat.h>'
  'simulation.cpp|#include "no_such_unit.h"'
  'stream.cpp|#include "zelka.h"'
  'new_unit.cpp|#include "simulation.h"'
)
for entry in "${cases[@]}"; do
  file=${entry%%|*}
  line=${entry#*|}
  rm -rf "$work/src"
  cp -r "$src" "$work/src"
  echo "$line" >>"$work/src/$file"
  if bash "$check" "$work/src" >/dev/null; then
    echo "the check passes with $line in $file"
    status=1
  fi
done
# Two units of one layer that include each other.
rm -rf "$work/src"
cp -r "$src" "$work/src"
echo '#include "palette.h"' >>"$work/src/text_line.cpp"
echo '#include "text_line.h"' >>"$work/src/palette.cpp"
if bash "$check" "$work/src" >/dev/null; then
  echo "the check passes with text_line and palette including each other"
  status=1
fi
# A header whose first line names another layer, or none.
for entry in 'simulation.h|// Engines layer: the machine' 'stats/law.h|// The machine'"'"'s law'; do
  file=${entry%%|*}
  rm -rf "$work/src"
  cp -r "$src" "$work/src"
  sed -i "1s|.*|${entry#*|}|" "$work/src/$file"
  if bash "$check" "$work/src" >/dev/null; then
    echo "the check passes with ${entry#*|} as the first line of $file"
    status=1
  fi
done
exit $status
