#!/usr/bin/env bash
# Makes every picture of the README and the guides from the built programs, or
# with --check remakes each in a folder of its own and compares it with the one
# in doc/, so that a picture older than the programs fails a test.
#   doc/make_pictures.sh BIN_DIR            writes every picture into doc/
#   doc/make_pictures.sh BIN_DIR --check    exits 1 if one is stale (77: skipped)
#
# A picture is one line of the table below: its file in doc/, how it is made
# and what of it must stay the same:
#   screen  a terminal's screen, drawn by doc/screen/ansi_to_svg.py (python3,
#           script(1)): the whole file;
#   chart   a zelka-stats chart (gnuplot): the SVG carries the gnuplot script
#           it was drawn from (its data and texts) in a comment, which must be
#           the same, as must every text of the drawing; where gnuplot is the
#           version that drew doc/'s, the whole file.
#   page    the top of a zelka-stats report page (--format html) in headless
#           Chromium, by tests/check_pages.py --picture (Debian's python3 with
#           python3-selenium, chromium, chromium-driver): the PNG names the
#           page it shows by its SHA-256, which must be the same.
# A new kind of picture is a make_KIND function (it writes the picture to $1
# from the rest of its line) and, where the whole file may differ by the tools'
# versions, a stable_KIND function (the parts that must stay, on standard
# output, from the picture $1).
set -uo pipefail
bin=$(cd "${1:?usage: make_pictures.sh BIN_DIR [--check]}" && pwd)
mode=${2:-}
doc=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$bin:$PATH" LANG=C.UTF-8
unset LC_ALL LC_CTYPE NO_COLOR

pictures=(
  "zelka-screen.svg      screen zelka -s1 -w12 -l -t"
  "zelka-stats-run.svg   chart  run -s1 -n0"
  "zelka-stats-page.png  page   run -s1 -n0"
)

# What each kind needs, besides the built programs.
needs_screen() { command -v python3 >/dev/null && command -v script >/dev/null || echo "python3 and script (Debian: apt-get install python3 bsdutils)"; }
needs_chart() { command -v gnuplot >/dev/null || echo "gnuplot (Debian: apt-get install gnuplot-nox)"; }
# Debian's python3 is the one that sees python3-selenium.
page_python=$(command -v /usr/bin/python3 || command -v python3)
needs_page() {
  "$page_python" -c 'import selenium' 2>/dev/null && command -v chromium >/dev/null &&
    command -v chromedriver >/dev/null ||
    echo "Chromium and Selenium (Debian: apt-get install chromium chromium-driver python3-selenium)"
}

make_screen() {
  local out=$1
  shift
  # script -e passes on the program's status; its pseudo-terminal shows
  # standard error and standard output in the order they were written.
  script -q -e -c "$*" /dev/null </dev/null | python3 "$doc/screen/ansi_to_svg.py" --prompt "$*" >"$out"
}

# gnuplot, as zelka-stats finds it on PATH, behind a copy of the script it is given.
mkdir -p "$work/recording"
cat >"$work/recording/gnuplot" <<EOF
#!/bin/sh
tee "$work/script.gp" | "$(command -v gnuplot || echo gnuplot)" "\$@"
EOF
chmod +x "$work/recording/gnuplot"

make_chart() {
  local out=$1
  shift
  PATH="$work/recording:$PATH" zelka-stats "$@" --plot "$work/chart.svg" >/dev/null || return 1
  # An XML comment cannot hold "--".
  if grep -q -- -- "$work/script.gp"; then
    echo "the chart's gnuplot script holds \"--\", which an SVG comment cannot" >&2
    return 1
  fi
  {
    sed -n 1p "$work/chart.svg"
    printf '<!-- Drawn by gnuplot from this script, made by zelka-stats %s --plot:\n' "$*"
    cat "$work/script.gp"
    printf -- '-->\n'
    sed 1d "$work/chart.svg"
  } >"$out"
}

make_page() {
  local out=$1
  shift
  zelka-stats "$@" --format html >"$work/page.html" || return 1
  "$page_python" "$doc/../tests/check_pages.py" --picture "$work/page.html" "$out"
}

# The pixels are Chromium's and its fonts'; the page they show must be the same.
stable_page() { grep -a -o 'zelka-stats page sha256 [0-9a-f]*' "$1"; }

stable_chart() {
  sed -n '/^<!-- Drawn by gnuplot/,/^-->$/p' "$1"
  grep -o '<text[^>]*>.*</text>' "$1" | sed 's/<[^>]*>//g'
}

# The version of gnuplot that drew a chart, or that is installed.
drawn_by() { grep -o -m1 '<desc>Produced by GNUPLOT [^<]*' "$1" | sed 's/<desc>//'; }
installed_gnuplot() { gnuplot --version | sed 's/^gnuplot \([0-9.]*\) patchlevel \([0-9]*\).*/Produced by GNUPLOT \1 patchlevel \2 /'; }

failures=0
made=0
missing=""
for line in "${pictures[@]}"; do
  read -r file kind how <<<"$line"
  lacking=$("needs_$kind")
  if [[ -n $lacking ]]; then
    echo "not made: $file (needs $lacking)"
    missing+="${missing:+, }$lacking"
    continue
  fi
  # shellcheck disable=SC2086
  if ! (cd "$work" && "make_$kind" "$work/$file" $how); then
    echo "FAIL: $file could not be made"
    failures=$((failures + 1))
    continue
  fi
  made=$((made + 1))
  if [[ $mode != --check ]]; then
    cp "$work/$file" "$doc/$file"
    echo "made doc/$file"
    continue
  fi
  if [[ ! -f $doc/$file ]]; then
    echo "FAIL: doc/$file is missing"
    failures=$((failures + 1))
  elif cmp -s "$work/$file" "$doc/$file"; then
    echo "up to date: doc/$file"
  elif ! declare -F "stable_$kind" >/dev/null; then
    echo "FAIL: doc/$file is not what the programs make now; remake it: doc/make_pictures.sh BIN_DIR"
    failures=$((failures + 1))
  elif ! cmp -s <("stable_$kind" "$work/$file") <("stable_$kind" "$doc/$file"); then
    echo "FAIL: doc/$file's data or texts are not what the programs make now; remake it: doc/make_pictures.sh BIN_DIR"
    diff <("stable_$kind" "$doc/$file") <("stable_$kind" "$work/$file") | head -10
    failures=$((failures + 1))
  elif [[ $kind == chart && $(drawn_by "$doc/$file") == "$(installed_gnuplot)" ]]; then
    echo "FAIL: doc/$file is not what $(installed_gnuplot)draws from its data now; remake it: doc/make_pictures.sh BIN_DIR"
    failures=$((failures + 1))
  else
    echo "up to date: doc/$file (its data and texts; another gnuplot drew it)"
  fi
done

((failures == 0)) || exit 1
if [[ -n $missing ]]; then
  echo "skipped: $((${#pictures[@]} - made)) of ${#pictures[@]} pictures not made, they need $missing"
  exit 77
fi
