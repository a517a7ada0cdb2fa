#!/usr/bin/env bash
# Times the CLP(FD) programs of bench/clpfd on this system's library(clpfd)
# and on swipl's, in the same run, and prints the CPU seconds of each (best
# of N runs) and their ratio. The goal is a ratio of at most 0.10 (this
# system at least ten times faster); it is printed, never asserted. Each
# program checks its own answer: a run that fails is shown as "-". The
# peak resident memory of one more run of each (kilobytes, through
# /usr/bin/time when there is one) is printed beside, for tables and
# circuits that must not grow quadratically.
#
# Usage: bench/clpfd/run.sh [--runs N] [--limit SECONDS] [BUILD_DIR [PROGRAM...]]
#   --limit    the wall seconds a run may take (default 300); a run cut
#              off shows as "-" (swipl's library takes far longer on some)
#   BUILD_DIR  a build of this system (default: build)
#   PROGRAM    names of programs to run (default: all), e.g. queens sudoku
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../lib.sh"
runs=3
limit=300
bench_options "--runs --limit" "[--runs N] [--limit SECONDS] [BUILD_DIR [PROGRAM...]]" "$@"
shift "$bench_shift"
build=$(bench_build "${1:-$here/../../build}")
[ $# -gt 0 ] && shift
lorvika="$build/bin/lorvika"
work=$(bench_work "$build/bench-clpfd")
if [ $# -gt 0 ]; then
  programs=()
  for name in "$@"; do programs+=("$here/$name.pl"); done
else
  programs=()
  for f in "$here"/*.pl; do
    case "$(basename "$f")" in *_driver.pl) ;; *) programs+=("$f") ;; esac
  done
fi

# peak CMD...: the peak resident memory of one run of CMD in kilobytes, or "-".
peak() {
  local out="$work/peak.$$"
  if [ -x /usr/bin/time ] && timeout "$limit" /usr/bin/time -f %M -o "$out" "$@" >/dev/null 2>&1 </dev/null; then
    tail -n 1 "$out"
  else
    echo -
  fi
  rm -f "$out"
}

printf '%-13s %9s %9s %10s %12s %12s\n' program lorvika swipl ours/swipl 'lorvika KB' 'swipl KB'
for file in "${programs[@]}"; do
  name=$(basename "$file" .pl)
  rm -f "$work/$name".*.err
  ours=$(bench_best "$work/$name.lorvika.err" timeout "$limit" "$lorvika" --noinfo --nologo \
    -l "$here/lorvika_driver.pl" --goal main. -- "$file")
  theirs=$(bench_best "$work/$name.swipl.err" timeout "$limit" swipl -O -q "$here/swipl_driver.pl" -- "$file")
  r=$(bench_ratio "$ours" "$theirs" 3)
  ours_kb=$(peak "$lorvika" --noinfo --nologo -l "$here/lorvika_driver.pl" --goal main. -- "$file")
  theirs_kb=$(peak swipl -O -q "$here/swipl_driver.pl" -- "$file")
  printf '%-13s %9s %9s %10s %12s %12s\n' "$name" "$ours" "$theirs" "$r" "$ours_kb" "$theirs_kb"
done
echo "best of $runs runs; CPU seconds; goal: ours/swipl at most 0.10"
echo "failed runs leave their messages in $work/NAME.SYSTEM.err"
