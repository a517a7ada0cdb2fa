#!/usr/bin/env python3
"""Random small MiniZinc models of integer arithmetic (products, quotients
and remainders whose divisor may be 0, powers, absolute values, extremes,
bool2int sums, linear sums with coefficients near 10^9, nested and with one
variable in several places), Booleans and set variables, with constraints
posted plainly, reified, half-reified, negated and in disjunctions (where a
division by 0 makes only the enclosing relation false), some variables
joined by x = y. The output leaves some variables out, and a search
annotation, where there is one, labels only part of the variables: every
solution printed must extend to the hidden ones, and none may be lost.
Checked against an enumeration of every assignment in Python (Gecode
reifies sums with such coefficients wrongly),
projected on the variables shown:
- a satisfaction model: -a prints each projected solution once and no
  other; -n K prints min(K, number) distinct ones of them, and the end
  marker when K is above the number (unless the search names a hidden
  variable, whose values repeat the texts printed);
- an optimisation (the objective a variable of its own, shown): a plain
  run, -a, -i, -f and -a -f end on the optimum with the end marker, the
  objectives improving, each solution printed one of the model's.
Each model comes from its seed, printed with any difference found
(--model SEED runs it alone). Skipped (exit 77) without minizinc or the
solvers.
Usage: hidden_arithmetic.py [--seed S] [--count N] [--model SEED] [--keep DIRECTORY]"""
import itertools
import random
import re
import sys

import toolchain
from toolchain import status

TIMEOUT = 120
VARSEL = ["input_order", "first_fail", "anti_first_fail", "smallest", "largest", "occurrence",
          "most_constrained", "max_regret", "dom_w_deg"]
VALSEL = ["indomain_min", "indomain_max", "indomain_middle", "indomain_median", "indomain",
          "indomain_split", "indomain_reverse_split", "indomain_random"]
RELATIONS = ["=", "!=", "<", "<=", ">", ">="]


# The value of an integer expression over an assignment, None where it is
# undefined (a divisor 0): a relation over an undefined value is false,
# and the Boolean around it takes that.
def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def defined(f):
    return lambda *xs: None if any(x is None for x in xs) else f(*xs)


HELPERS = {
    "ADD": defined(lambda a, b: a + b), "SUB": defined(lambda a, b: a - b), "MUL": defined(lambda a, b: a * b),
    "DIV": defined(lambda a, b: None if b == 0 else tdiv(a, b)),
    "MOD": defined(lambda a, b: None if b == 0 else a - b * tdiv(a, b)),
    "POW": defined(lambda a, k: a ** k), "ABS": defined(abs), "MIN": defined(min), "MAX": defined(max),
    "REL": lambda a, op, b: a is not None and b is not None and {
        "=": a == b, "!=": a != b, "<": a < b, "<=": a <= b, ">": a > b, ">=": a >= b}[op],
}
OPERATORS = {"*": "MUL", "div": "DIV", "mod": "MOD", "+": "ADD", "-": "SUB"}


