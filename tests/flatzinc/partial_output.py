#!/usr/bin/env python3
"""mzn-lorvika on random models whose output leaves variables out: some
variables with output_var, others in an output array of part of them or
under a second name, the objective printed or not, the compiler's and
defined variables among the printed and the unprinted ones, and search
annotations that name unprinted variables (the objective among them).
Each model runs with -a, -n K, -f, -i and none of them, and what it
prints is checked against a brute-force enumeration of the model's
solutions: each printed solution shows one of them; -a and -n K show
distinct ones (unless an annotation searches an unprinted variable), -a
all of them; the end marker only after a complete search; an
optimisation ends on an optimal solution, its printed objective
improving. Seeded; a failure prints the seed, the model and the flags.
Usage: partial_output.py MZN-LORVIKA [--seed S] [--count N]"""
import argparse
import itertools
import random
import sys
import tempfile

from enumeration import run
from toolchain import solutions as blocks

FLAGS = [["-a"], ["-n", "2"], ["-n", "0"], ["-a", "-f"], ["-n", "3", "-f"], [], ["-i"]]
RELATIONS = {"le": lambda s, c: s <= c, "ne": lambda s, c: s != c, "eq": lambda s, c: s == c}


class Model:
    def __init__(self, r):
        n = r.randint(2, 4)
        self.doms = [(r.randint(0, 1), r.randint(1, 3)) for _ in range(n)]
        self.cons = []
        for _ in range(r.randint(1, 2)):
            idx = r.sample(range(n), r.randint(2, n))
            self.cons.append((idx, [r.choice([-2, -1, 1, 2]) for _ in idx], r.choice(sorted(RELATIONS)),
                              r.randint(-2, 4)))
        self.goal = r.choice(["satisfy", "satisfy", "minimize", "maximize"])
        self.obj = None
        if self.goal != "satisfy":
            idx = r.sample(range(n), r.randint(1, n))
            self.obj = (idx, [r.choice([-2, -1, 1, 3]) for _ in idx])
        # The printed variables: by output_var, or in the output array a.
        self.outs = [i for i in range(n) if r.random() < 0.5] or [r.randrange(n)]
        self.arr = [i for i in self.outs if r.random() < 0.6] if r.random() < 0.5 else []
        self.alias = r.randrange(n) if r.random() < 0.3 else None
        self.objout = self.obj is not None and r.random() < 0.3
        lines = []
        for i, (lo, hi) in enumerate(self.doms):
            kind = r.choice(["", "", " :: var_is_introduced", " :: is_defined_var"])
            out = " :: output_var" if i in self.outs and i not in self.arr else ""
            lines.append("var %d..%d: x%d%s%s;" % (lo, hi, i, kind, out))
        if self.obj is not None:
            lines.append("var -40..40: obj%s;" % (" :: output_var" if self.objout else ""))
        if self.alias is not None:
            lines.append("var int: y :: output_var = x%d;" % self.alias)
        if self.arr:
            lines.append("array [1..%d] of var int: a :: output_array([1..%d]) = [%s];"
                         % (len(self.arr), len(self.arr), ",".join("x%d" % i for i in self.arr)))
        for idx, cs, rel, c in self.cons:
            lines.append("constraint int_lin_%s([%s],[%s],%d);"
                         % (rel, ",".join(map(str, cs)), ",".join("x%d" % i for i in idx), c))
        if self.obj is not None:
            idx, cs = self.obj
            lines.append("constraint int_lin_eq([%s,-1],[%s,obj],0);"
                         % (",".join(map(str, cs)), ",".join("x%d" % i for i in idx)))
        ann, self.searched = "", []
        if r.random() < 0.5:
            self.searched = r.sample(range(n), r.randint(1, n))
            names = ["x%d" % i for i in self.searched]
            if self.obj is not None and r.random() < 0.3:
                names.append("obj")
            ann = " :: int_search([%s], %s, %s, complete)" % (
                ",".join(names), r.choice(["input_order", "first_fail", "smallest", "largest"]),
                r.choice(["indomain_min", "indomain_max", "indomain_split", "indomain_median"]))
        lines.append("solve%s %s;" % (ann, self.goal if self.obj is None else self.goal + " obj"))
        self.fzn = "\n".join(lines) + "\n"
        # The solutions: (values, objective or None).
        self.sols = []
        for vals in itertools.product(*[range(lo, hi + 1) for lo, hi in self.doms]):
            if all(RELATIONS[rel](sum(a * vals[i] for a, i in zip(cs, idx)), c) for idx, cs, rel, c in self.cons):
                o = sum(a * vals[i] for a, i in zip(self.obj[1], self.obj[0])) if self.obj else None
                self.sols.append((vals, o))

    def shown(self, vals, o):
        """What a solution prints: its output lines, sorted."""
        d = {"x%d" % i: str(vals[i]) for i in self.outs if i not in self.arr}
        if self.arr:
            d["a"] = "array1d(1..%d, [%s])" % (len(self.arr), ",".join(str(vals[i]) for i in self.arr))
        if self.objout:
            d["obj"] = str(o)
        if self.alias is not None:
            d["y"] = str(vals[self.alias])
        return tuple(sorted(d.items()))


