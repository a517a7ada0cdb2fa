#!/bin/sh
# Runs a test file of library(clpfd) in a restored saved state: one console
# loads the harness and the file and saves the program, a second restores
# the state and runs the tests. The indexical definitions live in the
# plug-in's memory, which the state does not carry: the restore must
# install them again, the library's own and the file's.
# Usage: restored.sh CONSOLE HARNESS FILE
console=$1
harness=$2
file=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$console" --noinfo --nologo -l "$harness" -l "$file" --goal "save_program('$dir/tests.sav'), halt." || exit 1
"$console" --noinfo --nologo -r "$dir/tests.sav" --goal "run_tests."
