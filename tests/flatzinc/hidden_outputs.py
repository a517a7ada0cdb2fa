#!/usr/bin/env python3
"""Random small MiniZinc models whose output shows only some of their
variables: arrays with some elements fixed, a variable defined by an
expression, one in no constraint, Booleans, search annotations (int_search,
bool_search, seq_search, restarts) over part of the variables, printed or
not, and an objective printed or not. Run through the MiniZinc toolchain on
this solver and compared with Gecode (-G std):
- a satisfaction model: -a and -a -f print exactly the distinct printed
  solutions Gecode enumerates; -n K prints at most K distinct ones (the
  end marker only after all); a plain run one;
- an optimisation: every printed solution is one of the model's, and with
  -a, -i, -f or none the search ends on an optimal one (one alone without
  -a and -i); -n K prints at most K.
Each model comes from its seed, printed with any difference found
(--model SEED runs it alone). Skipped (exit 77) without minizinc or either
solver.
Usage: hidden_outputs.py [--seed S] [--count N] [--model SEED] [--keep DIRECTORY]"""
import os
import random
import sys

import toolchain
from toolchain import run, solutions, status

TIMEOUT = 60


class Model:
    def __init__(self, r):
        self.r = r
        n = self.n = r.randint(2, 5)
        m = self.m = r.randint(0, 3)
        lines = ['include "globals.mzn";']
        if r.random() < 0.5:
            # Separate variables gathered in an array, some elements fixed.
            elems = []
            for i in range(n):
                lo = r.randint(-2, 1)
                hi = lo + r.randint(1, 3)
                if r.random() < 0.25:
                    elems.append(str(r.randint(lo, hi)))
                else:
                    lines.append("var %d..%d: x%d;" % (lo, hi, i + 1))
                    elems.append("x%d" % (i + 1))
            lines.append("array [1..%d] of var int: xs = [%s];" % (n, ",".join(elems)))
        else:
            lo = r.randint(-2, 1)
            lines.append("array [1..%d] of var %d..%d: xs;" % (n, lo, lo + r.randint(1, 3)))
            for i in range(n):
                if r.random() < 0.2:
                    lines.append("constraint xs[%d] = %d;" % (i + 1, lo + r.randint(0, 1)))
        if m:
            lines.append("array [1..%d] of var bool: bs;" % m)
        self.free = r.random() < 0.4
        if self.free:
            lines.append("var %d..%d: free;" % (r.randint(-1, 0), r.randint(1, 2)))
        self.defined = r.random() < 0.5
        if self.defined:
            i, j = self.var(), self.var()
            lines.append("var int: d = %s;" % r.choice([
                "%s + %s" % (i, j), "%s * %s" % (i, j), "max(%s, %s)" % (i, j), "abs(%s - %s)" % (i, j),
                "sum(xs)", "count(xs, %d)" % r.randint(-1, 2)]))
        for _ in range(r.randint(1, 4)):
            c = self.constraint()
            if c:
                lines.append("constraint %s;" % c)
        self.base = "\n".join(lines)
        self.goal = r.choice(["satisfy"] * 3 + ["minimize", "maximize"])
        self.objective = None
        if self.goal != "satisfy":
            self.objective = r.choice(["sum(xs)", self.var(), "%s - %s" % (self.var(), self.var()),
                                       "d" if self.defined else self.var(), "free" if self.free else self.var(),
                                       "bool2int(%s) + %s" % (self.literal(), self.var())])
        self.annotation = self.search()
        self.output = self.shown()
        self.solve = "solve %s %s;" % (self.annotation, self.goal if self.objective is None
                                       else "%s %s" % (self.goal, self.objective))
        self.text = "%s\n%s\n%s\n" % (self.base, self.solve, self.output)

    def var(self):
        return "xs[%d]" % self.r.randint(1, self.n)

    def literal(self):
        r = self.r
        if self.m and r.random() < 0.5:
            return r.choice(["", "not "]) + "bs[%d]" % r.randint(1, self.m)
        return "(%s %s %d)" % (self.var(), r.choice(["<", "<=", "=", "!="]), r.randint(-1, 2))

    def constraint(self):
        r, n, m = self.r, self.n, self.m
        k = r.randrange(9)
        if k == 0:
            return "%s + %s %s %d" % (self.var(), self.var(), r.choice(["<=", ">=", "!="]), r.randint(-2, 4))
        if k == 1:
            return "alldifferent([%s])" % ",".join("xs[%d]" % i for i in r.sample(range(1, n + 1), r.randint(2, n)))
        if k == 2:
            return "%s \\/ %s" % (self.literal(), self.literal())
        if k == 3:
            return "%s -> %s" % (self.literal(), self.literal())
        if k == 4:
            return "%s %s %s" % (self.var(), r.choice(["=", "!="]), self.var())
        if k == 5 and m:
            return "sum(i in 1..%d)(bool2int(bs[i])) %s %d" % (m, r.choice(["<=", ">=", "="]), r.randint(0, m))
        if k == 6 and self.defined:
            return "d %s %d" % (r.choice(["<=", ">=", "!="]), r.randint(-1, 3))
        if k == 7:
            return "increasing([%s, %s])" % (self.var(), self.var())
        if k == 8 and m:
            return "bs[%d] <-> %s" % (r.randint(1, m), self.literal())
        return None

    def search(self):
        r, n, m = self.r, self.n, self.m
        k = r.randrange(6)
        if k == 1:
            arrays = ["xs", "[%s]" % self.var(), "[%s, %s]" % (self.var(), self.var())]
            arrays += (["[free]"] if self.free else []) + (["[d]"] if self.defined else [])
            return ":: int_search(%s, %s, %s)" % (
                r.choice(arrays), r.choice(["input_order", "first_fail", "smallest", "largest", "dom_w_deg"]),
                r.choice(["indomain_min", "indomain_max", "indomain_split", "indomain_median"]))
        if k == 2 and m:
            return ":: bool_search(bs, input_order, %s)" % r.choice(["indomain_min", "indomain_max"])
        if k == 3:
            parts = ["int_search([%s], input_order, indomain_max)" % self.var(),
                     "int_search(xs, first_fail, indomain_min)"]
            if m:
                parts.append("bool_search([bs[%d]], input_order, indomain_min)" % r.randint(1, m))
            r.shuffle(parts)
            return ":: seq_search([%s])" % ", ".join(parts)
        if k == 4:
            return ":: int_search(xs, input_order, indomain_min) :: %s" % r.choice(
                ["restart_luby(10)", "restart_geometric(1.5, 10)", "restart_constant(5)", "restart_none"])
        return ""

    def shown(self):
        r, n = self.r, self.n
        parts = ['"x%d=\\(xs[%d]) "' % (i + 1, i + 1) for i in range(n) if r.random() < 0.4]
        k = r.randrange(7)
        if k == 0:
            parts.append("show(xs)")
        elif k == 1 and self.m:
            parts.append("show(bs[1])")
        elif k == 2 and self.defined:
            parts.append('"d=\\(d) "')
        elif k == 3:
            parts.append('"s=\\(xs[1] + xs[%d]) "' % n)
        elif k == 4 and self.free:
            parts.append('"f=\\(free) "')
        elif k == 5:
            parts.append("show([xs[i] | i in 1..%d where fix(xs[i]) > 0])" % n)
        if self.objective is not None and r.random() < 0.3:
            parts.append('"o=\\(%s)"' % self.objective)
        if r.random() < 0.1:
            return ""
        if parts:
            return "output [%s];" % " ++ ".join(parts + ['"\\n"'])
        return "output [];" if r.random() < 0.3 else 'output ["\\(xs[1])\\n"];'


