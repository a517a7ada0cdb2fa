#!/usr/bin/env python3
"""Runs the free-search benchmark: every instance (MODEL-SIZE.dzn beside
MODEL.mzn) on this solver and on Gecode, each through minizinc with its own
solver library, without search annotations, under a time limit. Prints per
instance the best objective each reached, whether it proved it optimal, and
the time to the first solution. The goal, printed and not asserted: an
objective within 10% of Gecode's and a first solution no later than
Gecode's.
Usage: run.py [--time-limit MS] [--only SUBSTRING] [BUILD_DIR]"""
import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def run(solver, model, data, limit):
    cmd = ["minizinc", "--solver", solver, "-i", "--output-time", "--time-limit", str(limit), model, data]
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=limit / 1000 + 60).stdout
    except subprocess.TimeoutExpired:
        return None, None, False
    first, best = None, None
    value = None
    for line in out.splitlines():
        m = re.match(r"\w+ = (-?\d+)$", line)
        if m:
            value = int(m.group(1))
        m = re.match(r"% time elapsed: ([\d.]+) s", line)
        if m and value is not None:
            if first is None:
                first = float(m.group(1))
            best = value
            value = None
    return best, first, "==========" in out


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--time-limit", type=int, default=10000)
    p.add_argument("--only", default="")
    p.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "..", "..", "build"))
    a = p.parse_args()
    os.environ["MZN_SOLVER_PATH"] = os.path.join(os.path.abspath(a.build), "share", "minizinc", "solvers")
    print("%-18s %10s %8s %10s %8s  %s" % ("instance", "lorvika", "first", "gecode", "first", "goal"))
    for name in sorted(os.listdir(HERE)):
        if not name.endswith(".dzn") or a.only not in name:
            continue
        model = os.path.join(HERE, name.split("-")[0] + ".mzn")
        data = os.path.join(HERE, name)
        rows = []
        for solver in ("lorvika", "gecode"):
            best, first, proved = run(solver, model, data, a.time_limit)
            rows.append((best, first, proved))
        (lb, lf, lp), (gb, gf, gp) = rows

        def show(b, proved):
            return "-" if b is None else "%d%s" % (b, "*" if proved else "")

        def secs(t):
            return "-" if t is None else "%.2f" % t

        maximise = "maximize" in open(model).read()
        if lb is None:
            goal = "no solution"
        else:
            slack = 0.1 * abs(gb) if gb is not None else 0
            near = gb is None or (lb >= gb - slack if maximise else lb <= gb + slack)
            early = gf is None or (lf is not None and lf <= gf)
            goal = "met" if near and early else "objective" if not near else "first solution"
        print("%-18s %10s %8s %10s %8s  %s" % (name[:-4], show(lb, lp), secs(lf), show(gb, gp), secs(gf), goal))
        sys.stdout.flush()
    print("(* proved optimal; times in seconds; limit %d ms)" % a.time_limit)


main()
