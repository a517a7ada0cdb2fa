#!/usr/bin/env python3
"""Residual goals read back, seeded: random clpfd models over a few variables
of a small box (linear and non-linear arithmetic, reified formulas, the
globals, zcompare/3, freeze/2, dif/2 and when/2 beside them, variables
unified before or after posting, disjunctions). For each model the solution
set (labeled over -3..3) of the model itself, of the goals copy_term/3 gives
posted on a fresh copy, and of the console's printed answer read back as a
goal must all equal a brute-force enumeration.
Usage: residual_readback.py LORVIKA [FIRST-SEED [BATCHES [MODELS-PER-BATCH]]]"""
import itertools
import json
import os
import random
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

LO, HI = -3, 3
BOX = list(range(LO, HI + 1))
RELS = {"#=": lambda a, b: a == b, "#\\=": lambda a, b: a != b, "#<": lambda a, b: a < b,
        "#=<": lambda a, b: a <= b, "#>": lambda a, b: a > b, "#>=": lambda a, b: a >= b}


# "a.. b": a negative bound must not be read as part of the operator
def rng(a, b):
    return "%d.. %d" % (a, b)


# The models come in kinds, by batch: plain; more variables, constraints and
# unifications; with freeze/dif/when; with disjunctions (no console answer).
PROFILES = [
    {"vars": 4, "cons": 3, "unify": 0, "other": 0, "disj": False},
    {"vars": 5, "cons": 5, "unify": 1, "other": 0, "disj": False},
    {"vars": 4, "cons": 4, "unify": 1, "other": 2, "disj": False},
    {"vars": 4, "cons": 3, "unify": 1, "other": 1, "disj": True},
]


class Fail(Exception):
    """An expression without a value (division by zero, negative power)."""


def tdiv(a, b):
    if b == 0:
        raise Fail
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def trem(a, b):
    return a - b * tdiv(a, b)


def fmod(a, b):
    if b == 0:
        raise Fail
    return a % b


def pw(a, b):
    if b < 0:
        raise Fail
    return a ** b


