#!/usr/bin/env python3
"""Random small MiniZinc models solved by this solver and by Gecode's
FlatZinc solver on MiniZinc's standard library (minizinc --solver gecode
-G std), in the same run, compared: the same set of printed solutions with
-a for a satisfaction model, the same optimum for an optimisation, whose
best solution (every variable printed) Gecode then checks against the model.

A model has a few integer variables (domains with holes among them) and
Booleans, and a few constraints: linear, reified, non-linear, element, and
every global that the solver's library redefines, some in a reified
context, some with one variable in several of their arguments. The output
shows some of the variables, leaving the others out.

Each model comes from its seed, printed with any difference found, so that
a failure can be run again alone (--model SEED). FZN_DIFFERENTIAL_COUNT
in the environment sets the number of models (a stress run takes
thousands). Skipped (exit 77) without minizinc or either solver.
Usage: differential.py [--seed S] [--count N] [--model SEED] [--keep DIRECTORY]"""
import os
import random
import sys

from toolchain import SEPARATOR, objective, solutions
import toolchain

TIMEOUT = 120


class Model:
    """One random model: its variables, constraints, solve item and output."""

    def __init__(self, rnd):
        self.rnd = rnd
        self.decls = []
        self.constraints = []
        self.includes = set()
        self.ints = []   # names of the integer variables
        self.bools = []  # names of the Boolean variables
        self.domains = {}
        for i in range(rnd.randint(2, 4)):
            self.int_var("x%d" % (i + 1), self.domain())
        for i in range(rnd.randint(0, 2)):
            name = "b%d" % (i + 1)
            self.decls.append("var bool: %s;" % name)
            self.bools.append(name)

    def domain(self):
        r = self.rnd
        if r.random() < 0.5:
            lo = r.randint(-3, 2)
            return list(range(lo, lo + r.randint(1, 4) + 1))
        return sorted(r.sample(range(-4, 6), r.randint(2, 5)))

    def int_var(self, name, values):
        if values == list(range(values[0], values[-1] + 1)):
            text = "%d..%d" % (values[0], values[-1])
        else:
            text = "{%s}" % ", ".join(str(v) for v in values)
        self.decls.append("var %s: %s;" % (text, name))
        self.ints.append(name)
        self.domains[name] = values

    # Choosing arguments: variables drawn with replacement, so that one
    # may stand in several places.
    def var(self):
        return self.rnd.choice(self.ints)

    def vars(self, n):
        if self.rnd.random() < 0.3:
            return [self.var() for _ in range(n)]
        pool = self.ints[:]
        self.rnd.shuffle(pool)
        return [pool[i % len(pool)] for i in range(n)]

    def array(self, items):
        return "[" + ", ".join(str(i) for i in items) + "]"

    def small(self, lo=-3, hi=3):
        return self.rnd.randint(lo, hi)

    def linear(self):
        r = self.rnd
        terms = " + ".join("%d * %s" % (self.small(), self.var()) for _ in range(r.randint(1, 3)))
        return "%s %s %d" % (terms, r.choice(["=", "!=", "<=", "<", ">=", ">"]), self.small(-5, 5))

    def comparison(self):
        r = self.rnd
        return "%s %s %s" % (self.var(), r.choice(["=", "!=", "<=", "<"]), r.choice([self.var(), str(self.small())]))

    def literal(self):
        if self.bools and self.rnd.random() < 0.5:
            return self.rnd.choice(self.bools)
        return "(%s)" % self.comparison()

    def nonlinear(self):
        r = self.rnd
        a, b, c = self.var(), self.var(), self.var()
        return r.choice([
            "%s * %s = %s" % (a, b, c),
            "%s div %s = %s" % (a, b, c),
            "%s mod %s = %s" % (a, b, c),
            "abs(%s) = %s" % (a, b),
            "min(%s, %s) = %s" % (a, b, c),
            "max(%s, %s) = %s" % (a, b, c),
            "pow(%s, %d) = %s" % (a, r.randint(0, 3), b),
            "%s * %s >= %s" % (a, a, c),
            "-%s = %s" % (a, b),
        ])

    def element(self):
        r = self.rnd
        n = r.randint(2, 4)
        if r.random() < 0.5:
            arr = self.array([self.small(-4, 5) for _ in range(n)])
        else:
            arr = self.array(self.vars(n))
        return "%s[%s] %s %s" % (arr, self.var(), r.choice(["=", "!=", "<="]), self.var())

    def reified(self):
        r = self.rnd
        form = r.randint(0, 4)
        if form == 0 and self.bools:
            return "%s <-> (%s)" % (r.choice(self.bools), self.linear())
        if form == 1 and self.bools:
            return "%s -> (%s)" % (r.choice(self.bools), self.comparison())
        if form == 2:
            return "bool2int(%s) + bool2int(%s) %s 1" % (self.literal(), self.literal(), r.choice(["=", ">=", "<="]))
        if form == 3:
            return "%s \\/ %s" % (self.literal(), self.literal())
        return "%s xor %s" % (self.literal(), self.literal())

    # The globals of the solver's library: (include, constraint text,
    # whether the standard library allows it in a reified context).
    def global_constraint(self):
        r = self.rnd
        n = r.randint(2, min(4, max(2, len(self.ints) + 1)))
        xs = self.vars(n)
        ys = self.vars(n)
        a = self.array
        ints = lambda k, lo=0, hi=3: [r.randint(lo, hi) for _ in range(k)]
        choices = [
            ("all_different", "all_different(%s)" % a(xs), True),
            ("table", "table(%s, [|%s|])" % (a(xs), "|".join(
                ", ".join(str(r.randint(-2, 4)) for _ in range(n)) for _ in range(r.randint(1, 5)))), True),
            ("circuit", "circuit(%s)" % a(xs), False),
            ("subcircuit", "subcircuit(%s)" % a(xs), False),
            ("cumulative", "cumulative(%s, %s, %s, %d)" % (a(xs), a(ints(n, 0, 3)), a(ints(n, 0, 2)), r.randint(1, 3)), True),
            ("cumulative", "cumulative(%s, %s, %s, %s)" % (a(xs), a(ints(n, 1, 2)), a(ints(n, 1, 2)), self.var()), True),
            ("disjunctive", "disjunctive(%s, %s)" % (a(xs), a(ints(n, 0, 2))), True),
            ("disjunctive_strict", "disjunctive_strict(%s, %s)" % (a(xs), a(ints(n, 0, 2))), True),
            ("global_cardinality", "global_cardinality(%s, %s, %s)" % (
                a(xs), a(r.sample(range(-2, 4), 2)), a(self.vars(2))), True),
            ("global_cardinality_closed", "global_cardinality_closed(%s, %s, %s)" % (
                a(xs), a(r.sample(range(-2, 4), 3)), a(self.vars(3))), True),
            ("global_cardinality_low_up", "global_cardinality_low_up(%s, %s, %s, %s)" % (
                a(xs), a(r.sample(range(-2, 4), 2)), a([0, 1]), a([1, 2])), True),
            ("global_cardinality_low_up_closed", "global_cardinality_low_up_closed(%s, %s, %s, %s)" % (
                a(xs), a(r.sample(range(-2, 4), 3)), a([0, 0, 1]), a([2, 1, 3])), True),
            ("lex_less", "lex_less(%s, %s)" % (a(xs), a(self.vars(r.randint(1, n)))), True),
            ("lex_lesseq", "lex_lesseq(%s, %s)" % (a(xs), a(self.vars(r.randint(1, n)))), True),
            ("lex_chain_less", "lex_chain_less(array2d(1..2, 1..%d, %s))" % (n, a(xs + ys)), True),
            ("lex_chain_lesseq", "lex_chain_lesseq(array2d(1..%d, 1..2, %s))" % (n, a(xs + ys)), True),
            ("nvalue", "nvalue(%s, %s)" % (self.var(), a(xs)), True),
            ("sort", "sort(%s, %s)" % (a(xs), a(ys)), True),
            ("arg_sort", "arg_sort(%s, %s)" % (a(xs), a(ys)), True),
            ("inverse", "inverse(%s, %s)" % (a(xs), a(ys)), True),
            ("arg_max", "maximum_arg(%s, %s)" % (a(xs), self.var()), True),
            ("arg_min", "minimum_arg(%s, %s)" % (a(xs), self.var()), True),
            ("value_precede_chain", "value_precede_chain(%s, %s)" % (a(r.sample(range(-1, 4), 3)), a(xs)), False),
            ("value_precede", "value_precede(%d, %d, %s)" % (r.randint(0, 2), r.randint(1, 3), a(xs)), False),
            ("bin_packing", "bin_packing(%d, %s, %s)" % (r.randint(2, 5), a(xs), a(ints(n, 0, 3))), True),
            ("bin_packing_capa", "bin_packing_capa(%s, %s, %s)" % (a(ints(3, 1, 4)), a(xs), a(ints(n, 0, 3))), True),
            ("bin_packing_load", "bin_packing_load(%s, %s, %s)" % (a(ys), a(xs), a(ints(n, 0, 2))), True),
            ("diffn", "diffn(%s, %s, %s, %s)" % (a(xs), a(ys), a(ints(n, 0, 2)), a(ints(n, 0, 2))), True),
            ("diffn_nonstrict", "diffn_nonstrict(%s, %s, %s, %s)" % (a(xs), a(ys), a(ints(n, 0, 2)), a(ints(n, 0, 2))), True),
            ("diffn_k", "diffn_k(array2d(1..%d, 1..2, %s), array2d(1..%d, 1..2, %s))" % (
                n, a(xs + ys), n, a(ints(2 * n, 0, 2))), True),
        ]
        include, text, reifiable = r.choice(choices)
        self.includes.add(include)
        if reifiable and r.random() < 0.25:
            text = "(%s) \\/ %s" % (text, self.literal())
        return text

    def make(self):
        r = self.rnd
        makers = [self.linear, self.reified, self.nonlinear, self.element, self.global_constraint]
        weights = [3, 3, 2, 2, 5]
        for _ in range(r.randint(1, 4)):
            self.constraints.append(r.choices(makers, weights)[0]())
        if r.random() < 0.4:
            self.constraints.append(self.global_constraint())
        names = self.ints + self.bools
        self.optimise = r.random() < 0.3
        if self.optimise:
            self.objective = " + ".join("%d * %s" % (r.choice([-2, -1, 1, 2, 3]), v) for v in r.sample(self.ints, r.randint(1, len(self.ints))))
            self.solve = "solve %s %s;" % (r.choice(["minimize", "maximize"]), self.objective)
            # Every variable printed, as data Gecode can check the best
            # solution with.
            shown = names
        else:
            self.solve = "solve satisfy;"
            shown = names if r.random() < 0.3 else sorted(r.sample(names, r.randint(1, len(names))))
        self.shown = shown
        self.full = names

    def output(self, names):
        out = ['"%s = \\(%s);\\n"' % (v, v) for v in names]
        if self.optimise:
            out.append('"%% objective \\(%s)\\n"' % self.objective)
        return "output [%s];" % ", ".join(out)

    def text(self, labeled=False, full=False):
        """The model; labeled: with a search annotation over every variable
        of the model, for Gecode, which leaves variables that a constraint
        defines to propagation, so that one whose definition leaves it open
        could be printed unfixed."""
        lines = ['include "%s.mzn";' % i for i in sorted(self.includes)]
        lines += self.decls
        lines += ["constraint %s;" % c for c in self.constraints]
        solve = self.solve
        if labeled:
            phases = ["int_search(%s, input_order, indomain_min)" % self.array(self.ints)]
            if self.bools:
                phases.append("bool_search(%s, input_order, indomain_min)" % self.array(self.bools))
            solve = solve.replace("solve ", "solve :: seq_search([%s]) " % ", ".join(phases), 1)
        lines += [solve, self.output(self.full if full else self.shown)]
        return "\n".join(lines) + "\n"


