#!/bin/sh
# Times job shops and resource-constrained projects to their optimum on
# this system's library(clpfd) (bench/sched/lorvika.pl) and on Gecode
# (fzn-gecode, the models of this directory compiled by minizinc), in the
# same run and under the same search: the starts, smallest minimum first,
# smallest value first. The optimum is found by raising the makespan limit
# from a lower bound until a schedule exists, so every limit below it is
# refuted. Prints the optimum each found, their nodes (Gecode's also its
# failures), their seconds (this system: CPU time of posting and search;
# Gecode: its solve time summed over the limits) and the ratio of the
# times; "-" marks an instance not finished within the time limit. Speed
# is printed, never asserted.
# Usage: bench/sched/run.sh [--limit SECONDS] [BUILD_DIR [INSTANCE...]]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
limit=120
bench_options --limit "[--limit SECONDS] [BUILD_DIR [INSTANCE...]]" "$@"
shift "$bench_shift"
build=$(bench_build "${1:-$here/../../build}")
[ $# -gt 0 ] && shift
only=" $* "
bench_scratch
python3 "$here/instances.py" "$tmp" > "$tmp/bounds"

# stat NAME FILE: the sum of statistic NAME over the runs logged in FILE.
stat() {
  sed -n "s/^%%%mzn-stat: $1=//p" "$2" | awk '{ s += $1 } END { printf "%s", s + 0 }'
}

# gecode MODEL DATA BOUND: "optimum nodes failures seconds", the optimum
# "-" when the time limit ran out.
gecode() {
  m=$3
  : > "$tmp/log"
  start=$(date +%s)
  while :; do
    minizinc -c -O- --solver gecode -I "$here/gecode" -D "limit=$m" "$1" "$2" -o "$tmp/g.fzn" >/dev/null 2>&1
    left=$((limit - ($(date +%s) - start)))
    if [ "$left" -le 0 ]; then found=-; break; fi
    timeout "$left" fzn-gecode -s "$tmp/g.fzn" > "$tmp/out" 2>&1 || true
    cat "$tmp/out" >> "$tmp/log"
    if grep -q '^----------' "$tmp/out"; then found=$m; break; fi
    if ! grep -q '^=====UNSATISFIABLE=====' "$tmp/out"; then found=-; break; fi
    m=$((m + 1))
  done
  echo "$found $(stat nodes "$tmp/log") $(stat failures "$tmp/log") $(stat solveTime "$tmp/log")"
}

# lorvika INSTANCE BOUND: "optimum nodes seconds", or "- - -".
lorvika() {
  timeout "$limit" "$build/bin/lorvika" --noinfo --nologo -l "$here/lorvika.pl" --goal main. -- "$1" "$2" \
    2>/dev/null </dev/null || echo "- - -"
}

printf '%-17s | %7s %8s %8s | %7s %8s %8s %8s | %6s\n' instance optimum nodes seconds optimum nodes failures \
  seconds ratio
printf '%-17s | %25s | %34s |\n' "" "lorvika" "gecode"
while read -r name bound; do
  case "$only" in "  " | *" $name "*) ;; *) continue ;; esac
  l=$(lorvika "$tmp/$name.pl" "$bound")
  g=$(gecode "$here/${name%%-*}.mzn" "$tmp/$name.dzn" "$bound")
  # shellcheck disable=SC2086
  set -- $l $g
  ratio=$(echo "$1 $4 $3 $7" | awk '{ if ($1 != "-" && $2 != "-" && $4 > 0) printf "%.2f", $3 / $4; else print "-" }')
  printf '%-17s | %7s %8s %8s | %7s %8s %8s %8s | %6s\n' "$name" "$1" "$2" "$3" "$4" "$5" "$6" "$7" "$ratio"
done < "$tmp/bounds"
