#!/usr/bin/env bash
# Checks that each x86-64 scan variant's list of CPU features covers every
# instruction of its object code: the assembler, allowed only the baseline
# instruction set and the listed features, must take the object's disassembly
# back. A variant with features must also call no bit helper of the compiler's
# library (__popcountdi2 and the like), which is what a count of bits compiles
# to when the list lacks the instruction.
#   tests/check_scan_features.sh SRC_DIR OBJDUMP AS NM OBJECT...
set -euo pipefail
src=${1:?usage: check_scan_features.sh SRC_DIR OBJDUMP AS NM OBJECT...}
objdump=$2 as=$3 nm=$4
shift 4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The features in a variant file's one list: feature("name") items of the
# ZELKA_SCAN_FEATURES definition, continuation lines included.
features_of() {
  sed -n '/^#define ZELKA_SCAN_FEATURES/{:more
/\\$/{N;b more}
p;q}' "$1" | grep -o 'feature("[^"]*")' | sed 's/feature("\(.*\)")/\1/'
}

status=0
checked=0
for object in "$@"; do
  [[ $object == */scan/*.o || $object == */scan/*.obj ]] || continue
  name=$(basename "$object")
  name=${name%%.*}
  source=$src/scan/$name.cpp
  grep -q '^#define ZELKA_SCAN_FEATURES' "$source" || continue
  mapfile -t features < <(features_of "$source")

  # GCC and the assembler spell the features alike. Both take popcnt as part of
  # sse4.2 and what builds on it, which the run-time check does not: unlisted,
  # it is taken away.
  march=generic64
  has_bmi=0 has_popcnt=0
  for feature in "${features[@]}"; do
    march+=+$feature
    [[ $feature == bmi ]] && has_bmi=1
    [[ $feature == popcnt ]] && has_popcnt=1
  done
  ((has_popcnt)) || march+=+nopopcnt

  # Branch targets become the instruction's own address, comments go, and the
  # padding nops (some with prefixes the assembler will not repeat) are nop. A
  # tzcnt without bmi is the rep bsf that GCC writes for the trailing zeros of
  # a word it knows is not 0: a CPU without bmi runs it as bsf, with the same
  # result.
  "$objdump" -d --no-show-raw-insn "$object" |
    awk -F'\t' -v bmi="$has_bmi" '
      NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ {
        insn = $2
        sub(/[ ]*#.*$/, "", insn)
        sub(/[ ]*<[^>]*>$/, "", insn)
        if (insn ~ /^(bnd |notrack )?(j[a-z]+|call|loop[a-z]*|xbegin)[ ]+[0-9a-f]+$/)
          sub(/[0-9a-f]+$/, ".", insn)
        if (insn ~ /^((data16|cs|ds) )*nop[lwq]?( |$)/) insn = "nop"
        if (!bmi) sub(/^tzcnt/, "rep bsf", insn)
        print insn
      }' >"$work/$name.s"
  if ! "$as" --64 -march="$march" -o "$work/$name.o" "$work/$name.s" 2>"$work/$name.err"; then
    echo "$name: instructions beyond its features (${features[*]:-none}):"
    grep -o "Error: .*" "$work/$name.err" | sort | uniq -c | sed 's/^/  /'
    status=1
  fi
  if ((${#features[@]})); then
    helpers=$("$nm" -u "$object" | grep -Eo '__(popcount|parity|ctz|clz|ffs)[a-z0-9]*' || true)
    if [[ -n $helpers ]]; then
      echo "$name: calls $helpers of the compiler's library: its features lack the instruction"
      status=1
    fi
  fi
  checked=$((checked + 1))
done

if ((checked == 0)); then
  echo "no scan variant's object among the objects given"
  exit 1
fi
exit $status
