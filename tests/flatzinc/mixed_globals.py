#!/usr/bin/env python3
"""Globals through minizinc whose arrays mix variables with constants and
hold one variable in several places: the variable itself, an expression
equal to it (x1 * 1, x2 + x1 - x2, max(x1, x1), a second name bound to
it) and a constant that a variable's domain contains. The globals are the
ones the solver's library takes over and those MiniZinc decomposes for it
(all_different_except_0, count, among, at_least, at_most, exactly,
member, regular, increasing and decreasing, element at a variable index),
at the root and some under a disjunction; a search annotation over part
of the variables (any variable and value choice, random values from a
fixed seed among them) must not change the set of solutions. Each model
is checked against a brute-force enumeration: -a prints exactly its
solutions, or UNSATISFIABLE.
Seeded; a failure prints the seed and the model.
Usage: mixed_globals.py [--seed S] [--count N] [--model SEED]"""
import itertools
import random
import sys

import toolchain
import shared_globals
from shared_globals import (arg_sort_holds, circuit_holds, counted_holds, cumulative_holds, diffn_holds,
                            disjunctive_holds, inverse_holds, packing_holds, precede_holds,
                            subcircuit_holds)

TIMEOUT = 120
VARSEL = ["input_order", "first_fail", "anti_first_fail", "smallest", "largest", "occurrence",
          "most_constrained", "max_regret", "dom_w_deg"]
VALSEL = ["indomain_min", "indomain_max", "indomain_middle", "indomain_median", "indomain",
          "indomain_split", "indomain_reverse_split", "indomain_interval", "indomain_random"]


def regular_holds(xs, d, q0, final):
    """xs is a word of the automaton d (states from 1, symbols from 1, 0 the
    failing state) from q0 ending in final."""
    q = q0
    for x in xs:
        if not 1 <= x <= len(d[0]):
            return False
        q = d[q - 1][x - 1]
        if q == 0:
            return False
    return q in final


