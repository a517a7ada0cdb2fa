#!/usr/bin/env python3
"""Array access by variable indexes through minizinc: random small models
over one or two arrays of one to three dimensions (offset index sets,
integer arrays mixing variables and constants, Boolean arrays), read at
variable or constant indexes, sometimes out of range, in comparisons at
the root, reified, implied, negated, in disjunctions and exclusive ors.
An index out of range makes the comparison around an integer access
false, and a Boolean access itself false, as MiniZinc's relational
semantics has it. Each model is checked against a brute-force
enumeration: -a prints exactly its solutions, or UNSATISFIABLE.
Seeded; a failure prints the seed and the model.
Usage: element_index.py [--seed S] [--count N] [--model SEED]"""
import itertools
import random
import sys

import toolchain

TIMEOUT = 120


class Undefined(Exception):
    pass


def at(cells, index):
    if index not in cells:
        raise Undefined()
    return cells[index]


def defined(f):
    """f(), or False where it reads out of range."""
    try:
        return f()
    except Undefined:
        return False


class Model:
    def __init__(self, r):
        self.r = r
        self.ints = ["x%d" % i for i in range(1, r.randint(2, 4) + 1)]
        self.doms = {x: (r.randint(-1, 1), r.randint(1, 3)) for x in self.ints}
        self.bools = ["b%d" % i for i in range(1, r.randint(1, 2) + 1)]
        self.arrays = [self.array() for _ in range(r.randint(1, 2))]
        cons = [self.constraint() for _ in range(r.randint(1, 3))]
        lines = ["var %d..%d: %s;" % (self.doms[x] + (x,)) for x in self.ints]
        lines += ["var bool: %s;" % b for b in self.bools]
        for k, (ranges, boolean, cells) in enumerate(self.arrays):
            sets = ", ".join("%d..%d" % rg for rg in ranges)
            lines.append("array[%s] of var %s: a%d = array%dd(%s, [%s]);" % (
                sets, "bool" if boolean else "int", k, len(ranges), sets, ", ".join(cells)))
        lines += ["constraint %s;" % mzn for mzn, _ in cons]
        self.outs = self.ints + self.bools
        lines.append("solve satisfy;")
        lines.append('output [%s, "\\n"];' % ", \" \", ".join("show(%s)" % v for v in self.outs))
        self.mzn = "\n".join(lines) + "\n"
        self.test = compile(" and ".join("(%s)" % py for _, py in cons), "constraints", "eval")

    def array(self):
        r = self.r
        dims = r.choice([1, 2, 2, 3])
        ranges = []
        for _ in range(dims):
            first = r.randint(-1, 2)
            ranges.append((first, first + r.randint(0, 2 if dims < 3 else 1)))
        boolean = r.random() < 0.25
        size = 1
        for lo, hi in ranges:
            size *= hi - lo + 1
        if boolean:
            cells = [r.choice(self.bools + ["true", "false"]) for _ in range(size)]
        else:
            cells = [r.choice(self.ints) if r.random() < 0.5 else str(r.randint(-1, 3)) for _ in range(size)]
        return ranges, boolean, cells

    def access(self, a):
        """An access to array a: (MiniZinc, Python raising Undefined)."""
        r = self.r
        ranges, _, cells = a
        index = [r.choice(self.ints + [str(r.randint(-1, 3))]) for _ in ranges]
        places = itertools.product(*[range(lo, hi + 1) for lo, hi in ranges])
        table = "{%s}" % ", ".join("%r: %s" % (p, {"true": "True", "false": "False"}.get(c, c))
                                   for p, c in zip(places, cells))
        return ("a%d[%s]" % (self.arrays.index(a), ", ".join(index)),
                "at(%s, (%s,))" % (table, ", ".join(index)))

    def atom(self):
        r = self.r
        a = r.choice(self.arrays)
        mzn, py = self.access(a)
        if a[1]:
            k, b = r.randint(0, 2), r.choice(self.bools)
            if k == 0:
                return mzn, "defined(lambda: %s)" % py
            op = ["=", "!="][k - 1]
            return "(%s %s %s)" % (mzn, op, b), "(defined(lambda: %s) %s %s)" % (py, ["==", "!="][k - 1], b)
        op = r.choice(["=", "!=", "<", "<="])
        other = [x for x in self.arrays if not x[1]]
        if r.random() < 0.3:
            rm, rp = self.access(r.choice(other))
        else:
            rm = rp = r.choice(self.ints + [str(r.randint(-1, 3))])
        return ("(%s %s %s)" % (mzn, op, rm),
                "defined(lambda: %s %s %s)" % (py, "==" if op == "=" else op, rp))

    def constraint(self):
        r = self.r
        k, a, b = r.randint(0, 5), self.atom(), r.choice(self.bools)
        if k == 0:
            return a
        if k == 1:
            return "%s <-> %s" % (b, a[0]), "%s == %s" % (b, a[1])
        if k == 2:
            return "%s -> %s" % (b, a[0]), "(not %s) or %s" % (b, a[1])
        if k == 3:
            return "not %s" % a[0], "not %s" % a[1]
        c = self.atom()
        if k == 4:
            return "%s \\/ %s" % (a[0], c[0]), "%s or %s" % (a[1], c[1])
        return "%s xor %s" % (a[0], c[0]), "%s != %s" % (a[1], c[1])

    def enumerate(self):
        shown = set()
        domains = [range(self.doms[x][0], self.doms[x][1] + 1) for x in self.ints] + [[False, True]] * len(self.bools)
        for values in itertools.product(*domains):
            env = dict(zip(self.outs, values), at=at, defined=defined)
            if eval(self.test, env):
                shown.add(" ".join(("true" if v else "false") if isinstance(v, bool) else str(v) for v in values))
        return shown


def check(seed, tmp):
    m = Model(random.Random(seed))
    path = toolchain.write_model(tmp, seed, m.mzn)
    code, out, err = toolchain.run("lorvika", ["-a", path], TIMEOUT)
    if code != 0:
        return "exit %s: %s" % (code, err[-400:])
    return toolchain.all_solutions_problem(out, m.enumerate())


if __name__ == "__main__":
    sys.exit(toolchain.seeded_main(check, count=40, summary="{models} models, {failed} wrong"))
