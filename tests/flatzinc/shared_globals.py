#!/usr/bin/env python3
"""mzn-lorvika on random models of the solver's own globals (the lorvika_*
constraints its MiniZinc library posts), with one variable in several
places of a constraint (a start that is also a duration, a count that is
also counted, the same array on both sides of an order, a variable that is
its own index) and constants among the arguments: every solution (-a)
against the solutions a brute-force enumeration finds. Seeded; a failure
prints the seed and the model.
Usage: shared_globals.py MZN-LORVIKA [--seed S] [--count N]"""
import itertools

from enumeration import main


def circuit_holds(succ, offset):
    """succ (successors numbered from offset) is one cycle through all."""
    n = len(succ)
    seen, i = set(), 0
    for _ in range(n):
        if i in seen or not 0 <= succ[i] - offset < n:
            return False
        seen.add(i)
        i = succ[i] - offset
    return i == 0 and len(seen) == n


def subcircuit_holds(succ, offset):
    """The entries that are not their own successor form one cycle."""
    n = len(succ)
    if any(not 0 <= s - offset < n for s in succ):
        return False
    moving = [i for i in range(n) if succ[i] - offset != i]
    if not moving:
        return True
    seen, i = set(), moving[0]
    while i not in seen:
        seen.add(i)
        i = succ[i] - offset
    return i == moving[0] and seen == set(moving)


def cumulative_holds(s, d, r, b):
    if not s:
        return True
    if b < 0:
        return False
    times = set(t for si, di in zip(s, d) for t in range(si, si + max(di, 0)))
    return all(sum(ri for si, di, ri in zip(s, d, r) if si <= t < si + di) <= b for t in times)


def apart(o1, l1, o2, l2):
    return o1 + l1 <= o2 or o2 + l2 <= o1


def diffn_holds(origins, sizes, k, strict):
    boxes = [(origins[i:i + k], sizes[i:i + k]) for i in range(0, len(origins), k)]
    for (o1, l1), (o2, l2) in itertools.combinations(boxes, 2):
        if not strict and (0 in l1 or 0 in l2):
            continue
        if not any(apart(o1[j], l1[j], o2[j], l2[j]) for j in range(k)):
            return False
    return True


def disjunctive_holds(s, d):
    return all(a == 0 or c == 0 or apart(x, a, y, c)
               for (x, a), (y, c) in itertools.combinations(zip(s, d), 2))


def arg_sort_holds(xs, offset, ps):
    return ps == [i + offset for i in sorted(range(len(xs)), key=lambda i: (xs[i], i))]


def inverse_holds(f, foff, g, goff):
    return all(0 <= fi - goff < len(g) and g[fi - goff] == i + foff for i, fi in enumerate(f)) and \
        all(0 <= gi - foff < len(f) and f[gi - foff] == i + goff for i, gi in enumerate(g))


def precede_holds(ts, xs):
    firsts = [xs.index(t) if t in xs else len(xs) for t in ts]
    return all(a < b or b == len(xs) for a, b in zip(firsts, firsts[1:]))


def packing_holds(loads, first, bins, ws):
    return all(first <= b < first + len(loads) for b in bins) and \
        all(load == sum(w for b, w in zip(bins, ws) if b == first + i) for i, load in enumerate(loads))


def counted_holds(xs, cover, lows, ups, closed):
    return all(lo <= xs.count(c) <= up for c, lo, up in zip(cover, lows, ups)) and \
        (not closed or all(x in cover for x in xs))


