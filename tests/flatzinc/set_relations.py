#!/usr/bin/env python3
"""Set variables through minizinc, beyond set_models.py: the order of sets
(<, <=, >, >=: lexicographic on their sorted elements, as MiniZinc
orders sets, so {1,2} < {2} and {1} < {1,2}), reified and implied order,
subset, equality and disjointness, membership of a variable reified and
in an exclusive or, cardinality reified and in disjunctions, an element
of an array of sets at a variable index (offset index sets), unions and
intersections over arrays, sums over a set and sets of variables. Sets
over ranges with a lower bound of 0 or 1. Each model is checked against
a brute-force enumeration: -a prints exactly its solutions, or
UNSATISFIABLE. Models for which MiniZinc's own compiler fails (a
circular definition, its stack overflow) are skipped.
Seeded; a failure prints the seed and the model.
Usage: set_relations.py [--seed S] [--count N] [--model SEED]"""
import itertools
import random
import sys

import toolchain
from toolchain import value_text

TIMEOUT = 120
OPERATIONS = {"union": "|", "intersect": "&", "diff": "-", "symdiff": "^"}
RELATIONS = {"<": "L(%s) < L(%s)", "<=": "L(%s) <= L(%s)", ">": "L(%s) > L(%s)", ">=": "L(%s) >= L(%s)",
             "subset": "%s <= %s", "superset": "%s >= %s", "=": "%s == %s", "!=": "%s != %s"}


def L(s):
    """A set's elements in order: Python orders these lists as MiniZinc
    orders sets."""
    return sorted(s)


