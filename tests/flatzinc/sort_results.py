#!/usr/bin/env python3
"""MiniZinc's arg_sort, sort, arg_min and arg_max through minizinc, on this
solver and on Gecode (-G std).

First a table of models over unbounded integers whose result is fixed and
whose answer posting alone decides (a conflict with the order, ties among
repeated values that a stable sort puts in index order, one variable at
two places): each must end with its expected answer, where a search over
unbounded domains would not end.

Then random small models: a few variables with small domains, an array
over them with repeats (one variable at several places), the global with
its result fixed (a permutation, a sorted list, an index, drawn at random
or from a random assignment) or open (new variables, or variables of the
array itself), sometimes one more relation; the output leaves some
variables out. Every solution (-a) of both solvers must be the same.
Seeded; a failure prints the seed and the model.
Usage: sort_results.py [--seed S] [--count N] [--model SEED]"""
import random
import sys
import tempfile

import toolchain
from toolchain import solutions, status

TIMEOUT = 120

HEAD = 'include "globals.mzn";\n'

# (name, model, expected status or the one solution printed)
FIXED = [
    ("tie_out_of_index_order",
     "array[1..2] of var int: x;\nconstraint arg_sort(x) = [2, 1];\nconstraint x[1] = x[2];\n",
     "=====UNSATISFIABLE====="),
    ("one_variable_twice",
     "var int: a;\nvar int: b;\nconstraint arg_sort([a, b, a]) = [3, 1, 2];\n",
     "=====UNSATISFIABLE====="),
    ("one_variable_twice_in_order",
     "var int: a;\nvar int: b;\nconstraint arg_sort([a, b, a]) = [2, 1, 3];\nconstraint b = 0;\n"
     "constraint a = b + 1;\n",
     "a = 1;\nb = 0;"),
    ("offset_index_set",
     "array[3..5] of var int: x;\nconstraint arg_sort(x) = [5, 3, 4];\nconstraint x[3] = x[5];\n",
     "=====UNSATISFIABLE====="),
    ("sorted_values",
     "array[1..3] of var int: x;\nconstraint arg_sort(x) = [3, 1, 2];\nconstraint x[3] = 0;\n"
     "constraint x[1] = x[3] + 2;\nconstraint x[2] = x[1];\n",
     "x = [2, 2, 0];"),
]


def run(solver, args, path):
    return toolchain.run(solver, args + [path], TIMEOUT)


def fixed_problems(tmp):
    problems = []
    for name, text, expected in FIXED:
        path = "%s/%s.mzn" % (tmp, name)
        with open(path, "w") as f:
            f.write(HEAD + text + "solve satisfy;\n")
        rc, out, err = run("lorvika", [], path)
        got = status(out) if expected.startswith("=====") else "\n".join(solutions(out))
        if rc != 0 or got != expected:
            problems.append("%s: exit %s, %r where %r is expected %s" % (name, rc, got, expected, err[-300:]))
    return problems


