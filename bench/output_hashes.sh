#!/usr/bin/env bash
# Prints a hash of what each of a set of runs writes, and its exit status, so
# that one build's outputs can be held to another's (diff the two lists): ten
# zelka runs on 1, 2 and every CPU (taskset), and every zelka-stats command
# in text, CSV and JSON, with its hamari file and its terminal charts. A few
# minutes on one machine.
#
#   bench/output_hashes.sh build/zelka build/zelka-stats > after.txt
#   diff before.txt after.txt
set -u
zelka=$1
stats=$2
hash() { sha256sum | cut -c1-16; }

zelka_runs=(
  "-s1 -n0 -b -p" "-s1 -w10000000 -m -i -p" "-s1 -n0 -t -p" "-s1 -n0 -l -p"
  "-s2 -n100000000 -m -i" "-s3 -w200000 -c10 -m" "-s4 -n50000000 -c0 -t"
  "-s5 -n50000000 -c100 -l" "-s1 -n0 -b" "-s9 -w5000000 -i -p"
)
for run in "${zelka_runs[@]}"; do
  for cpus in 1 2 "$(nproc)"; do
    # shellcheck disable=SC2086 # the run's words
    out=$(taskset -c "0-$((cpus - 1))" "$zelka" $run 2>/dev/null | hash)
    echo "$out zelka $run on $cpus CPUs (status ${PIPESTATUS[0]})"
  done
done

stats_runs=(
  "run -s1 -w200" "run -s1 -n0" "run -s1 -n2000000 --at 100,500" "run -s1 -n100"
  "run -s5 -w10000 -c50" "run -s7 -n200000 -w3000" "run -s1 -w10" "run -s3 -n50000 -c0"
  "run -s3 -n50000 -c100" "seeds" "seeds -w100" "seeds -n20000 -w50" "seeds -n5000 -c10"
  "audit" "audit -c0" "audit --lags 100 -c50" "theory" "theory -c50 -w10 --at 1000"
  "theory -c0" "theory -c100" "loop" "loop -c40 --at 3000" "session -n 2000"
)
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
for run in "${stats_runs[@]}"; do
  for format in text csv json; do
    # shellcheck disable=SC2086
    out=$("$stats" $run --format "$format" 2>/dev/null | hash)
    echo "$out zelka-stats $run --format $format (status ${PIPESTATUS[0]})"
  done
done
"$stats" run -s1 -w500 --hamari "$files/hamari.csv" >/dev/null 2>&1
echo "$(hash <"$files/hamari.csv") zelka-stats run -s1 -w500 --hamari FILE: the file"
for run in "run -s1 -w2000" "seeds -n20000" "audit --lags 200" "loop"; do
  # shellcheck disable=SC2086
  out=$("$stats" $run --plot - 2>&1 | hash)
  echo "$out zelka-stats $run --plot - (status ${PIPESTATUS[0]})"
done
