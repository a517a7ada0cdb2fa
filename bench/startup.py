#!/usr/bin/env python3
"""Start-up cost of the console and of mzn-lorvika, printed and never
asserted (goal: at most 0.03 s wall each):
- the console answering `halt.`;
- the console loading library(clpfd) (read and compiled from its source)
  and halting;
- mzn-lorvika on a one-variable FlatZinc model.
For each build given: the instructions callgrind counts (one run, steady
from run to run) and the wall time, the best of N runs. Give a second build
(a baseline) to see both side by side in the same window: the machine is
shared and its wall times drift.
Usage: startup.py [--runs N] [--no-callgrind] BUILD_DIR [BASELINE_BUILD_DIR]"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

MODEL = "var 1..3: x :: output_var;\nsolve satisfy;\n"


def commands(build, model):
    return {
        "console halt.": ([os.path.join(build, "bin", "lorvika"), "--noinfo", "--nologo"], b"halt.\n"),
        "console clpfd": ([os.path.join(build, "bin", "lorvika"), "--noinfo", "--nologo", "--goal",
                           "use_module(library(clpfd)),halt."], b""),
        "mzn-lorvika tiny": ([os.path.join(build, "bin", "mzn", "mzn-lorvika"), model], b""),
    }


def wall(cmd, stdin, runs):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        took = time.perf_counter() - start
        best = took if best is None or took < best else best
    return best


def instructions(cmd, stdin):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "cg.out")
        r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd, input=stdin,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
        m = re.search(rb"Collected : (\d+)", r.stderr)
        return int(m.group(1)) if m else None


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--runs", type=int, default=10)
    p.add_argument("--no-callgrind", action="store_true")
    p.add_argument("builds", nargs="+")
    a = p.parse_args()
    with tempfile.NamedTemporaryFile("w", suffix=".fzn", delete=False) as f:
        f.write(MODEL)
        model = f.name
    try:
        for name in commands(a.builds[0], model):
            row = []
            for build in a.builds:
                cmd, stdin = commands(build, model)[name]
                if not os.path.exists(cmd[0]):
                    print(f"{cmd[0]}: not built", file=sys.stderr)
                    return 1
                count = None if a.no_callgrind else instructions(cmd, stdin)
                best = wall(cmd, stdin, a.runs)
                row.append(f"{build}: {best * 1000:7.1f} ms" + (f" {count / 1e6:6.1f}M instr" if count else ""))
            print(f"{name:18s} " + "   ".join(row))
    finally:
        os.unlink(model)
    return 0


if __name__ == "__main__":
    sys.exit(main())
