#!/usr/bin/env python3
"""The end of a FlatZinc run that the time limit cut short before the run
had set its counters (on a loaded machine the limit can pass while the
model file is still being opened), in a console that has run no model:
UNKNOWN, then with -s the statistics of a run that did nothing, and the
run goes on to its normal end. The statistics failed on the missing
counters, so mzn-lorvika exited with 1 and no message after printing
UNKNOWN.
Usage: run_end.py CONSOLE"""
import subprocess
import sys

STATS = ("%%%mzn-stat: nSolutions=0\n%%%mzn-stat: nodes=0\n%%%mzn-stat: failures=0\n%%%mzn-stat: restarts=0\n"
         "%%%mzn-stat: propagations=0\n%%%mzn-stat: solveTime=0.000\n%%%mzn-stat-end\n")
CASES = [  # the flags, what the end prints
    ("[statistics-true]", "=====UNKNOWN=====\n" + STATS),
    ("[all-true, statistics-true]", "=====UNKNOWN=====\n" + STATS),
    ("[intermediate-true]", "=====UNKNOWN=====\n"),
    ("[]", "=====UNKNOWN=====\n"),
]


def main():
    failed = 0
    for flags, expected in CASES:
        goal = ("use_module(library(flatzinc)), flatzinc:fzn_defaults(%s, O), flatzinc:fzn_end(timeout, O), "
                "write(ended), nl, halt(0)." % flags)
        done = subprocess.run([sys.argv[1], "--noinfo", "--nologo", "--goal", goal], capture_output=True, text=True,
                              timeout=120, stdin=subprocess.DEVNULL)
        if done.stdout != expected + "ended\n" or done.returncode != 0:
            failed += 1
            print("FAILED %s: exit %d, output %r, error %r" % (flags, done.returncode, done.stdout, done.stderr[-300:]))
    print("%d passed, %d failed" % (len(CASES) - failed, failed))
    return 1 if failed else 0


sys.exit(main())