class Gen:
    def __init__(self, rnd, profile):
        self.r = rnd
        self.p = profile
        self.ints = []   # names
        self.orders = []

    def newvar(self):
        n = "X%d" % (len(self.ints) + 1)
        self.ints.append(n)
        return n

    def var(self):
        return self.r.choice(self.ints)

    def term(self):
        if self.r.random() < 0.75:
            v = self.var()
            return v, (lambda e, v=v: e[v])
        c = self.r.randint(-3, 3)
        return str(c), (lambda e, c=c: c)

    def expr(self, d=0):
        r = self.r
        if d >= 2 or r.random() < 0.35:
            return self.term()
        k = r.choice(["+", "-", "*", "abs", "min", "max", "mod", "rem", "//", "^", "neg"])
        a, fa = self.expr(d + 1)
        if k == "abs":
            return "abs(%s)" % a, (lambda e: abs(fa(e)))
        if k == "neg":
            return "-(%s)" % a, (lambda e: -fa(e))
        if k == "^":
            c = r.randint(0, 3)
            return "(%s)^%d" % (a, c), (lambda e: pw(fa(e), c))
        b, fb = self.expr(d + 1)
        if k in ("min", "max"):
            f = min if k == "min" else max
            return "%s(%s,%s)" % (k, a, b), (lambda e: f(fa(e), fb(e)))
        op = {"+": lambda x, y: x + y, "-": lambda x, y: x - y, "*": lambda x, y: x * y,
              "mod": fmod, "rem": trem, "//": tdiv}[k]
        return "(%s)%s(%s)" % (a, " %s " % k if k in ("mod", "rem") else k, b), (lambda e: op(fa(e), fb(e)))

    def linear(self):
        r = self.r
        n = r.randint(1, 3)
        vs = [self.var() for _ in range(n)]
        cs = [r.choice([-3, -2, -1, 1, 1, 2, 3]) for _ in range(n)]
        rel = r.choice(list(RELS))
        k = r.randint(-4, 4)
        t = ""
        for i, (c, v) in enumerate(zip(cs, vs)):
            s = ("%d*%s" % (abs(c), v)) if abs(c) != 1 else v
            t += (("-" if c < 0 else "") + s) if i == 0 else ((" - " if c < 0 else " + ") + s)
        f = RELS[rel]
        return "%s %s %d" % (t, rel, k), (lambda e: f(sum(c * e[v] for c, v in zip(cs, vs)), k))

    def arith(self):
        a, fa = self.expr()
        b, fb = self.expr(1)
        rel = self.r.choice(list(RELS))
        f = RELS[rel]

        def ev(e):
            try:
                return f(fa(e), fb(e))
            except Fail:
                return False
        return "%s %s %s" % (a, rel, b), ev

    def boolvar(self):
        # a 0/1 variable: a fresh one, or an existing one made 0/1
        v = self.var()
        self.pre.append("%s in 0..1" % v)
        self.dom[v] = [0, 1] if v not in self.dom else [x for x in self.dom[v] if x in (0, 1)]
        return v, (lambda e, v=v: e[v] == 1)

    def formula(self, d=0):
        r = self.r
        if d >= 2 or r.random() < 0.4:
            x = r.random()
            if x < 0.35:
                return self.boolvar()
            if x < 0.7:
                return self.linear()
            if x < 0.8:
                v = self.var()
                lo = r.randint(-3, 2)
                hi = r.randint(lo, 3)
                return "%s in %s" % (v, rng(lo, hi)), (lambda e: lo <= e[v] <= hi)
            return self.arith()
        k = r.choice(["#<==>", "#==>", "#<==", "#\\/", "#/\\", "#\\", "not"])
        a, fa = self.formula(d + 1)
        if k == "not":
            return "#\\ (%s)" % a, (lambda e: not fa(e))
        b, fb = self.formula(d + 1)
        op = {"#<==>": lambda x, y: x == y, "#==>": lambda x, y: (not x) or y, "#<==": lambda x, y: x or not y,
              "#\\/": lambda x, y: x or y, "#/\\": lambda x, y: x and y, "#\\": lambda x, y: x != y}[k]
        return "(%s) %s (%s)" % (a, k, b), (lambda e: op(fa(e), fb(e)))

    def vlist(self, n):
        return [self.var() for _ in range(n)]

    def constraint(self):
        r = self.r
        k = r.choice(["lin", "lin", "arith", "arith", "reif", "reif", "element", "gcc", "tuples", "distinct",
                      "sum", "scalar", "lex", "zcompare", "serialized", "cumulative", "circuit"] + ["dif", "freeze", "when"] * self.p["other"])
        if k == "lin":
            return self.linear()
        if k == "dif":
            a, fa = self.term()
            b, fb = self.term()
            if r.random() < 0.3:
                c, fc = self.term()
                return "dif(f(%s,%s), f(%s,%s))" % (a, c, b, c), (lambda e: fa(e) != fb(e))
            return "dif(%s, %s)" % (a, b), (lambda e: fa(e) != fb(e))
        if k == "freeze":
            v = self.var()
            c = r.randint(-2, 2)
            if r.random() < 0.5:
                return "freeze(%s, %s =\\= %d)" % (v, v, c), (lambda e: e[v] != c)
            w = self.var()
            return "freeze(%s, %s #\\= %s + %d)" % (v, w, v, c), (lambda e: e[w] != e[v] + c)
        if k == "when":
            a, b = self.var(), self.var()
            c = r.randint(-3, 3)
            cond = r.choice(["ground(%s-%s)" % (a, b), "(nonvar(%s), nonvar(%s))" % (a, b), "?=(%s, %s)" % (a, b)])
            if cond.startswith("?="):
                return "when(%s, %s \\== %s)" % (cond, a, b), (lambda e: e[a] != e[b])
            return "when(%s, %s + %s =\\= %d)" % (cond, a, b, c), (lambda e: e[a] + e[b] != c)
        if k == "arith":
            return self.arith()
        if k == "reif":
            f, ff = self.formula()
            if re.fullmatch(r"X\d+", f):
                f = f + " #= 1"
            if self.r.random() < 0.3:
                b, fb = self.boolvar()
                return "%s #<==> (%s)" % (b, f), (lambda e: fb(e) == ff(e))
            return f, ff
        if k == "element":
            i = self.var()
            items = [self.term() for _ in range(r.randint(1, 3))]
            v, fv = self.term()
            return ("element(%s, [%s], %s)" % (i, ",".join(t for t, _ in items), v),
                    lambda e: 1 <= e[i] <= len(items) and items[e[i] - 1][1](e) == fv(e))
        if k == "gcc":
            vs = self.vlist(r.randint(1, 3))
            keys = sorted(r.sample(range(-2, 3), r.randint(1, 3)))
            cs = [self.term() for _ in keys]
            opt = r.choice(["", ", []", ", [consistency(value)]"])
            pairs = ",".join("(%d)-(%s)" % (kk, c) for kk, (c, _) in zip(keys, cs))
            return ("global_cardinality([%s], [%s]%s)" % (",".join(vs), pairs, opt),
                    lambda e: all(e[v] in keys for v in vs) and
                    all(sum(1 for v in vs if e[v] == kk) == fc(e) for kk, (_, fc) in zip(keys, cs)))
        if k == "tuples":
            n = r.randint(1, 3)
            rows = [[r.randint(-2, 2) for _ in range(n)] for _ in range(r.randint(0, 5))]
            tups = [self.vlist(n) for _ in range(r.randint(1, 2))]
            return ("tuples_in([%s], %s)" % (",".join("[%s]" % ",".join(t) for t in tups),
                                              json.dumps(rows).replace(" ", "")),
                    lambda e: all([e[v] for v in t] in rows for t in tups))
        if k == "distinct":
            vs = self.vlist(r.randint(1, 4))
            return ("%s([%s])" % (r.choice(["all_distinct", "all_different"]), ",".join(vs)),
                    lambda e: len(set(e[v] for v in vs)) == len(vs))
        if k in ("sum", "scalar"):
            vs = self.vlist(r.randint(1, 3))
            cs = [r.randint(-2, 2) for _ in vs] if k == "scalar" else [1] * len(vs)
            rel = r.choice(list(RELS))
            t, ft = self.term()
            f = RELS[rel]
            txt = ("sum([%s], %s, %s)" % (",".join(vs), rel, t) if k == "sum" else
                   "scalar_product([%s], [%s], %s, %s)" % (",".join(map(str, cs)), ",".join(vs), rel, t))
            return txt, (lambda e: f(sum(c * e[v] for c, v in zip(cs, vs)), ft(e)))
        if k == "lex":
            n = r.randint(1, 3)
            ls = [self.vlist(n) for _ in range(r.randint(1, 3))]
            return ("lex_chain([%s])" % ",".join("[%s]" % ",".join(l) for l in ls),
                    lambda e: all([e[v] for v in a] <= [e[v] for v in b] for a, b in zip(ls, ls[1:])))
        if k == "zcompare":
            o = "O%d" % (len(self.orders) + 1)
            self.orders.append(o)
            x, fx = self.term()
            y, fy = self.term()
            return ("zcompare(%s, %s, %s)" % (o, x, y),
                    lambda e: e[o] == (fx(e) > fy(e)) - (fx(e) < fy(e)))
        if k == "serialized":
            n = r.randint(1, 3)
            ss = self.vlist(n)
            ds = [r.randint(0, 2) for _ in ss]

            def ser(e):
                for i in range(n):
                    for j in range(i + 1, n):
                        if not (e[ss[i]] + ds[i] <= e[ss[j]] or e[ss[j]] + ds[j] <= e[ss[i]]):
                            return False
                return True
            return "serialized([%s], [%s])" % (",".join(ss), ",".join(map(str, ds))), ser
        if k == "cumulative":
            n = r.randint(1, 2)
            ts = []
            for i in range(n):
                s = self.var()
                d, fd = (str(r.randint(0, 2)), None)
                e_ = self.var() if r.random() < 0.5 else None
                c = r.randint(1, 2)
                ts.append((s, int(d), e_, c))
            lim = r.randint(1, 3)

            def cum(e):
                for s, d, e_, c in ts:
                    if e_ is not None and e[e_] != e[s] + d:
                        return False
                for t in range(LO, HI + 4):
                    if sum(c for s, d, _, c in ts if e[s] <= t < e[s] + d) > lim:
                        return False
                return True
            txt = "cumulative([%s], [limit(%d)])" % (",".join(
                "task(%s,%d,%s,%d,%d)" % (s, d, e_ if e_ else "_", c, i + 1) for i, (s, d, e_, c) in enumerate(ts)), lim)
            return txt, cum
        if k == "circuit":
            vs = self.vlist(r.randint(1, 3))

            def circ(e):
                n = len(vs)
                succ = [e[v] for v in vs]
                if any(not (1 <= x <= n) for x in succ):
                    return False
                if n == 1:
                    return succ[0] == 1
                seen, i = set(), 0
                for _ in range(n):
                    seen.add(i)
                    i = succ[i] - 1
                return i == 0 and len(seen) == n
            return "circuit([%s])" % ",".join(vs), circ
        raise AssertionError(k)

    def unif(self):
        a = self.var()
        if self.r.random() < 0.7:
            b = self.var()
            return "%s = %s" % (a, b), (lambda e: e[a] == e[b])
        c = self.r.randint(-2, 2)
        return "%s = %d" % (a, c), (lambda e: e[a] == c)

    def model(self):
        r = self.r
        self.pre = []
        self.dom = {}
        for _ in range(r.randint(2, self.p["vars"])):
            self.newvar()
        for v in self.ints:
            if r.random() < 0.7:
                lo = r.randint(-3, 2)
                hi = r.randint(lo, 3)
                hole = r.randint(lo, hi) if r.random() < 0.3 else None
                txt = rng(lo, hi)
                d = list(range(lo, hi + 1))
                if hole is not None and lo < hole < hi:
                    txt = rng(lo, hole - 1) + " \\/ " + rng(hole + 1, hi)
                    d.remove(hole)
                self.pre.append("%s in %s" % (v, txt))
                self.dom[v] = d
        cons = [self.constraint() for _ in range(r.randint(1, self.p["cons"]))]
        unifs = []
        for _ in range(r.choice([0, 0, 1, 1, 2] + [2, 3] * self.p["unify"])):
            a = self.var()
            if r.random() < 0.7:
                b = self.var()
                unifs.append(("%s = %s" % (a, b), lambda e, a=a, b=b: e[a] == e[b]))
            else:
                c = r.randint(-2, 2)
                unifs.append(("%s = %d" % (a, c), lambda e, a=a, c=c: e[a] == c))
        if self.p["disj"] and r.random() < 0.8:
            branches = []
            for _ in range(r.randint(2, 3)):
                bs = [self.constraint() if r.random() < 0.7 else self.unif() for _ in range(r.randint(1, 2))]
                branches.append(bs)
            txt = "(" + " ; ".join("(%s)" % ", ".join(t for t, _ in bs) for bs in branches) + ")"
            fs = [[f for _, f in bs] for bs in branches]

            def disj(e, fs=fs):
                return any(all(f(e) for f in b) for b in fs)
            cons.insert(r.randint(0, len(cons)), (txt, disj))
        goals = [(p, None) for p in self.pre] + cons
        # unifications after posting, or some of them first
        if unifs and r.random() < 0.3:
            goals = [unifs[0]] + goals + unifs[1:]
        else:
            goals = goals + unifs
        text = ", ".join(g for g, _ in goals)
        tests = [f for _, f in cons] + [f for _, f in unifs]
        doms = dict(self.dom)

        def brute():
            sols = []
            ivs = self.ints
            for vals in itertools.product(BOX, repeat=len(ivs)):
                e = dict(zip(ivs, vals))
                if any(e[v] not in doms[v] for v in doms):
                    continue
                for ovals in itertools.product((-1, 0, 1), repeat=len(self.orders)):
                    e2 = dict(e)
                    e2.update(zip(self.orders, ovals))
                    try:
                        ok = all(f(e2) for f in tests)
                    except Fail:
                        ok = False
                    if ok:
                        sols.append(list(vals) + list(ovals))
            return sorted(sols)
        return text, list(self.ints), list(self.orders), brute


