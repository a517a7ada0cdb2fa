#!/usr/bin/env python3
"""Random small MiniZinc models run through the MiniZinc toolchain on this
solver and on Gecode (-G std) with the toolchain's output modes and flags,
compared answer for answer. A model has an array of integers over index
sets not starting at 1 (one, two or three dimensions), and some of: an
enum variable, an option-type variable, a Boolean, and a variable no
output shows; its output is the default one, the default one narrowed by
add_to_output or no_output annotations written in the model, or an
output item showing slices, rows and columns, enums, option values
(occurs, deopt, <>), fix() and is_fixed(), and strings with quotes and
backslashes, sometimes in two output items. Some models have no solution:
one found while flattening (a constraint false at once, an empty domain),
or only after a search. Half of the models have search annotations: over
part of the cells, the variable no output shows, the Boolean, in a
sequence, with a warm start (which the solver may ignore).
- a satisfaction model: -a in each output mode (item, dzn, json) and
  with a solution separator and an unsatisfiable message of its own
  prints the same set of solution texts as Gecode and the same status
  text after them; --non-unique -n K with K below, at and above the
  number of solutions Gecode's --non-unique -a prints (one per assignment
  of the variables the FlatZinc model outputs) prints min(K, number) of
  them, the end marker only after all (always when K is above); the solution
  checker that the model's constraints make accepts the first three (-n 3);
- an optimisation: a plain run, -a, -i in JSON with --output-objective,
  and -a -f end on Gecode's optimum with the end marker, the printed
  objectives improving, each printed solution one of the model's.
Each model comes from its seed, printed with any difference found
(--model SEED runs it alone). Skipped (exit 77) without minizinc or either
solver.
Usage: output_modes.py [--seed S] [--count N] [--model SEED] [--keep DIRECTORY]"""
import os
import random
import re
import sys
from collections import Counter

import toolchain
from toolchain import run

TIMEOUT = 60
SEPARATOR = "-- next --"
UNSAT = "NO SOLUTION"
END = "=========="
OBJECTIVE = re.compile(r'(?:^cost=|"?_objective"? ?[:=] ?)(-?[0-9]+)', re.M)