class Model:
    """Each constraint and expression is made as a pair: its MiniZinc text
    and a Python expression of its value over the variables."""
    def __init__(self, r):
        self.r = r
        self.n = r.randint(2, 4)
        self.doms = []
        for _ in range(self.n):
            lo = r.randint(-3, 1)
            self.doms.append((lo, lo + r.randint(1, 4)))
        self.nb = r.randint(0, 2)
        self.ns = r.choice([0, 0, 1, 2])
        self.constraints = []
        if r.random() < 0.3:
            i, j = r.sample(range(1, self.n + 1), 2)
            self.constraints.append(("x%d = x%d" % (i, j), "x%d == x%d" % (i, j)))
        for _ in range(r.randint(1, 3)):
            self.constraints.append(self.constraint())
        self.optimise = r.random() < 0.5
        if self.optimise:
            self.objective = self.expression(r.randint(0, 2))
            self.sense = r.choice(["minimize", "maximize"])
        names = self.names()
        self.shown = [v for v in names if r.random() < 0.6] or [r.choice(names)]
        self.annotation = ""
        if r.random() < 0.8:
            phases = [self.phase() for _ in range(r.choice([1, 1, 2]))]
            self.annotation = phases[0] if len(phases) == 1 else "seq_search([%s])" % ", ".join(phases)

    def names(self):
        return (["x%d" % i for i in range(1, self.n + 1)] + ["b%d" % i for i in range(1, self.nb + 1)]
                + ["s%d" % i for i in range(1, self.ns + 1)])

    def var(self):
        v = "x%d" % self.r.randint(1, self.n)
        return v, v

    def operand(self):
        if self.r.random() < 0.8:
            return self.var()
        k = self.r.randint(-2, 3)
        return str(k), "(%d)" % k

    def expression(self, depth):
        """An expression naming a variable: one of constants alone is
        evaluated by the compiler, which stops at a division by 0."""
        e = self.operation(depth)
        return e if re.search(r"\b[xbs][0-9]", e[0]) else self.var()

    def operation(self, depth):
        r = self.r
        if depth <= 0:
            return self.operand()
        a = lambda: self.expression(depth - 1 if r.random() < 0.6 else 0)
        op = r.choice(["*", "div", "mod", "div", "mod", "+", "-", "abs", "min", "max", "pow", "twice", "b2i", "sq"])
        if op == "abs":
            m, p = a()
            return "abs(%s)" % m, "ABS(%s)" % p
        if op in ("min", "max"):
            (m1, p1), (m2, p2) = a(), a()
            return "%s(%s, %s)" % (op, m1, m2), "%s(%s, %s)" % (op.upper(), p1, p2)
        if op == "pow":
            (m, p), k = a(), r.randint(0, 3)
            return "pow(%s, %d)" % (m, k), "POW(%s, %d)" % (p, k)
        if op == "twice":
            (m, p), o = a(), r.choice(["*", "div", "mod", "-"])
            return "(%s %s %s)" % (m, o, m), "%s(%s, %s)" % (OPERATORS[o], p, p)
        if op == "sq":
            v, _ = self.var()
            return "(%s * %s)" % (v, v), "MUL(%s, %s)" % (v, v)
        if op == "b2i":
            m, p = self.literal()
            return "bool2int(%s)" % m, "int(%s)" % p
        (m1, p1), (m2, p2) = a(), a()
        return "(%s %s %s)" % (m1, op, m2), "%s(%s, %s)" % (OPERATORS[op], p1, p2)

    def relation(self, left, right):
        op = self.r.choice(RELATIONS)
        return "(%s %s %s)" % (left[0], op, right[0]), "REL(%s, %r, %s)" % (left[1], op, right[1])

    def literal(self):
        r = self.r
        k = r.random()
        if self.nb and k < 0.3:
            b = "b%d" % r.randint(1, self.nb)
            return b, b
        if self.ns and k < 0.45:
            (v, _), s = self.var(), "s%d" % r.randint(1, self.ns)
            return "(%s in %s)" % (v, s), "(%s in %s)" % (v, s)
        return self.relation(self.expression(r.randint(0, 1)), self.operand())

    def linear(self):
        """A sum with coefficients near 10^9 whose bound lies between the
        values it takes, so that it is neither always nor never true."""
        r = self.r
        k = r.randint(2, 3)
        vs = [r.randint(1, self.n) for _ in range(k)]
        cs = [r.choice([-1, 1]) * r.randint(10 ** 8, 10 ** 9) for _ in range(k)]
        point = [r.randint(*self.doms[v - 1]) for v in vs]
        bound = sum(c * p for c, p in zip(cs, point)) + r.randint(-3, 3)
        terms = " + ".join("%d * x%d" % (c, v) for c, v in zip(cs, vs))
        return self.relation((terms, "(%s)" % terms.replace(" * ", "*")), (str(bound), "(%d)" % bound))

    def set_constraint(self):
        r = self.r
        s = "s%d" % r.randint(1, self.ns)
        t = "s%d" % r.randint(1, self.ns)
        v, _ = self.var()
        w, _ = self.var()
        o, po = self.operand()
        op = r.choice(RELATIONS)
        return r.choice([
            ("%s in %s" % (v, s), "%s in %s" % (v, s)),
            ("card(%s) = %s" % (s, v), "len(%s) == %s" % (s, v)),
            ("%s subset %s" % (s, t), "%s <= %s" % (s, t)),
            ("%s != %s" % (s, t), "%s != %s" % (s, t)),
            ("card(%s union %s) %s %s" % (s, t, op, o), "REL(len(%s | %s), %r, %s)" % (s, t, op, po)),
            ("%s = {%s, %s}" % (s, v, w), "%s == {%s, %s}" % (s, v, w)),
            ("not (%s in %s)" % (v, s), "not (%s in %s)" % (v, s)),
            ("card(%s intersect {0, 2}) = %s" % (s, v), "len(%s & {0, 2}) == %s" % (s, v)),
        ])

    def constraint(self):
        r = self.r
        kind = r.random()
        if self.ns and kind < 0.15:
            return self.set_constraint()
        if kind < 0.35:
            # A variable defined by an expression shows its values.
            (vm, vp), (em, ep) = self.var(), self.expression(r.randint(1, 2))
            return "%s = %s" % (vm, em), "REL(%s, '=', %s)" % (vp, ep)
        if kind < 0.6:
            return self.relation(self.expression(r.randint(1, 2)), self.expression(r.randint(0, 1)))
        (lm, lp) = self.linear() if r.random() < 0.4 else self.literal()
        (om, op) = self.literal()
        rel = r.choice(RELATIONS)
        (vm, vp), (km, kp) = self.var(), self.operand()
        return r.choice([
            ("%s <-> %s" % (om, lm), "(%s) == (%s)" % (op, lp)),
            ("%s -> %s" % (om, lm), "(not (%s)) or (%s)" % (op, lp)),
            ("%s \\/ %s" % (lm, om), "(%s) or (%s)" % (lp, op)),
            ("not %s" % lm, "not (%s)" % lp),
            ("%s xor %s" % (lm, om), "(%s) != (%s)" % (lp, op)),
            ("bool2int(%s) + bool2int(%s) %s %s" % (lm, om, rel, km),
             "REL(int(%s) + int(%s), %r, %s)" % (lp, op, rel, kp)),
            ("%s = bool2int(%s) * %s" % (vm, lm, km), "%s == int(%s) * %s" % (vp, lp, kp)),
        ])

    def phase(self):
        """A search over part of the variables only."""
        r = self.r
        ints = ["x%d" % i for i in range(1, self.n + 1)]
        k = r.random()
        if self.nb and k < 0.2:
            bs = ["b%d" % i for i in range(1, self.nb + 1)]
            return "bool_search([%s], %s, %s)" % (", ".join(r.sample(bs, r.randint(1, len(bs)))),
                                                  r.choice(["input_order", "first_fail"]),
                                                  r.choice(["indomain_min", "indomain_max"]))
        if self.ns and k < 0.3:
            ss = ["s%d" % i for i in range(1, self.ns + 1)]
            return "set_search([%s], input_order, %s, complete)" % (
                ", ".join(r.sample(ss, r.randint(1, len(ss)))), r.choice(["indomain_min", "indomain_max"]))
        chosen = r.sample(ints, r.randint(1, max(1, len(ints) - 1)))
        return "int_search([%s], %s, %s)" % (", ".join(chosen), r.choice(VARSEL), r.choice(VALSEL))

    def searches_hidden(self):
        named = re.findall(r"\b[xbs][0-9]+\b", self.annotation)
        return any(v not in self.shown for v in named)

    def text(self):
        lines = []
        for i, (lo, hi) in enumerate(self.doms, 1):
            lines.append("var %d..%d: x%d;" % (lo, hi, i))
        for i in range(1, self.nb + 1):
            lines.append("var bool: b%d;" % i)
        for i in range(1, self.ns + 1):
            lines.append("var set of 0..2: s%d;" % i)
        for c, _ in self.constraints:
            lines.append("constraint %s;" % c)
        shown = self.shown
        if self.optimise:
            lines.append("var int: obj = %s;" % self.objective[0])
            shown = shown + ["obj"]
        ann = " :: " + self.annotation if self.annotation else ""
        if self.optimise:
            lines.append("solve%s %s obj;" % (ann, self.sense))
        else:
            lines.append("solve%s satisfy;" % ann)
        lines.append("output [%s];" % ", ".join('"%s=\\(%s)\\n"' % (v, v) for v in shown))
        return "\n".join(lines) + "\n"

    def enumeration(self):
        """The solution texts over the variables shown (and obj), by trying
        every assignment."""
        names = self.names()
        code = compile("(%s)" % " and ".join("(%s)" % p for _, p in self.constraints), "<model>", "eval")
        objective = compile(self.objective[1], "<objective>", "eval") if self.optimise else None
        subsets = [frozenset(c) for k in range(4) for c in itertools.combinations(range(3), k)]
        ranges = ([range(lo, hi + 1) for lo, hi in self.doms] + [(False, True)] * self.nb + [subsets] * self.ns)
        found = set()
        for values in itertools.product(*ranges):
            env = dict(HELPERS)
            env.update(zip(names, values))
            if not eval(code, env):
                continue
            shown = [(v, env[v]) for v in self.shown]
            if objective is not None:
                o = eval(objective, env)
                if o is None:
                    continue
                shown.append(("obj", o))
            found.add("\n".join("%s=%s" % (v, toolchain.value_text(x)) for v, x in shown))
        return found


