#!/usr/bin/env python3
"""The solver's MiniZinc library on globals in a reified context (circuit,
subcircuit, value_precede, value_precede_chain, regular, table over many
variables): `holds <-> G` run with -a through the MiniZinc toolchain must
list every assignment of G's variables once, holds true exactly where G
holds. Also with one variable in several places and values outside the
index set.
Skipped (exit 77) without minizinc or the lorvika solver.
Usage: reified_globals.py"""
import itertools
import shutil
import subprocess
import sys

import toolchain
from shared_globals import circuit_holds, precede_holds, subcircuit_holds
from toolchain import SKIP

ROWS = [(0, 0, 0, 0, 0, 0), (1, 0, 1, 0, 1, 1), (1, 1, 1, 1, 1, 1)]

def regular_holds(symbols):
    """The automaton of the regular cases: 1 -a-> 2, 1 -b-> 1, 2 -a-> 3,
    3 -a-> 3, 3 -b-> 1 (a is 1, b is 2; 2 -b-> fails), accepting 1 and 3."""
    delta = {(1, 1): 2, (1, 2): 1, (2, 1): 3, (3, 1): 3, (3, 2): 1}
    state = 1
    for v in symbols:
        state = delta.get((state, v), 0)
    return state in (1, 3)


# (name, variables with their domains, the global over them, the array it
# takes as the values of the variables, and whether the global holds)
CASES = [
    ("circuit", "a b c", (1, 3), "circuit([a, b, c])",
     lambda v: circuit_holds(v, 1)),
    ("circuit_from_0", "a b c", (-1, 2), "circuit(array1d(0..2, [a, b, c]))",
     lambda v: circuit_holds(v, 0)),
    ("circuit_repeated", "a b", (1, 3), "circuit([a, b, a])",
     lambda v: circuit_holds([v[0], v[1], v[0]], 1)),
    ("circuit_constant_repeated", "b c", (1, 2), "circuit(array1d(0..3, [2, c, c, b]))",
     lambda v: circuit_holds([2, v[1], v[1], v[0]], 0)),
    ("subcircuit", "a b c d", (0, 3), "subcircuit(array1d(0..3, [a, b, c, d]))",
     lambda v: subcircuit_holds(v, 0)),
    ("subcircuit_outside", "a b c", (0, 4), "subcircuit([a, b, c])",
     lambda v: subcircuit_holds(v, 1)),
    ("subcircuit_repeated", "a b c", (1, 4), "subcircuit([a, b, c, b])",
     lambda v: subcircuit_holds([v[0], v[1], v[2], v[1]], 1)),
    ("subcircuit_constant_repeated", "b c", (1, 2), "subcircuit(array1d(0..3, [2, c, c, b]))",
     lambda v: subcircuit_holds([2, v[1], v[1], v[0]], 0)),
    ("value_precede", "a b c d", (0, 2), "value_precede(1, 2, [a, b, c, d])",
     lambda v: precede_holds([1, 2], v)),
    ("value_precede_same", "a b c", (0, 2), "value_precede(1, 1, [a, b, c])",
     lambda v: precede_holds([1, 1], v)),
    ("value_precede_repeated", "a b", (0, 2), "value_precede(2, 0, [a, b, a])",
     lambda v: precede_holds([2, 0], [v[0], v[1], v[0]])),
    ("value_precede_chain", "a b c d", (0, 3), "value_precede_chain([0, 3, 1], [a, b, c, d])",
     lambda v: precede_holds([0, 3, 1], v)),
    ("table_6", "a b c d e f", (0, 1), "table([a, b, c, d, e, f], [|%s|])"
     % "|".join(",".join(map(str, r)) for r in ROWS),
     lambda v: tuple(v) in ROWS),
    ("table_7_repeated", "a b c d e f", (0, 1), "table([a, b, c, d, e, f, a], [|%s|])"
     % "|".join(",".join(map(str, r + r[:1])) for r in ROWS[1:]),
     lambda v: tuple(v) in ROWS[1:]),
    ("regular", "a b c d", (0, 3), "regular([a, b, c, d], 3, 2, [|2,1|3,0|3,1|], 1, {1,3})",
     lambda v: regular_holds(v)),
    ("regular_repeated", "a b c", (1, 2), "regular([a, b, a, c, a], 3, 2, [|2,1|3,0|3,1|], 1, {1,3})",
     lambda v: regular_holds([v[0], v[1], v[0], v[2], v[0]])),
    ("table_3", "a b c", (0, 2), "table([a, b, c], [|0,1,2|2,2,2|1,0,0|])",
     lambda v: tuple(v) in [(0, 1, 2), (2, 2, 2), (1, 0, 0)]),
]


def check(name, names, dom, glob, holds):
    names = names.split()
    model = "include \"globals.mzn\";\n" + "".join("var %d..%d: %s;\n" % (dom[0], dom[1], n) for n in names)
    model += "var bool: holds;\nconstraint holds <-> %s;\n" % glob
    model += 'output [%s, " ", show(holds)];\n' % ', " ", '.join("show(%s)" % n for n in names)
    rc, out, err = run(model)
    if rc != 0 or "==========" not in out:
        return "%s: no complete run (exit %s): %s %s" % (name, rc, out[-300:], err[-300:])
    seen = {}
    for block in toolchain.solutions(out, comments=False):
        words = block.split()
        values, held = tuple(int(w) for w in words[:-1]), words[-1] == "true"
        if values in seen:
            return "%s: %s listed twice" % (name, values)
        seen[values] = held
    for values in itertools.product(range(dom[0], dom[1] + 1), repeat=len(names)):
        if values not in seen:
            return "%s: %s missing" % (name, values)
        if seen[values] != holds(list(values)):
            return "%s: %s gives holds = %s" % (name, values, seen[values])
    return None


def run(model):
    try:
        done = subprocess.run(["minizinc", "--solver", "lorvika", "-a", "--input-from-stdin"], input=model,
                              capture_output=True, text=True, timeout=120)
    except subprocess.TimeoutExpired:
        return None, "", "timed out"
    return done.returncode, done.stdout, done.stderr


def main():
    if shutil.which("minizinc") is None or \
            "lorvika" not in subprocess.run(["minizinc", "--solvers"], capture_output=True, text=True).stdout.lower():
        print("skipped: minizinc or the lorvika solver is not there")
        return SKIP
    faults = [f for f in (check(*case) for case in CASES) if f]
    for f in faults:
        print(f)
    print("%d of %d cases agree" % (len(CASES) - len(faults), len(CASES)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
