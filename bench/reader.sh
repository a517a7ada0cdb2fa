#!/usr/bin/env bash
# The reader and the writer against swipl -O: the programs of bench/reader
# (consulting a large source file of many predicates and one of few,
# writeq/2 of terms with variables and of ground terms). Each program's
# setup/0 runs untimed after it is consulted, then bench/0 is timed by
# statistics(runtime), on the console program and on swipl -O; the best of
# N runs is kept and the ratio ours/swipl printed.
# Never a test, never asserted.
#
# Usage: bench/reader.sh [--runs N] [BUILD_DIR [PROGRAM...]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/lib.sh"
runs=3
bench_options --runs "[--runs N] [BUILD_DIR [PROGRAM...]]" "$@"
shift "$bench_shift"
build=$(bench_build "${1:-$root/build}")
[ $# -gt 0 ] && shift
ours=$(bench_console "$build")
work=$(bench_work "$build/bench-run")
cd "$work"
if [ $# -gt 0 ]; then names=("$@"); else names=(consult consult_clauses write_vars write_ground); fi
goal='setup, statistics(runtime, [A|_]), bench, statistics(runtime, [B|_]), T is (B - A) / 1000, write(T), nl, halt'

printf '%-14s %10s %10s %10s\n' program lorvika swipl ours/swipl
for name in "${names[@]}"; do
  file="$root/bench/reader/$name.pl"
  [ -f "$file" ] || { echo "$0: no program $file" >&2; exit 2; }
  a=$(bench_best /dev/null "$ours" --noinfo --nologo -l "$file" --goal "$goal.")
  b=$(bench_best /dev/null swipl -O -q -g "$goal" "$file")
  printf '%-14s %10s %10s %10s\n' "$name" "$a" "$b" "$(bench_ratio "$a" "$b")"
done
echo "best of $runs runs; CPU seconds of bench/0 (statistics(runtime))"
