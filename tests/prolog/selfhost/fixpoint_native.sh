#!/usr/bin/env bash
# The fixpoint stage with the compiler running as native code: every
# predicate, the compiler's included, is compiled to native code at its
# first call (LV_TEST_NATIVE=all), the boot file written must be the one
# the system booted from, and the native-code statistics printed at exit
# must show at least MIN predicates compiled and as many code blocks in use,
# so that a run that fell back to the emulator does not pass unseen.
# Usage: fixpoint_native.sh MIN BOOT.ql LVQLC_SYSTEM WORK_DIR SOURCE.pl...
set -euo pipefail
min=$1
shift
work=$3
mkdir -p "$work"
stats="$work/jit_stats.txt"
if ! LV_TEST_NATIVE=all LV_JIT_PRINT_STATS=yes "$(dirname "$0")/fixpoint.sh" "$@" 2>"$stats"; then
  cat "$stats" >&2
  exit 1
fi
stat() { awk -v k="$1" '$1 == k { print $2 }' "$stats"; }
compiled=$(stat njitted)
used=$(stat n_checkalloc_code_used)
echo "predicates compiled to native code: ${compiled:-none}, code blocks in use: ${used:-none}"
[ -n "$compiled" ] && [ "$compiled" -ge "$min" ] && [ -n "$used" ] && [ "$used" -ge "$min" ] || {
  echo "fewer than $min predicates ran natively" >&2
  cat "$stats" >&2
  exit 1
}
