#!/usr/bin/env python3
"""Random small MiniZinc models over large values: each variable's domain a
few values around 0, a thousand, a million or a billion, of either sign,
spaced by 1, 7 or the scale itself, and the constants of the constraints
drawn from the same magnitudes (coefficients, table rows, counted values,
durations, capacities, set literals). The constraints: linear ones,
products, quotients, remainders, abs, min and max, element, and globals
(all_different, all_equal, table, global_cardinality and its variants,
nvalue, sort, lex orders, counts, among, member, cumulative, disjunctive,
diffn, minimum and maximum, increasing and decreasing), now and then in a
disjunction, arrays of no to four elements mixing variables and constants.
Run through the MiniZinc toolchain on this solver and checked against a
brute-force enumeration of the model in Python:
- -a prints exactly the printed part of the solutions (some variables
  left out), or UNSATISFIABLE;
- an optimisation, with -a or not, ends on the optimum, each solution
  printed one of the model's and better than the one before;
- a search annotation that labels every variable in order (input_order
  with indomain_min, indomain_max, indomain_split or
  indomain_reverse_split, and a seq_search of a bool_search over
  Booleans reified from the variables and such an int_search, in either
  order) prints as its first solution the least one in that order.
A model that makes an integer beyond the solver's range is not judged.
Each model comes from its seed, printed with any difference found
(--model SEED runs it alone). Skipped (exit 77) without minizinc or the
solver.
Usage: large_values.py [--seed S] [--count N] [--model SEED] [--keep DIRECTORY]"""
import itertools
import random
import sys

import toolchain
from toolchain import solutions, status

TIMEOUT = 120
OPS = {"=": lambda a, b: a == b, "!=": lambda a, b: a != b, "<=": lambda a, b: a <= b,
       "<": lambda a, b: a < b, ">=": lambda a, b: a >= b, ">": lambda a, b: a > b}


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def cumulative_holds(starts, durations, needs, capacity):
    for t in set(s for s, d in zip(starts, durations) if d > 0):
        if sum(q for s, d, q in zip(starts, durations, needs) if s <= t < s + d) > capacity:
            return False
    return True


def disjoint_holds(starts, durations, strict):
    for i, j in itertools.combinations(range(len(starts)), 2):
        if not strict and (durations[i] == 0 or durations[j] == 0):
            continue
        if not (starts[i] + durations[i] <= starts[j] or starts[j] + durations[j] <= starts[i]):
            return False
    return True


def diffn_holds(xs, ys, dx, dy):
    return all(xs[i] + dx[i] <= xs[j] or xs[j] + dx[j] <= xs[i] or ys[i] + dy[i] <= ys[j] or ys[j] + dy[j] <= ys[i]
               for i, j in itertools.combinations(range(len(xs)), 2))


def cardinality_holds(xs, cover, low, high, closed):
    if closed and any(x not in cover for x in xs):
        return False
    return all(lo <= xs.count(c) <= hi for c, lo, hi in zip(cover, low, high))


