#!/usr/bin/env python3
"""Random small MiniZinc models over arrays of parameter sets indexed by a
variable, x in A[i], in every Boolean context: at the root, reified,
implied either way, negated, under a disjunction, counted; the index's
domain at times reaching past the array's index set (the membership is
then false in its context) and the sets' values near zero or some
thousands apart, against a brute-force enumeration in Python and, where
Gecode's enumeration ends, against Gecode's solutions too. Run with -a
and -n K, some variables left out of the output.
Each model comes from its seed, printed with any difference found
(--model SEED runs it alone). Skipped (exit 77) without minizinc or either
solver.
Usage: set_element.py [--seed S] [--count N] [--model SEED] [--keep DIRECTORY]"""
import itertools
import random
import sys

import toolchain

TIMEOUT = 120


class Model:
    def __init__(self, r):
        self.r = r
        self.spread = r.choice([1, 1, 1000])
        self.n = self.n_plain = r.randint(1, 3)
        self.doms = [sorted({self.value() for _ in range(r.randint(1, 4))}) for _ in range(self.n)]
        self.first = r.randint(-1, 2)
        self.arrays = []
        self.bools = 0
        self.cons = [self.constraint() for _ in range(r.randint(1, 3))]

    def value(self):
        return self.r.randint(-3, 3) * self.spread + self.r.randint(-1, 1)

    def array(self):
        """A new array of parameter sets: (name, {index: set})."""
        r = self.r
        k = r.randint(1, 4)
        sets = {}
        for j in range(k):
            pool = self.doms[r.randrange(self.n)]
            sets[self.first + j] = sorted({r.choice(pool) if r.random() < 0.7 else self.value()
                                           for _ in range(r.randint(0, 3))})
        self.arrays.append(sets)
        return "A%d" % len(self.arrays), sets

    def index(self, sets):
        """An index variable's domain: within the index set, or past it."""
        lo, hi = min(sets), max(sets)
        if self.r.random() < 0.3:
            lo, hi = lo - self.r.randint(0, 1), hi + self.r.randint(0, 1)
        self.doms.append(list(range(lo, hi + 1)))
        self.n += 1
        return self.name(self.n - 1), self.n - 1

    def member(self):
        """x in A[i]: (text, holds), false where i is past the index set."""
        name, sets = self.array()
        i_name, i = self.index(sets)
        x = self.r.randrange(self.n - 1)
        return ("%s in %s[%s]" % (self.name(x), name, i_name),
                lambda v: v[i] in sets and v[x] in sets[v[i]])

    def new_bool(self):
        self.bools += 1
        return "b%d" % self.bools, self.bools - 1

    def constraint(self):
        r = self.r
        a, fa = self.member()
        form = r.choice(["root", "reif", "imp", "implied", "not", "or", "not_or", "count", "xor"])
        if form == "root":
            return a, lambda v, w: fa(v)
        if form == "not":
            return "not (%s)" % a, lambda v, w: not fa(v)
        if form in ("or", "not_or", "xor"):
            b, fb = self.member()
            if form == "or":
                return "(%s) \\/ (%s)" % (a, b), lambda v, w: fa(v) or fb(v)
            if form == "xor":
                return "(%s) xor (%s)" % (a, b), lambda v, w: fa(v) != fb(v)
            return "not (%s) \\/ not (%s)" % (a, b), lambda v, w: not fa(v) or not fb(v)
        if form == "count":
            b, fb = self.member()
            k = r.randint(0, 2)
            op = r.choice(["=", "<=", ">="])
            test = {"=": lambda s: s == k, "<=": lambda s: s <= k, ">=": lambda s: s >= k}[op]
            return ("bool2int(%s) + bool2int(%s) %s %d" % (a, b, op, k),
                    lambda v, w: test(int(fa(v)) + int(fb(v))))
        c, j = self.new_bool()
        if form == "reif":
            return "%s <-> (%s)" % (c, a), lambda v, w: w[j] == fa(v)
        if form == "imp":
            return "%s -> (%s)" % (c, a), lambda v, w: not w[j] or fa(v)
        return "(%s) -> %s" % (a, c), lambda v, w: not fa(v) or w[j]

    def text(self):
        lines = []
        for k, sets in enumerate(self.arrays):
            lines.append("array[%d..%d] of set of int: A%d = array1d(%d..%d, [%s]);" % (
                min(sets), max(sets), k + 1, min(sets), max(sets),
                ", ".join("{%s}" % ", ".join(map(str, sets[j])) for j in sorted(sets))))
        names = self.names()
        for d, x in zip(self.doms, names):
            lines.append("var {%s}: %s;" % (", ".join(map(str, d)), x))
        lines += ["var bool: b%d;" % (j + 1) for j in range(self.bools)]
        lines += ["constraint %s;" % t for t, _ in self.cons]
        every = self.every = names + ["b%d" % (j + 1) for j in range(self.bools)]
        self.shown = sorted(self.r.sample(range(len(every)), self.r.randint(1, len(every))))
        lines.append("solve satisfy;")
        lines.append("output [%s];" % ", ".join('"%s=\\(%s)\\n"' % (every[k], every[k]) for k in self.shown))
        return "\n".join(lines) + "\n"

    def name(self, k):
        """The k-th integer variable's name: x for the first ones, i for
        the indices."""
        return "%s%d" % ("x" if k < self.n_plain else "i", k + 1)

    def names(self):
        return [self.name(k) for k in range(self.n)]

    def expected(self):
        """The printed texts of every solution."""
        found = set()
        for v in itertools.product(*self.doms):
            for w in itertools.product([False, True], repeat=self.bools):
                if all(f(v, w) for _, f in self.cons):
                    values = list(v) + list(w)
                    found.add("\n".join("%s=%s" % (self.every[k], toolchain.value_text(values[k]))
                                        for k in self.shown))
        return found


def check(seed, tmp):
    m = Model(random.Random(seed))
    text = m.text()
    expected = m.expected()
    path = toolchain.write_model(tmp, seed, text)
    problems = []
    lorvika = toolchain.lorvika_runner(path, problems, TIMEOUT)
    out, _ = lorvika(["-a"])
    problem = toolchain.all_solutions_problem(out, expected)
    if problem:
        problems.append("-a: " + problem)
    k = random.Random(seed + 1).randint(1, 3)
    out, found = lorvika(["-n", str(k)])
    if len(found) != len(set(found)) or not set(found) <= expected or len(found) != min(k, len(expected)):
        problems.append("-n %d: %s" % (k, found))
    if m.spread == 1:
        rc, out, _ = toolchain.run("gecode", ["-G", "std", "-a", path], TIMEOUT)
        if rc == 0 and toolchain.status(out) in ("complete", "=====UNSATISFIABLE====="):
            got = toolchain.solutions(out, comments=False)
            if set(got) != expected:
                problems.append("Gecode's solutions differ from the enumeration: %s" % sorted(set(got) ^ expected)[:3])
    return "\n".join(problems) or None


sys.exit(toolchain.seeded_main(check, count=40, summary="seed {seed}: {models} models, {failed} differ"))
