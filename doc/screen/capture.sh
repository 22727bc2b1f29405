#!/usr/bin/env bash
# Makes the README's picture of a coloured run: zelka on a terminal (a pseudo-
# terminal from script(1), in the locale C.UTF-8), drawn by ansi_to_svg.py.
#   doc/screen/capture.sh BIN_DIR > doc/zelka-screen.svg
set -euo pipefail
bin=$(cd "${1:?usage: capture.sh BIN_DIR > doc/zelka-screen.svg}" && pwd)
here=$(dirname "$0")
command="zelka -s1 -w12 -l -t"
# script -e passes on zelka's status; its pseudo-terminal shows standard error
# and standard output in the order they were written.
LANG=C.UTF-8 LC_ALL= PATH="$bin:$PATH" script -q -e -c "$command" /dev/null |
  python3 "$here/ansi_to_svg.py" --prompt "$command"