class Model(shared_globals.Model):
    """The array texts and values come from shared_globals' model."""

    def __init__(self, r):
        self.r = r
        # Now and then more variables and longer arrays, for the reasoning
        # that needs several variables to start.
        self.big = r.random() < 0.3
        self.n = r.randint(5, 6) if self.big else r.randint(2, 4)
        self.doms = []
        for _ in range(self.n):
            lo = r.choice([-1, 0, 0, 1, 1])
            self.doms.append((lo, lo + r.randint(1, 4 if self.big else 3)))
        self.names = ["x%d" % (i + 1) for i in range(self.n)]
        self.aliases = []  # (name, variable index): y1 = x2 declared
        self.includes = set()
        cons = [self.constraint() for _ in range(r.randint(1, 3))]
        lines = ["include \"%s.mzn\";" % g for g in sorted(self.includes)]
        lines += ["var %d..%d: %s;" % (lo, hi, x) for (lo, hi), x in zip(self.doms, self.names)]
        lines += ["var int: %s = %s;" % (y, self.names[i]) for y, i in self.aliases]
        lines += ["constraint %s;" % c for c, _ in cons]
        self.sense = None
        if r.random() < 0.3:
            self.sense = r.choice(["minimize", "maximize"])
            self.weights = [r.randint(-2, 3) for _ in range(self.n)]
            lines.append("solve %s %s %s;" % (self.annotation(), self.sense, " + ".join(
                "%d * %s" % (w, x) for w, x in zip(self.weights, self.names))))
        else:
            lines.append("solve %s satisfy;" % self.annotation())
        lines.append('output [%s, "\\n"];' % ", \" \", ".join("show(%s)" % x for x in self.names))
        self.mzn = "\n".join(lines) + "\n"
        self.tests = [t for _, t in cons]

    def annotation(self):
        r = self.r
        if r.random() < 0.4:
            return ""

        def phase():
            xs = r.sample(self.names, r.randint(1, self.n))
            return "int_search([%s], %s, %s)" % (", ".join(xs), r.choice(VARSEL), r.choice(VALSEL))
        phases = [phase() for _ in range(r.choice([1, 1, 2]))]
        return ":: " + (phases[0] if len(phases) == 1 else "seq_search([%s])" % ", ".join(phases))

    def x(self, nonneg=False, const=0.15):
        """An argument: (text, value from an assignment); a variable, an
        expression equal to one, or a constant."""
        r = self.r
        pool = [i for i in range(self.n) if not nonneg or self.doms[i][0] >= 0]
        if not pool or r.random() < const:
            k = r.randint(0, 3)
            return str(k), lambda v, k=k: k
        i = r.choice(pool)
        name = self.names[i]
        k = r.randint(0, 9)
        if k == 0:
            text = "%s * 1" % name
        elif k == 1:
            j = r.randrange(self.n)
            text = "(%s + %s - %s)" % (self.names[j], name, self.names[j])
        elif k == 2:
            text = "max(%s, %s)" % (name, name)
        elif k == 3:
            y = "y%d" % (len(self.aliases) + 1)
            self.aliases.append((y, i))
            text = y
        else:
            text = name
        return text, lambda v, i=i: v[i]

    def xs(self, lo=2, hi=4, nonneg=False):
        """Arrays, now and then longer than the variables are many."""
        if lo < hi == 4 and (self.big or self.r.random() < 0.25):
            hi = 8 if self.big else 6
        return [self.x(nonneg) for _ in range(self.r.randint(lo, hi))]

    def constraint(self):
        """(MiniZinc text, whether it holds for an assignment)."""
        r = self.r
        text, holds, reifiable = self.global_constraint()
        if reifiable and r.random() < 0.2:
            i, k = r.randrange(self.n), r.randint(0, 3)
            return ("(%s) \\/ %s = %d" % (text, self.names[i], k),
                    lambda v: holds(v) or v[i] == k)
        return text, holds

    def global_constraint(self):
        """(text, holds, whether MiniZinc lets it stand under a disjunction)."""
        r, T, V, I = self.r, self.text, self.values, self.ints
        kind = r.choice(["all_different", "all_different_offsets", "all_different_except_0", "count", "among", "at_least", "at_most",
                         "exactly", "member", "regular", "increasing", "decreasing", "strictly_increasing",
                         "element", "table", "circuit", "subcircuit", "inverse", "nvalue", "sort", "arg_sort",
                         "arg_max", "arg_min", "gcc", "gcc_closed", "gcc_low_up", "lex_less", "lex_lesseq",
                         "value_precede", "value_precede_chain", "cumulative", "disjunctive", "bin_packing_load",
                         "diffn", "product", "quotient", "remainder", "linear"])
        self.includes.add("globals")
        if kind == "all_different":
            a = self.xs()
            return "all_different(%s)" % T(a), lambda v: len(set(V(a, v))) == len(a), True
        if kind == "all_different_offsets":
            a = self.xs(2, 6)
            cs = [r.randint(-1, 2) for _ in a]
            return ("all_different([%s])" % ", ".join("%s + %d" % (t, c) for (t, _), c in zip(a, cs)),
                    lambda v: len(set(f(v) + c for (_, f), c in zip(a, cs))) == len(a), True)
        if kind == "all_different_except_0":
            a = self.xs()

            def holds(v):
                nz = [k for k in V(a, v) if k != 0]
                return len(set(nz)) == len(nz)
            return "all_different_except_0(%s)" % T(a), holds, True
        if kind == "count":
            a, y, c = self.xs(), self.x(), self.x()
            op = r.choice(["=", "!=", "<=", "<", ">="])
            py = {"=": "==", "!=": "!=", "<=": "<=", "<": "<", ">=": ">="}[op]
            return ("count(%s, %s) %s %s" % (T(a), y[0], op, c[0]),
                    lambda v: eval("%d %s %d" % (V(a, v).count(y[1](v)), py, c[1](v))), True)
        if kind == "among":
            n, a, s = self.x(), self.xs(), sorted(r.sample(range(-1, 4), r.randint(1, 3)))
            return ("among(%s, %s, {%s})" % (n[0], T(a), ", ".join(map(str, s))),
                    lambda v: n[1](v) == sum(1 for k in V(a, v) if k in s), True)
        if kind in ("at_least", "at_most", "exactly"):
            a, n, k = self.xs(), r.randint(0, 3), r.randint(-1, 3)
            cmp = {"at_least": lambda c: c >= n, "at_most": lambda c: c <= n, "exactly": lambda c: c == n}[kind]
            return "%s(%d, %s, %d)" % (kind, n, T(a), k), lambda v: cmp(V(a, v).count(k)), True
        if kind == "member":
            a, y = self.xs(1, 4), self.x()
            return "member(%s, %s)" % (T(a), y[0]), lambda v: y[1](v) in V(a, v), True
        if kind == "regular":
            a = self.xs(1, 4)
            states, symbols = r.randint(1, 3), r.randint(2, 3)
            d = [[r.choice([0] + list(range(1, states + 1))) for _ in range(symbols)] for _ in range(states)]
            q0 = r.randint(1, states)
            final = sorted(r.sample(range(1, states + 1), r.randint(1, states)))
            return ("regular(%s, %d, %d, [|%s|], %d, {%s})" % (
                T(a), states, symbols, "|".join(", ".join(map(str, row)) for row in d), q0,
                ", ".join(map(str, final))), lambda v: regular_holds(V(a, v), d, q0, final), False)
        if kind in ("increasing", "decreasing", "strictly_increasing"):
            a = self.xs()
            rel = {"increasing": lambda p, q: p <= q, "decreasing": lambda p, q: p >= q,
                   "strictly_increasing": lambda p, q: p < q}[kind]
            return ("%s(%s)" % (kind, T(a)),
                    lambda v: all(rel(p, q) for p, q in zip(V(a, v), V(a, v)[1:])), True)
        if kind == "element":
            a, i, y = self.xs(), self.x(), self.x()
            first = r.randint(0, 2)
            return ("array1d(%d..%d, %s)[%s] = %s" % (first, first + len(a) - 1, T(a), i[0], y[0]),
                    lambda v: first <= i[1](v) < first + len(a) and V(a, v)[i[1](v) - first] == y[1](v), False)
        if kind == "table":
            a = self.xs(1, 3)
            rows = [tuple(r.randint(-1, 3) for _ in a) for _ in range(r.randint(1, 5))]
            return ("table(%s, [|%s|])" % (T(a), "|".join(", ".join(map(str, row)) for row in rows)),
                    lambda v: tuple(V(a, v)) in rows, True)
        if kind in ("circuit", "subcircuit"):
            a = self.xs()
            holds = circuit_holds if kind == "circuit" else subcircuit_holds
            return "%s(%s)" % (kind, T(a)), lambda v: holds(V(a, v), 1), False
        if kind == "inverse":
            m = r.randint(1, 3)
            f = self.xs(m, m)
            g = f if r.random() < 0.2 else self.xs(m, m)
            return "inverse(%s, %s)" % (T(f), T(g)), lambda v: inverse_holds(V(f, v), 1, V(g, v), 1), True
        if kind == "nvalue":
            n, a = self.x(), self.xs()
            return "nvalue(%s, %s)" % (n[0], T(a)), lambda v: n[1](v) == len(set(V(a, v))), True
        if kind == "sort":
            a = self.xs()
            b = self.xs(len(a), len(a))
            return "sort(%s, %s)" % (T(a), T(b)), lambda v: sorted(V(a, v)) == V(b, v), True
        if kind == "arg_sort":
            a = self.xs()
            p = self.xs(len(a), len(a))
            return "arg_sort(%s, %s)" % (T(a), T(p)), lambda v: arg_sort_holds(V(a, v), 1, V(p, v)), True
        if kind in ("arg_max", "arg_min"):
            a, z = self.xs(), self.x()
            pick = max if kind == "arg_max" else min
            return ("%s(%s) = %s" % (kind, T(a), z[0]),
                    lambda v: z[1](v) == V(a, v).index(pick(V(a, v))) + 1, True)
        if kind in ("gcc", "gcc_closed"):
            a, cover = self.xs(), sorted(r.sample(range(-1, 4), r.randint(1, 3)))
            c = [self.x() for _ in cover]
            closed = kind == "gcc_closed"
            return ("global_cardinality%s(%s, %s, %s)" % ("_closed" if closed else "", T(a), I(cover), T(c)),
                    lambda v: counted_holds(V(a, v), cover, V(c, v), V(c, v), closed), True)
        if kind == "gcc_low_up":
            a, cover = self.xs(), sorted(r.sample(range(-1, 4), r.randint(1, 3)))
            lows = [r.randint(0, 1) for _ in cover]
            ups = [lo + r.randint(0, 2) for lo in lows]
            closed = r.random() < 0.5
            return ("global_cardinality_low_up%s(%s, %s, %s, %s)" % (
                "_closed" if closed else "", T(a), I(cover), I(lows), I(ups)),
                lambda v: counted_holds(V(a, v), cover, lows, ups, closed), True)
        if kind in ("lex_less", "lex_lesseq"):
            a = self.xs(1, 3)
            b = a if r.random() < 0.2 else a[1:] + [self.x()] if r.random() < 0.3 else self.xs(1, 3)
            strict = kind == "lex_less"
            return ("%s(%s, %s)" % (kind, T(a), T(b)),
                    lambda v: V(a, v) < V(b, v) if strict else V(a, v) <= V(b, v), True)
        if kind == "value_precede":
            s, t, a = r.randint(-1, 3), r.randint(-1, 3), self.xs()
            if s == t:
                t += 1
            return "value_precede(%d, %d, %s)" % (s, t, T(a)), lambda v: precede_holds([s, t], V(a, v)), False
        if kind == "value_precede_chain":
            ts, a = r.sample(range(-1, 4), r.randint(2, 3)), self.xs()
            return ("value_precede_chain(%s, %s)" % (I(ts), T(a)),
                    lambda v: precede_holds(ts, V(a, v)), False)
        if kind == "cumulative":
            m = r.randint(1, 3)
            s, d, q, b = self.xs(m, m), self.xs(m, m, True), self.xs(m, m, True), self.x(True)
            return ("cumulative(%s, %s, %s, %s)" % (T(s), T(d), T(q), b[0]),
                    lambda v: cumulative_holds(V(s, v), V(d, v), V(q, v), b[1](v)), True)
        if kind == "disjunctive":
            m = r.randint(2, 3)
            s, d = self.xs(m, m), self.xs(m, m, True)
            return "disjunctive(%s, %s)" % (T(s), T(d)), lambda v: disjunctive_holds(V(s, v), V(d, v)), True
        if kind == "bin_packing_load":
            loads, bins = self.xs(1, 3), self.xs()
            ws = [r.randint(0, 3) for _ in bins]
            return ("bin_packing_load(%s, %s, %s)" % (T(loads), T(bins), I(ws)),
                    lambda v: packing_holds(V(loads, v), 1, V(bins, v), ws), True)
        if kind == "diffn":
            m = r.randint(2, 3)
            x, y = self.xs(m, m), self.xs(m, m)
            dx, dy = self.xs(m, m, True), self.xs(m, m, True)
            strict = r.random() < 0.5
            name = "diffn" if strict else "diffn_nonstrict"

            def holds(v):
                origins = [c for p in zip(V(x, v), V(y, v)) for c in p]
                sizes = [c for p in zip(V(dx, v), V(dy, v)) for c in p]
                return diffn_holds(origins, sizes, 2, strict)
            return "%s(%s, %s, %s, %s)" % (name, T(x), T(y), T(dx), T(dy)), holds, True
        a, b, c = self.x(), self.x(), self.x()
        if kind == "product":
            return "%s * %s = %s" % (a[0], b[0], c[0]), lambda v: a[1](v) * b[1](v) == c[1](v), True
        if kind in ("quotient", "remainder"):
            def holds(v):
                p, q = a[1](v), b[1](v)
                if q == 0:
                    return False
                quo = abs(p) // abs(q) * (1 if (p >= 0) == (q > 0) else -1)
                return (quo if kind == "quotient" else p - q * quo) == c[1](v)
            op = "div" if kind == "quotient" else "mod"
            return "%s %s %s = %s" % (a[0], op, b[0], c[0]), holds, True
        terms = [(r.choice([-2, -1, 0, 1, 2]), self.x()) for _ in range(r.randint(2, 4))]
        op, k = r.choice(["=", "!=", "<=", ">="]), r.randint(-2, 4)
        py = {"=": "==", "!=": "!=", "<=": "<=", ">=": ">="}[op]
        return ("%s %s %d" % (" + ".join("%d * %s" % (c, t[0]) for c, t in terms), op, k),
                lambda v: eval("%d %s %d" % (sum(c * t[1](v) for c, t in terms), py, k)), True)

    def enumerate(self):
        shown = set()
        for v in itertools.product(*[range(lo, hi + 1) for lo, hi in self.doms]):
            if all(t(v) for t in self.tests):
                shown.add(" ".join(map(str, v)))
        return shown