def gecode(tmp, name, text, args):
    """Gecode on text: its solutions, or None when its search did not end."""
    path = os.path.join(tmp, name)
    with open(path, "w") as f:
        f.write(text)
    rc, out, _ = run("gecode", ["-G", "std"] + args + [path], TIMEOUT)
    if rc != 0 or status(out) not in ("complete", "=====UNSATISFIABLE====="):
        return None
    return solutions(out, comments=False)


def satisfaction_problems(lorvika, every):
    problems = []
    for args in (["-a"], ["-a", "-f"]):
        p = toolchain.all_solutions_problem(lorvika(args)[0], every)
        if p:
            problems.append("%s: %s" % (args, p))
    for k in (1, 2, 3):
        out, got = lorvika(["-n", str(k)])
        if not every:
            if status(out) != "=====UNSATISFIABLE=====":
                problems.append("-n %d: %s where there is no solution" % (k, status(out)))
            continue
        if any(s not in every for s in got) or len(set(got)) != len(got):
            problems.append("-n %d: not distinct solutions %s" % (k, got))
        # minizinc hands the solver whole arrays of which the output shows
        # some elements, and drops a printed solution that repeats: fewer
        # than K may show.
        if not 1 <= len(got) <= k:
            problems.append("-n %d: %d solutions of %d" % (k, len(got), len(every)))
        # The end marker only after every solution (minizinc may leave it
        # out when a solution repeats in what is printed).
        if status(out) == "complete" and set(got) != every:
            problems.append("-n %d: the end marker after %d of %d solutions" % (k, len(got), len(every)))
    out, got = lorvika([])
    if every and (len(got) != 1 or got[0] not in every):
        problems.append("no flag: %s" % got)
    if not every and status(out) != "=====UNSATISFIABLE=====":
        problems.append("no flag: %s where there is no solution" % status(out))
    return problems


