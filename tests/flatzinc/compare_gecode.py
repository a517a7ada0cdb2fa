#!/usr/bin/env python3
"""Runs each model of a directory through the MiniZinc toolchain on this
solver and on Gecode, in the same run, and compares: the same solutions (as
sets) for "% all:" models run with -a; the same optimum for "% optimum:"
models, every solution printed on the way satisfying the model (fed back to
Gecode as data); unsatisfiability for "% unsatisfiable:" models.
Skipped (exit 77) without minizinc or either solver.
Usage: compare_gecode.py MODELS-DIRECTORY"""
import os
import shutil
import subprocess
import sys
import tempfile

SEPARATOR = "----------"


def run(solver, args):
    done = subprocess.run(["minizinc", "--solver", solver] + args, capture_output=True, text=True, timeout=300)
    return done.returncode, done.stdout


def solutions(out):
    blocks, current = [], []
    for line in out.splitlines():
        if line == SEPARATOR:
            blocks.append("\n".join(current))
            current = []
        elif line and not line.startswith("=====") and not line.startswith("%"):
            current.append(line)
    return blocks


def objective(block):
    for line in block.splitlines():
        if line.startswith("objective:"):
            return int(line.split(":")[1])
    return None


def satisfies(model, block):
    data = "\n".join(l for l in block.splitlines() if not l.startswith("objective:")) + "\n"
    with tempfile.NamedTemporaryFile("w", suffix=".dzn", delete=False) as f:
        f.write(data)
    try:
        _, out = run("gecode", [model, f.name])
    finally:
        os.unlink(f.name)
    return SEPARATOR in out


def check(model):
    kind = open(model).readline().split(":")[0].lstrip("% ").strip()
    if kind == "all":
        rc, mine = run("lorvika", ["-a", model])
        _, theirs = run("gecode", ["-a", model])
        if rc != 0 or "==========" not in mine:
            return "incomplete run: " + mine[-300:]
        if sorted(solutions(mine)) != sorted(solutions(theirs)):
            return "solutions differ:\n%s\n--- Gecode:\n%s" % (mine, theirs)
    elif kind == "optimum":
        rc, mine = run("lorvika", [model])
        _, theirs = run("gecode", [model])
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
    if shutil.which("minizinc") is None:
        print("minizinc is not installed")
        return 77
    listed = subprocess.run(["minizinc", "--solvers"], capture_output=True, text=True).stdout.lower()
    if "gecode" not in listed or "lorvika" not in listed:
        print("the gecode or the lorvika solver is not registered")
        return 77
    failed = 0
    for name in sorted(os.listdir(sys.argv[1])):
        if name.endswith(".mzn"):
            problem = check(os.path.join(sys.argv[1], name))
            if problem:
                failed = 1
                print("FAILED %s: %s" % (name, problem))
    return failed


sys.exit(main())