class Model:
    def __init__(self, r):
        self.r = r
        self.n = r.randint(2, 4)
        self.doms = []
        for _ in range(self.n):
            lo = r.randint(0, 1)
            self.doms.append((lo, lo + r.randint(1, 3)))

    def x(self):
        """An argument: (text, value from an assignment)."""
        if self.r.random() < 0.12:
            k = self.r.randint(0, 3)
            return str(k), lambda v, k=k: k
        i = self.r.randrange(self.n)
        return "x%d" % (i + 1), lambda v, i=i: v[i]

    def xs(self, lo=2, hi=4):
        return [self.x() for _ in range(self.r.randint(lo, hi))]

    @staticmethod
    def text(items):
        return "[%s]" % ", ".join(t for t, _ in items)

    @staticmethod
    def ints(values):
        return "[%s]" % ", ".join(map(str, values))

    @staticmethod
    def values(items, v):
        return [f(v) for _, f in items]

    def constraint(self):
        """(FlatZinc text, whether it holds for an assignment)."""
        r, T, V, I = self.r, self.text, self.values, self.ints
        kind = r.choice(["all_different", "table", "circuit", "subcircuit", "cumulative", "disjunctive",
                         "gcc", "gcc_closed", "gcc_low_up", "lex", "lex_chain", "nvalue", "sort", "arg_sort",
                         "inverse", "minimum_arg", "maximum_arg", "precede", "packing", "diffn", "maximum",
                         "minimum"])
        if kind == "all_different":
            a = self.xs()
            return "lorvika_all_different(%s)" % T(a), lambda v: len(set(V(a, v))) == len(a)
        if kind == "table":
            a = self.xs(1, 3)
            rows = [tuple(r.randint(0, 3) for _ in a) for _ in range(r.randint(1, 5))]
            return ("lorvika_table(%s, %s)" % (T(a), I([k for row in rows for k in row])),
                    lambda v: tuple(V(a, v)) in rows)
        if kind in ("circuit", "subcircuit"):
            a, off = self.xs(), r.randint(0, 1)
            holds = circuit_holds if kind == "circuit" else subcircuit_holds
            return "lorvika_%s(%s, %d)" % (kind, T(a), off), lambda v: holds(V(a, v), off)
        if kind == "cumulative":
            m = r.randint(1, 3)
            s, d, q, b = self.xs(m, m), self.xs(m, m), self.xs(m, m), self.x()
            return ("lorvika_cumulative(%s, %s, %s, %s)" % (T(s), T(d), T(q), b[0]),
                    lambda v: cumulative_holds(V(s, v), V(d, v), V(q, v), b[1](v)))
        if kind == "disjunctive":
            m = r.randint(2, 3)
            s, d = self.xs(m, m), self.xs(m, m)
            return "lorvika_disjunctive(%s, %s)" % (T(s), T(d)), lambda v: disjunctive_holds(V(s, v), V(d, v))
        if kind in ("gcc", "gcc_closed"):
            a, cover = self.xs(), sorted(r.sample(range(0, 4), r.randint(1, 3)))
            c = [self.x() for _ in cover]
            name = "lorvika_global_cardinality" + ("_closed" if kind == "gcc_closed" else "")
            return ("%s(%s, %s, %s)" % (name, T(a), I(cover), T(c)),
                    lambda v: counted_holds(V(a, v), cover, V(c, v), V(c, v), kind == "gcc_closed"))
        if kind == "gcc_low_up":
            a, cover = self.xs(), sorted(r.sample(range(0, 4), r.randint(1, 3)))
            lows = [r.randint(0, 1) for _ in cover]
            ups = [lo + r.randint(0, 2) for lo in lows]
            closed = r.random() < 0.5
            return ("lorvika_global_cardinality_low_up(%s, %s, %s, %s, %s)"
                    % (T(a), I(cover), I(lows), I(ups), "true" if closed else "false"),
                    lambda v: counted_holds(V(a, v), cover, lows, ups, closed))
        if kind == "lex":
            a = self.xs(1, 3)
            b = a if r.random() < 0.2 else a[1:] + [self.x()] if r.random() < 0.3 else self.xs(1, 3)
            strict = r.random() < 0.5
            return ("lorvika_lex(%s, %s, %s)" % (T(a), T(b), "true" if strict else "false"),
                    lambda v: V(a, v) < V(b, v) if strict else V(a, v) <= V(b, v))
        if kind == "lex_chain":
            cols, rows = r.randint(1, 3), r.randint(2, 3)
            a = self.xs(cols * rows, cols * rows)
            strict = r.random() < 0.5

            def chain(v):
                # The rows are laid out one after the other; the columns are ordered.
                vs = V(a, v)
                cs = [vs[j::cols] for j in range(cols)]
                return all(p < q if strict else p <= q for p, q in zip(cs, cs[1:]))
            return "lorvika_lex_chain(%s, %d, %s)" % (T(a), cols, "true" if strict else "false"), chain
        if kind == "nvalue":
            n, a = self.x(), self.xs()
            return "lorvika_nvalue(%s, %s)" % (n[0], T(a)), lambda v: n[1](v) == len(set(V(a, v)))
        if kind == "sort":
            a = self.xs()
            b = self.xs(len(a), len(a))
            return "lorvika_sort(%s, %s)" % (T(a), T(b)), lambda v: sorted(V(a, v)) == V(b, v)
        if kind == "arg_sort":
            a, off = self.xs(), r.randint(0, 1)
            p = self.xs(len(a), len(a))
            return "lorvika_arg_sort(%s, %d, %s)" % (T(a), off, T(p)), lambda v: arg_sort_holds(V(a, v), off, V(p, v))
        if kind == "inverse":
            m, foff, goff = r.randint(1, 3), r.randint(0, 1), r.randint(0, 1)
            f = self.xs(m, m)
            g = f if r.random() < 0.2 else self.xs(m, m)
            return ("lorvika_inverse(%s, %d, %s, %d)" % (T(f), foff, T(g), goff),
                    lambda v: inverse_holds(V(f, v), foff, V(g, v), goff))
        if kind in ("minimum_arg", "maximum_arg"):
            a, off, z = self.xs(), r.randint(0, 1), self.x()
            pick = min if kind == "minimum_arg" else max
            return ("lorvika_%s(%s, %d, %s)" % (kind, T(a), off, z[0]),
                    lambda v: z[1](v) == V(a, v).index(pick(V(a, v))) + off)
        if kind in ("maximum", "minimum"):
            m, a = self.x(), self.xs(1, 4)
            pick = min if kind == "minimum" else max
            return "array_int_%s(%s, %s)" % (kind, m[0], T(a)), lambda v: m[1](v) == pick(V(a, v))
        if kind == "precede":
            ts, a = [r.randint(0, 3) for _ in range(r.randint(2, 3))], self.xs()
            return "lorvika_value_precede_chain(%s, %s)" % (I(ts), T(a)), lambda v: precede_holds(ts, V(a, v))
        if kind == "packing":
            loads, first = self.xs(1, 3), r.randint(0, 1)
            bins = self.xs()
            ws = [r.randint(0, 3) for _ in bins]
            return ("lorvika_bin_packing_load(%s, %d, %s, %s)" % (T(loads), first, T(bins), I(ws)),
                    lambda v: packing_holds(V(loads, v), first, V(bins, v), ws))
        k, m = r.randint(1, 2), r.randint(2, 3)
        o, s = self.xs(k * m, k * m), self.xs(k * m, k * m)
        strict = r.random() < 0.5
        return ("lorvika_diffn(%s, %s, %d, %s)" % (T(o), T(s), k, "true" if strict else "false"),
                lambda v: diffn_holds(V(o, v), V(s, v), k, strict))


def model(r):
    """The variables' names, the FlatZinc text and the expected solutions."""
    m = Model(r)
    cons = [m.constraint() for _ in range(r.randint(1, 2))]
    names = ["x%d" % (i + 1) for i in range(m.n)]
    fzn = ["var %d..%d: x%d :: output_var;" % (lo, hi, i + 1) for i, (lo, hi) in enumerate(m.doms)]
    fzn += ["constraint %s;" % c for c, _ in cons]
    fzn.append("solve satisfy;")
    expected = set()
    for ints in itertools.product(*[range(lo, hi + 1) for lo, hi in m.doms]):
        if all(check(ints) for _, check in cons):
            expected.add(tuple(str(k) for k in ints))
    return names, "\n".join(fzn) + "\n", expected


if __name__ == "__main__":
    main(model)
