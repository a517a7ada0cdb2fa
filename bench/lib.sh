# Shared by the benchmark runners, which source it (bash and sh alike): the
# checks of their options, the build they time, their scratch directories,
# the best of N runs and the ratio of two measures.

# bench_options OPTIONS USAGE ARG...: takes the runner's leading options
# among OPTIONS (--runs N into $runs, --limit SECONDS into $limit,
# --consult sets $consult to yes); $bench_shift is the number of arguments
# they took. Any other option, or one without its number, ends the runner
# with the usage line.
bench_options() {
  local options="$1" usage="$2"
  shift 2
  bench_shift=0
  while [ $# -gt 0 ]; do
    case "$1" in -*) ;; *) break ;; esac
    case " $options " in
      *" $1 "*) ;;
      *) echo "usage: $0 $usage" >&2; exit 2 ;;
    esac
    if [ "$1" = --consult ]; then
      consult=yes
      shift
      bench_shift=$((bench_shift + 1))
      continue
    fi
    [ $# -ge 2 ] || { echo "usage: $0 $usage" >&2; exit 2; }
    case "$1" in
      --runs) runs=$2 ;;
      --limit) limit=$2 ;;
    esac
    shift 2
    bench_shift=$((bench_shift + 2))
  done
  case " $options " in *" --runs "*) bench_positive "$runs" "--runs needs a positive number" ;; esac
  case " $options " in *" --limit "*) bench_positive "$limit" "--limit needs a positive number of seconds" ;; esac
}

# bench_positive VALUE MESSAGE: ends the runner (status 2) with MESSAGE
# unless VALUE is a positive whole number.
bench_positive() {
  case "$1" in
    '' | *[!0-9]* | 0) echo "$0: $2" >&2; exit 2 ;;
  esac
}

# bench_build DIR: the absolute path of the build DIR.
bench_build() {
  (cd "$1" && pwd)
}

# bench_console BUILD: the build's console program; ends the runner when
# there is none.
bench_console() {
  [ -x "$1/bin/lorvika" ] || { echo "$0: no console program $1/bin/lorvika" >&2; exit 2; }
  echo "$1/bin/lorvika"
}

# bench_work DIR: makes the directory where runs leave their files.
bench_work() {
  mkdir -p "$1"
  echo "$1"
}

# bench_scratch: a scratch directory in $tmp, removed when the runner ends.
bench_scratch() {
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
}

# bench_minizinc BUILD: the FlatZinc solver of the build in $mzn, and its
# solver configuration where minizinc finds it.
bench_minizinc() {
  mzn=$1/bin/mzn/mzn-lorvika
  MZN_SOLVER_PATH=$1/share/minizinc/solvers
  export MZN_SOLVER_PATH
}

# bench_least A B: the smaller of two measures, B when A is "-".
bench_least() {
  awk -v a="$1" -v t="$2" 'BEGIN { if (a == "-" || t + 0 < a + 0) print t; else print a }'
}

# bench_best ERR CMD...: the least of $runs measures, each the last line
# CMD prints, or "-" when a run fails or prints nothing (the runner sets
# pipefail). Standard input is empty; standard error is added to the file
# ERR.
bench_best() {
  local err="$1" b=- t i=0
  shift
  while [ "$i" -lt "$runs" ]; do
    if ! t=$("$@" </dev/null 2>>"$err" | tail -n 1) || [ -z "$t" ]; then
      echo -
      return
    fi
    b=$(bench_least "$b" "$t")
    i=$((i + 1))
  done
  echo "$b"
}

# bench_ratio A B [DIGITS]: A / B with DIGITS decimals (default 2), "-" when
# either is; a B of zero counts as 0.001.
bench_ratio() {
  awk -v a="$1" -v b="$2" -v d="${3:-2}" 'BEGIN {
    if (a == "-" || b == "-") { print "-"; exit }
    if (b <= 0) b = 0.001
    printf "%." d "f", a / b }'
}
