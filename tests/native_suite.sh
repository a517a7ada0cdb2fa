#!/bin/sh
# Runs the whole suite with a native-code policy set in every process the
# tests start (LV_JIT=yes: predicates compiled once they are called often,
# the default; LV_JIT=all: every predicate at its first call). Not part of
# the plain suite, which already runs the native variants of the
# differential corpus, the random programs and the built-in tables.
#
# Usage: tests/native_suite.sh [--all] [BUILD_DIR [CTEST_ARGUMENT...]]
#   e.g. tests/native_suite.sh build -j4 -R Fd
set -eu
mode=yes
if [ "${1:-}" = "--all" ]; then
  mode=all
  shift
fi
build="${1:-build}"
[ $# -gt 0 ] && shift
[ -f "$build/CTestTestfile.cmake" ] || { echo "$0: no build in $build" >&2; exit 2; }
LV_JIT=$mode exec ctest --test-dir "$build" "$@"