class Model:
    def __init__(self, r):
        self.r = r
        self.scale = r.choice([1, 1000, 10**6, 10**9])
        self.n = r.randint(2, 4)
        self.doms = []
        for _ in range(self.n):
            base = r.choice([0, 1, -1]) * self.scale + r.randint(-2, 2)
            step = r.choice([1, 7, self.scale])
            vals = {base + step * j * r.choice([1, -1]) for j in range(r.randint(1, 3))}
            if r.random() < 0.3:
                vals.add(r.randint(-3, 3))
            self.doms.append(sorted(vals))
        self.names = ["x%d" % (i + 1) for i in range(self.n)]

    # Arguments: (text, value of an assignment v).
    def value(self):
        r = self.r
        if r.random() < 0.7:
            return r.choice(r.choice(self.doms))
        return r.choice([0, 1, -1]) * self.scale + r.randint(-3, 3)

    def var(self):
        i = self.r.randrange(self.n)
        return self.names[i], lambda v, i=i: v[i]

    def arg(self):
        if self.r.random() < 0.15:
            k = self.value()
            return str(k), lambda v, k=k: k
        return self.var()

    def array(self, k=None):
        items = [self.arg() for _ in range(self.r.randint(0, 4) if k is None else k)]
        return "[%s]" % ", ".join(t for t, _ in items), lambda v: [f(v) for _, f in items]

    def constants(self, k, choices):
        return [self.r.choice(choices) for _ in range(k)]

    def constraint(self):
        """(text, holds)."""
        r, s = self.r, self.scale
        kind = r.choice(["linear", "linear", "arith", "element", "all_different", "all_equal", "table",
                         "cardinality", "nvalue", "sort", "lex", "count", "among", "member", "cumulative",
                         "disjunctive", "diffn", "extremum", "order", "in"])
        if kind == "linear":
            terms = [(r.choice([1, -1, 2, -3, s, -s, 1000003]), self.var()) for _ in range(r.randint(1, 3))]
            op, rhs = r.choice(list(OPS)), r.choice([0, self.value()])
            return (" + ".join("%d * %s" % (c, x) for c, (x, _) in terms) + " %s %d" % (op, rhs),
                    lambda v: OPS[op](sum(c * f(v) for c, (_, f) in terms), rhs))
        if kind == "arith":
            (a, fa), (b, fb), (c, fc) = self.arg(), self.arg(), self.arg()
            form = r.choice(["*", "div", "mod", "abs", "min", "max"])
            if form == "*":
                return "%s * %s = %s" % (a, b, c), lambda v: fa(v) * fb(v) == fc(v)
            if form == "div":
                return "%s div %s = %s" % (a, b, c), lambda v: fb(v) != 0 and trunc_div(fa(v), fb(v)) == fc(v)
            if form == "mod":
                return ("%s mod %s = %s" % (a, b, c),
                        lambda v: fb(v) != 0 and fa(v) - fb(v) * trunc_div(fa(v), fb(v)) == fc(v))
            if form == "abs":
                return "abs(%s) = %s" % (a, b), lambda v: abs(fa(v)) == fb(v)
            g = min if form == "min" else max
            return "%s(%s, %s) = %s" % (form, a, b, c), lambda v: g(fa(v), fb(v)) == fc(v)
        if kind == "element":
            k = r.randint(1, 4)
            if r.random() < 0.5:
                vals = [self.value() for _ in range(k)]
                a, fa = "[%s]" % ", ".join(map(str, vals)), lambda v: vals
            else:
                a, fa = self.array(k)
            (i, fi), (x, fx) = self.var(), self.arg()
            op = r.choice(["=", "!=", "<="])
            return "%s[%s] %s %s" % (a, i, op, x), lambda v: 1 <= fi(v) <= k and OPS[op](fa(v)[fi(v) - 1], fx(v))
        if kind in ("all_different", "all_equal"):
            a, fa = self.array()
            if kind == "all_equal":
                return "all_equal(%s)" % a, lambda v: len(set(fa(v))) <= 1
            return "all_different(%s)" % a, lambda v: len(set(fa(v))) == len(fa(v))
        if kind == "table":
            k = r.randint(1, 3)
            a, fa = self.array(k)
            rows = [tuple(self.value() for _ in range(k)) for _ in range(r.randint(1, 5))]
            return ("table(%s, [|%s|])" % (a, "|".join(", ".join(map(str, row)) for row in rows)),
                    lambda v: tuple(fa(v)) in rows)
        if kind == "cardinality":
            a, fa = self.array(r.randint(1, 4))
            cover = sorted({self.value() for _ in range(r.randint(1, 3))})
            closed = r.random() < 0.3
            suffix = "_closed" if closed else ""
            if r.random() < 0.5:
                counts = [self.arg() for _ in cover]
                return ("global_cardinality%s(%s, %s, [%s])" % (suffix, a, cover, ", ".join(t for t, _ in counts)),
                        lambda v: cardinality_holds(fa(v), cover, [f(v) for _, f in counts],
                                                    [f(v) for _, f in counts], closed))
            low = [r.randint(0, 1) for _ in cover]
            high = [lo + r.randint(0, 2) for lo in low]
            return ("global_cardinality_low_up%s(%s, %s, %s, %s)" % (suffix, a, cover, low, high),
                    lambda v: cardinality_holds(fa(v), cover, low, high, closed))
        if kind == "nvalue":
            (a, fa), (n, fn) = self.array(), self.arg()
            return "nvalue(%s, %s)" % (n, a), lambda v: len(set(fa(v))) == fn(v)
        if kind == "sort":
            k = r.randint(0, 3)
            (a, fa), (b, fb) = self.array(k), self.array(k)
            return "sort(%s, %s)" % (a, b), lambda v: sorted(fa(v)) == fb(v)
        if kind == "lex":
            (a, fa), (b, fb) = self.array(), self.array()
            name, op = r.choice([("lex_less", "<"), ("lex_lesseq", "<="), ("lex_greater", ">"), ("lex_greatereq", ">=")])
            return "%s(%s, %s)" % (name, a, b), lambda v: OPS[op](fa(v), fb(v))
        if kind == "count":
            (a, fa), (y, fy), (c, fc) = self.array(), self.arg(), self.arg()
            name, op = r.choice([("count_eq", "="), ("count_leq", "<="), ("count_geq", ">="), ("count_neq", "!=")])
            return "%s(%s, %s, %s)" % (name, a, y, c), lambda v: OPS[op](fc(v), fa(v).count(fy(v)))
        if kind == "among":
            (a, fa), (n, fn) = self.array(), self.arg()
            values = sorted({self.value() for _ in range(r.randint(0, 3))})
            return ("among(%s, %s, {%s})" % (n, a, ", ".join(map(str, values))),
                    lambda v: fn(v) == sum(x in values for x in fa(v)))
        if kind == "member":
            (a, fa), (y, fy) = self.array(), self.arg()
            return "member(%s, %s)" % (a, y), lambda v: fy(v) in fa(v)
        if kind == "cumulative":
            k = r.randint(0, 3)
            starts, fs = self.array(k)
            durations, needs = self.constants(k, [0, 1, 2, 3, s]), self.constants(k, [0, 1, 2, s])
            if r.random() < 0.6:
                cap = r.choice([1, 2, s, 2 * s])
                b, fb = str(cap), lambda v: cap
            else:
                b, fb = self.var()
            busy = any(d > 0 and q > 0 for d, q in zip(durations, needs))
            return ("cumulative(%s, %s, %s, %s)" % (starts, durations, needs, b),
                    lambda v: cumulative_holds(fs(v), durations, needs, fb(v)) and not (busy and fb(v) < 0))
        if kind == "disjunctive":
            k = r.randint(1, 3)  # MiniZinc cannot type the empty arrays
            starts, fs = self.array(k)
            durations = self.constants(k, [0, 1, 2, 3, s])
            strict = r.random() < 0.3
            return ("disjunctive%s(%s, %s)" % ("_strict" if strict else "", starts, durations),
                    lambda v: disjoint_holds(fs(v), durations, strict))
        if kind == "diffn":
            k = r.randint(0, 3)
            (xs, fx), (ys, fy) = self.array(k), self.array(k)
            dx, dy = self.constants(k, [0, 1, 2, s]), self.constants(k, [0, 1, 2, s])
            return "diffn(%s, %s, %s, %s)" % (xs, ys, dx, dy), lambda v: diffn_holds(fx(v), fy(v), dx, dy)
        if kind == "extremum":
            (a, fa), (m, fm) = self.array(r.randint(1, 4)), self.arg()
            name, g = r.choice([("minimum", min), ("maximum", max)])
            return "%s(%s, %s)" % (name, m, a), lambda v: g(fa(v)) == fm(v)
        if kind == "order":
            a, fa = self.array(r.randint(1, 4))  # MiniZinc cannot type [] here under a disjunction
            name, op = r.choice([("increasing", "<="), ("decreasing", ">="), ("strictly_increasing", "<"),
                                 ("strictly_decreasing", ">")])
            return "%s(%s)" % (name, a), lambda v: all(OPS[op](p, q) for p, q in zip(fa(v), fa(v)[1:]))
        (x, fx) = self.var()
        values = sorted({self.value() for _ in range(r.randint(0, 4))})
        negated = r.random() < 0.3
        text = "%s in {%s}" % (x, ", ".join(map(str, values)))
        return ("not (%s)" % text if negated else text), lambda v: (fx(v) in values) != negated

    def make(self):
        r = self.r
        cons = []
        for _ in range(r.randint(1, 3)):
            text, holds = self.constraint()
            if r.random() < 0.2:
                i = r.randrange(self.n)
                k = r.choice(self.doms[i])
                text, holds = "(%s) \\/ x%d = %d" % (text, i + 1, k), lambda v, f=holds, i=i, k=k: f(v) or v[i] == k
            cons.append((text, holds))
        self.mode = r.choice(["all", "all", "optimise", "first", "first", "seq"])
        self.shown = list(range(self.n))
        if self.mode == "all" and r.random() < 0.6:
            self.shown = sorted(r.sample(range(self.n), r.randint(1, self.n)))
        # Booleans reified from the variables, searched before or after them.
        self.reified = []
        if self.mode == "seq":
            for j in range(r.randint(1, 3)):
                i, k, op = r.randrange(self.n), None, r.choice(["=", "<=", "!=", ">"])
                k = r.choice(self.doms[i])
                self.reified.append(("b%d <-> (x%d %s %d)" % (j + 1, i + 1, op, k),
                                     lambda v, i=i, k=k, op=op: int(OPS[op](v[i], k))))
        lines = ['include "globals.mzn";']
        lines += ["var {%s}: %s;" % (", ".join(map(str, d)), x) for d, x in zip(self.doms, self.names)]
        lines += ["var bool: b%d;" % (j + 1) for j in range(len(self.reified))]
        lines += ["constraint %s;" % t for t, _ in cons + self.reified]
        ints = ", ".join(self.names)
        shown = ['"%s=\\(%s)\\n"' % (self.names[i], self.names[i]) for i in self.shown]
        if self.mode == "optimise":
            self.sense = r.choice(["minimize", "maximize"])
            self.weights = [r.choice([-2, -1, 1, 3]) for _ in range(self.n)]
            objective = " + ".join("%d * %s" % (w, x) for w, x in zip(self.weights, self.names))
            lines.append("solve %s %s;" % (self.sense, objective))
            shown.append('"obj=\\(%s)\\n"' % objective)
        elif self.mode == "first":
            self.valsel = r.choice(["indomain_min", "indomain_max", "indomain_split", "indomain_reverse_split"])
            lines.append("solve :: int_search([%s], input_order, %s) satisfy;" % (ints, self.valsel))
        elif self.mode == "seq":
            self.valsel = r.choice(["indomain_min", "indomain_max", "indomain_split", "indomain_reverse_split"])
            self.boolsel = r.choice(["indomain_min", "indomain_max"])
            self.bools_first = r.random() < 0.5
            phases = ["bool_search([%s], input_order, %s)" % (", ".join("b%d" % (j + 1) for j in range(len(self.reified))),
                                                              self.boolsel),
                      "int_search([%s], input_order, %s)" % (ints, self.valsel)]
            if not self.bools_first:
                phases.reverse()
            lines.append("solve :: seq_search([%s]) satisfy;" % ", ".join(phases))
        else:
            lines.append("solve satisfy;")
        lines.append("output [%s];" % ", ".join(shown))
        self.text = "\n".join(lines) + "\n"
        self.solutions = [v for v in itertools.product(*self.doms) if all(f(v) for _, f in cons)]

    def printed(self, v):
        return "\n".join("%s=%d" % (self.names[i], v[i]) for i in self.shown)

    def order_key(self, v):
        """The place of v in the order in which the annotation labels."""
        down = self.valsel in ("indomain_max", "indomain_reverse_split")
        ints = tuple(-x if down else x for x in v)
        if self.mode == "first":
            return ints
        bools = tuple(-f(v) if self.boolsel == "indomain_max" else f(v) for _, f in self.reified)
        return bools + ints if self.bools_first else ints + bools