def printed(out):
    """The solutions printed, each its sorted (name, value) pairs, and the
    status lines."""
    sols = [tuple(sorted(tuple(line.rstrip(";").split(" = ")) for line in b.splitlines())) for b in blocks(out)]
    return sols, [line for line in out.splitlines() if line.startswith("=====")]


def problems(m, flags, done):
    """What is wrong with the run done of model m under flags: a list."""
    if done.returncode != 0:
        return ["exit code %d: %s" % (done.returncode, done.stderr)]
    got, status = printed(done.stdout)
    shown = {m.shown(v, o) for v, o in m.sols}
    found = ["%s is no solution" % (g,) for g in got if g not in shown]
    if not m.sols:
        return found + ([] if status == ["=====UNSATISFIABLE====="] and not got else ["not unsatisfiable"])
    n = int(flags[flags.index("-n") + 1]) if "-n" in flags else None
    if m.goal != "satisfy":
        # -n K stops after K improving solutions, with the best of them.
        best = (min if m.goal == "minimize" else max)(o for _, o in m.sols)
        objs = [int(dict(g)["obj"]) for g in got if "obj" in dict(g)]
        if not n and status != ["=========="]:
            found.append("status %s" % status)
        if status == ["=========="] and (not got or got[-1] not in {m.shown(v, o) for v, o in m.sols if o == best}):
            found.append("the last solution is not optimal")
        if not got:
            found.append("no solution")
        if any((b >= a) if m.goal == "minimize" else (b <= a) for a, b in zip(objs, objs[1:])):
            found.append("the objective does not improve: %s" % objs)
        if "-a" not in flags and "-i" not in flags and len(got) != 1:
            found.append("%d solutions, not only the best" % len(got))
        return found
    if "-a" not in flags and n is None:
        return found + ([] if len(got) == 1 else ["%d solutions, not one" % len(got)])
    limit = len(shown) + 1 if "-a" in flags or n == 0 else n
    repeats = "-f" not in flags and any(i not in m.outs and i != m.alias for i in m.searched)
    if repeats:
        # An unprinted variable searched: a printed solution repeats once
        # for each of its values, so only the whole of -a is certain.
        if "-a" in flags and (set(got) != shown or status != ["=========="]):
            found.append("not every solution, or no end marker")
        return found
    if len(set(got)) != len(got):
        found.append("a solution printed twice")
    if len(got) != min(limit, len(shown)):
        found.append("%d solutions, not %d" % (len(got), min(limit, len(shown))))
    if len(shown) < limit and status != ["=========="]:
        found.append("no end marker after every solution")
    if len(shown) > limit and status:
        found.append("an end marker before every solution")
    return found


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mzn")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--count", type=int, default=25)
    a = p.parse_args()
    r = random.Random(a.seed)
    failures = 0
    with tempfile.NamedTemporaryFile("w", suffix=".fzn") as f:
        for i in range(a.count):
            m = Model(r)
            for flags in FLAGS:
                found = problems(m, flags, run(a.mzn, f, m.fzn, flags))
                if found:
                    failures += 1
                    print("seed %d, model %d, flags %s: %s\n%s" % (a.seed, i, " ".join(flags), found, m.fzn))
    print("%d passed, %d failed" % (a.count * len(FLAGS) - failures, failures))
    sys.exit(1 if failures else 0)


main()