# The checker: m(Id, Ints, Orders, Model) and a(Id, Ints, Orders, Answer)
# facts follow. A line "R Id Model Copies Answer" gives each solution set:
# the Ints (with the Orders of zcompare/3 as -1, 0, 1) for which the goal
# holds, with some value in -1000..1000 for every other variable of it.
# The copies are taken in every branch of the model.
CHECKER = r"""
:- use_module(library(clpfd)).
:- use_module(library(lists)).
:- dynamic(a/4).
run :- forall(m(Id, Is, Os, G), check(Id, Is, Os, G)), halt.
check(Id, Is, Os, G) :-
    catch(sols(Is, Os, G, S1), E1, S1 = err(E1)),
    catch(copy_sols(Is, Os, G, S2), E2, S2 = err(E2)),
    (   a(Id, Is3, Os3, A) -> catch(sols(Is3, Os3, A, S3), E3, S3 = err(E3)) ; S3 = none ),
    format("R ~w ~q ~q ~q~n", [Id, S1, S2, S3]).
copy_sols(Is, Os, G, S) :-
    findall(Sx, ( G, copy_term(Is-Os, Is2-Os2, Gs), conj(Gs, C), sols(Is2, Os2, C, Sx) ), L),
    append(L, S0), sort(S0, S).
conj([], true).
conj([G|Gs], (G, C)) :- conj(Gs, C).
sols(Is, Os, G, S) :-
    findall(T, ( G, Is ins -3..3, label(Is),
                 term_variables(G-Os, Vs), exclude_vars(Vs, Is, Os, Aux),
                 once(( Aux ins -1000..1000, label(Aux) )), orders(Os, Ns), append(Is, Ns, T) ), S0),
    msort(S0, S1), sort(S1, S).
exclude_vars([], _, _, []).
exclude_vars([V|Vs], Is, Os, Ax) :-
    ( ( memq(V, Is) ; memq(V, Os) ) -> Ax = Ax1 ; Ax = [V|Ax1] ),
    exclude_vars(Vs, Is, Os, Ax1).
memq(V, [W|Ws]) :- ( V == W -> true ; memq(V, Ws) ).
orders([], []).
orders([O|Os], [N|Ns]) :- ( var(O) -> member(O, [<, =, >]) ; true ), ord(O, N), orders(Os, Ns).
ord(<, -1).
ord(=, 0).
ord(>, 1).
"""


