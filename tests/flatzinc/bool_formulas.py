#!/usr/bin/env python3
"""Boolean models through minizinc: nested formulas (and, or, xor, ->, <-,
<->, not, xorall, exists and forall over literal arrays, empty ones
among them), linear sums of bool2int terms with coefficients and integer
variables compared with constants or variables, reified and implied, sums
of literals counted, and the constants true and false among the
literals. Each model is checked against a brute-force enumeration:
-a prints exactly its solutions, or UNSATISFIABLE; an optimisation of a
sum of bool2int terms, run plainly and with -a, -f and -i, prints
improving solutions of the model ending on the optimum.
Seeded; a failure prints the seed and the model.
Usage: bool_formulas.py [--seed S] [--count N] [--model SEED]"""
import itertools
import random
import sys

import toolchain
from toolchain import solutions, status

TIMEOUT = 120


class Model:
    def __init__(self, r):
        self.r = r
        self.bools = ["b%d" % i for i in range(1, r.randint(3, 6))]
        self.ints = ["x%d" % i for i in range(1, r.randint(1, 2) + 1)]
        self.doms = {x: (r.randint(-2, 0), r.randint(1, 2)) for x in self.ints}
        cons = [self.constraint() for _ in range(r.randint(1, 4))]
        self.outs = self.bools + self.ints
        lines = ["var bool: %s;" % b for b in self.bools]
        lines += ["var %d..%d: %s;" % (self.doms[x] + (x,)) for x in self.ints]
        lines += ["constraint %s;" % mzn for mzn, _ in cons]
        shown = ", \" \", ".join("show(%s)" % v for v in self.outs)
        self.obj = None
        if r.random() < 0.25:
            terms = [self.term() for _ in range(r.randint(1, 3))]
            self.obj = (r.choice(["minimize", "maximize"]), " + ".join(p for _, p in terms))
            lines.append("var int: obj = %s;" % " + ".join(m for m, _ in terms))
            lines.append("solve %s obj;" % self.obj[0])
            lines.append('output [%s, " ", show(obj), "\\n"];' % shown)
        else:
            lines.append("solve satisfy;")
            lines.append('output [%s, "\\n"];' % shown)
        self.mzn = "\n".join(lines) + "\n"
        self.test = compile(" and ".join("(%s)" % py for _, py in cons), "constraints", "eval")

    def literal(self):
        r = self.r
        b = r.choice(self.bools + (["true", "false"] if r.random() < 0.1 else []))
        p = {"true": "True", "false": "False"}.get(b, b)
        return ("not %s" % b, "(not %s)" % p) if r.random() < 0.3 else (b, p)

    def formula(self, depth=0):
        r = self.r
        if depth > 2 or r.random() < 0.35:
            return self.literal()
        k = r.randint(0, 9)
        if k < 6:
            a, b = self.formula(depth + 1), self.formula(depth + 1)
            mzn = ["/\\", "\\/", "xor", "->", "<->", "<-"][k]
            py = ["(%s and %s)", "(%s or %s)", "(%s != %s)", "((not %s) or %s)", "(%s == %s)",
                  "(%s or not %s)"][k]
            return "(%s %s %s)" % (a[0], mzn, b[0]), py % (a[1], b[1])
        if k < 9:
            fs = [self.formula(depth + 1) for _ in range(r.randint(0 if k > 6 else 1, 4))]
            ms, ps = ", ".join(f[0] for f in fs), ", ".join(f[1] for f in fs)
            if k == 6:
                return "xorall([%s])" % ms, "(sum(map(int, [%s])) %% 2 == 1)" % ps
            return ("exists([%s])" % ms, "any([%s])" % ps) if k == 7 else ("forall([%s])" % ms, "all([%s])" % ps)
        return self.linear()

    def term(self):
        r = self.r
        c = r.choice([-3, -2, -1, 1, 1, 1, 2, 3])
        if r.random() < 0.7:
            lit = self.literal() if r.random() < 0.8 else self.formula(2)
            return "%d*bool2int(%s)" % (c, lit[0]), "%d*int(%s)" % (c, lit[1])
        x = r.choice(self.ints)
        return "%d*%s" % (c, x), "%d*%s" % (c, x)

    def linear(self):
        r = self.r
        terms = [self.term() for _ in range(r.randint(1, 4))]
        op = r.choice(["=", "<=", "<", ">=", "!=", ">"])
        rhs = r.choice([str(r.randint(-2, 3))] + self.ints)
        return ("(%s %s %s)" % (" + ".join(m for m, _ in terms), op, rhs),
                "(%s %s %s)" % (" + ".join(p for _, p in terms), "==" if op == "=" else op, rhs))

    def constraint(self):
        r = self.r
        k = r.randint(0, 5)
        if k == 0:
            return self.linear()
        if k in (1, 2):
            lit, lin = self.literal(), self.linear()
            if k == 1:
                return "%s = %s" % (lit[0], lin[0]), "%s == %s" % (lit[1], lin[1])
            return "%s -> %s" % (lit[0], lin[0]), "(not %s) or %s" % (lit[1], lin[1])
        if k == 3:
            lits = [self.literal() for _ in range(r.randint(1, 4))]
            op, n = r.choice(["=", "<=", ">=", "!="]), r.randint(0, 3)
            return ("sum([%s]) %s %d" % (", ".join("bool2int(%s)" % m for m, _ in lits), op, n),
                    "sum([%s]) %s %d" % (", ".join("int(%s)" % p for _, p in lits), "==" if op == "=" else op, n))
        return self.formula()

    def enumerate(self):
        """The solutions as printed (without the objective), and the
        optimum (None without objective or solutions); each solution's
        objective in objectives."""
        shown, best, self.objectives = set(), None, {}
        code = compile(self.obj[1], "objective", "eval") if self.obj else None
        domains = [[False, True]] * len(self.bools) + [range(self.doms[x][0], self.doms[x][1] + 1) for x in self.ints]
        for values in itertools.product(*domains):
            env = dict(zip(self.outs, values))
            if not eval(self.test, {}, env):
                continue
            line = " ".join(("true" if v else "false") if isinstance(v, bool) else str(v) for v in values)
            shown.add(line)
            if code:
                o = eval(code, {}, env)
                self.objectives[line] = o
                if best is None or (o < best if self.obj[0] == "minimize" else o > best):
                    best = o
        return shown, best


