#!/usr/bin/env bash
# Times the programs of bench/programs on this system (emulated; with every
# predicate compiled to native code at its first call, compilation included
# in the time; the same after an untimed warm-up run, so compiled already:
# column "warm"; and under the hot policy, which compiles the predicates
# called often: column "hot", with its ratio to the emulated time), on
# swipl -O and, when gplc is installed, on GNU Prolog's native code, and
# prints the user CPU seconds of each (best of N runs), the ratios of this
# system's columns to swipl and to gplc (hot, the default policy, to both),
# and the geometric means of the ratios. Loading is not timed. Each program checks its own answer: a run that fails or raises is
# shown as "-" and left out of the means. Never a test, never asserted.
#
# Usage: bench/run.sh [--consult] [--runs N] [BUILD_DIR [PROGRAM...]]
#   BUILD_DIR  a build of this system (default: build); the programs are
#              compiled by the bootstrap compiler of the source tree that
#              build was made from, and run through the quick-load reader
#              after the boot file (build/bench/ql_bench)
#   --consult  load the programs by consult/1 on the system instead
#   --runs N   runs per program and system, the best is kept (default 3)
#   PROGRAM    names of programs to run (default: all), e.g. nrev garbage
# GNU Prolog (Debian package gprolog) is optional; without it the gplc
# column is left out.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/lib.sh"
consult=no
runs=3
bench_options "--consult --runs" "[--consult] [--runs N] [BUILD_DIR [PROGRAM...]]" "$@"
shift "$bench_shift"
build=$(bench_build "${1:-$root/build}")
[ $# -gt 0 ] && shift
# The compiler must match the build's runtime: take the source tree the
# build was configured from.
src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
[ -n "$src" ] && [ -x "$src/tools/lvqlc" ] || src="$root"
work=$(bench_work "$build/bench-run")
# Programs that make files make them here, not where the runner was started.
cd "$work"
gplc_ok=no
command -v gplc >/dev/null 2>&1 && gplc_ok=yes

if [ $# -gt 0 ]; then
  programs=()
  for name in "$@"; do programs+=("$root/bench/programs/$name.pl"); done
else
  programs=("$root"/bench/programs/*.pl)
fi
for file in "${programs[@]}"; do
  [ -f "$file" ] || { echo "$0: no program $file" >&2; exit 2; }
done

# GNU Prolog has no collector of the global stack and a fixed atom table:
# its stacks and table are made large enough for every program here.
gplc_options=(--no-top-level --global-size 1048576 --local-size 524288 --trail-size 262144 --max-atom 2097152)

if [ "$gplc_ok" = yes ]; then
  printf '%-11s %9s %9s %9s %9s %9s %9s %10s %10s %10s %10s %10s %10s %10s %10s\n' program lorvika native warm hot \
    swipl gplc ours/swipl nat/swipl warm/swipl hot/ours hot/swipl ours/gplc nat/gplc hot/gplc
else
  printf '%-11s %9s %9s %9s %9s %9s %10s %10s %10s %10s %10s\n' program lorvika native warm hot swipl ours/swipl \
    nat/swipl warm/swipl hot/ours hot/swipl
fi
swipl_ratios=()
gplc_ratios=()
native_swipl_ratios=()
warm_swipl_ratios=()
hot_ratios=()
hot_swipl_ratios=()
native_gplc_ratios=()
hot_gplc_ratios=()
failed=no
for file in "${programs[@]}"; do
  name=$(basename "$file" .pl)
  rm -f "$work/$name".*.err
  if [ "$consult" = yes ]; then
    ours=$(bench_best "$work/$name.lorvika.err" "$build/bench/ql_bench" "$build/boot/lvds.ql" --consult "$file")
    nat=$(bench_best "$work/$name.native.err" env LV_TEST_NATIVE=all "$build/bench/ql_bench" "$build/boot/lvds.ql" \
      --consult "$file")
    warm=$(bench_best "$work/$name.native.err" env LV_TEST_NATIVE=all "$build/bench/ql_bench" --warm \
      "$build/boot/lvds.ql" --consult "$file")
    hot=$(bench_best "$work/$name.native.err" env LV_TEST_NATIVE=hot "$build/bench/ql_bench" "$build/boot/lvds.ql" \
      --consult "$file")
  elif "$src/tools/lvqlc" "$build/boot" "$file" "$work/$name.ql" 2>"$work/$name.lorvika.err"; then
    ours=$(bench_best "$work/$name.lorvika.err" "$build/bench/ql_bench" "$build/boot/lvds.ql" "$work/$name.ql")
    nat=$(bench_best "$work/$name.native.err" env LV_TEST_NATIVE=all "$build/bench/ql_bench" "$build/boot/lvds.ql" \
      "$work/$name.ql")
    warm=$(bench_best "$work/$name.native.err" env LV_TEST_NATIVE=all "$build/bench/ql_bench" --warm \
      "$build/boot/lvds.ql" "$work/$name.ql")
    hot=$(bench_best "$work/$name.native.err" env LV_TEST_NATIVE=hot "$build/bench/ql_bench" "$build/boot/lvds.ql" \
      "$work/$name.ql")
  else
    ours=-
    nat=-
    warm=-
    hot=-
  fi
  theirs=$(bench_best "$work/$name.swipl.err" swipl --traditional -O -q "$root/bench/swipl_bench.pl" -- "$file")
  case "$ours $nat $warm $hot $theirs" in *-*) failed=yes ;; esac
  r=$(bench_ratio "$ours" "$theirs")
  [ "$r" != - ] && swipl_ratios+=("$r")
  rn=$(bench_ratio "$nat" "$theirs")
  [ "$rn" != - ] && native_swipl_ratios+=("$rn")
  rw=$(bench_ratio "$warm" "$theirs")
  [ "$rw" != - ] && warm_swipl_ratios+=("$rw")
  rh=$(bench_ratio "$hot" "$ours")
  [ "$rh" != - ] && hot_ratios+=("$rh")
  rhs=$(bench_ratio "$hot" "$theirs")
  [ "$rhs" != - ] && hot_swipl_ratios+=("$rhs")
  if [ "$gplc_ok" = yes ]; then
    if gplc "${gplc_options[@]}" -o "$work/$name.gplc" "$root/bench/gprolog_bench.pl" "$file" \
        >"$work/$name.gplc.err" 2>&1; then
      native=$(bench_best "$work/$name.gplc.err" "$work/$name.gplc")
    else
      native=-
    fi
    [ "$native" = - ] && failed=yes
    g=$(bench_ratio "$ours" "$native")
    [ "$g" != - ] && gplc_ratios+=("$g")
    gn=$(bench_ratio "$nat" "$native")
    [ "$gn" != - ] && native_gplc_ratios+=("$gn")
    gh=$(bench_ratio "$hot" "$native")
    [ "$gh" != - ] && hot_gplc_ratios+=("$gh")
    printf '%-11s %9s %9s %9s %9s %9s %9s %10s %10s %10s %10s %10s %10s %10s %10s\n' "$name" "$ours" "$nat" "$warm" \
      "$hot" "$theirs" "$native" "$r" "$rn" "$rw" "$rh" "$rhs" "$g" "$gn" "$gh"
  else
    printf '%-11s %9s %9s %9s %9s %9s %10s %10s %10s %10s %10s\n' "$name" "$ours" "$nat" "$warm" "$hot" "$theirs" "$r" \
      "$rn" "$rw" "$rh" "$rhs"
  fi
done

# mean LABEL RATIO...: the geometric mean and the largest of the ratios.
mean() {
  local label=$1
  shift
  if [ $# -eq 0 ]; then
    echo "$label: no ratios"
    return
  fi
  printf '%s\n' "$@" | awk -v l="$label" '
    { if ($1 <= 0) $1 = 0.01; s += log($1); n++; if ($1 > m) m = $1 }
    END { printf "%s: geometric mean %.2f over %d programs, largest %.2f\n", l, exp(s / n), n, m }'
}
echo "best of $runs runs; user CPU seconds"
[ "$failed" = yes ] && echo "-: the program failed or did not build there; see $work/NAME.SYSTEM.err"
mean "ours/swipl" "${swipl_ratios[@]}"
mean "native/swipl" "${native_swipl_ratios[@]}"
mean "warm/swipl" "${warm_swipl_ratios[@]}"
mean "hot/ours" "${hot_ratios[@]}"
mean "hot/swipl" "${hot_swipl_ratios[@]}"
if [ "$gplc_ok" = yes ]; then
  mean "ours/gplc" "${gplc_ratios[@]}"
  mean "native/gplc" "${native_gplc_ratios[@]}"
  mean "hot/gplc" "${hot_gplc_ratios[@]}"
fi
exit 0
