"""What the tests that check mzn-lorvika's every solution (-a) against a
brute-force enumeration share: running a model, reading its solutions,
and the seeded loop over random models that reports each difference with
its seed and model."""
import argparse
import itertools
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


def brute_force(doms, nb, cons):
    """The solutions, as printed, of integer variables over the ranges doms
    followed by nb Booleans: every assignment that each check of the
    (text, check) pairs cons accepts, a check taking (ints, bools)."""
    expected = set()
    for ints in itertools.product(*[range(lo, hi + 1) for lo, hi in doms]):
        for bools in itertools.product([False, True], repeat=nb):
            if all(check((ints, bools)) for _, check in cons):
                expected.add(tuple(str(k) for k in ints) + tuple("true" if t else "false" for t in bools))
    return expected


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


def joined(fzns):
    """One model of the models fzns, whose variables' names differ: their
    declarations, then their constraints, then one solve item."""
    lines = [l for fzn in fzns for l in fzn.splitlines() if l and not l.startswith("solve ")]
    decls = [l for l in lines if not l.startswith("constraint ")]
    return "\n".join(decls + [l for l in lines if l.startswith("constraint ")] + ["solve satisfy;"]) + "\n"


def check_batched(mzn, make, r, seed, count, limit=2048):
    """check_models for count models of make(r, prefix), whose variables'
    names start with the prefix, run several to a process: models with
    solutions are joined while the product of their numbers of solutions
    stays within limit, and the joined model's solutions are checked
    against that product; a model without solutions runs alone. A batch
    that differs is run again model by model, so that a failure prints
    the seed and number of the model that differs. The number of
    failures, each printed."""
    models = [make(r, "m%d_" % i) for i in range(count)]
    batches, current, size = [], [], 1
    for i, (_, _, expected) in enumerate(models):
        if not expected:
            batches.append([i])
            continue
        if current and size * len(expected) > limit:
            batches.append(current)
            current, size = [], 1
        current.append(i)
        size *= len(expected)
    if current:
        batches.append(current)
    failures = 0
    with tempfile.NamedTemporaryFile("w", suffix=".fzn") as f:
        for batch in batches:
            names = [n for i in batch for n in models[i][0]]
            expected = {sum(t, ()) for t in itertools.product(*(models[i][2] for i in batch))}
            done = run(mzn, f, joined([models[i][1] for i in batch]), ["-a"])
            if done.returncode == 0 and solutions(done.stdout, names) == expected:
                continue
            before = failures
            for i in batch:
                names, fzn, expected = models[i]
                alone = run(mzn, f, fzn, ["-a"])
                if alone.returncode != 0 or solutions(alone.stdout, names) != expected:
                    failures += 1
                    print("seed %d, model %d: expected %s, got %r %r\n%s"
                          % (seed, i, sorted(expected), alone.stdout, alone.stderr, fzn))
            if failures == before:
                failures += 1
                print("seed %d, models %s: each right alone, wrong together: got %r %r"
                      % (seed, batch, done.stdout, done.stderr))
    print("%d passed, %d failed" % (count - failures, failures))
    return failures


def main(make, extra=None, batched=False):
    """The command line MZN-LORVIKA [--seed S] [--count N]: check_models of
    make and extra from the seed (check_batched when batched); exits 1 on a
    failure."""
    p = argparse.ArgumentParser()
    p.add_argument("mzn")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--count", type=int, default=150)
    a = p.parse_args()
    if batched:
        failures = check_batched(a.mzn, make, random.Random(a.seed), a.seed, a.count)
    else:
        failures = check_models(a.mzn, make, random.Random(a.seed), a.seed, a.count, extra)
    sys.exit(1 if failures else 0)
