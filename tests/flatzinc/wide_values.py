#!/usr/bin/env python3
"""Random small MiniZinc models over values beyond 32 bits (around 2^32 and
2^40, of either sign) beside small ones, spread far apart:
- membership of set literals holding such values, in a disjunction, a
  reification, an implication either way and under a negation;
- bin_packing whose bins are such values, or whose bin variables span a
  range of billions that later constraints narrow (declared wide, so the
  bins' domains are wide where the constraint is compiled).
Run through the MiniZinc toolchain on this solver with -a, some variables
left out of the output, and checked against a brute-force enumeration in
Python. Each model comes from its seed, printed with any difference found
(--model SEED runs it alone). Skipped (exit 77) without minizinc or the
solver.
Usage: wide_values.py [--seed S] [--count N] [--model SEED] [--keep DIRECTORY]"""
import itertools
import random
import sys

import toolchain

TIMEOUT = 120
WIDE = 10**9


def bins_hold(bins, weights, capacity):
    return all(sum(w for b, w in zip(bins, weights) if b == v) <= capacity for v in set(bins))


class Model:
    def __init__(self, r):
        self.r = r
        self.n = r.randint(2, 4)
        self.doms = [sorted({self.value() for _ in range(r.randint(1, 3))}) for _ in range(self.n)]
        self.names = ["x%d" % (i + 1) for i in range(self.n)]
        self.bools = 0

    def value(self):
        r = self.r
        scale = r.choice([2**32, 2**32, 2**40, 1000, 1])
        return r.choice([1, -1]) * scale + r.randint(-2, 2)

    def var(self):
        i = self.r.randrange(self.n)
        return self.names[i], i

    def member(self):
        """x in S: (text, holds)."""
        x, i = self.var()
        values = sorted({self.r.choice(self.doms[i]) if self.r.random() < 0.6 else self.value()
                         for _ in range(self.r.randint(1, 3))})
        return "%s in {%s}" % (x, ", ".join(map(str, values))), lambda v: v[i] in values

    def new_bool(self):
        self.bools += 1
        return "b%d" % self.bools, self.n + self.bools - 1

    def membership(self):
        r = self.r
        (a, fa), (b, fb) = self.member(), self.member()
        form = r.choice(["or", "or_eq", "reif", "imp", "imp_not", "implied", "not_or"])
        if form == "or":
            return "(%s) \\/ (%s)" % (a, b), lambda v: fa(v) or fb(v)
        if form == "or_eq":
            x, i = self.var()
            k = r.choice(self.doms[i])
            return "(%s) \\/ %s = %d" % (a, x, k), lambda v: fa(v) or v[i] == k
        if form == "not_or":
            return "not (%s) \\/ (%s)" % (a, b), lambda v: not fa(v) or fb(v)
        if form == "implied":
            return "(%s) -> (%s)" % (a, b), lambda v: not fa(v) or fb(v)
        c, j = self.new_bool()
        if form == "reif":
            return "%s <-> (%s)" % (c, a), lambda v: v[j] == fa(v)
        if form == "imp":
            return "%s -> (%s)" % (c, a), lambda v: not v[j] or fa(v)
        return "%s -> not (%s)" % (c, a), lambda v: not v[j] or not fa(v)

    def packing(self):
        r = self.r
        k = r.randint(1, 4)
        items = [self.var() for _ in range(k)]
        weights = [r.randint(0, 4) for _ in range(k)]
        capacity = r.randint(0, 6)
        return ("bin_packing(%d, [%s], %s)" % (capacity, ", ".join(x for x, _ in items), weights),
                lambda v: bins_hold([v[i] for _, i in items], weights, capacity))

    def make(self):
        r = self.r
        cons = [self.packing() if r.random() < 0.35 else self.membership() for _ in range(r.randint(1, 3))]
        # Declared over a range of billions and narrowed after the
        # constraints, for some models with a bin_packing.
        wide = [i for i in range(self.n)
                if any(c[0].startswith("bin_packing") for c in cons) and r.random() < 0.5
                and max(abs(x) for x in self.doms[i]) < WIDE]
        lines = ['include "globals.mzn";']
        for i, (d, x) in enumerate(zip(self.doms, self.names)):
            dom = "%d..%d" % (-WIDE, WIDE) if i in wide else "{%s}" % ", ".join(map(str, d))
            lines.append("var %s: %s;" % (dom, x))
        lines += ["var bool: b%d;" % (j + 1) for j in range(self.bools)]
        lines += ["constraint %s;" % t for t, _ in cons]
        lines += ["constraint %s in {%s};" % (self.names[i], ", ".join(map(str, self.doms[i]))) for i in wide]
        self.shown = sorted(r.sample(range(self.n + self.bools), r.randint(1, self.n + self.bools)))
        names = self.names + ["b%d" % (j + 1) for j in range(self.bools)]
        lines.append("solve satisfy;")
        lines.append("output [%s];" % ", ".join('"%s=\\(%s)\\n"' % (names[i], names[i]) for i in self.shown))
        self.text = "\n".join(lines) + "\n"
        self.names_all = names
        space = self.doms + [[False, True]] * self.bools
        self.solutions = [v for v in itertools.product(*space) if all(f(v) for _, f in cons)]

    def printed(self, v):
        return "\n".join("%s=%s" % (self.names_all[i], toolchain.value_text(v[i])) for i in self.shown)


def check(seed, tmp):
    m = Model(random.Random(seed))
    m.make()
    path = toolchain.write_model(tmp, seed, m.text)
    rc, out, err = toolchain.run("lorvika", ["-a", path], TIMEOUT)
    if rc != 0:
        return "exit %s: %s%s" % (rc, out[-500:], err[-800:])
    return toolchain.all_solutions_problem(out, {m.printed(v) for v in m.solutions})


sys.exit(toolchain.seeded_main(check, count=40, summary="seed {seed}: {models} models, {failed} differ"))