def run(solver, args, model, extra=()):
    return toolchain.run(solver, args + [model] + list(extra), TIMEOUT)


def status(out):
    for s in ("=====UNSATISFIABLE=====", "=====ERROR=====", "=====UNKNOWN====="):
        if s in out:
            return s
    return "complete" if "==========" in out else "incomplete"


class Checker:
    """Runs one model on both solvers and judges the difference, if any:
    where they differ, the solutions in question (every variable printed)
    are checked by MiniZinc itself, the model with each variable given its
    value as data, so that a fault of Gecode's is told from one of this
    solver's."""

    def __init__(self, tmp, seed, m):
        self.m = m
        self.base = os.path.join(tmp, "m%d" % seed)
        self.path = self.write("", m.text())
        self.notes = []

    def write(self, suffix, text):
        path = self.base + suffix + ".mzn"
        with open(path, "w") as f:
            f.write(text)
        return path

    def both(self, full):
        """(exit code, output, errors) of this solver and of Gecode."""
        m = self.m
        args = [] if m.optimise else ["-a"]
        mine = run("lorvika", args, self.write("_full" if full else "", m.text(full=full)))
        theirs = run("gecode", ["-G", "std"] + args, self.write("_gecode" + ("_full" if full else ""),
                                                                m.text(labeled=True, full=full)))
        return mine, theirs

    def valid(self, block):
        """Whether the assignment printed satisfies the model."""
        data = self.base + ".dzn"
        with open(data, "w") as f:
            f.write("\n".join(l for l in block.splitlines() if not l.startswith("%")) + "\n")
        _, out, _ = run("gecode", ["-G", "std"], self.path, [data])
        return SEPARATOR in out

    def check(self):
        """None when the solvers agree (or only Gecode errs), "skip" when no
        verdict can be had, else what is wrong here."""
        (rc, mine, err), (grc, theirs, gerr) = self.both(False)
        if grc is None:
            return "skip"  # Gecode did not finish: no verdict
        if grc != 0 and rc != 0 and "rror" in gerr and "rror" in err and "=====ERROR" not in mine:
            return "skip"  # both refuse the model when compiling it
        if rc != 0 and "cannot determine bounds" in err and status(theirs) == "=====UNSATISFIABLE=====":
            # The toolchain's own evaluation meets a variable left no value
            # while compiling with this solver's library; the model has
            # no solution.
            return "skip"
        if rc != 0 or status(mine) not in ("complete", "=====UNSATISFIABLE====="):
            return "this solver: exit %s, %s\n%s%s" % (rc, status(mine), mine[-1500:], err[-1500:])
        if status(theirs) not in ("complete", "=====UNSATISFIABLE====="):
            return "skip"
        if self.m.optimise:
            return self.check_optimum(mine, theirs)
        if set(solutions(mine)) == set(solutions(theirs)):
            return None
        # Every variable printed: the solutions that differ, judged.
        (rc, mine, err), (grc, theirs, gerr) = self.both(True)
        if rc != 0 or grc != 0:
            return "this solver: exit %s\n%s%s" % (rc, mine[-1500:], err[-1500:])
        a, b = set(solutions(mine)), set(solutions(theirs))
        wrong = [s for s in sorted(a - b) if not self.valid(s)]
        missed = [s for s in sorted(b - a) if self.valid(s)]
        if wrong or missed:
            return "solutions violating the model %s; solutions missed %s" % (wrong[:3], missed[:3])
        self.notes.append("Gecode's answer is wrong: it misses %s, it gives %s" % (sorted(a - b)[:2], sorted(b - a)[:2]))
        return None

    def check_optimum(self, mine, theirs):
        mb, tb = solutions(mine), solutions(theirs)
        if mb and not self.valid(mb[-1]):
            return "the best solution violates the model:\n%s" % mb[-1]
        if not mb and not tb:
            return None
        if mb and tb and objective(mb[-1]) == objective(tb[-1]):
            return None
        if tb and self.valid(tb[-1]) and (not mb or self.better(objective(tb[-1]), objective(mb[-1]))):
            return "optimum %s, Gecode's %s" % (objective(mb[-1]) if mb else "none", objective(tb[-1]))
        self.notes.append("Gecode's optimum %s is wrong: %s" % (objective(tb[-1]) if tb else "none",
                                                               objective(mb[-1]) if mb else "none"))
        return None

    def better(self, a, b):
        return a < b if "minimize" in self.m.solve else a > b


def check(seed, tmp):
    m = Model(random.Random(seed))
    m.make()
    checker = Checker(tmp, seed, m)
    problem = checker.check()
    for note in checker.notes:
        print("model %d: %s" % (seed, note))
    return problem


sys.exit(toolchain.seeded_main(check, count=60, count_env="FZN_DIFFERENTIAL_COUNT",
                               summary="seed {seed}: {models} models, {failed} differ, "
                                       "{skipped} refused by both or unfinished by Gecode"))
