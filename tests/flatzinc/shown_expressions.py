#!/usr/bin/env python3
"""Random small MiniZinc models whose output shows expressions over the
variables rather than the variables themselves: a 2-d array (show2d),
Booleans and a set, sums and comparisons of variables, fix() of them,
arrays of Boolean tests, and often none of some variables at all; the
constraints are linear and reified relations, globals (all_different,
count, element, lex_less, table), and some models have no solution only
after a search (a product no two values make). Run through the MiniZinc
toolchain on this solver and on Gecode (-G std), in the same run:
- a satisfaction model: -a prints the same solution texts as Gecode, the
  end marker after them, UNSATISFIABLE exactly when Gecode finds none;
  -a with -r SEED and -s the same, with well-formed statistics lines whose
  solution count is the number printed; with --non-unique (minizinc
  otherwise drops a text printed before) -a prints the same multiset of
  texts as Gecode, one per assignment of the output's variables, and
  -n K K of them (all when there are fewer), the end marker only after
  all;
- an optimisation: -a and -a -f print strictly improving solutions ending
  on Gecode's optimum and the end marker, and so does -i with -r SEED and
  -s (statistics as above; minizinc passes no -n to an optimisation); a
  plain run one solution, the optimum.
Each model comes from its seed, printed with any difference found
(--model SEED runs it alone). Skipped (exit 77) without minizinc or either
solver.
Usage: shown_expressions.py [--seed S] [--count N] [--model SEED] [--keep DIRECTORY]"""
import random
import re
import sys
from collections import Counter

import toolchain
from toolchain import run, solutions, status

TIMEOUT = 60
COST = "cost: "
STAT = re.compile(r"%%%mzn-stat: [A-Za-z]+=(-?[0-9.]+|\"[a-z]+\")$")


