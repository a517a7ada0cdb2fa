#!/usr/bin/env python3
"""Random small MiniZinc models whose search annotation labels every printed
variable in a fixed order (input_order) with a value choice whose order of
values does not depend on how strongly the constraints propagate
(indomain_min, indomain_max, indomain, indomain_split,
indomain_reverse_split, indomain_interval; bool_search over Booleans),
alone or in a seq_search of phases, some variables equal to others (the
compiler keeps one of them), one defined by an expression and labelled in a
phase of its own, some left out of the output. The order in which a depth-first search
meets the solutions is then fixed by the annotation alone, so it must be
Gecode's (both run on MiniZinc's standard library):
- a satisfaction model: -a prints Gecode's solutions in Gecode's order,
  and so does -n K (minizinc shows each printed text once, so where the
  output leaves labelled variables out, -n K can show fewer than K);
- an optimisation: with -a the improving solutions are Gecode's, one by
  one (a branch and bound that goes on from where it found a solution and
  one that starts anew both meet first the earliest better solution in
  that order), the last the optimum.
Each model comes from its seed, printed with any difference found
(--model SEED runs it alone). Skipped (exit 77) without minizinc or either
solver.
Usage: search_order.py [--seed S] [--count N] [--model SEED] [--keep DIRECTORY]"""
import random
import sys

import toolchain
from toolchain import status

TIMEOUT = 120
# Not indomain_median nor indomain_middle: the value they take first
# depends on the domain as propagation left it, which differs between
# solvers.
VALSEL = ["indomain_min", "indomain_max", "indomain", "indomain_split", "indomain_reverse_split",
          "indomain_interval"]


class Model:
    def __init__(self, r):
        self.r = r
        self.n = r.randint(2, 4)
        self.nb = r.choice([0, 0, 1, 2])
        self.lo = r.randint(-3, 1)
        self.hi = self.lo + r.randint(2, 4)
        self.constraints = [self.constraint() for _ in range(r.randint(0, 3))]
        self.optimise = r.random() < 0.4
        if self.optimise:
            self.sense = r.choice(["minimize", "maximize"])
            self.objective = r.choice([
                "sum(x)", "x[1] - 2 * x[%d]" % self.n, "abs(x[1] - x[2])", "max(x)",
                "x[1] * x[2]" if self.nb == 0 else "x[1] + 3 * bool2int(b[1])"])
        self.annotation = self.search()
        # The printed variables: all, or some of them (the rest still
        # labelled, each printed solution then met once per value of the
        # others, which minizinc shows once).
        self.shown = list(range(1, self.n + 1))
        if r.random() < 0.3:
            self.shown = sorted(r.sample(self.shown, r.randint(1, self.n - 1)))

    def var(self):
        return "x[%d]" % self.r.randint(1, self.n)

    def constraint(self):
        r = self.r
        i, j = r.sample(range(1, self.n + 1), 2)
        form = r.randrange(7)
        if form == 6:
            return "x[%d] = x[%d]" % (i, j)
        if form == 0:
            return "x[%d] != x[%d]" % (i, j)
        if form == 1:
            return "x[%d] + x[%d] %s %d" % (i, j, r.choice(["<=", ">=", "!="]), r.randint(2 * self.lo, 2 * self.hi))
        if form == 2:
            return "all_different(x)"
        if form == 3:
            return "x[%d] != %d" % (i, r.randint(self.lo, self.hi))
        if form == 4 and self.nb:
            return "b[%d] <-> x[%d] < x[%d]" % (r.randint(1, self.nb), i, j)
        return "x[%d] < x[%d] \\/ x[%d] = %d" % (i, j, j, r.randint(self.lo, self.hi))

    def search(self):
        """Phases that label every variable in a shuffled order: one phase,
        or the order cut in pieces, Booleans first or last."""
        r = self.r
        order = ["x[%d]" % k for k in range(1, self.n + 1)]
        r.shuffle(order)
        cuts = sorted(r.sample(range(1, self.n), r.randint(0, self.n - 1)))
        pieces = [order[a:b] for a, b in zip([0] + cuts, cuts + [self.n])]
        phases = ["int_search([%s], input_order, %s)" % (", ".join(p), r.choice(VALSEL)) for p in pieces]
        # A variable the compiler defines by an expression, labelled in a
        # phase of its own.
        self.defined = None
        if r.random() < 0.3:
            self.defined = r.choice(["x[1] + %d * x[%d]" % (r.randint(-2, 2), self.n), "max(x)",
                                     "abs(x[1] - x[%d])" % self.n])
            phases.insert(r.randrange(len(phases) + 1),
                          "int_search([y], input_order, %s)" % r.choice(VALSEL))
        if self.nb:
            bools = ["b[%d]" % k for k in range(1, self.nb + 1)]
            r.shuffle(bools)
            phase = "bool_search([%s], input_order, %s)" % (", ".join(bools),
                                                            r.choice(["indomain_min", "indomain_max"]))
            phases.insert(r.choice([0, len(phases)]), phase)
        if len(phases) == 1 and r.random() < 0.7:
            return phases[0]
        return "seq_search([%s])" % ", ".join(phases)

    def text(self):
        lines = ['include "globals.mzn";', "array[1..%d] of var %d..%d: x;" % (self.n, self.lo, self.hi)]
        if self.nb:
            lines.append("array[1..%d] of var bool: b;" % self.nb)
        if self.defined:
            lines.append("var int: y = %s;" % self.defined)
        lines += ["constraint %s;" % c for c in self.constraints]
        goal = "%s %s" % (self.sense, self.objective) if self.optimise else "satisfy"
        lines.append("solve :: %s %s;" % (self.annotation, goal))
        out = ['"x = \\([%s]);\\n"' % ", ".join("x[%d]" % k for k in self.shown)]
        if self.nb:
            out.append('"b = \\(b);\\n"')
        if self.defined and self.r.random() < 0.5:
            out.append('"y = \\(y);\\n"')
        lines.append("output [%s];" % ", ".join(out))
        return "\n".join(lines) + "\n"


def check(seed, tmp):
    """None when this solver meets the solutions in Gecode's order, "skip"
    when Gecode's search does not end, else what is wrong."""
    r = random.Random(seed)
    m = Model(r)
    path = toolchain.write_model(tmp, seed, m.text())
    rc, out, _ = toolchain.run("gecode", ["-G", "std", "-a", path], TIMEOUT)
    if rc != 0 or status(out) not in ("complete", "=====UNSATISFIABLE====="):
        return "skip"
    reference = toolchain.solutions(out, comments=False)
    problems = []
    lorvika = toolchain.lorvika_runner(path, problems, TIMEOUT)
    runs = [["-a"]]
    if not m.optimise:
        runs.append(["-n", str(r.randint(1, 4))])
    for args in runs:
        if args != ["-a"]:
            rc, out, _ = toolchain.run("gecode", ["-G", "std"] + args + [path], TIMEOUT)
            if rc != 0:
                return "skip"
            reference = toolchain.solutions(out, comments=False)
        out, found = lorvika(args)
        if found != reference:
            problems.append("%s: %s\nGecode's: %s" % (" ".join(args), found, reference))
        elif not reference and status(out) != "=====UNSATISFIABLE=====":
            problems.append("%s: %s where there is no solution" % (" ".join(args), status(out)))
        elif args == ["-a"] and reference and status(out) != "complete":
            problems.append("-a: %s" % status(out))
    return "\n".join(problems) or None


sys.exit(toolchain.seeded_main(check, count=40, summary="seed {seed}: {models} models, {failed} differ, "
                                                          "{skipped} without Gecode's enumeration"))