def run(prog, args, text):
    try:
        r = subprocess.run([prog, "--noinfo", "--nologo"] + args, input=text, capture_output=True, text=True,
                           timeout=600)
        return r.stdout, r.stderr
    except subprocess.TimeoutExpired:
        return "", "timed out"


def batch(prog, seed, count):
    """Checks one batch of models; gives the failures and the number of
    answers read back."""
    rnd = random.Random(seed)
    profile = PROFILES[seed % len(PROFILES)]
    models = [Gen(rnd, profile).model() for _ in range(count)]
    # The console: one query per model, in once/1 (no answer waits for ";"),
    # unless the models have disjunctions (the console would show only the
    # first branch).
    parts = []
    if not profile["disj"]:
        q = "use_module(library(clpfd)).\n" + "".join("once((%s)).\n" % m[0] for m in models)
        out, err = run(prog, [], q)
        parts = out.split("| ?- ")[2:2 + count]
        if len(parts) != count:
            return ["seed %d: %d answers of %d from the console:\n%s" % (seed, len(parts), count, err)], 0
    lines = [CHECKER]
    for i, m in enumerate(models):
        ivars = "[%s]" % ",".join(m[1])
        ovars = "[%s]" % ",".join(m[2])
        lines.append("m(%d, %s, %s, (%s))." % (i, ivars, ovars, m[0]))
        if parts:
            a = parts[i].strip()
            body = (a[:-3].strip() or "true") if a.endswith("yes") else "fail" if a == "no" else None
            if body is not None:
                lines.append("a(%d, %s, %s, (\n%s\n))." % (i, ivars, ovars, body))
    with tempfile.NamedTemporaryFile("w", suffix=".pl", delete=False) as f:
        f.write("\n".join(lines) + "\n")
        name = f.name
    try:
        out, err = run(prog, ["-l", name, "--goal", "run."], "")
    finally:
        os.unlink(name)
    res = dict((int(m.group(1)), m.group(2)) for m in re.finditer(r"(?m)^R (\d+) (.*)$", out))
    bad = ["seed %d: %s" % (seed, l) for l in err.splitlines() if "rror" in l]
    read = 0
    for i, m in enumerate(models):
        text = "seed %d model %d: %s" % (seed, i, m[0])
        if i not in res:
            bad.append("%s\n  no result\n%s" % (text, err[-1500:]))
            continue
        s1, s2, s3 = split3(res[i])
        if s1.startswith("err(error(representation_error("):
            continue    # the propagation went past the integer bounds: no answer to compare
        want = json.dumps(m[3]()).replace(" ", "")
        shown = parts[i].strip() if parts else ""
        for what, got in (("model", s1), ("copy_term/3 goals", s2), ("printed answer", s3)):
            if got != want and got != "none":
                bad.append("%s\n  %s: %s\n  brute force: %s\n  answer: %s" % (text, what, got, want, shown))
        read += s3 != "none"
    return bad, read


def split3(s):
    """The three terms, at depth 0 separated by spaces, of a result line."""
    out, depth, cur = [], 0, ""
    for ch in s:
        depth += (ch in "([") - (ch in ")]")
        if ch == " " and depth == 0:
            out.append(cur)
            cur = ""
        else:
            cur += ch
    out.append(cur)
    return out


def run_batches(argv, batch, per_default):
    """argv: LORVIKA [FIRST-SEED [BATCHES [PER-BATCH]]]; runs batch(prog, seed,
    per) for each batch's seed, three at a time: (models run, results)."""
    prog = argv[1]
    seed0 = int(argv[2]) if len(argv) > 2 else 1
    nb = int(argv[3]) if len(argv) > 3 else 8
    per = int(argv[4]) if len(argv) > 4 else per_default
    with ThreadPoolExecutor(max_workers=3) as pool:
        return nb * per, list(pool.map(lambda s: batch(prog, s, per), range(seed0, seed0 + nb)))


def main():
    models, results = run_batches(sys.argv, batch, 25)
    failures = [b for bad, _ in results for b in bad]
    for b in failures:
        print("FAILED " + b + "\n")
    print("%d models, %d answers read back, %d failures" % (models, sum(r for _, r in results), len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
