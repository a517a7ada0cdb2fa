#!/usr/bin/env python3
"""mzn-lorvika on random models of the Boolean builtins (bool_eq, bool_ne,
bool_le, bool_lt, bool_and, bool_or, bool_xor, bool_not, bool_clause,
array_bool_and, array_bool_or, array_bool_xor, bool_lin_eq, bool_lin_le,
bool2int, the Boolean elements, and the reified and half-reified forms
among them) in which one variable stands in several arguments of a
constraint (bool_lt(b1,b1), bool_and(b1,b2,b1),
bool_lin_eq([1,2],[b1,b1],x1)), with the constants true and false among
them and arrays given by name: every solution (-a) against the solutions
a brute-force enumeration finds. Seeded; a failure prints the seed and
the model.
Usage: bool_relations.py MZN-LORVIKA [--seed S] [--count N]"""

from enumeration import brute_force, main

# Relations of two Booleans, with the forms the driver takes: "plain" (the
# relation holds), "reif" (r <-> it holds) and "imp" (r -> it holds).
# bool_xor and bool_and/bool_or of three arguments are the reified forms.
BINARY = {
    "bool_eq": (lambda a, b: a == b, ["plain", "reif", "imp"]),
    "bool_ne": (lambda a, b: a != b, ["plain", "reif", "imp"]),
    "bool_le": (lambda a, b: a <= b, ["plain", "reif", "imp"]),
    "bool_lt": (lambda a, b: a < b, ["plain", "reif", "imp"]),
    "bool_xor": (lambda a, b: a != b, ["plain", "reif", "imp"]),
    "bool_and": (lambda a, b: a and b, ["reif", "imp"]),
    "bool_or": (lambda a, b: a or b, ["reif", "imp"]),
    "bool_not": (lambda a, b: a != b, ["plain"]),
}


