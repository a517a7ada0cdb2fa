#!/usr/bin/env python3
"""Runs each model of a directory through the MiniZinc toolchain on this
solver and on Gecode, in the same run, and compares: the same solutions (as
sets) for "% all:" models run with -a; the same optimum for "% optimum:"
models, every solution printed on the way satisfying the model (fed back to
Gecode as data); unsatisfiability for "% unsatisfiable:" models. A line
"% gecode: ARGS" gives Gecode more arguments (-G std: MiniZinc's standard
library, for a model Gecode's own library cannot compile).
Skipped (exit 77) without minizinc or either solver.
Usage: compare_gecode.py MODELS-DIRECTORY"""
import os
import sys
import tempfile

import toolchain
from toolchain import SEPARATOR, SKIP, missing


def run(solver, args):
    rc, out, _ = toolchain.run(solver, args, 300)
    return rc, out


def solutions(out):
    return toolchain.solutions(out, comments=False)


def objective(block):
    return toolchain.objective(block, "objective:")


def satisfies(model, block):
    data = "\n".join(l for l in block.splitlines() if not l.startswith("objective:")) + "\n"
    with tempfile.NamedTemporaryFile("w", suffix=".dzn", delete=False) as f:
        f.write(data)
    try:
        _, out = run("gecode", [model, f.name])
    finally:
        os.unlink(f.name)
    return SEPARATOR in out


def gecode_args(model):
    for line in open(model):
        if line.startswith("% gecode:"):
            return line.split(":", 1)[1].split()
    return []


def check(model):
    kind = open(model).readline().split(":")[0].lstrip("% ").strip()
    extra = gecode_args(model)
    if kind == "all":
        rc, mine = run("lorvika", ["-a", model])
        _, theirs = run("gecode", extra + ["-a", model])
        if rc != 0 or "==========" not in mine:
            return "incomplete run: " + mine[-300:]
        if sorted(solutions(mine)) != sorted(solutions(theirs)):
            return "solutions differ:\n%s\n--- Gecode:\n%s" % (mine, theirs)
    elif kind == "optimum":
        rc, mine = run("lorvika", [model])
        _, theirs = run("gecode", extra + [model])
        if rc != 0 or "==========" not in mine or not solutions(mine):
            return "no proven optimum: " + mine[-300:]
        best, expected = objective(solutions(mine)[-1]), objective(solutions(theirs)[-1])
        if best != expected:
            return "optimum %s, Gecode's %s" % (best, expected)
        for block in solutions(mine):
            if not satisfies(model, block):
                return "solution violates the model:\n" + block
    elif kind == "unsatisfiable":
        _, mine = run("lorvika", [model])
        if "=====UNSATISFIABLE=====" not in mine or solutions(mine):
            return "not found unsatisfiable: " + mine[-300:]
    else:
        return "unknown kind " + kind
    return None


def main():
    why = missing()
    if why:
        print(why)
        return SKIP
    failed = 0
    for name in sorted(os.listdir(sys.argv[1])):
        if name.endswith(".mzn"):
            problem = check(os.path.join(sys.argv[1], name))
            if problem:
                failed = 1
                print("FAILED %s: %s" % (name, problem))
    return failed


sys.exit(main())