def check(seed, tmp):
    m = Model(random.Random(seed))
    path = toolchain.write_model(tmp, seed, m.mzn)
    expected = m.enumerate()
    if m.sense is None:
        code, out, err = toolchain.run("lorvika", ["-a", path], TIMEOUT)
        if code != 0:
            return "exit %s: %s" % (code, err[-400:])
        return toolchain.all_solutions_problem(out, expected)
    problems = []
    lorvika = toolchain.lorvika_runner(path, problems, TIMEOUT)

    def cost(text):
        return sum(w * int(k) for w, k in zip(m.weights, text.split()))
    costs = [cost(s) for s in expected]
    best = (min(costs) if m.sense == "minimize" else max(costs)) if costs else None
    problems += toolchain.optimisation_problems(lorvika, [["-a"], ["-i"], ["-a", "-f"]], best, m.sense,
                                                expected, cost)
    problems += toolchain.optimisation_problems(lorvika, [[], ["-f"]], best, m.sense, expected, cost,
                                                one_without_all=True)
    # -n K: at most K improving solutions of the model, the end marker only
    # after the optimum.
    out, found = lorvika(["-n", "2"])
    if len(found) > 2 or any(s not in expected for s in found) or \
            (toolchain.status(out) == "complete" and (not found or cost(found[-1]) != best)):
        problems.append("-n 2: %s %s, optimum %s" % (toolchain.status(out), found, best))
    return "\n".join(problems) or None


if __name__ == "__main__":
    sys.exit(toolchain.seeded_main(check, count=40, summary="{models} models, {failed} wrong"))