class Model:
    def __init__(self, r, prefix):
        self.r = r
        self.p = prefix
        self.nb = r.randint(1, 3)
        self.ni = r.randint(0, 1)
        self.doms = [(r.randint(-2, 0), r.randint(1, 4)) for _ in range(self.ni)]
        self.decls = []

    def b(self, pool):
        """A Boolean argument: (text, value from the assignment (ints,
        bools)), one of the pool's variables, or rarely a constant."""
        if self.r.random() < 0.1:
            t = self.r.random() < 0.5
            return ("true" if t else "false"), lambda v, t=t: t
        i = self.r.choice(pool)
        return "%sb%d" % (self.p, i + 1), lambda v, i=i: v[1][i]

    def x(self):
        """An integer argument: the integer variable, or a constant."""
        if self.ni == 0 or self.r.random() < 0.2:
            k = self.r.randint(-1, 3)
            return str(k), lambda v, k=k: k
        return self.p + "x1", lambda v: v[0][0]

    def args(self, k):
        """k Boolean arguments drawn from one or two of the variables, one
        of them repeated when two or more are variables."""
        pool = self.r.sample(range(self.nb), min(self.nb, self.r.randint(1, 2)))
        args = [self.b(pool) for _ in range(k)]
        names = [t for t, _ in args if t.startswith(self.p + "b")]
        if len(names) >= 2 and len(set(names)) == len(names):
            at = [i for i, (t, _) in enumerate(args) if t.startswith(self.p + "b")]
            src, dst = self.r.sample(at, 2)
            args[dst] = args[src]
        return args

    def array(self, items):
        """An array argument: the literal, or now and then the name of an
        array declared with it (a parameter array when its items are all
        constants)."""
        text = "[%s]" % ",".join(t for t, _ in items)
        if not items or self.r.random() < 0.7:
            return text
        name = "%sa%d" % (self.p, len(self.decls) + 1)
        var = "" if all(t in ("true", "false") for t, _ in items) else "var "
        self.decls.append("array [1..%d] of %sbool: %s = %s;" % (len(items), var, name, text))
        return name

    def constraint(self):
        r = self.r
        kind = r.choice(["binary"] * 4 + ["clause", "and", "or", "xor_array", "lin_eq", "lin_le",
                                          "bool2int", "element", "var_element"])
        if kind == "binary":
            name = r.choice(sorted(BINARY))
            rel, forms = BINARY[name]
            form = r.choice(forms)
            if form == "plain":
                a, b = self.args(2)
                return "%s(%s,%s)" % (name, a[0], b[0]), lambda v, a=a, b=b, rel=rel: rel(a[1](v), b[1](v))
            a, b, z = self.args(3)
            holds = lambda v, a=a, b=b, rel=rel: rel(a[1](v), b[1](v))
            suffix = "" if name in ("bool_and", "bool_or", "bool_xor") and form == "reif" else "_" + form
            return ("%s%s(%s,%s,%s)" % (name, suffix, a[0], b[0], z[0]),
                    self.reified(form, holds, z))
        if kind == "clause":
            form = r.choice(["plain", "reif", "imp"])
            p, q = r.randint(0, 3), r.randint(0, 3)
            ls = self.args(p + q + (form != "plain"))
            ps, ns = ls[:p], ls[p:p + q]
            holds = lambda v, ps=ps, ns=ns: any(f(v) for _, f in ps) or any(not f(v) for _, f in ns)
            text = "bool_clause%s(%s,%s" % ("" if form == "plain" else "_" + form, self.array(ps), self.array(ns))
            if form == "plain":
                return text + ")", holds
            return text + ",%s)" % ls[-1][0], self.reified(form, holds, ls[-1])
        if kind in ("and", "or"):
            ls = self.args(r.randint(1, 4))
            xs, z = ls[:-1], ls[-1]
            f = all if kind == "and" else any
            return ("array_bool_%s(%s,%s)" % (kind, self.array(xs), z[0]),
                    lambda v, xs=xs, z=z, f=f: f(g(v) for _, g in xs) == z[1](v))
        if kind == "xor_array":
            xs = self.args(r.randint(0, 4))
            return ("array_bool_xor(%s)" % self.array(xs),
                    lambda v, xs=xs: sum(g(v) for _, g in xs) % 2 == 1)
        if kind in ("lin_eq", "lin_le"):
            k = r.randint(1, 4)
            cs = [r.choice([-2, -1, 1, 2, 3]) for _ in range(k)]
            bs = self.args(k)
            total = lambda v, cs=cs, bs=bs: sum(c * int(f(v)) for c, (_, f) in zip(cs, bs))
            if kind == "lin_eq":
                z = self.x()
                return ("bool_lin_eq([%s],%s,%s)" % (",".join(map(str, cs)), self.array(bs), z[0]),
                        lambda v, t=total, z=z: t(v) == z[1](v))
            c = r.randint(-2, 3)
            return ("bool_lin_le([%s],%s,%d)" % (",".join(map(str, cs)), self.array(bs), c),
                    lambda v, t=total, c=c: t(v) <= c)
        if kind == "bool2int":
            b, z = self.args(1)[0], self.x()
            return "bool2int(%s,%s)" % (b[0], z[0]), lambda v, b=b, z=z: int(b[1](v)) == z[1](v)
        # The index an integer (the variable or a constant); the elements
        # constants, or the variables with the result among them.
        i = self.x()
        if kind == "element":
            ks = [r.random() < 0.5 for _ in range(r.randint(1, 3))]
            items = [("true" if t else "false", lambda v, t=t: t) for t in ks]
            z = self.args(1)[0]
            name = "array_bool_element"
        else:
            ls = self.args(r.randint(2, 4))
            items, z = ls[:-1], ls[-1]
            name = "array_var_bool_element"
        def holds(v, i=i, z=z, items=items):
            k = i[1](v)
            return 1 <= k <= len(items) and items[k - 1][1](v) == z[1](v)
        return "%s(%s,%s,%s)" % (name, i[0], self.array(items), z[0]), holds

    @staticmethod
    def reified(form, holds, z):
        if form == "imp":
            return lambda v, h=holds, z=z: h(v) or not z[1](v)
        return lambda v, h=holds, z=z: h(v) == z[1](v)


def model(r, prefix=""):
    """The variables' names (each starting with prefix), the FlatZinc text
    and the expected solutions."""
    m = Model(r, prefix)
    cons = [m.constraint() for _ in range(r.randint(1, 2))]
    names = ["%sx%d" % (prefix, i + 1) for i in range(m.ni)] + ["%sb%d" % (prefix, i + 1) for i in range(m.nb)]
    fzn = ["var %d..%d: %s :: output_var;" % (lo, hi, n) for (lo, hi), n in zip(m.doms, names)]
    fzn += ["var bool: %s :: output_var;" % n for n in names[m.ni:]]
    fzn += m.decls
    fzn += ["constraint %s;" % c for c, _ in cons]
    fzn.append("solve satisfy;")
    return names, "\n".join(fzn) + "\n", brute_force(m.doms, m.nb, cons)


main(model, batched=True)
