#!/bin/sh
# Runs mzn-lorvika on every FlatZinc file of cases/ (with the flags of its
# "% args:" line) and compares what it prints, standard error included, and
# its exit code with the file's .expected beside it.
# Usage: run_cases.sh MZN-LORVIKA CASES-DIRECTORY
program=$1
dir=$2
failed=0
for model in "$dir"/*.fzn; do
  name=${model%.fzn}
  args=$(sed -n 's/^% args: //p' "$model")
  # shellcheck disable=SC2086
  got=$(cd "$dir" && "$program" $args "$(basename "$model")" 2>&1; echo "exit $?")
  if [ "$got" != "$(cat "$name.expected")" ]; then
    echo "FAILED $(basename "$model")"
    echo "$got" | diff "$name.expected" - | head -20
    failed=1
  fi
done
exit $failed
