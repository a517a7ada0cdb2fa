#!/usr/bin/env python3
"""mzn-lorvika on random models of the integer builtins (linear
(in)equations and their reified and half-reified forms, comparisons,
products, quotients, remainders, powers (negative exponents among them),
extremes, absolute values, elements of constant and variable arrays, set
membership, Boolean sums and conversions), with one variable in several arguments of a constraint (x*x =
y, a variable array indexed by one of its entries, a linear term repeated)
and constants among the arguments: every solution (-a) against the
solutions a brute-force enumeration finds. Seeded; a failure prints the
seed and the model.
Usage: integer_builtins.py MZN-LORVIKA [--seed S] [--count N]"""

from enumeration import brute_force, main


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


# x^e, where a negative exponent gives 1 div x^-e; none for 0 (None).
def power(x, e):
    if e >= 0:
        return x ** e
    return None if x == 0 else tdiv(1, x ** -e)


# name: (arguments as text from an environment, whether it holds); an
# argument is an integer variable ("x1"), an integer, or a Boolean.
RELATIONS = {"eq": lambda a, b: a == b, "ne": lambda a, b: a != b, "le": lambda a, b: a <= b,
             "lt": lambda a, b: a < b}


class Model:
    def __init__(self, r):
        self.r = r
        self.n = r.randint(1, 4)
        self.nb = r.randint(0, 2)
        self.doms = []
        for _ in range(self.n):
            lo = r.randint(-3, 1)
            self.doms.append((lo, lo + r.randint(0, 4)))

    # Arguments: (text, value from the assignment v of ints and Booleans)
    def x(self):
        if self.r.random() < 0.15:
            k = self.r.randint(-3, 3)
            return str(k), lambda v, k=k: k
        i = self.r.randrange(self.n)
        return "x%d" % (i + 1), lambda v, i=i: v[0][i]

    def b(self):
        if self.nb == 0 or self.r.random() < 0.1:
            t = self.r.random() < 0.5
            return ("true" if t else "false"), lambda v, t=t: t
        i = self.r.randrange(self.nb)
        return "b%d" % (i + 1), lambda v, i=i: v[1][i]

    def array(self, items):
        return "[%s]" % ",".join(t for t, _ in items)

    def constraint(self):
        r = self.r
        kind = r.choice(["lin", "lin_reif", "lin_imp", "cmp", "cmp_reif", "arith", "abs", "pow", "element",
                         "var_element", "extreme", "bool2int", "bool_lin", "set_in", "set_in_reif"])
        if kind in ("lin", "lin_reif", "lin_imp"):
            rel = r.choice(["eq", "ne", "le"])
            k = r.randint(1, 3)
            cs = [r.choice([-3, -2, -1, 1, 2, 3]) for _ in range(k)]
            xs = [self.x() for _ in range(k)]
            c = r.randint(-4, 4)
            text = "int_lin_%s([%s],%s,%d" % (rel, ",".join(map(str, cs)), self.array(xs), c)
            holds = lambda v, cs=cs, xs=xs, c=c, rel=rel: RELATIONS[rel](sum(a * f(v) for a, (_, f) in zip(cs, xs)), c)
            return self.reify(kind, text, holds)
        if kind in ("cmp", "cmp_reif"):
            rel = r.choice(["eq", "ne", "le", "lt"])
            a, b = self.x(), self.x()
            text = "int_%s(%s,%s" % (rel, a[0], b[0])
            return self.reify(kind, text, lambda v, a=a, b=b, rel=rel: RELATIONS[rel](a[1](v), b[1](v)))
        if kind == "arith":
            op = r.choice(["times", "plus", "div", "mod", "min", "max"])
            a, b, c = self.x(), self.x(), self.x()
            def holds(v, a=a, b=b, c=c, op=op):
                p, q, z = a[1](v), b[1](v), c[1](v)
                if op in ("div", "mod") and q == 0:
                    return False
                return z == {"times": lambda: p * q, "plus": lambda: p + q, "div": lambda: tdiv(p, q),
                             "mod": lambda: p - q * tdiv(p, q), "min": lambda: min(p, q),
                             "max": lambda: max(p, q)}[op]()
            return "int_%s(%s,%s,%s)" % (op, a[0], b[0], c[0]), holds
        if kind == "abs":
            a, b = self.x(), self.x()
            return "int_abs(%s,%s)" % (a[0], b[0]), lambda v, a=a, b=b: abs(a[1](v)) == b[1](v)
        if kind == "pow":
            # The exponent a constant or a variable, negative ones among them.
            if r.random() < 0.5:
                k = r.randint(-3, 3)
                e = (str(k), lambda v, k=k: k)
            else:
                e = self.x()
            a, c = self.x(), self.x()
            return "int_pow(%s,%s,%s)" % (a[0], e[0], c[0]), lambda v, a=a, e=e, c=c: power(a[1](v), e[1](v)) == c[1](v)
        if kind in ("element", "var_element"):
            i, z = self.x(), self.x()
            if kind == "element":
                ks = [r.randint(-3, 3) for _ in range(r.randint(1, 4))]
                items = [(str(k), lambda v, k=k: k) for k in ks]
                name = "array_int_element"
            else:
                items = [self.x() for _ in range(r.randint(1, 4))]
                name = "array_var_int_element"
            def holds(v, i=i, z=z, items=items):
                k = i[1](v)
                return 1 <= k <= len(items) and items[k - 1][1](v) == z[1](v)
            return "%s(%s,%s,%s)" % (name, i[0], self.array(items), z[0]), holds
        if kind == "extreme":
            which = r.choice(["minimum", "maximum"])
            m, xs = self.x(), [self.x() for _ in range(r.randint(1, 3))]
            f = min if which == "minimum" else max
            return ("array_int_%s(%s,%s)" % (which, m[0], self.array(xs)),
                    lambda v, m=m, xs=xs, f=f: m[1](v) == f(g(v) for _, g in xs))
        if kind == "bool2int":
            b, a = self.b(), self.x()
            return "bool2int(%s,%s)" % (b[0], a[0]), lambda v, b=b, a=a: int(b[1](v)) == a[1](v)
        if kind == "bool_lin":
            k = r.randint(1, 3)
            cs = [r.choice([-2, -1, 1, 2]) for _ in range(k)]
            bs = [self.b() for _ in range(k)]
            z = self.x()
            return ("bool_lin_eq([%s],%s,%s)" % (",".join(map(str, cs)), self.array(bs), z[0]),
                    lambda v, cs=cs, bs=bs, z=z: sum(c * int(f(v)) for c, (_, f) in zip(cs, bs)) == z[1](v))
        a = self.x()
        vals = sorted(set(r.randint(-3, 3) for _ in range(r.randint(1, 3))))
        text = "set_in%s(%s,{%s}" % ("_reif" if kind == "set_in_reif" else "", a[0], ",".join(map(str, vals)))
        holds = lambda v, a=a, vals=vals: a[1](v) in vals
        if kind == "set_in":
            return text + ")", holds
        b = self.b()
        return text + ",%s)" % b[0], lambda v, h=holds, b=b: h(v) == b[1](v)

    def reify(self, kind, text, holds):
        if kind in ("lin", "cmp"):
            return text + ")", holds
        b = self.b()
        if kind.endswith("_imp"):
            return text.replace("(", "_imp(", 1) + ",%s)" % b[0], lambda v, h=holds, b=b: h(v) or not b[1](v)
        return text.replace("(", "_reif(", 1) + ",%s)" % b[0], lambda v, h=holds, b=b: h(v) == b[1](v)


def model(r):
    """The variables' names, the FlatZinc text and the expected solutions."""
    m = Model(r)
    cons = [m.constraint() for _ in range(r.randint(1, 4))]
    names = ["x%d" % (i + 1) for i in range(m.n)] + ["b%d" % (i + 1) for i in range(m.nb)]
    fzn = ["var %d..%d: x%d :: output_var;" % (lo, hi, i + 1) for i, (lo, hi) in enumerate(m.doms)]
    fzn += ["var bool: b%d :: output_var;" % (i + 1) for i in range(m.nb)]
    fzn += ["constraint %s;" % c for c, _ in cons]
    fzn.append("solve satisfy;")
    return names, "\n".join(fzn) + "\n", brute_force(m.doms, m.nb, cons)


main(model)
