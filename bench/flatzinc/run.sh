#!/bin/sh
# Runs the models of bench/flatzinc/models on this solver (mzn-lorvika) and
# on Gecode (fzn-gecode), each compiled by minizinc for its own solver
# library, all solutions of a satisfaction model and the optimum of an
# optimisation model, under the models' own search annotations. Prints the
# best wall time of N runs, and the search nodes and failures each
# reports. The goal, printed and not asserted: the same counts where the
# propagators are as strong, time at most 1.5 times Gecode's.
# Usage: bench/flatzinc/run.sh [--runs N] [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
runs=3
bench_options --runs "[--runs N] [BUILD_DIR]" "$@"
shift "$bench_shift"
build=$(bench_build "${1:-$here/../../build}")
bench_minizinc "$build"
bench_scratch

# best_of PROGRAM FZN: the best wall time in seconds over the runs; the
# statistics of the last run in $tmp/stats.
best_of() {
  best=
  i=0
  while [ $i -lt "$runs" ]; do
    start=$(date +%s.%N)
    "$1" -a -s "$2" > "$tmp/out" 2>&1 || true
    t=$(echo "$(date +%s.%N) - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
    i=$((i + 1))
  done
  grep '^%%%mzn-stat: \(nodes\|failures\)=' "$tmp/out" | sed 's/%%%mzn-stat: //' | tr '\n' ' ' > "$tmp/stats"
  grep -c '^----------' "$tmp/out" >> "$tmp/stats" || true
  echo "$best"
}

printf '%-10s %10s %10s %7s  %s\n' model lorvika gecode ratio "counts (lorvika | gecode; last: solutions)"
for model in "$here"/models/*.mzn; do
  name=$(basename "$model" .mzn)
  minizinc -c -O- --solver lorvika "$model" -o "$tmp/l.fzn" >/dev/null 2>&1
  minizinc -c -O- --solver gecode "$model" -o "$tmp/g.fzn" >/dev/null 2>&1
  tl=$(best_of "$mzn" "$tmp/l.fzn"); sl=$(cat "$tmp/stats")
  tg=$(best_of fzn-gecode "$tmp/g.fzn"); sg=$(cat "$tmp/stats")
  printf '%-10s %10.3f %10.3f %7.2f  %s| %s\n' "$name" "$tl" "$tg" "$(echo "$tl / $tg" | bc -l)" "$sl" "$sg"
done