def optimisation_problems(lorvika, every, best, optimal):
    problems = []
    for args in (["-a"], [], ["-i"], ["-f"], ["-a", "-f"], ["-n", "1"], ["-n", "2"]):
        out, got = lorvika(args)
        if best is None:
            if got or status(out) != "=====UNSATISFIABLE=====":
                problems.append("%s: %s where there is no solution" % (args, status(out)))
            continue
        if not got or any(s not in every for s in got):
            problems.append("%s: not solutions %s (%s)" % (args, got, status(out)))
            continue
        if "-n" in args:
            if len(got) > int(args[1]) or (status(out) == "complete" and got[-1] not in optimal):
                problems.append("%s: %d solutions, %s" % (args, len(got), status(out)))
        elif status(out) != "complete" or got[-1] not in optimal:
            problems.append("%s: ends %s on %r, not optimal (%d)" % (args, status(out), got[-1], best))
        if args in ([], ["-f"]) and len(got) != 1:
            problems.append("%s: %d solutions, not the best alone" % (args, len(got)))
    return problems


def check(seed, tmp):
    m = Model(random.Random(seed))
    path = toolchain.write_model(tmp, seed, m.text)
    problems = []
    lorvika = toolchain.lorvika_runner(path, problems, TIMEOUT)
    every = gecode(tmp, "a%d.mzn" % seed, "%s\nsolve satisfy;\n%s\n" % (m.base, m.output), ["-a"])
    if every is None:
        return "skip"
    every = set(every)
    if m.objective is None:
        problems += satisfaction_problems(lorvika, every)
        return "\n".join(problems) or None
    # The optimum, and the printed solutions that reach it.
    value = gecode(tmp, "v%d.mzn" % seed, '%s\n%s\noutput ["\\(%s)"];\n' % (m.base, m.solve, m.objective), [])
    if value is None:
        return "skip"
    best = int(value[-1]) if value else None
    optimal = set()
    if best is not None:
        optimal = gecode(tmp, "o%d.mzn" % seed, "%s\nconstraint %s = %d;\nsolve satisfy;\n%s\n"
                         % (m.base, m.objective, best, m.output), ["-a"])
        if optimal is None:
            return "skip"
        optimal = set(optimal)
    problems += optimisation_problems(lorvika, every, best, optimal)
    return "\n".join(problems) or None


sys.exit(toolchain.seeded_main(check, count=30))