def check(seed, tmp):
    r = random.Random(seed)
    m = Model(r)
    path = toolchain.write_model(tmp, seed, m.text())
    accepted = m.enumeration()
    problems = []
    lorvika = toolchain.lorvika_runner(path, problems, TIMEOUT)
    if m.optimise:
        values = [int(l[4:]) for s in accepted for l in s.splitlines() if l.startswith("obj=")]
        best = (min if m.sense == "minimize" else max)(values) if values else None
        objective_of = lambda s: int([l for l in s.splitlines() if l.startswith("obj=")][0][4:])
        problems += toolchain.optimisation_problems(lorvika, [[], ["-f"]], best, m.sense, accepted, objective_of,
                                                    one_without_all=True)
        problems += toolchain.optimisation_problems(lorvika, [["-a"], ["-i"], ["-a", "-f"]], best, m.sense,
                                                    accepted, objective_of)
    else:
        out, _ = lorvika(["-a"])
        p = toolchain.all_solutions_problem(out, accepted)
        if p:
            problems.append("-a: " + p)
        k = r.randint(1, 4)
        out, found = lorvika(["-n", str(k)])
        # A search over a variable no output shows repeats texts, which
        # minizinc drops: fewer than K may then be printed.
        if accepted and not m.searches_hidden():
            if len(found) != min(k, len(accepted)) or len(set(found)) != len(found) or not set(found) <= accepted:
                problems.append("-n %d: printed %s of %d solutions" % (k, found, len(accepted)))
            if k > len(accepted) and status(out) != "complete":
                problems.append("-n %d: %s after every solution" % (k, status(out)))
        elif not accepted and (found or status(out) != "=====UNSATISFIABLE====="):
            problems.append("-n %d: %s %s where there is no solution" % (k, status(out), found))
    return "\n".join(problems) or None


if __name__ == "__main__":
    sys.exit(toolchain.seeded_main(check, count=20, summary="{models} models, {failed} differ"))
