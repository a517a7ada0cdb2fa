#!/usr/bin/env python3
"""Set variables through minizinc, which hands this solver each set as an
array of Booleans, one per value it may hold: random small models over
two or three sets of 1..3 or 1..4 and one or two integers, with set
operations that name one set on both sides (s1 intersect s1, s0 symdiff
s0), membership, subset, equality and disequality of set expressions,
cardinalities compared with integers, and reified forms of them (an
implication, a disjunction, an exclusive or). The output leaves some
variables out. Each model is checked against a brute-force enumeration:
-a prints exactly the distinct projections of its solutions, or
UNSATISFIABLE; an optimisation ends on an optimal value.
Models for which MiniZinc's own compiler builds an output model it cannot
evaluate (a circular definition, reported or ending in its stack
overflow; s2 = s2 intersect s1 makes one) are skipped.
Seeded; a failure prints the seed and the model.
Usage: set_models.py [--seed S] [--count N] [--model SEED]"""
import itertools
import random
import sys

import toolchain
from toolchain import solutions, status, value_text

TIMEOUT = 120
OPERATIONS = {"union": "|", "intersect": "&", "diff": "-", "symdiff": "^"}


class Model:
    """A random model: its MiniZinc text, and each constraint also as a
    Python expression over frozensets and integers."""

    def __init__(self, r):
        self.sets = ["s%d" % i for i in range(r.randint(2, 3))]
        self.ints = ["x%d" % i for i in range(r.randint(1, 2))]
        self.universe = r.randint(3, 4)
        self.doms = {x: (r.randint(-1, 1), r.randint(2, 4)) for x in self.ints}
        self.r = r
        cons = [self.constraint() for _ in range(r.randint(2, 4))]
        self.outs = [v for v in self.sets + self.ints if r.random() < 0.6] or [self.sets[0]]
        self.obj = None
        if r.random() < 0.3:
            self.obj = (self.integer(), r.choice(["minimize", "maximize"]))
        lines = ["var set of 1..%d: %s;" % (self.universe, s) for s in self.sets]
        lines += ["var %d..%d: %s;" % (self.doms[x] + (x,)) for x in self.ints]
        lines += ["constraint %s;" % mzn for mzn, _ in cons]
        shown = ", \" \", ".join("show(%s)" % v for v in self.outs)
        if self.obj:
            lines.append("solve %s %s;" % (self.obj[1], self.obj[0][0]))
            lines.append('output [%s, " ", show(%s), "\\n"];' % (shown, self.obj[0][0]))
        else:
            lines.append("solve satisfy;")
            lines.append('output [%s, "\\n"];' % shown)
        self.mzn = "\n".join(lines) + "\n"
        self.test = compile(" and ".join("(%s)" % py for _, py in cons), "constraints", "eval")

    def set_expr(self):
        r = self.r
        if r.random() < 0.4:
            v = r.choice(self.sets)
            return v, v
        a, b = r.choice(self.sets), r.choice(self.sets)
        op = r.choice(sorted(OPERATIONS))
        return "(%s %s %s)" % (a, op, b), "(%s %s %s)" % (a, OPERATIONS[op], b)

    def integer(self):
        r = self.r
        k = r.randint(0, 2)
        if k == 0:
            v = r.choice(self.ints)
            return v, v
        if k == 1:
            m, p = self.set_expr()
            return "card(%s)" % m, "len(%s)" % p
        c = str(r.randint(0, 3))
        return c, c

    def constraint(self):
        r = self.r
        s, t, i, j = self.set_expr(), self.set_expr(), self.integer(), self.integer()
        k = r.randint(0, 8)
        if k == 0:
            return "%s subset %s" % (s[0], t[0]), "%s <= %s" % (s[1], t[1])
        if k == 1:
            return "%s in %s" % (i[0], s[0]), "(%s) in %s" % (i[1], s[1])
        if k == 2:
            return "%s = %s" % (s[0], t[0]), "%s == %s" % (s[1], t[1])
        if k == 3:
            op = r.choice(["<", "<=", "=", "!="])
            return "%s %s %s" % (i[0], op, j[0]), "(%s) %s (%s)" % (i[1], "==" if op == "=" else op, j[1])
        if k == 4:
            return "not (%s in %s)" % (i[0], s[0]), "not ((%s) in %s)" % (i[1], s[1])
        if k == 5:
            u, w = self.set_expr(), self.set_expr()
            return ("(%s in %s) -> (%s subset %s)" % (i[0], s[0], u[0], w[0]),
                    "(not ((%s) in %s)) or (%s <= %s)" % (i[1], s[1], u[1], w[1]))
        if k == 6:
            return ("(%s = %s) \\/ (%s != %s)" % (i[0], j[0], s[0], t[0]),
                    "((%s) == (%s)) or (%s != %s)" % (i[1], j[1], s[1], t[1]))
        if k == 7:
            return "%s != %s" % (s[0], t[0]), "%s != %s" % (s[1], t[1])
        return ("(%s subset %s) xor (%s subset %s)" % (s[0], t[0], t[0], s[0]),
                "(%s <= %s) != (%s <= %s)" % (s[1], t[1], t[1], s[1]))

    def enumerate(self):
        """The distinct printed projections of the solutions, and the
        optimal objective (None without solutions or objective)."""
        subsets = [frozenset(c) for k in range(self.universe + 1)
                   for c in itertools.combinations(range(1, self.universe + 1), k)]
        ocode = compile(self.obj[0][1], "objective", "eval") if self.obj else None
        shown, best = set(), None
        for sv in itertools.product(subsets, repeat=len(self.sets)):
            for xv in itertools.product(*[range(lo, hi + 1) for lo, hi in (self.doms[x] for x in self.ints)]):
                env = dict(zip(self.sets, sv))
                env.update(zip(self.ints, xv))
                if not eval(self.test, {}, env):
                    continue
                shown.add(" ".join(value_text(env[v]) for v in self.outs))
                if ocode:
                    o = eval(ocode, {}, env)
                    if best is None or (o < best if self.obj[1] == "minimize" else o > best):
                        best = o
        return shown, best


def check(seed, tmp):
    m = Model(random.Random(seed))
    path = toolchain.write_model(tmp, seed, m.mzn)
    shown, best = m.enumerate()
    code, out, err = toolchain.run("lorvika", ([] if m.obj else ["-a"]) + [path], TIMEOUT)
    if "circular definition" in err or "Memory violation detected" in err:
        return "skip"
    if code != 0:
        return "exit %s: %s" % (code, err[-400:])
    got = solutions(out)
    st = status(out)
    if not shown:
        return None if st == "=====UNSATISFIABLE=====" else "expected UNSATISFIABLE, got %s %s" % (st, got)
    if st != "complete":
        return "search did not end: %s" % st
    if m.obj:
        last = got[-1].split() if got else []
        return None if last and int(last[-1]) == best else "expected optimum %d, got %s" % (best, got)
    if len(got) != len(set(got)) or set(got) != shown:
        return "expected %s\ngot %s" % (sorted(shown), got)
    return None


if __name__ == "__main__":
    sys.exit(toolchain.seeded_main(check, count=40,
                                   summary="{models} models, {failed} wrong, {skipped} skipped (MiniZinc's output model)"))