class Model:
    def __init__(self, r):
        self.r = r
        rows, cols = r.randint(1, 2), r.randint(2, 3)
        lo = r.randint(-1, 1)
        hi = lo + r.randint(1, 2)
        self.cells = ["g[%d,%d]" % (i, j) for i in range(1, rows + 1) for j in range(1, cols + 1)]
        lines = ['include "globals.mzn";',
                 "array [1..%d, 1..%d] of var %d..%d: g;" % (rows, cols, lo, hi),
                 "var bool: b;"]
        self.has_set = r.random() < 0.4
        if self.has_set:
            lines.append("var set of 1..3: s;")
        self.has_y = r.random() < 0.5
        if self.has_y:
            lines.append("var %d..%d: y;" % (r.randint(-2, 0), r.randint(1, 3)))
        for _ in range(r.randint(1, 4)):
            lines.append("constraint %s;" % self.constraint())
        if r.random() < 0.15:
            # No two values of these domains make a prime beyond them: the
            # product fails only once both factors are chosen.
            lines.append("constraint %s * %s = 7;" % (self.var(), self.var()))
        self.base = "\n".join(lines)
        self.goal = r.choice(["satisfy"] * 2 + ["minimize", "maximize"])
        self.objective = None
        if self.goal != "satisfy":
            self.objective = r.choice(["sum(g)", "%s - %s" % (self.var(), self.var()),
                                       "bool2int(b) * 3 + %s" % self.var(),
                                       "card(s) + %s" % self.var() if self.has_set else "sum(g)"])
        self.text = "%s\nsolve %s;\n%s\n" % (self.base, self.goal if self.objective is None
                                               else "%s %s" % (self.goal, self.objective), self.shown())

    def var(self):
        pool = self.cells + (["y"] if self.has_y else [])
        return self.r.choice(pool)

    def relation(self):
        r = self.r
        a, c = self.var(), r.randint(-1, 2)
        return r.choice(["%s %s %s" % (a, r.choice(["<", "<=", "=", "!="]), self.var()),
                         "%s + %s %s %d" % (a, self.var(), r.choice(["<=", ">=", "="]), c),
                         "%s in {%d, %d}" % (a, c, c + 2)])

    def constraint(self):
        r = self.r
        k = r.randint(0, 9)
        if k < 3:
            return self.relation()
        if k == 3:
            return "b <-> (%s)" % self.relation()
        if k == 4:
            return "b -> (%s) \\/ (%s)" % (self.relation(), self.relation())
        if k == 5:
            xs = r.sample(self.cells, min(len(self.cells), r.randint(2, 3)))
            return "all_different([%s])" % ", ".join(xs)
        if k == 6:
            return "count([%s], %d) %s %s" % (", ".join(self.cells), r.randint(0, 1),
                                              r.choice(["=", "<=", ">="]), self.var() if r.random() < 0.5
                                              else str(r.randint(0, 3)))
        if k == 7:
            if self.has_set:
                return r.choice(["card(s) = %s" % self.var(), "%s in s" % self.var(),
                                 "b <-> (1 in s)", "card(s) <= 2"])
            return "[%s][%s mod 2 + 1] != %s" % (self.var(), self.var(), self.var())
        if k == 8:
            n = min(2, len(self.cells) // 2)
            return "lex_less([%s], [%s])" % (", ".join(self.cells[:n]), ", ".join(self.cells[-n:]))
        xs = [self.var(), self.var()]
        rows = sorted({(r.randint(-1, 2), r.randint(-1, 2)) for _ in range(r.randint(2, 5))})
        return "table([%s], [| %s |])" % (", ".join(xs), " | ".join("%d, %d" % t for t in rows))

    def shown(self):
        r = self.r
        parts = []
        if r.random() < 0.6:
            parts.append('"g=", show2d(g)')
        else:
            parts.append('"t=\\(%s + %s) u=\\(fix(%s) * 2)\\n"' % (self.var(), self.var(), self.var()))
        parts.append(r.choice(['"b=\\(b)\\n"', '"nb=\\(not b)\\n"', '"c=\\([%s > %s, b])\\n"' % (self.var(), self.var())]))
        if self.has_set and r.random() < 0.7:
            parts.append(r.choice(['"s=\\(s)\\n"', '"k=\\(card(s))\\n"']))
        if self.has_y and r.random() < 0.5:
            parts.append('"y=\\(y)\\n"')
        if self.goal != "satisfy" and r.random() < 0.7:
            parts.append('"o=\\(%s)\\n"' % self.objective)
        return "output [%s];" % ", ".join(parts)


def statistics_problem(out, printed):
    """What is wrong with the solver's statistics lines, or None: each line
    name=number, and a solution count equal to the solutions printed."""
    stats = [l for l in out.splitlines() if l.startswith("%%%mzn-stat") and l != "%%%mzn-stat-end"]
    bad = [l for l in stats if not STAT.match(l)]
    if bad:
        return "malformed statistics %s" % bad[:3]
    counts = [int(l.split("=")[1]) for l in stats if l.startswith("%%%mzn-stat: nSolutions=")]
    if printed not in counts:
        return "statistics count %s, %d printed" % (counts, printed)
    return None


def check_satisfy(path, lorvika, expected, every):
    """expected: the distinct solution texts Gecode printed; every: those
    it printed with --non-unique, one per assignment of the output's
    variables, or None when its search did not end."""
    problems = []
    for args in (["-a"], ["-a", "-r", "7", "-s"], ["--non-unique", "-a"]):
        out, got = lorvika(args)
        want = Counter(every if "--non-unique" in args else expected)
        if not expected:
            if got or status(out) != "=====UNSATISFIABLE=====":
                problems.append("%s: %s %s where there is none" % (args, status(out), got[:2]))
            continue
        if every is None and "--non-unique" in args:
            continue
        if Counter(got) != want:
            problems.append("%s: missing %s\nextra %s" % (args, list((want - Counter(got)).elements())[:4],
                                                          list((Counter(got) - want).elements())[:4]))
        if status(out) != "complete":
            problems.append("%s: ended %s" % (args, status(out)))
        if "-s" in args:
            p = statistics_problem(out, len(got))
            if p:
                problems.append("%s: %s" % (args, p))
    if not expected or every is None:
        return problems
    want = Counter(every)
    for k in (1, 2, 5):
        out, got = lorvika(["--non-unique", "-n", str(k)])
        if len(got) != min(k, len(every)) or Counter(got) - want:
            problems.append("-n %d: %d printed of %d, not Gecode's: %s" % (k, len(got), len(every),
                                                                          list((Counter(got) - want).elements())[:3]))
        if status(out) == "complete" and Counter(got) != want:
            problems.append("-n %d: end marker after %d of %d" % (k, len(got), len(every)))
        if status(out) not in ("complete", "incomplete"):
            problems.append("-n %d: ended %s" % (k, status(out)))
    return problems


def check_optimise(model, lorvika, expected, best):
    """expected: Gecode's -a solutions of the model with the objective
    printed last ("o=" line added); best its optimum, None without one."""
    problems = []
    sense = model.goal
    accepted = set(expected)

    def cost(block):
        return int(block.splitlines()[-1][len(COST):])

    for args in (["-a"], ["-a", "-f"], ["-i", "-r", "3", "-s"], []):
        out, got = lorvika(args)
        if best is None:
            if got or status(out) != "=====UNSATISFIABLE=====":
                problems.append("%s: %s where there is no solution" % (args, status(out)))
            continue
        wrong = [s for s in got if s not in accepted]
        if wrong:
            problems.append("%s: not a solution %s" % (args, wrong[:2]))
            continue
        costs = [cost(s) for s in got]
        if any(not (b < a if sense == "minimize" else b > a) for a, b in zip(costs, costs[1:])):
            problems.append("%s: not improving %s" % (args, costs))
        if "-s" in args:
            p = statistics_problem(out, len(got))
            if p:
                problems.append("%s: %s" % (args, p))
        if status(out) != "complete" or not costs or costs[-1] != best:
            problems.append("%s: %s, objectives %s, optimum %s" % (args, status(out), costs, best))
        if not args and len(got) != 1:
            problems.append("plain run: %d solutions printed" % len(got))
    return problems


def check(seed, tmp):
    model = Model(random.Random(seed))
    if model.goal == "satisfy":
        path, expected = toolchain.reference_enumeration(tmp, seed, model.text, model.text, TIMEOUT)
        if expected is None:
            return "skip"
        rc, out, _ = run("gecode", ["-G", "std", "--non-unique", "-a", path], TIMEOUT)
        every = solutions(out, comments=False) if rc == 0 and status(out) == "complete" else None
        problems = []
        problems += check_satisfy(path, toolchain.lorvika_runner(path, problems, TIMEOUT), expected, every)
        return "\n".join(problems) or None
    # The optimisation with its objective shown last, so that each solution
    # carries its cost; Gecode enumerates every solution of its constraints.
    head, _ = model.text.rsplit("];\n", 1)
    shown = head + ', "%s\\(%s)\\n"];\n' % (COST, model.objective)
    lines = shown.splitlines()
    lines[-2] = "solve satisfy;"
    path, expected = toolchain.reference_enumeration(tmp, seed, "\n".join(lines) + "\n", "\n".join(lines) + "\n",
                                                     TIMEOUT)
    if expected is None:
        return "skip"
    path = toolchain.write_model(tmp, seed, shown)
    costs = [int(s.splitlines()[-1][len(COST):]) for s in expected]
    best = (min(costs) if model.goal == "minimize" else max(costs)) if costs else None
    problems = []
    problems += check_optimise(model, toolchain.lorvika_runner(path, problems, TIMEOUT), expected, best)
    return "\n".join(problems) or None


if __name__ == "__main__":
    sys.exit(toolchain.seeded_main(check, count=30))