def judge(m, out, args):
    got, st = solutions(out, comments=False), status(out)
    if not m.solutions:
        return None if st == "=====UNSATISFIABLE=====" and not got else "expected UNSATISFIABLE, got %s %s" % (st, got[:2])
    if m.mode == "all":
        return toolchain.all_solutions_problem(out, {m.printed(v) for v in m.solutions})
    if m.mode in ("first", "seq"):
        first = m.printed(min(m.solutions, key=m.order_key))
        return None if got[:1] == [first] else "first solution %s, expected %s" % (got[:1], [first])
    costs = {m.printed(v): sum(w * x for w, x in zip(m.weights, v)) for v in m.solutions}
    best = (min if m.sense == "minimize" else max)(costs.values())
    accepted = {"%s\nobj=%d" % (text, c) for text, c in costs.items()}
    objs = [int(s.rsplit("obj=", 1)[1]) for s in got]
    problems = []
    if st != "complete" or not objs or objs[-1] != best:
        problems.append("%s, objectives %s, optimum %s" % (st, objs, best))
    if any(not (b < a if m.sense == "minimize" else b > a) for a, b in zip(objs, objs[1:])):
        problems.append("not improving %s" % objs)
    if "-a" not in args and len(got) != 1:
        problems.append("%d solutions printed" % len(got))
    wrong = [s for s in got if s not in accepted]
    if wrong:
        problems.append("not a solution %s" % wrong[:2])
    return "; ".join(problems) or None


def check(seed, tmp):
    r = random.Random(seed)
    m = Model(r)
    m.make()
    path = toolchain.write_model(tmp, seed, m.text)
    args = ["-a"] if m.mode == "all" or (m.mode == "optimise" and r.random() < 0.5) else []
    rc, out, err = toolchain.run("lorvika", args + [path], TIMEOUT)
    if rc != 0 and "beyond the solver's range" in err:
        return "skip"
    if rc != 0:
        return "exit %s: %s%s" % (rc, out[-500:], err[-800:])
    problem = judge(m, out, args)
    return problem and "%s: %s" % (" ".join(args) or "no flag", problem)


sys.exit(toolchain.seeded_main(check, count=40,
                               summary="seed {seed}: {models} models, {failed} differ, {skipped} beyond the range"))
