#!/usr/bin/env bash
# Packs generated 2-D and 3-D instances (a box cut into pieces that must
# go back into it), and congruent rectangles turned or not into a box, with
# geost and with diffn, and prints the search nodes
# and CPU seconds of each; "-" where diffn is not there or a run failed.
# Never a test, never asserted.
#
# Usage: bench/geost/run.sh [BUILD_DIR [INSTANCE...]]
#   BUILD_DIR  a build of this system (default: build)
#   INSTANCE   names of instance/4 or congruent/4 in packing.pl (default: all)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
[ $# -gt 0 ] && shift
lorvika="$build/bin/lorvika"
[ -x "$lorvika" ] || lorvika="$(ls "$build"/bin/lorvika-* 2>/dev/null | head -n 1)"
if [ $# -gt 0 ]; then
  instances=("$@")
else
  mapfile -t instances < <(sed -n 's/^\(instance\|congruent\)(\([a-z0-9_]*\),.*/\2/p' "$here/packing.pl")
fi
run() {
  "$lorvika" --noinfo --nologo -l "$here/packing.pl" --goal main. -- "$1" "$2" 2>/dev/null </dev/null || echo "- -"
}
printf "%-22s %12s %10s %12s %10s\n" instance geost_nodes geost_s diffn_nodes diffn_s
for i in "${instances[@]}"; do
  read -r gn gt < <(run "$i" geost)
  read -r dn dt < <(run "$i" diffn)
  printf "%-22s %12s %10s %12s %10s\n" "$i" "$gn" "$gt" "$dn" "$dt"
done