class Model:
    def __init__(self, r):
        self.r = r
        self.sets = ["s%d" % i for i in range(r.randint(2, 3))]
        self.ranges = {}
        for s in self.sets:
            lo = r.randint(0, 1)
            self.ranges[s] = (lo, lo + r.randint(1, 2))
        self.ints = ["x%d" % i for i in range(r.randint(1, 2))]
        self.doms = {x: (r.randint(-1, 1), r.randint(1, 3)) for x in self.ints}
        self.bools = ["b%d" % i for i in range(r.randint(1, 2))]
        cons = [self.constraint() for _ in range(r.randint(1, 4))]
        lines = ['include "disjoint.mzn";']
        lines += ["var set of %d..%d: %s;" % (self.ranges[s] + (s,)) for s in self.sets]
        lines += ["var %d..%d: %s;" % (self.doms[x] + (x,)) for x in self.ints]
        lines += ["var bool: %s;" % b for b in self.bools]
        lines += ["constraint %s;" % mzn for mzn, _ in cons]
        self.outs = self.sets + self.ints + self.bools
        lines.append("solve satisfy;")
        lines.append('output [%s, "\\n"];' % ", \" \", ".join("show(%s)" % v for v in self.outs))
        self.mzn = "\n".join(lines) + "\n"
        self.test = compile(" and ".join("(%s)" % py for _, py in cons), "constraints", "eval")

    def set_expr(self):
        r = self.r
        k = r.random()
        if k < 0.6:
            v = r.choice(self.sets)
            return v, v
        if k < 0.75:
            c = sorted(set(r.randint(0, 3) for _ in range(r.randint(0, 2))))
            return "{%s}" % ",".join(map(str, c)), "frozenset(%s)" % c
        a, b, op = r.choice(self.sets), r.choice(self.sets), r.choice(sorted(OPERATIONS))
        return "(%s %s %s)" % (a, op, b), "(%s %s %s)" % (a, OPERATIONS[op], b)

    def integer(self):
        r = self.r
        if r.random() < 0.7:
            v = r.choice(self.ints)
        else:
            v = str(r.randint(-1, 3))
        return v, v

    def constraint(self):
        r = self.r
        k, b = r.randint(0, 14), r.choice(self.bools)
        s, t, i = self.set_expr(), self.set_expr(), self.integer()
        if k == 0:
            op = r.choice(["=", "<=", ">", "!="])
            return ("%s <-> card(%s) %s %s" % (b, s[0], op, i[0]),
                    "%s == (len(%s) %s %s)" % (b, s[1], "==" if op == "=" else op, i[1]))
        if k == 1:
            return "%s <-> (%s in %s)" % (b, i[0], s[0]), "%s == (%s in %s)" % (b, i[1], s[1])
        if k == 2:
            items = [self.set_expr() for _ in range(r.randint(1, 3))]
            first = r.randint(0, 1)
            last = first + len(items) - 1
            return ("%s = array1d(%d..%d, [%s])[%s]" % (s[0], first, last, ", ".join(e[0] for e in items), i[0]),
                    "%d <= %s <= %d and %s == [%s][%s - %d]" % (first, i[1], last, s[1],
                                                               ", ".join(e[1] for e in items), i[1], first))
        if k in (3, 4):
            items = [self.set_expr() for _ in range(r.randint(1, 3))]
            if k == 3:
                return ("%s = array_union([%s])" % (s[0], ", ".join(e[0] for e in items)),
                        "%s == frozenset().union(%s)" % (s[1], ", ".join(e[1] for e in items)))
            return ("%s = array_intersect([%s])" % (s[0], ", ".join(e[0] for e in items)),
                    "%s == (%s)" % (s[1], " & ".join(e[1] for e in items)))
        if k == 5:
            op = r.choice(["<", "<=", ">", ">="])
            return "%s %s %s" % (s[0], op, t[0]), RELATIONS[op] % (s[1], t[1])
        if k == 6:
            op = r.choice(sorted(RELATIONS))
            return "%s <-> (%s %s %s)" % (b, s[0], op, t[0]), "%s == (%s)" % (b, RELATIONS[op] % (s[1], t[1]))
        if k == 7:
            op = r.choice(["<", "<=", "subset", "=", "!="])
            return "%s -> (%s %s %s)" % (b, s[0], op, t[0]), "(not %s) or (%s)" % (b, RELATIONS[op] % (s[1], t[1]))
        if k == 8:
            return "%s = sum(j in %s)(j)" % (i[0], s[0]), "%s == sum(%s)" % (i[1], s[1])
        if k == 9:
            return "not (%s in %s)" % (i[0], s[0]), "%s not in %s" % (i[1], s[1])
        if k == 10:
            op = r.choice(["<", ">=", "!="])
            return "%s \\/ card(%s) %s %s" % (b, s[0], op, i[0]), "%s or len(%s) %s %s" % (b, s[1], op, i[1])
        if k == 11:
            xs = [r.choice(self.ints) for _ in range(r.randint(1, 2))]
            return "%s = {%s}" % (s[0], ",".join(xs)), "%s == frozenset([%s])" % (s[1], ",".join(xs))
        if k == 12:
            return "%s xor (%s in %s)" % (b, i[0], s[0]), "%s != (%s in %s)" % (b, i[1], s[1])
        if k == 13:
            return "%s <-> disjoint(%s, %s)" % (b, s[0], t[0]), "%s == (not (%s & %s))" % (b, s[1], t[1])
        return "not (%s subset %s)" % (s[0], t[0]), "not (%s <= %s)" % (s[1], t[1])

    def enumerate(self):
        domains = []
        for s in self.sets:
            lo, hi = self.ranges[s]
            values = range(lo, hi + 1)
            domains.append([frozenset(c) for k in range(len(values) + 1) for c in itertools.combinations(values, k)])
        domains += [range(self.doms[x][0], self.doms[x][1] + 1) for x in self.ints]
        domains += [[False, True]] * len(self.bools)
        shown = set()
        for values in itertools.product(*domains):
            env = dict(zip(self.outs, values), L=L)
            if eval(self.test, env):
                shown.add(" ".join(value_text(v) for v in values))
        return shown


def check(seed, tmp):
    m = Model(random.Random(seed))
    path = toolchain.write_model(tmp, seed, m.mzn)
    code, out, err = toolchain.run("lorvika", ["-a", path], TIMEOUT)
    if "circular definition" in err or "Memory violation detected" in err:
        return "skip"
    if code != 0:
        return "exit %s: %s" % (code, err[-400:])
    return toolchain.all_solutions_problem(out, m.enumerate())


if __name__ == "__main__":
    sys.exit(toolchain.seeded_main(check, count=40,
                                   summary="{models} models, {failed} wrong, {skipped} skipped (MiniZinc's compiler)"))
