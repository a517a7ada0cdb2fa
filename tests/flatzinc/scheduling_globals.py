#!/usr/bin/env python3
"""Random small MiniZinc models of the scheduling, packing and ordering
globals in the forms models take: variable durations, resources and
sizes (0 among them), bins and capacities, one variable in several
arguments, constants among them, values outside an index set, output
leaving variables out, satisfaction with -a / -n K and optimisation with
and without -a and -f, search annotations. Each model's solutions come
from Gecode on MiniZinc's standard library (-a over every variable); the
lorvika runs are checked against them: the printed solutions are the
projections of Gecode's, all of them with -a, the optimum last.
Each model comes from its seed (--model SEED runs it alone).
Skipped (exit 77) without minizinc or either solver.
Usage: scheduling_globals.py [--seed S] [--count N] [--model SEED] [--keep DIRECTORY]"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import toolchain  # noqa: E402
from toolchain import status  # noqa: E402

TIMEOUT = 60
VARSEL = ["input_order", "first_fail", "anti_first_fail", "smallest", "largest", "dom_w_deg", "max_regret"]
VALSEL = ["indomain_min", "indomain_max", "indomain_median", "indomain_split", "indomain_reverse_split"]


class Model:
    def __init__(self, r):
        self.r = r
        self.n = r.randint(3, 7)
        self.doms = []
        for _ in range(self.n):
            lo = r.choice([-1, 0, 0, 0, 1])
            self.doms.append((lo, lo + r.randint(1, 3)))
        self.includes = set()
        self.constraints = []
        if r.random() < 0.3:
            i, j = r.sample(range(1, self.n + 1), 2)
            self.constraints.append("x[%d] = x[%d]" % (i, j))
        for _ in range(r.choice([1, 2, 2, 3])):
            self.constraints.append(self.global_constraint())
        self.optimise = r.random() < 0.5
        if self.optimise:
            vs = [self.var() for _ in range(r.randint(1, 3))]
            self.objective = r.choice([
                " + ".join(vs), "max([%s])" % ", ".join(vs), "%d * %s - %s" % (r.randint(-2, 3), self.var(), self.var()),
                self.var()])
            self.sense = r.choice(["minimize", "maximize"])
        # The printed variables: all, or a part.
        self.shown = list(range(1, self.n + 1))
        if r.random() < 0.5:
            self.shown = sorted(r.sample(self.shown, r.randint(1, self.n - 1)))
        self.annotation = ""
        if r.random() < 0.6:
            phases = []
            for _ in range(r.choice([1, 1, 2])):
                vs = "[%s]" % ", ".join(self.var() for _ in range(r.randint(1, 4)))
                phases.append("int_search(%s, %s, %s)" % (vs, r.choice(VARSEL), r.choice(VALSEL)))
            self.annotation = phases[0] if len(phases) == 1 else "seq_search([%s])" % ", ".join(phases)

    def var(self, nonneg=False):
        r = self.r
        cands = [i for i in range(1, self.n + 1) if not nonneg or self.doms[i - 1][0] >= 0]
        if not cands:
            return str(r.randint(0, 2))
        return "x[%d]" % r.choice(cands)

    def term(self, nonneg=False, const=0.2, lo=None, hi=None):
        """A variable, or at times a constant."""
        r = self.r
        if r.random() < const:
            return str(r.randint(0 if nonneg else -1, 3) if lo is None else r.randint(lo, hi))
        return self.var(nonneg)

    def terms(self, k, **kw):
        return "[%s]" % ", ".join(self.term(**kw) for _ in range(k))

    def ints(self, k, lo, hi):
        return "[%s]" % ", ".join(str(self.r.randint(lo, hi)) for _ in range(k))

    def global_constraint(self):
        r = self.r
        k = r.randint(2, 4)
        nn = dict(nonneg=True)
        choices = [
            ("cumulative", lambda: "cumulative(%s, %s, %s, %s)" % (
                self.terms(k), self.terms(k, **nn), self.terms(k, **nn), self.term(nonneg=True, const=0.5))),
            ("disjunctive", lambda: "disjunctive(%s, %s)" % (self.terms(k), self.terms(k, **nn))),
            ("disjunctive_strict", lambda: "disjunctive_strict(%s, %s)" % (self.terms(k), self.terms(k, **nn))),
            ("diffn", lambda: "diffn(%s, %s, %s, %s)" % (
                self.terms(k), self.terms(k), self.terms(k, **nn), self.terms(k, **nn))),
            ("diffn_nonstrict", lambda: "diffn_nonstrict(%s, %s, %s, %s)" % (
                self.terms(k), self.terms(k), self.terms(k, **nn), self.terms(k, **nn))),
            ("diffn_k", lambda: self.diffn_k("diffn_k", k)),
            ("diffn_nonstrict_k", lambda: self.diffn_k("diffn_nonstrict_k", k)),
            ("bin_packing", lambda: "bin_packing(%d, %s, %s)" % (r.randint(0, 4), self.terms(k), self.ints(k, 0, 3))),
            ("bin_packing_capa", lambda: self.capa(k)),
            ("bin_packing_load", lambda: self.load(k)),
            ("inverse", lambda: "inverse(%s, %s)" % (self.terms(k, lo=1, hi=k), self.terms(k, lo=1, hi=k))),
            ("arg_sort", lambda: "arg_sort(%s, %s)" % (self.terms(k), self.terms(k, lo=1, hi=k))),
            ("value_precede", lambda: "value_precede(%d, %d, %s)" % (
                r.randint(-1, 3), r.randint(-1, 3), self.terms(k + 1))),
            ("value_precede_chain", lambda: "value_precede_chain(%s, %s)" % (
                self.ints(r.randint(2, 3), -1, 3), self.terms(k + 1))),
            ("lex_chain_less", lambda: self.chain("lex_chain_less")),
            ("lex_chain_lesseq", lambda: self.chain("lex_chain_lesseq")),
            ("circuit", lambda: "circuit(%s)" % self.terms(k, const=0.05, lo=1, hi=k)),
            ("global_cardinality", lambda: self.gcc("global_cardinality", k)),
            ("global_cardinality_closed", lambda: self.gcc("global_cardinality_closed", k)),
            ("global_cardinality_low_up", lambda: self.gcc_low_up("global_cardinality_low_up", k)),
            ("global_cardinality_low_up_closed", lambda: self.gcc_low_up("global_cardinality_low_up_closed", k)),
        ]
        include, make = r.choice(choices)
        self.includes.add(include)
        return make()

    def diffn_k(self, name, k):
        r = self.r
        dims = r.randint(1, 3)
        pos = "|".join(", ".join(self.term() for _ in range(dims)) for _ in range(k))
        size = "|".join(", ".join(self.term(nonneg=True) for _ in range(dims)) for _ in range(k))
        return "%s([|%s|], [|%s|])" % (name, pos, size)

    def capa(self, k):
        r = self.r
        first = r.randint(-1, 1)
        m = r.randint(1, 4)
        return "bin_packing_capa(array1d(%d..%d, %s), %s, %s)" % (
            first, first + m - 1, self.ints(m, 0, 4), self.terms(k), self.ints(k, 0, 3))

    def load(self, k):
        r = self.r
        first = r.randint(-1, 1)
        m = r.randint(1, 4)
        return "bin_packing_load(array1d(%d..%d, %s), %s, %s)" % (
            first, first + m - 1, self.terms(m, nonneg=True), self.terms(k), self.ints(k, 0, 3))

    def chain(self, name):
        r = self.r
        rows, cols = r.randint(2, 3), r.randint(1, 3)
        return "%s([|%s|])" % (name, "|".join(", ".join(self.term() for _ in range(cols)) for _ in range(rows)))

    def gcc(self, name, k):
        r = self.r
        cover = sorted(r.choice(range(-1, 4)) for _ in range(r.randint(1, 3)))
        counts = self.terms(len(cover), nonneg=True, const=0.3)
        return "%s(%s, %s, %s)" % (name, self.terms(k), cover, counts)

    def gcc_low_up(self, name, k):
        r = self.r
        cover = sorted(r.choice(range(-1, 4)) for _ in range(r.randint(1, 3)))
        if name.endswith("closed"):
            # The closed forms' bounds on the total assume values covered once.
            cover = sorted(set(cover))
        low = [r.randint(0, 2) for _ in cover]
        up = [l + r.randint(0, 2) for l in low]
        return "%s(%s, %s, %s, %s)" % (name, self.terms(k), cover, low, up)

    def text(self, reference=False):
        """The model; reference: its satisfaction version printing every
        variable and the objective, for Gecode to enumerate."""
        lines = ['include "%s.mzn";' % i for i in sorted(self.includes)]
        lines.append("array[1..%d] of var -1..4: x;" % self.n)
        lines += ["constraint x[%d] in %d..%d;" % (i + 1, lo, hi) for i, (lo, hi) in enumerate(self.doms)]
        lines += ["constraint %s;" % c for c in self.constraints]
        annotation = ":: " + self.annotation if self.annotation and not reference else ""
        if self.optimise and not reference:
            lines.append("solve %s %s %s;" % (annotation, self.sense, self.objective))
        else:
            lines.append("solve %s satisfy;" % annotation)
        shown = range(1, self.n + 1) if reference else self.shown
        out = ['"x%d = \\(x[%d]);\\n"' % (i, i) for i in shown]
        if self.optimise:
            out.append('"objective = \\(%s)\\n"' % self.objective)
        lines.append("output [%s];" % ", ".join(out))
        return "\n".join(lines) + "\n"


def objective(block):
    return toolchain.objective(block, "objective = ")


def project(block, shown, optimise):
    keep = ["x%d = " % i for i in shown] + (["objective = "] if optimise else [])
    return "\n".join(l for l in block.splitlines() if any(l.startswith(k) for k in keep))


def check(seed, tmp, runs=None):
    r = random.Random(seed)
    m = Model(r)
    path, found = toolchain.reference_enumeration(tmp, seed, m.text(), m.text(reference=True), TIMEOUT)
    if found is None:
        return "skip"
    full = set(found)
    every = set(project(s, m.shown, m.optimise) for s in full)
    problems = []
    # Duplicates are allowed where the search names an unprinted variable.
    hidden_search = any("x[%d]" % i in m.annotation for i in range(1, m.n + 1) if i not in m.shown)
    lorvika = toolchain.lorvika_runner(path, problems, TIMEOUT)

    if not m.optimise:
        mode = r.choice(["a", "a", "n", "af"])
        if mode in ("a", "af"):
            args = ["-a"] + (["-f"] if mode == "af" else [])
            out, found = lorvika(args)
            dup = len(set(found)) != len(found) and not hidden_search
            if dup or set(found) != every or status(out) not in ("complete", "=====UNSATISFIABLE====="):
                problems.append("%s: %d solutions, %s; extra %s, missed %s" % (
                    args, len(found), status(out), sorted(set(found) - every)[:2], sorted(every - set(found))[:2]))
            if not every and status(out) != "=====UNSATISFIABLE=====":
                problems.append("%s: %s where there is no solution" % (args, status(out)))
        else:
            k = r.randint(1, 4)
            out, found = lorvika(["-n", str(k)])
            # The toolchain drops a solution printed as the one before it, so
            # where the output leaves variables out fewer may show.
            partial = hidden_search or len(m.shown) < m.n
            if not set(found) <= every or len(found) > k or (len(found) != min(k, len(every)) and not partial) or \
                    (not hidden_search and len(set(found)) != len(found)):
                problems.append("-n %d: %s of %d" % (k, found, len(every)))
        return "\n".join(problems) or None
    best = None
    if full:
        pick = min if m.sense == "minimize" else max
        best = pick(objective(s) for s in full)
    free = ["-f"] if r.random() < 0.5 else []
    problems += toolchain.optimisation_problems(lorvika, (["-a"] + free, free), best, m.sense, every, objective)
    return "\n".join(problems) or None


if __name__ == "__main__":
    sys.exit(toolchain.seeded_main(check))
