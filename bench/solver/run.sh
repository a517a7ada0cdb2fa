#!/bin/sh
# The solver's cost per search node beside Gecode's: runs the models of
# bench/solver/models (and those of bench/flatzinc/models) on mzn-lorvika
# and fzn-gecode, each compiled by minizinc for its own solver library, all
# solutions of a satisfaction model and the optimum of an optimisation
# model, under the models' own search annotations. Prints, per model, the
# best solve time of N runs as each solver reports it (start-up and reading
# left out), the nodes each explored, and the ratio of the times per node.
# The goal, printed and not asserted: at most 1.5 where the nodes are equal.
# Usage: bench/solver/run.sh [--runs N] [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
runs=3
bench_options --runs "[--runs N] [BUILD_DIR]" "$@"
shift "$bench_shift"
build=$(bench_build "${1:-$here/../../build}")
bench_minizinc "$build"
bench_scratch

# best_of PROGRAM FZN: "time nodes", the best solveTime over the runs and
# the nodes of the last run.
best_of() {
  best=
  i=0
  while [ $i -lt "$runs" ]; do
    "$1" -a -s "$2" > "$tmp/out" 2>&1 || true
    t=$(sed -n 's/^%%%mzn-stat: solveTime=//p' "$tmp/out" | tail -1)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
    i=$((i + 1))
  done
  echo "$best $(sed -n 's/^%%%mzn-stat: nodes=//p' "$tmp/out" | tail -1)"
}

printf '%-16s %9s %9s %9s %9s %9s\n' model lorvika nodes gecode nodes "per node"
for model in "$here"/models/*.mzn "$here"/../flatzinc/models/*.mzn; do
  name=$(basename "$model" .mzn)
  minizinc -c -O- --solver lorvika "$model" -o "$tmp/l.fzn" >/dev/null 2>&1
  minizinc -c -O- --solver gecode "$model" -o "$tmp/g.fzn" >/dev/null 2>&1
  set -- $(best_of "$mzn" "$tmp/l.fzn") $(best_of fzn-gecode "$tmp/g.fzn")
  ratio=$(echo "if ($2 > 0 && $4 > 0 && $3 > 0) ($1 / $2) / ($3 / $4) else 0" | bc -l)
  printf '%-16s %9.3f %9d %9.3f %9d %9.2f\n' "$name" "$1" "$2" "$3" "$4" "$ratio"
done