class Model:
    def __init__(self, r):
        self.r = r
        self.lo = r.randint(-1, 1)
        self.hi = self.lo + r.randint(1, 2)
        shape = r.choice([[3], [4], [2, 2], [2, 3], [2, 2, 2], [1, 2, 2]])
        starts = [r.randint(-2, 4) for _ in shape]
        self.dims = [(s, s + n - 1) for s, n in zip(starts, shape)]
        self.cells = ["g[%s]" % ",".join(str(i) for i in ix) for ix in self.indices(self.dims)]
        lines = ['include "globals.mzn";',
                 "array [%s] of var %d..%d: g%s;" % (", ".join("%d..%d" % d for d in self.dims), self.lo, self.hi,
                                                     self.annotation("g"))]
        self.has_e = r.random() < 0.5
        if self.has_e:
            lines.append("enum E = {Ra, Gb, Bc};")
            lines.append("var E: e%s;" % self.annotation("e"))
        self.has_o = r.random() < 0.4
        if self.has_o:
            lines.append("var opt %d..%d: o%s;" % (self.lo, self.hi + 1, self.annotation("o")))
        self.has_b = r.random() < 0.6
        if self.has_b:
            lines.append("var bool: b%s;" % self.annotation("b"))
        self.has_h = r.random() < 0.5
        if self.has_h:
            lines.append("var %d..%d: h :: no_output;" % (self.lo - 1, self.hi + 1))
        self.constraints = [self.constraint() for _ in range(r.randint(1, 4))]
        k = r.random()
        if k < 0.06:
            # False while flattening: a bound beyond the domain, or an empty one.
            self.constraints.append(r.choice(["%s > %d" % (self.cell(), self.hi), "card(1..0) > 0"]))
        elif k < 0.12:
            # No two values of the domains make this prime: it fails only once
            # both factors are chosen.
            self.constraints.append("%s * %s = 7" % (self.cell(), self.cell()))
        # Few enough solutions to enumerate: cells fixed in order while the
        # assignments of the model's variables would be too many.
        space = (self.hi - self.lo + 1) ** len(self.cells) * (3 if self.has_e else 1) * \
            (self.hi - self.lo + 3 if self.has_o else 1) * (2 if self.has_b else 1)
        for cell in self.cells:
            if space <= 1500:
                break
            self.constraints.insert(0, "%s = %d" % (cell, r.randint(self.lo, self.hi)))
            space //= self.hi - self.lo + 1
        lines += ["constraint %s;" % c for c in self.constraints]
        self.base = "\n".join(lines)
        self.goal = r.choice(["satisfy"] * 3 + ["minimize", "maximize"])
        self.objective = None
        if self.goal != "satisfy":
            # A cell first: an enum alone would be shown as an enum.
            terms = ["%d * %s" % (r.choice([-2, 2, 3]), self.cell())]
            if self.has_b:
                terms.append("bool2int(b)")
            if self.has_e:
                terms.append("e")
            self.objective = " + ".join([self.cell()] + r.sample(terms, r.randint(0, len(terms))))
        self.output = self.shown()
        self.searches_hidden = False
        self.annotations = self.search() if r.random() < 0.5 else ""
        self.solve = "solve%s %s;" % (self.annotations, self.goal if self.objective is None
                                      else "%s %s" % (self.goal, self.objective))
        self.text = "%s\n%s\n%s\n" % (self.base, self.solve, self.output)

    @staticmethod
    def indices(dims):
        ix = [[]]
        for lo, hi in dims:
            ix = [i + [v] for i in ix for v in range(lo, hi + 1)]
        return ix

    def annotation(self, name):
        """The output annotations written in the model, chosen per model."""
        if not hasattr(self, "marks"):
            self.marks = self.r.choice(["none", "add", "no"])
        if self.marks == "add" and self.r.random() < 0.5:
            return " :: add_to_output"
        if self.marks == "no" and name != "g" and self.r.random() < 0.5:
            return " :: no_output"
        return ""

    def search(self):
        """Search annotations: over part of the cells, the variable no output
        shows, the Boolean, in a sequence, and a warm start."""
        r = self.r
        phases = []
        for _ in range(r.randint(1, 2)):
            k = r.randint(0, 3)
            if k == 1 and self.has_h:
                self.searches_hidden = True
                phases.append("int_search([h, %s], input_order, indomain_max)" % self.cell())
            elif k == 2 and self.has_b:
                phases.append("bool_search([b], input_order, %s)" % r.choice(["indomain_min", "indomain_max"]))
            else:
                cells = r.sample(self.cells, r.randint(1, len(self.cells)))
                phases.append("int_search([%s], %s, %s)" % (", ".join(cells),
                                                            r.choice(["input_order", "first_fail", "largest"]),
                                                            r.choice(["indomain_min", "indomain_max",
                                                                      "indomain_split", "indomain_median"])))
        ann = " :: " + (phases[0] if len(phases) == 1 else "seq_search([%s])" % ", ".join(phases))
        if r.random() < 0.3:
            cells = r.sample(self.cells, 2)
            ann += " :: warm_start([%s], [%d, %d])" % (", ".join(cells), self.hi, self.lo)
        return ann

    def cell(self):
        return self.r.choice(self.cells)

    def constraint(self):
        r = self.r
        k = r.randint(0, 10)
        a, c = self.cell(), r.randint(self.lo, self.hi)
        if k < 3:
            return r.choice(["%s %s %s" % (a, r.choice(["<", "<=", "!="]), self.cell()),
                             "%s + %s %s %d" % (a, self.cell(), r.choice(["<=", ">=", "="]), c + self.lo),
                             "sum(g) %s %d" % (r.choice(["<=", ">=", "!="]), c * 2)])
        if k == 3:
            return "all_different([%s])" % ", ".join(r.sample(self.cells, min(3, len(self.cells))))
        if k == 4 and self.has_e:
            return r.choice(["e != %s" % r.choice(["Ra", "Gb", "Bc"]),
                             "(e = Gb) -> %s = %d" % (a, c),
                             "e >= %s" % a])
        if k == 5 and self.has_o:
            return r.choice(["occurs(o) -> deopt(o) != %s" % a,
                             "occurs(o) <-> %s = %d" % (a, c),
                             "absent(o) \\/ deopt(o) > %d" % self.lo])
        if k == 6 and self.has_b:
            return r.choice(["b <-> %s < %s" % (a, self.cell()), "b -> %s = %d" % (a, c)])
        if k == 7 and self.has_h:
            return r.choice(["h = %s + %s" % (a, self.cell()), "h != %s" % a])
        if k == 8 and len(self.dims) == 2:
            i = r.randint(*self.dims[0])
            return "lex_lesseq(row(g, %d), [%s])" % (i, ", ".join(str(r.randint(self.lo, self.hi))
                                                                  for _ in range(self.dims[1][1] - self.dims[1][0] + 1)))
        return "count(array1d(g), %d) %s %d" % (c, r.choice(["<=", ">=", "="]), r.randint(0, 2))

    def shown(self):
        """No output item (the default output), or one or two of them."""
        r = self.r
        if r.random() < 0.35:
            return ""
        parts = []
        n = len(self.dims)
        lo0, hi0 = self.dims[0]
        if n == 1:
            parts.append(r.choice(['"g=\\(g)\\n"', '"s=", show(g[%d..%d]), "\\n"' % (lo0, hi0 - 1)]))
        elif n == 2:
            parts.append(r.choice(['show2d(g), "\\n"', '"r=\\(g[%d, ..]) c=\\(g[.., %d])\\n"'
                                   % (hi0, self.dims[1][0]), '"s=\\(g[%d, ..])\\n"' % lo0]))
        else:
            parts.append(r.choice(['show3d(g), "\\n"', '"a=\\(array1d(g))\\n"']))
        if self.has_e and self.marks != "no":
            parts.append(r.choice(['"e=\\(e)\\n"', '"e=", show(e), " n=\\(e + 0)\\n"']))
        if self.has_o:
            parts.append(r.choice(['"o=\\(o) occ=\\(occurs(o))\\n"',
                                   '"o=" ++ if fix(occurs(o)) then show(fix(deopt(o))) else "<none>" endif ++ "\\n"']))
        if self.has_b:
            parts.append(r.choice(['"b=\\(b)\\n"', '"q=\\"\\(b)\\" \\\\ \'x\'\\n"']))
        parts.append(r.choice(['"f=\\(fix(%s)) fixed=\\(is_fixed(%s))\\n"' % (self.cell(), self.cell()),
                               '"t=\\"\\\\\\"\\n"', '"w=\\(%s + %s)\\n"' % (self.cell(), self.cell())]))
        if self.objective is not None:
            parts.append('"cost=\\(%s + 0)\\n"' % self.objective)
        if len(parts) > 2 and r.random() < 0.3:
            return "output [%s];\noutput [%s];" % (", ".join(parts[:2]), ", ".join(parts[2:]))
        return "output [%s];" % ", ".join(parts)

    def checker(self):
        """A solution checker: the model's decision variables as parameters,
        CORRECT when its constraints hold (else it has no solution). The
        variables marked no_output and the option-type one are not handed
        to a checker (minizinc 2.6): they and the constraints on them are
        left out."""
        lines = [l for l in self.base.splitlines() if l.startswith(("array", "var"))]
        given = [l for l in lines if ":: no_output" not in l and "var opt" not in l]
        hidden = [re.search(r": (\w+)", l).group(1) for l in lines if l not in given]
        decl = [l.replace("var ", "", 1).split(" ::")[0].rstrip(";") + ";" for l in given]
        cons = [c for c in self.constraints if not any(re.search(r"\b%s\b" % v, c) for v in hidden)]
        held = " /\\ ".join("(%s)" % c for c in cons) or "true"
        head = [l for l in self.base.splitlines() if l.startswith(("include", "enum"))]
        return "%s\n%s\nconstraint %s;\noutput [\"CORRECT\\n\"];\n" % ("\n".join(head), "\n".join(decl), held)


