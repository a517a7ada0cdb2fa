#!/usr/bin/env python3
"""Random small MiniZinc models whose globals and search annotations take one
variable in several places (x[1] = x[3] before the global, arrays such as
[x[2], x[1], x[2]]), run through the MiniZinc toolchain on this solver and
compared with every solution Gecode enumerates:
- a satisfaction model: -a gives the same solutions, each once, and -n K
  K of them (all when there are fewer), the end marker only when all;
- an optimisation: with -a each solution improves on the one before and
  the last is the optimum, ending with the end marker; without -a one
  solution, the optimum; every solution printed is one of the model's.
The annotations take each variable and value choice; half of the runs of
an optimisation add -f, which ignores them.
Each model comes from its seed, printed with any difference found
(--model SEED runs it alone). Skipped (exit 77) without minizinc or either
solver.
Usage: search_annotations.py [--seed S] [--count N] [--model SEED] [--keep DIRECTORY]"""
import random
import sys

import toolchain
from toolchain import status

TIMEOUT = 120
VARSEL = ["input_order", "first_fail", "anti_first_fail", "smallest", "largest", "occurrence",
          "most_constrained", "max_regret", "dom_w_deg"]
VALSEL = ["indomain_min", "indomain_max", "indomain_middle", "indomain_median", "indomain",
          "indomain_split", "indomain_reverse_split", "indomain_interval"]


class Model:
    def __init__(self, r):
        self.r = r
        self.n = r.randint(2, 4)
        self.lo = r.randint(-1, 1)
        self.hi = self.lo + r.randint(2, 3)
        self.nb = r.randint(0, 2)
        self.includes = set()
        self.constraints = []
        for _ in range(r.choice([0, 0, 1, 2])):
            self.constraints.append("x[%d] != %d" % (r.randint(1, self.n), r.randint(self.lo + 1, self.hi - 1)))
        if r.random() < 0.5:
            i, j = r.sample(range(1, self.n + 1), 2)
            self.constraints.append("x[%d] = x[%d]" % (i, j))
        for _ in range(r.randint(1, 3)):
            self.constraints.append(self.reified() if r.random() < 0.3 else self.global_constraint())
        self.optimise = r.random() < 0.6
        if self.optimise:
            a = self.array(r.randint(2, 4))
            self.objective = r.choice([
                "sum(%s)" % a, self.var(), "%s + %s" % (self.var(), self.var()),
                "%d * %s - %s" % (r.randint(-3, 3), self.var(), self.var()), "%s * %s" % (self.var(), self.var()),
                "abs(%s - %s)" % (self.var(), self.var()), "max(%s)" % a, "%d" % r.randint(-2, 5),
                "count(%s, %d)" % (a, self.value()), "%s[%s]" % (a, self.var()),
                "bool2int(%s) + 2 * bool2int(%s)" % (self.literal(), self.literal()),
            ])
            self.sense = r.choice(["minimize", "maximize"])
            if r.random() < 0.3:
                self.constraints.append("%s %s %s" % (self.var(), r.choice(["<=", ">=", "!="]), self.objective))
        self.annotation = ""
        if r.random() < 0.8:
            phases = [self.phase() for _ in range(r.choice([1, 1, 2, 3]))]
            self.annotation = phases[0] if len(phases) == 1 else "seq_search([%s])" % ", ".join(phases)

    def var(self):
        return "x[%d]" % self.r.randint(1, self.n)

    def value(self):
        return self.r.randint(self.lo, self.hi)

    def array(self, k):
        """k of the variables, some of them repeated."""
        r = self.r
        if r.random() < 0.5:
            return "[%s]" % ", ".join(self.var() for _ in range(k))
        order = list(range(1, self.n + 1))
        r.shuffle(order)
        return "[%s]" % ", ".join("x[%d]" % order[i % self.n] for i in range(k))

    def literal(self):
        if self.nb and self.r.random() < 0.5:
            return "b[%d]" % self.r.randint(1, self.nb)
        return "(%s %s %s)" % (self.var(), self.r.choice(["<", "=", "!="]), self.r.choice([self.var(), str(self.value())]))

    def global_constraint(self, reifiable=False):
        """A global over arrays with repeated variables; reifiable: one that
        Gecode takes in a reified context."""
        r = self.r
        k = r.randint(2, 4)
        a = self.array(k)
        ints = lambda m, lo, hi: "[%s]" % ", ".join(str(r.randint(lo, hi)) for _ in range(m))
        rows = "|".join(", ".join(str(self.value()) for _ in range(k)) for _ in range(r.randint(1, 5)))
        cover = list(range(self.lo, self.hi + 1))
        choices = [
            ("all_different", "all_different(%s)" % a, True),
            ("all_equal", "all_equal(%s)" % a, True),
            ("count", "count(%s, %s) = %s" % (a, r.choice([self.var(), str(self.value())]), self.var()), True),
            ("among", "among(%s, %s, {%d, %d})" % (self.var(), a, self.value(), self.value()), True),
            ("global_cardinality", "global_cardinality(%s, [%d, %d], %s)" % (a, self.lo, self.lo + 1, self.array(2)), True),
            ("global_cardinality_closed", "global_cardinality_closed(%s, %s, %s)" % (
                a, cover, self.array(len(cover))), True),
            ("inverse", "inverse(%s, %s)" % (a, self.array(k)), True),
            ("lex_less", "lex_less(%s, %s)" % (a, self.array(r.randint(1, 4))), True),
            ("lex_lesseq", "lex_lesseq(%s, %s)" % (a, self.array(r.randint(1, 4))), True),
            ("table", "table(%s, [|%s|])" % (a, rows), True),
            ("cumulative", "cumulative(%s, %s, %s, %d)" % (a, ints(k, 0, 3), ints(k, 0, 2), r.randint(1, 3)), True),
            ("nvalue", "nvalue(%s, %s)" % (self.var(), a), True),
            ("increasing", "increasing(%s)" % a, True),
            ("strictly_increasing", "strictly_increasing(%s)" % a, True),
            ("bin_packing", "bin_packing(%d, %s, %s)" % (r.randint(2, 5), a, ints(k, 0, 3)), True),
            ("bin_packing_load", "bin_packing_load(%s, %s, %s)" % (self.array(r.randint(1, 3)), a, ints(k, 0, 2)), True),
            ("member", "member(%s, %s)" % (a, self.var()), True),
            ("", "%s[%s] = %s" % (a, self.var(), self.var()), True),
            ("maximum", "max(%s) = %s" % (a, self.var()), True),
            ("sort", "sort(%s) = %s" % (a, self.array(k)), True),
            ("circuit", "circuit(%s)" % a, False),
            ("subcircuit", "subcircuit(%s)" % a, False),
            ("value_precede", "value_precede(%d, %d, %s)" % (self.value(), self.value(), a), False),
        ]
        include, text, reified = r.choice([c for c in choices if c[2] or not reifiable])
        if include:
            self.includes.add(include)
        return text

    def reified(self):
        r = self.r
        g = self.global_constraint(reifiable=True)
        b = "b[%d]" % r.randint(1, self.nb) if self.nb else self.literal()
        return r.choice([
            "%s <-> (%s)" % (b, g), "%s -> (%s)" % (b, g), "(%s) -> %s" % (g, b), "not (%s)" % g,
            "bool2int(%s) + bool2int(%s) + bool2int(%s) %s %d" % (
                self.literal(), self.literal(), b, r.choice(["=", ">=", "<="]), r.randint(0, 2)),
            "%s -> %s %s %s" % (b, self.var(), r.choice(["<", "<=", "!="]), self.var()),
        ])

    def phase(self):
        r = self.r
        if self.nb and r.random() < 0.25:
            bs = "[%s]" % ", ".join("b[%d]" % r.randint(1, self.nb) for _ in range(r.randint(1, 3)))
            return "bool_search(%s, %s, %s)" % (bs, r.choice(["input_order", "first_fail"]),
                                                r.choice(["indomain_min", "indomain_max"]))
        return "int_search(%s, %s, %s)" % (self.array(r.randint(1, 5)), r.choice(VARSEL), r.choice(VALSEL))

    def text(self, satisfy=False):
        """The model; satisfy: its satisfaction version, every solution with
        its objective, for Gecode to enumerate."""
        lines = ['include "%s.mzn";' % i for i in sorted(self.includes)]
        lines.append("array[1..%d] of var %d..%d: x;" % (self.n, self.lo, self.hi))
        if self.nb:
            lines.append("array[1..%d] of var bool: b;" % self.nb)
        lines += ["constraint %s;" % c for c in self.constraints]
        annotation = ":: " + self.annotation if self.annotation and not satisfy else ""
        if self.optimise and not satisfy:
            lines.append("solve %s %s %s;" % (annotation, self.sense, self.objective))
        else:
            lines.append("solve %s satisfy;" % annotation)
        out = ['"x = \\(x);\\n"']
        if self.nb:
            out.append('"b = \\(b);\\n"')
        if self.optimise:
            out.append('"objective = \\(%s)\\n"' % self.objective)
        lines.append("output [%s];" % ", ".join(out))
        return "\n".join(lines) + "\n"


