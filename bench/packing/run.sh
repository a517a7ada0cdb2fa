#!/bin/sh
# Rectangle packing (diffn) and bin packing (bin_packing) instances on this
# system's library(clpfd): prints per instance its answer, the search nodes
# and the CPU seconds of posting and search (bench/packing/packing.pl). An
# instance not finished within the time limit shows nothing after its
# name. Speed is printed, never asserted.
# Usage: bench/packing/run.sh [--limit SECONDS] [BUILD_DIR [INSTANCE...]]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
limit=300
bench_options --limit "[--limit SECONDS] [BUILD_DIR [INSTANCE...]]" "$@"
shift "$bench_shift"
build=$(bench_build "${1:-$here/../../build}")
[ $# -gt 0 ] && shift
if [ $# -gt 0 ]; then
  printf '%-24s%-12s%-12s%s\n' instance answer nodes seconds
  for name in "$@"; do
    timeout "$limit" "$build/bin/lorvika" --noinfo --nologo -l "$here/packing.pl" --goal main. -- "$name" \
      </dev/null 2>/dev/null | tail -n +2 || echo "$name"
  done
else
  timeout "$limit" "$build/bin/lorvika" --noinfo --nologo -l "$here/packing.pl" --goal main. </dev/null
fi
