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
runs=3
if [ "${1:-}" = --runs ]; then
  runs="${2:-}"
  shift 2 || { echo "usage: $0 [--runs N] [BUILD_DIR [PROGRAM...]]" >&2; exit 2; }
fi
case "$runs" in
  ''|*[!0-9]*|0) echo "$0: --runs needs a positive number" >&2; exit 2 ;;
esac
build="$(cd "${1:-$root/build}" && pwd)"
[ $# -gt 0 ] && shift
ours="$build/bin/lorvika"
[ -x "$ours" ] || { echo "$0: no console program $ours" >&2; exit 2; }
work="$build/bench-run"
mkdir -p "$work"
cd "$work"
if [ $# -gt 0 ]; then names=("$@"); else names=(consult consult_clauses write_vars write_ground); fi
goal='setup, statistics(runtime, [A|_]), bench, statistics(runtime, [B|_]), T is (B - A) / 1000, write(T), nl, halt'

# best CMD...: the least of $runs times printed by CMD, or "-" when a run
# fails.
best() {
  local b=- t i
  for ((i = 0; i < runs; i++)); do
    if ! t=$("$@" </dev/null 2>/dev/null | tail -1) || [ -z "$t" ]; then
      echo -
      return
    fi
    b=$(awk -v a="$b" -v t="$t" 'BEGIN { if (a == "-" || t + 0 < a + 0) print t; else print a }')
  done
  echo "$b"
}

ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b <= 0) print "-"; else printf "%.2f", a / b }'
}

printf '%-14s %10s %10s %10s\n' program lorvika swipl ours/swipl
for name in "${names[@]}"; do
  file="$root/bench/reader/$name.pl"
  [ -f "$file" ] || { echo "$0: no program $file" >&2; exit 2; }
  a=$(best "$ours" --noinfo --nologo -l "$file" --goal "$goal.")
  b=$(best swipl -O -q -g "$goal" "$file")
  printf '%-14s %10s %10s %10s\n' "$name" "$a" "$b" "$(ratio "$a" "$b")"
done
echo "best of $runs runs; CPU seconds of bench/0 (statistics(runtime))"
