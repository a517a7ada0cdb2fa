#!/usr/bin/env bash
# The limits measured against swipl: the peak memory of findall/3 over
# 20 million integers (bench/limits/findall_memory.pl), the CPU time of
# making 1,000,000 atoms (bench/limits/atom_making.pl), and the CPU time and
# peak memory of formatting an atom of 100 million characters
# (bench/limits/format_atom.pl). Each program's bench/0
# runs after consulting it, on the console program and on swipl -O; the best
# of N runs is kept and the ratio ours/swipl printed. Never a test.
#
# Usage: bench/limits.sh [--runs N] [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/lib.sh"
runs=3
bench_options --runs "[--runs N] [BUILD_DIR]" "$@"
shift "$bench_shift"
build=$(bench_build "${1:-$root/build}")
ours=$(bench_console "$build")
work=$(bench_work "$build/bench-run")

# measure FIELD CMD...: the least of $runs values of /usr/bin/time's FIELD
# (%M peak KB, %U user seconds), or "-" when a run fails.
measure() {
  local field=$1 b=- v i
  shift
  for ((i = 0; i < runs; i++)); do
    if ! /usr/bin/time -o "$work/limits.time" -f "$field" "$@" </dev/null >"$work/limits.out" 2>&1; then
      echo -
      return
    fi
    v=$(tail -1 "$work/limits.time")
    b=$(bench_least "$b" "$v")
  done
  echo "$b"
}

printf '%-16s %-12s %10s %10s %10s\n' program measure lorvika swipl ours/swipl
for spec in findall_memory:%M:peak_KB atom_making:%U:user_s format_atom:%U:user_s format_atom:%M:peak_KB; do
  IFS=: read -r name field label <<<"$spec"
  file="$root/bench/limits/$name.pl"
  a=$(measure "$field" "$ours" -f --noinfo --nologo -l "$file" --goal "bench, halt.")
  b=$(measure "$field" swipl -O -q -g "bench, halt" "$file")
  printf '%-16s %-12s %10s %10s %10s\n' "$name" "$label" "$a" "$b" "$(bench_ratio "$a" "$b")"
done
echo "best of $runs runs; a program's runs include start-up"