class Model:
    def __init__(self, r):
        self.r = r
        self.names = []
        self.decls = []
        self.doms = {}
        for i in range(r.randint(2, 4)):
            self.var("v%d" % (i + 1))

    def var(self, name, lo=None, hi=None):
        if lo is None:
            lo = self.r.randint(-2, 1)
            hi = lo + self.r.randint(0, 3)
        self.names.append(name)
        self.doms[name] = (lo, hi)
        self.decls.append("var %d..%d: %s;" % (lo, hi, name))
        return name

    def array(self, n):
        """n elements over the variables, with repeats, sometimes a constant."""
        r = self.r
        return [str(r.randint(-1, 2)) if r.random() < 0.1 else r.choice(self.names) for _ in range(n)]

    def value(self, name, a):
        return int(name) if name.lstrip("-").isdigit() else a[name]

    def sample(self, xs):
        a = {v: self.r.randint(*self.doms[v]) for v in self.names}
        return [self.value(x, a) for x in xs]

    def result(self, n, lo, hi, fixed):
        """The result array: fixed (fixed given), new variables over lo..hi,
        or variables of the model."""
        r = self.r
        if fixed is not None:
            return "[%s]" % ", ".join(str(k) for k in fixed)
        if r.random() < 0.5:
            return "[%s]" % ", ".join(r.choice(self.names) for _ in range(n))
        names = [self.var("p%d" % (k + 1), lo, hi) for k in range(n)]
        return "[%s]" % ", ".join(names)

    def make(self):
        r = self.r
        n = r.randint(1, 4)
        xs = self.array(n)
        kind = r.choice(["arg_sort", "sort", "arg_min", "arg_max"])
        offset = r.choice([1, 1, 0, 3])
        arr = "array1d(%d..%d, [%s])" % (offset, offset + n - 1, ", ".join(xs))
        mode = r.random()
        # Fixed from a random assignment (often satisfiable), at random, or open.
        sample = self.sample(xs)
        cons = []
        if kind == "arg_sort":
            if mode < 0.4:
                fixed = [offset + i for i in sorted(range(n), key=lambda i: sample[i])]
            elif mode < 0.7:
                fixed = [offset + i for i in r.sample(range(n), n)]
            else:
                fixed = None
            cons.append("arg_sort(%s) = %s" % (arr, self.result(n, offset - 1, offset + n, fixed)))
        elif kind == "sort":
            if mode < 0.4:
                fixed = sorted(sample)
            elif mode < 0.6:
                fixed = [r.randint(-2, 3) for _ in range(n)]
            else:
                fixed = None
            cons.append("sort(%s) = %s" % (arr, self.result(n, -2, 3, fixed)))
        else:
            pick = min if kind == "arg_min" else max
            if mode < 0.4:
                fixed = [offset + sample.index(pick(sample))]
            elif mode < 0.6:
                fixed = [offset + r.randrange(n)]
            else:
                fixed = None
            res = self.result(1, offset - 1, offset + n, fixed)
            cons.append("%s(%s) = %s" % (kind, arr, res[1:-1]))
        if r.random() < 0.5:
            a, b = r.choice(self.names), r.choice(self.names)
            cons.append("%s %s %s" % (a, r.choice(["<", "<=", "!=", "="]), b))
        shown = [v for v in self.names if r.random() < 0.7] or [self.names[0]]
        out = "output [%s];" % ", ".join('"%s=", show(%s), " "' % (v, v) for v in shown)
        return HEAD + "\n".join(self.decls + ["constraint %s;" % c for c in cons]) + \
            "\nsolve satisfy;\n" + out + "\n"


def check(seed, tmp):
    path = "%s/m%d.mzn" % (tmp, seed)
    with open(path, "w") as f:
        f.write(Model(random.Random(seed)).make())
    rc, mine, err = run("lorvika", ["-a"], path)
    grc, theirs, gerr = run("gecode", ["-G", "std", "-a"], path)
    if grc != 0:
        return "skip"
    if rc != 0 or status(mine) not in ("complete", "=====UNSATISFIABLE====="):
        return "this solver: exit %s, %s\n%s%s" % (rc, status(mine), mine[-800:], err[-800:])
    if status(theirs) != status(mine):
        return "status %s, Gecode's %s" % (status(mine), status(theirs))
    a, b = sorted(set(solutions(mine))), sorted(set(solutions(theirs)))
    if a != b:
        return "solutions %s\nGecode's %s" % (a, b)
    return None


def main():
    problems = []
    if toolchain.missing() is None and "--model" not in sys.argv:
        with tempfile.TemporaryDirectory() as tmp:
            problems = fixed_problems(tmp)
        for p in problems:
            print("FAILED fixed model " + p)
        print("%d fixed models, %d failed" % (len(FIXED), len(problems)))
    code = toolchain.seeded_main(check, count=80)
    return 1 if problems else code


sys.exit(main())