def blocks(out, separator="----------"):
    """The solutions printed (comment lines left out) and the text after the
    last one (its status lines)."""
    found, current = [], []
    for line in out.splitlines():
        if line == separator:
            found.append("\n".join(current))
            current = []
        elif line and not line.startswith("%"):
            current.append(line)
    return found, "\n".join(current)


def gecode(tmp, name, text, args):
    path = os.path.join(tmp, name)
    with open(path, "w") as f:
        f.write(text)
    rc, out, _ = run("gecode", ["-G", "std"] + args + [path], TIMEOUT)
    if rc != 0:
        return None
    found, tail = blocks(out, SEPARATOR if SEPARATOR in args else "----------")
    if UNSAT not in tail and "UNSATISFIABLE" not in tail and END not in tail:
        return None
    return found, tail


def satisfaction_problems(m, tmp, path, lorvika):
    problems = []
    count = None
    for mode in (["-a"], ["-a", "--output-mode", "dzn"], ["-a", "--output-mode", "json"],
                 ["-a", "--solution-separator", SEPARATOR, "--unsat-msg", UNSAT]):
        want = gecode(tmp, "g%s" % os.path.basename(path), m.text, mode)
        if want is None:
            return problems, "skip"
        sep = SEPARATOR if SEPARATOR in mode else "----------"
        got = blocks(lorvika(mode), sep)
        if len(set(got[0])) != len(got[0]) and "--non-unique" not in mode:
            problems.append("%s: a solution printed twice" % mode)
        if set(got[0]) != set(want[0]) or got[1] != want[1]:
            problems.append("%s:\n missing %s\n extra %s\n ended %r, Gecode %r"
                            % (mode, sorted(set(want[0]) - set(got[0]))[:3], sorted(set(got[0]) - set(want[0]))[:3],
                               got[1], want[1]))
        count = len(set(want[0]))
    if count:
        # One text per assignment of the variables that the FlatZinc model
        # outputs: without --non-unique minizinc drops the repeated ones.
        every = gecode(tmp, "g%s" % os.path.basename(path), m.text, ["--non-unique", "-a"])
        if every is None:
            return problems, "skip"
        every = Counter(every[0])
        n = sum(every.values())
        # A search over a variable no output shows repeats texts as the
        # solvers' searches choose.
        for k in [] if m.searches_hidden else sorted({max(1, n - 1), n, n + 1}):
            got, tail = blocks(lorvika(["--non-unique", "-n", str(k)]))
            if len(got) != min(k, n) or Counter(got) - every:
                problems.append("-n %d: %d printed of %d, not Gecode's: %s" % (k, len(got), n,
                                                                              list((Counter(got) - every))[:3]))
            if (k > n and tail != END) or (tail == END and Counter(got) != every):
                problems.append("-n %d: ended %r after %d of %d" % (k, tail, len(got), n))
        checker = path.replace(".mzn", ".mzc.mzn")
        with open(checker, "w") as f:
            f.write(m.checker())
        # The checker is compiled once per solution: a few of them.
        # The variables a checker takes are output too, so that solutions
        # may differ in them alone.
        rc, out, err = run("lorvika", ["--non-unique", "-n", "3", path, checker], TIMEOUT)
        reports = [l for l in out.splitlines() if "CORRECT" in l]
        printed = len(blocks(out)[0])
        if rc != 0 or not reports or len(reports) != printed or "UNSATISFIABLE" in out:
            problems.append("checker: exit %s, %d reports of %d solutions: %s %s" % (rc, len(reports), printed,
                                                                                     reports[:2], err[-200:]))
    return problems, None