def check(seed, tmp):
    m = Model(random.Random(seed))
    path = toolchain.write_model(tmp, seed, m.mzn)
    shown, best = m.enumerate()
    for args in ([[], ["-a"], ["-f"], ["-i"]] if m.obj else [["-a"]]):
        code, out, err = toolchain.run("lorvika", args + [path], TIMEOUT)
        if code != 0:
            return "%s: exit %s: %s" % (args, code, err[-400:])
        got, st = solutions(out), status(out)
        if not shown:
            if st != "=====UNSATISFIABLE=====" or got:
                return "%s: expected UNSATISFIABLE, got %s %s" % (args, st, got)
            continue
        if st != "complete":
            return "%s: search did not end: %s" % (args, st)
        if not m.obj:
            if len(got) != len(set(got)) or set(got) != shown:
                return "missing %s\nwrong %s" % (sorted(shown - set(got))[:5], sorted(set(got) - shown)[:5])
            continue
        lines = [g.rsplit(" ", 1) for g in got]
        wrong = [l for l in lines if l[0] not in shown or m.objectives[l[0]] != int(l[1])]
        costs = [int(l[1]) for l in lines]
        if wrong:
            return "%s: not solutions (or wrong objectives) %s" % (args, wrong[:3])
        if not costs or costs[-1] != best:
            return "%s: objectives %s, optimum %s" % (args, costs, best)
        if any(not (b < a if m.obj[0] == "minimize" else b > a) for a, b in zip(costs, costs[1:])):
            return "%s: not improving %s" % (args, costs)
    return None


if __name__ == "__main__":
    sys.exit(toolchain.seeded_main(check, count=40, summary="{models} models, {failed} wrong"))
