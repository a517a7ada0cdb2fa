#!/usr/bin/env bash
# The differential test over random programs: for each seed in FIRST..LAST a
# program from random_programs.py, its answers on swipl as the reference,
# then differential.sh on it. A program whose reference answers swipl cannot
# print (a cyclic term made without occurs check) is left out.
# GENERATOR (random_programs.py by default) writes the programs; a PRELUDE
# is read by swipl before each program, and with one given each program is
# also consulted by the system, its answers compared the same way.
# Usage: random_differential.sh SWIPL FACTS_DIR QL_ANSWERS WORK_DIR FIRST LAST [GENERATOR [PRELUDE]]
set -euo pipefail
swipl=$1 facts=$2 ql_answers=$3 work=$4 first=$5 last=$6
here="$(cd "$(dirname "$0")" && pwd)"
generator=${7:-random_programs.py} prelude=${8:-}
mkdir -p "$work/src"
checked=0
for seed in $(seq "$first" "$last"); do
  src="$work/src/random_$seed.pl"
  python3 "$here/$generator" "$seed" "$src"
  reference=$src
  if [ -n "$prelude" ]; then
    reference="$work/src/reference_$seed.pl"
    cat "$here/$prelude" "$src" > "$reference"
  fi
  if ! "$swipl" --traditional --stack-limit=64m -q "$here/answers.pl" -- "$reference" > "${src%.pl}.expected" 2> /dev/null; then
    continue
  fi
  if ! out=$("$here/differential.sh" "$swipl" "$facts" "$ql_answers" "$work" "$src" 2>&1) ||
     { [ -n "$prelude" ] &&
       ! out=$("$here/selfhost/consult_differential.sh" "$swipl" "$facts" "$ql_answers" "$work/consult" "$src" 2>&1); }; then
    echo "$src:"
    cat "$src"
    echo "$out"
    exit 1
  fi
  checked=$((checked + 1))
done
total=$((last - first + 1))
echo "random programs $first..$last: $checked of $total agree with swipl, the rest left out"
# Cyclic answers are rare: most left out means the reference side is broken.
if [ $((checked * 2)) -lt "$total" ]; then
  echo "too many programs left out" >&2
  exit 1
fi