def objective_of(block):
    found = OBJECTIVE.findall(block)
    return int(found[-1]) if found else None


def optimisation_problems(m, tmp, path, lorvika):
    problems = []
    # Every solution of the constraints, its objective shown.
    shown = m.output or 'output ["\\(g)\\n"];'
    if "cost=" not in m.output:
        shown = shown.rstrip(";").rstrip("]") + ', "cost=\\(%s + 0)\\n"];' % m.objective
    every = gecode(tmp, "e%d.mzn" % m.r.seed_value, "%s\nsolve satisfy;\n%s\n" % (m.base, shown), ["-a"])
    if every is None:
        return problems, "skip"
    costs = [objective_of(s) for s in every[0]]
    best = (min(costs) if m.goal == "minimize" else max(costs)) if costs else None
    # The default output shows the objective only when asked to.
    extra = [] if m.output else ["--output-objective"]
    for mode in ([], ["-a"], ["-i", "--output-mode", "json", "--output-objective"], ["-a", "-f"]):
        got, tail = blocks(lorvika(mode + [f for f in extra if f not in mode]))
        if best is None:
            if got or tail != "=====UNSATISFIABLE=====":
                problems.append("%s: %s %s where there is no solution" % (mode, tail, got[:2]))
            continue
        values = [objective_of(s) for s in got]
        if not got or values[-1] != best or tail != END:
            problems.append("%s: objectives %s ended %r, optimum %s" % (mode, values, tail, best))
        if any(not (b < a if m.goal == "minimize" else b > a) for a, b in zip(values, values[1:])):
            problems.append("%s: not improving %s" % (mode, values))
        if not mode and len(got) != 1:
            problems.append("plain run: %d solutions printed" % len(got))
    # The model's own output of its last solution is one of the model's.
    if best is not None and m.output:
        got, _ = blocks(lorvika([]))
        if got and got[-1] not in set(every[0]):
            problems.append("the best solution %r is none of the model's" % got[-1])
    return problems, None


def check(seed, tmp):
    r = random.Random(seed)
    r.seed_value = seed
    m = Model(r)
    path = toolchain.write_model(tmp, seed, m.text)
    problems = []
    lorvika = toolchain.lorvika_runner(path, problems, TIMEOUT)

    def output(args):
        return lorvika(args)[0]
    if m.objective is None:
        found, verdict = satisfaction_problems(m, tmp, path, output)
    else:
        found, verdict = optimisation_problems(m, tmp, path, output)
    if verdict:
        return verdict
    return "\n".join(problems + found) or None


if __name__ == "__main__":
    sys.exit(toolchain.seeded_main(check, count=30))
