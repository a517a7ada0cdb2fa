#!/usr/bin/env python3
"""mzn-lorvika on random models that mix long constraints (more than 32
elements in their arrays, which the driver posts after the rest of the
model) with short ones: linear (in)equations and their reified forms over
a few integer variables repeated many times, and clauses, conjunctions and
disjunctions over a few Booleans repeated, constants among them; the
constraints in a random order, some unsatisfiable. Every solution (-a)
against the solutions a brute-force enumeration finds; then a long
constraint whose sum leaves the solver's range, after a short one that
holds: an error of its own line. Seeded; a failure prints the seed and the
model.
Usage: long_constraints.py MZN-LORVIKA [--seed S] [--count N]"""
import itertools

from enumeration import main, literal_text as text, literal_value as value, run

DOMAIN = range(-2, 3)


def linear(r, ints, long):
    """A linear constraint: (FlatZinc text, check over ints' values, bools)."""
    n = r.randint(33, 50) if long else r.randint(1, 3)
    cs = [r.choice([-3, -2, -1, 1, 2, 3]) for _ in range(n)]
    xs = [r.randrange(len(ints)) for _ in range(n)]
    rel = r.choice(["le", "eq", "ne"])
    # A constant near the sum at a random point, so that some hold.
    point = [r.choice(DOMAIN) for _ in ints]
    k = sum(c * point[x] for c, x in zip(cs, xs)) + r.randint(-2, 2)
    test = {"le": lambda s: s <= k, "eq": lambda s: s == k, "ne": lambda s: s != k}[rel]
    total = lambda iv: sum(c * iv[x] for c, x in zip(cs, xs))
    args = "[%s],[%s],%d" % (",".join(map(str, cs)), ",".join(ints[x] for x in xs), k)
    if r.random() < 0.3:
        b = r.randrange(3)
        return ("int_lin_%s_reif(%s,b%d)" % (rel, args, b + 1),
                lambda iv, bv, t=total, b=b: test(t(iv)) == bv[b])
    return "int_lin_%s(%s)" % (rel, args), lambda iv, bv, t=total: test(t(iv))


def literal(r):
    """A Boolean's index, or the constant True or False (rarely)."""
    return r.choice([True, False]) if r.random() < 0.05 else r.randrange(3)


def boolean(r, long):
    """A clause, conjunction or disjunction: (text, check)."""
    n = lambda: r.randint(17, 40) if long else r.randint(1, 3)
    arr = lambda ls: "[%s]" % ",".join(text(l) for l in ls)
    kind = r.choice(["clause", "and", "or"])
    if kind == "clause":
        ps, ns = [literal(r) for _ in range(n())], [literal(r) for _ in range(n())]
        return ("bool_clause(%s,%s)" % (arr(ps), arr(ns)),
                lambda iv, bv: any(value(l, bv) for l in ps) or any(not value(l, bv) for l in ns))
    xs, b = [literal(r) for _ in range(2 * n())], literal(r)
    if kind == "and":
        return ("array_bool_and(%s,%s)" % (arr(xs), text(b)),
                lambda iv, bv: all(value(l, bv) for l in xs) == value(b, bv))
    return ("array_bool_or(%s,%s)" % (arr(xs), text(b)),
            lambda iv, bv: any(value(l, bv) for l in xs) == value(b, bv))


def model(r):
    """The FlatZinc text, the variables' names and the expected solutions."""
    ints = ["x%d" % (i + 1) for i in range(r.randint(1, 3))]
    cons = []
    for _ in range(r.randint(2, 6)):
        long = r.random() < 0.5
        cons.append(linear(r, ints, long) if r.random() < 0.6 else boolean(r, long))
    fzn = ["var %d..%d: %s :: output_var;" % (DOMAIN[0], DOMAIN[-1], x) for x in ints]
    fzn += ["var bool: b%d :: output_var;" % (i + 1) for i in range(3)]
    fzn += ["constraint %s;" % c for c, _ in cons]
    fzn.append("solve satisfy;")
    names = ints + ["b1", "b2", "b3"]
    expected = set()
    for iv in itertools.product(DOMAIN, repeat=len(ints)):
        for bv in itertools.product([False, True], repeat=3):
            if all(check(iv, bv) for _, check in cons):
                expected.add(tuple(str(v) for v in iv) + tuple("true" if v else "false" for v in bv))
    return names, "\n".join(fzn) + "\n", expected


def overflow(mzn, f):
    """Line 3 holds; line 4, posted after it, sums past 2^60: an error of
    line 4."""
    big = 2 ** 59
    fzn = ("var 0..10: x :: output_var;\nvar 0..10: y;\nconstraint int_le(x,y);\n"
           "constraint int_lin_eq([%s],[%s],0);\nsolve satisfy;\n"
           % (",".join([str(big)] * 40), ",".join(["x", "y"] * 20)))
    done = run(mzn, f, fzn, [])
    want = "line 4: constraint int_lin_eq: an integer beyond the solver's range"
    if done.returncode != 1 or want not in done.stderr + done.stdout:
        return ("the overflow of a long constraint: expected %r, exit 1; got exit %d, %r %r"
                % (want, done.returncode, done.stdout, done.stderr))
    return None


main(model, overflow)