def objective(block):
    return toolchain.objective(block, "objective = ")


def check(seed, tmp):
    """None when this solver agrees with Gecode's enumeration, "skip" when
    Gecode gives none, else what is wrong."""
    r = random.Random(seed)
    m = Model(r)
    path, found = toolchain.reference_enumeration(tmp, seed, m.text(), m.text(satisfy=True), TIMEOUT)
    if found is None:
        return "skip"
    every = set(found)
    problems = []
    lorvika = toolchain.lorvika_runner(path, problems, TIMEOUT)

    if not m.optimise:
        out, found = lorvika(["-a"])
        if len(set(found)) != len(found) or set(found) != every or status(out) == "incomplete":
            problems.append("-a: %d solutions, %s; extra %s, missed %s" % (
                len(found), status(out), sorted(set(found) - every)[:2], sorted(every - set(found))[:2]))
        k = r.randint(1, 4)
        out, found = lorvika(["-n", str(k)])
        if len(set(found)) != len(found) or not set(found) <= every or len(found) != min(k, len(every)):
            problems.append("-n %d: %s" % (k, found))
        if (status(out) == "complete") != (len(found) < k and len(found) == len(every) > 0):
            problems.append("-n %d: %s after %d of %d solutions" % (k, status(out), len(found), len(every)))
        return "\n".join(problems) or None
    best = None
    if every:
        pick = min if m.sense == "minimize" else max
        best = pick(objective(s) for s in every)
    free = ["-f"] if r.random() < 0.5 else []
    problems += toolchain.optimisation_problems(lorvika, (["-a"] + free, free), best, m.sense, every, objective,
                                                one_without_all=True)
    return "\n".join(problems) or None


sys.exit(toolchain.seeded_main(check))
