#!/usr/bin/env python3
"""The FlatZinc solver's speed beside Gecode's (mzn-lorvika and fzn-gecode),
against the goals, printed and never asserted:
- start-up: the wall time of a one-variable model (goal: at most 0.03 s);
- per node: the models of nodes/, where both solvers explore the same
  nodes under the models' search annotations, each compiled by minizinc for
  its own solver library: the search time each reports over its nodes
  (goal: at most 1.5 times Gecode's);
- root: the model of precedences.py, which propagation alone answers
  (unsatisfiable, no node): the wall time less start-up (goal: 2 times);
- reading: the model of large.py, which propagation solves without
  search: the wall time less start-up, and the peak memory (goal: 2 times
  each).
Times are the best of N runs.
Usage: speed.py [--runs N] [--constraints N] [--only WORD] [BUILD_DIR]"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

import fzbuild

HERE = os.path.dirname(os.path.abspath(__file__))


def end_group(pid):
    try:
        os.killpg(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def run(cmd, timeout=600):
    """Runs cmd; returns (wall seconds, peak resident KB, output). The peak
    is measured by /usr/bin/time, whose child starts small (a child of this
    script would start with the script's own peak)."""
    with tempfile.TemporaryFile() as out, tempfile.NamedTemporaryFile("r") as mem:
        # Popen.wait with a timeout polls with sleeps that double up to 50 ms,
        # which rounds short runs up to about 32 or 64 ms; wait blocking and
        # let a timer end a run (the solver with /usr/bin/time) that takes too long.
        start = time.monotonic()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", mem.name] + cmd, stdout=out,
                                stderr=subprocess.STDOUT, start_new_session=True)
        timer = threading.Timer(timeout, end_group, (proc.pid,))
        timer.start()
        try:
            proc.wait()
        finally:
            timer.cancel()
        wall = time.monotonic() - start
        out.seek(0)
        text = out.read().decode(errors="replace")
        kb = mem.read().split()
    return wall, int(kb[-1]) if kb and kb[-1].isdigit() else 0, text


def best(cmd, runs):
    """The best wall time of runs, the largest peak memory, the last output."""
    walls, mem, text = [], 0, ""
    for _ in range(runs):
        wall, kb, text = run(cmd)
        walls.append(wall)
        mem = max(mem, kb)
    return min(walls), mem, text


def stat(text, name):
    m = re.findall(r"^%%%mzn-stat: " + name + r"=([\d.]+)$", text, re.M)
    return float(m[-1]) if m else None


def ratio(a, b):
    return a / b if a is not None and b else float("nan")


def goal(r, limit):
    return "met" if r <= limit else "not met"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--constraints", type=int, default=100000)
    a, mzn = fzbuild.parse(p)
    tmp = tempfile.mkdtemp()
    solvers = (("lorvika", [mzn]), ("gecode", ["fzn-gecode"]))

    def path(name):
        return os.path.join(tmp, name)

    trivial = path("trivial.fzn")
    with open(trivial, "w") as f:
        f.write("var 1..3: x :: output_var;\nsolve satisfy;\n")
    startup = {s: best(cmd + [trivial], max(a.runs, 5))[0] for s, cmd in solvers}
    print("start-up      lorvika %7.3f s   gecode %7.3f s   goal 0.03 s: %s"
          % (startup["lorvika"], startup["gecode"], goal(startup["lorvika"], 0.03)))
    sys.stdout.flush()

    print("\n%-12s %10s %10s %10s %10s %7s  %s" % ("per node", "lorvika us", "nodes", "gecode us", "nodes", "ratio",
                                                  "goal 1.5"))
    for name in sorted(os.listdir(os.path.join(HERE, "nodes"))):
        if not name.endswith(".mzn") or a.only not in name:
            continue
        row = []
        for s, cmd in solvers:
            fzn = path(s + ".fzn")
            subprocess.run(["minizinc", "-c", "-O-", "--solver", s, os.path.join(HERE, "nodes", name), "-o", fzn],
                           capture_output=True, check=True)
            times, nodes = [], None
            for _ in range(a.runs):
                text = run(cmd + ["-a", "-s", fzn])[2]
                times.append(stat(text, "solveTime"))
                nodes = stat(text, "nodes")
            t = min(x for x in times if x is not None) if any(x is not None for x in times) else None
            row.append((t, nodes))
        (tl, nl), (tg, ng) = row
        per_l = 1e6 * tl / nl if tl is not None and nl else None
        per_g = 1e6 * tg / ng if tg is not None and ng else None
        r = ratio(per_l, per_g)
        same = nl is not None and ng is not None and abs(nl - ng) <= 1
        print("%-12s %10.3f %10d %10.3f %10d %7.2f  %s" % (name[:-4], per_l or 0, nl or 0, per_g or 0, ng or 0, r,
                                                          goal(r, 1.5) if same else "nodes differ"))
        sys.stdout.flush()

    print("\n%-12s %10s %10s %10s %10s %7s %7s  %s" % ("model", "lorvika s", "MB", "gecode s", "MB", "time", "memory",
                                                      "goal"))
    models = (("root", [sys.executable, os.path.join(HERE, "precedences.py")], 2.0, "UNSATISFIABLE"),
              ("reading", [sys.executable, os.path.join(HERE, "large.py"), "--constraints", str(a.constraints)],
               2.0, "----------"))
    for name, gen, limit, answer in models:
        if a.only not in name:
            continue
        fzn = path(name + ".fzn")
        with open(fzn, "w") as f:
            subprocess.run(gen, stdout=f, check=True)
        row = []
        for s, cmd in solvers:
            wall, kb, text = best(cmd + ["-s", fzn], a.runs)
            if answer not in text:
                print("%s: %s answered otherwise:\n%s" % (name, s, text[-500:]))
            row.append((wall - startup[s], kb / 1024))
        (tl, ml), (tg, mg) = row
        rt, rm = ratio(tl, tg), ratio(ml, mg)
        print("%-12s %10.3f %10.1f %10.3f %10.1f %7.2f %7.2f  %.1f: %s" % (name, tl, ml, tg, mg, rt, rm, limit,
              goal(max(rt, rm) if name == "reading" else rt, limit)))
        sys.stdout.flush()
    print("(times less start-up; memory the peak resident size; per node: the search time each solver reports"
          " over its nodes)")


main()
