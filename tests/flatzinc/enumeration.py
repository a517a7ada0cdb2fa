"""What the tests that check mzn-lorvika's every solution (-a) against a
brute-force enumeration share: running a model, reading its solutions,
and the seeded loop over random models that reports each difference with
its seed and model."""
import argparse
import random
import subprocess
import sys
import tempfile

from toolchain import solutions as blocks


def literal_text(lit):
    """A Boolean literal: a variable's index (b1 for 0) or True or False."""
    return ("true" if lit else "false") if isinstance(lit, bool) else "b%d" % (lit + 1)


def literal_value(lit, bv):
    return lit if isinstance(lit, bool) else bv[lit]


def solutions(out, names):
    """The solutions printed, as tuples of the texts of names' values; None
    when the output is malformed or a solution shows other names."""
    if out.strip().endswith("=====UNSATISFIABLE====="):
        return set()
    if not out.endswith("----------\n==========\n"):
        return None
    found = set()
    for block in blocks(out):
        vals = dict(line.rstrip(";").split(" = ") for line in block.splitlines())
        if sorted(vals) != sorted(names):
            return None
        found.add(tuple(vals[n] for n in names))
    return found


def run(mzn, f, fzn, args):
    """mzn ARGS on the text fzn, written to the open file f."""
    f.seek(0)
    f.truncate()
    f.write(fzn)
    f.flush()
    return subprocess.run([mzn] + args + [f.name], capture_output=True, text=True, timeout=120)


def check_models(mzn, make, r, seed, count, extra=None):
    """count models of make(r) (names, FlatZinc text, expected solutions),
    each run with -a and its solutions compared; then extra(mzn, f), f the
    file to write models to, for checks of its own that return a failure
    message or None. The number of failures, each printed."""
    failures = 0
    with tempfile.NamedTemporaryFile("w", suffix=".fzn") as f:
        for i in range(count):
            names, fzn, expected = make(r)
            done = run(mzn, f, fzn, ["-a"])
            if done.returncode != 0 or solutions(done.stdout, names) != expected:
                failures += 1
                print("seed %d, model %d: expected %s, got %r %r\n%s"
                      % (seed, i, sorted(expected), done.stdout, done.stderr, fzn))
        problem = extra(mzn, f) if extra is not None else None
        if problem is not None:
            failures += 1
            print(problem)
    print("%d passed, %d failed" % (count + (extra is not None) - failures, failures))
    return failures


def main(make, extra=None):
    """The command line MZN-LORVIKA [--seed S] [--count N]: check_models of
    make and extra from the seed; exits 1 on a failure."""
    p = argparse.ArgumentParser()
    p.add_argument("mzn")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--count", type=int, default=150)
    a = p.parse_args()
    failures = check_models(a.mzn, make, random.Random(a.seed), a.seed, a.count, extra)
    sys.exit(1 if failures else 0)
