#!/usr/bin/env python3
"""mzn-lorvika on random models of Boolean clauses and their reified forms
(bool_clause, bool_clause_reif, bool_clause_imp, array_bool_or,
array_bool_and), with variables repeated within and across the literal
lists and the constants true and false among them: every solution (-a)
against the solutions a brute-force enumeration finds. Seeded; a failure
prints the seed and the model.
Usage: clauses.py MZN-LORVIKA [--seed S] [--count N]"""
import itertools

from enumeration import main, literal_text as text, literal_value as value


def literal(r, n):
    """A variable index, or the constant True or False (rarely)."""
    if r.random() < 0.1:
        return r.choice([True, False])
    return r.randrange(n)


def model(r):
    """The FlatZinc text, the variables' names and the expected solutions."""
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
            expected.add(tuple("true" if v else "false" for v in vals))
    return ["b%d" % (i + 1) for i in range(n)], "\n".join(fzn) + "\n", expected


main(model)
