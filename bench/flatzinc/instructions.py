#!/usr/bin/env python3
"""Instructions per search node of mzn-lorvika on the models of nodes/,
counted by callgrind: the count of a run less that of the same model
stopped at the root (start-up, reading, posting, root propagation and
exit), over the nodes the run reports. The root run has one more
constraint, 1 =< a variable of 0..0, posted last: it fails once everything
else is posted and propagated, before the search starts. Counts hardly
move with the machine's load, so two builds compare at a glance where
wall times would need many runs. Printed, never asserted.
Usage: instructions.py [--only WORD] [BUILD_DIR]"""
import argparse
import os
import re
import subprocess
import tempfile

import fzbuild

HERE = os.path.dirname(os.path.abspath(__file__))


def count(mzn, fzn, tmp):
    """(instructions, nodes) of one run of mzn-lorvika on fzn."""
    out = os.path.join(tmp, "callgrind.out")
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, mzn, "-a", "-s", fzn],
                         capture_output=True, text=True)
    os.remove(out)
    ir = re.search(r"Collected : (\d+)", run.stderr)
    nodes = re.findall(r"^%%%mzn-stat: nodes=(\d+)$", run.stdout, re.M)
    return int(ir.group(1)) if ir else None, int(nodes[-1]) if nodes else None


def stopped_at_root(fzn, out):
    """Writes fzn with a failing constraint posted last to out."""
    with open(fzn) as f:
        lines = f.read().splitlines()
    first_var = next(i for i, line in enumerate(lines) if line.startswith("var "))
    solve = next(i for i, line in enumerate(lines) if line.startswith("solve "))
    lines = (lines[:first_var] + ["var 0..0: root_stop__;"] + lines[first_var:solve] +
             ["constraint int_le(1, root_stop__);"] + lines[solve:])
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    p = argparse.ArgumentParser()
    a, mzn = fzbuild.parse(p)
    with tempfile.TemporaryDirectory() as tmp:
        trivial = os.path.join(tmp, "trivial.fzn")
        with open(trivial, "w") as f:
            f.write("var 1..3: x :: output_var;\nsolve satisfy;\n")
        print("start-up and exit %d instructions" % count(mzn, trivial, tmp)[0])
        print("%-12s %16s %12s %10s %12s" % ("model", "instructions", "root", "nodes", "per node"))
        for name in sorted(os.listdir(os.path.join(HERE, "nodes"))):
            if not name.endswith(".mzn") or a.only not in name:
                continue
            fzn = os.path.join(tmp, "model.fzn")
            subprocess.run(["minizinc", "-c", "-O-", "--solver", "lorvika", os.path.join(HERE, "nodes", name),
                            "-o", fzn], capture_output=True, check=True)
            root = os.path.join(tmp, "root.fzn")
            stopped_at_root(fzn, root)
            base = count(mzn, root, tmp)[0]
            ir, nodes = count(mzn, fzn, tmp)
            per = (ir - base) / nodes if ir is not None and base is not None and nodes else float("nan")
            print("%-12s %16d %12d %10d %12.0f" % (name[:-4], ir or 0, base or 0, nodes or 0, per))


main()
