#!/usr/bin/env python3
"""mzn-lorvika on random models of Boolean clauses and their reified forms
(bool_clause, bool_clause_reif, bool_clause_imp, array_bool_or,
array_bool_and), with variables repeated within and across the literal
lists and the constants true and false among them: every solution (-a)
against the solutions a brute-force enumeration finds. Seeded; a failure
prints the seed and the model.
Usage: clauses.py MZN-LORVIKA [--seed S] [--count N]"""
import argparse
import itertools
import random
import subprocess
import sys
import tempfile


def literal(r, n):
    """A variable index, or the constant True or False (rarely)."""
    if r.random() < 0.1:
        return r.choice([True, False])
    return r.randrange(n)


def text(lit):
    return ("true" if lit else "false") if isinstance(lit, bool) else "b%d" % (lit + 1)


def value(lit, vals):
    return lit if isinstance(lit, bool) else vals[lit]


def model(r):
    """A list of constraints, each (FlatZinc text, check of an assignment)."""
    n = r.randint(1, 5)
    cons = []
    for _ in range(r.randint(1, 4)):
        kind = r.choice(["clause", "reif", "imp", "or", "and"])
        ps = [literal(r, n) for _ in range(r.randint(0, 3))]
        ns = [literal(r, n) for _ in range(r.randint(0, 3))]
        b = literal(r, n)
        arr = lambda ls: "[%s]" % ",".join(text(l) for l in ls)
        clause = lambda v, ps=ps, ns=ns: any(value(l, v) for l in ps) or any(not value(l, v) for l in ns)
        if kind == "clause":
            cons.append(("bool_clause(%s,%s)" % (arr(ps), arr(ns)), clause))
        elif kind == "reif":
            cons.append(("bool_clause_reif(%s,%s,%s)" % (arr(ps), arr(ns), text(b)),
                         lambda v, c=clause, b=b: c(v) == value(b, v)))
        elif kind == "imp":
            cons.append(("bool_clause_imp(%s,%s,%s)" % (arr(ps), arr(ns), text(b)),
                         lambda v, c=clause, b=b: c(v) or not value(b, v)))
        elif kind == "or":
            cons.append(("array_bool_or(%s,%s)" % (arr(ps), text(b)),
                         lambda v, ps=ps, b=b: any(value(l, v) for l in ps) == value(b, v)))
        else:
            cons.append(("array_bool_and(%s,%s)" % (arr(ps), text(b)),
                         lambda v, ps=ps, b=b: all(value(l, v) for l in ps) == value(b, v)))
    fzn = ["var bool: b%d :: output_var;" % (i + 1) for i in range(n)]
    fzn += ["constraint %s;" % c for c, _ in cons]
    fzn.append("solve satisfy;")
    expected = set()
    for vals in itertools.product([False, True], repeat=n):
        if all(check(vals) for _, check in cons):
            expected.add(tuple(vals))
    return n, "\n".join(fzn) + "\n", expected


def solutions(out, n):
    """The solutions printed, as tuples; None when the output is malformed."""
    if out.strip().endswith("=====UNSATISFIABLE====="):
        return set()
    if not out.endswith("----------\n==========\n"):
        return None
    found = set()
    for block in out[:-len("==========\n")].split("----------\n")[:-1]:
        vals = {}
        for line in block.splitlines():
            name, _, v = line.rstrip(";").partition(" = ")
            vals[name] = v == "true"
        if len(vals) != n:
            return None
        found.add(tuple(vals["b%d" % (i + 1)] for i in range(n)))
    return found


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mzn")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--count", type=int, default=150)
    a = p.parse_args()
    r = random.Random(a.seed)
    failures = 0
    with tempfile.NamedTemporaryFile("w", suffix=".fzn") as f:
        for i in range(a.count):
            n, fzn, expected = model(r)
            f.seek(0)
            f.truncate()
            f.write(fzn)
            f.flush()
            run = subprocess.run([a.mzn, "-a", f.name], capture_output=True, text=True, timeout=120)
            found = solutions(run.stdout, n)
            if run.returncode != 0 or found != expected:
                failures += 1
                print("seed %d, model %d: expected %s, got %r\n%s" % (a.seed, i, sorted(expected), run.stdout, fzn))
    print("%d passed, %d failed" % (a.count - failures, failures))
    sys.exit(1 if failures else 0)


main()
