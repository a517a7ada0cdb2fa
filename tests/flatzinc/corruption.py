#!/usr/bin/env python3
"""mzn-lorvika on damaged FlatZinc: the models of cases/ with random edits
(characters and lines deleted, repeated or swapped, numbers replaced by
others, large, negative or out of range, names by other names). Each run
must end as the program promises: exit code 0 with a model answer, or exit
code 1 with =====ERROR===== and a message; never a crash, a hang (each run
has a time limit), an exception the driver did not expect, or both.
The seed and the damaged model are printed with any fault. FZN_CORRUPTION_COUNT
in the environment sets the number of runs (a stress run takes thousands).
Usage: corruption.py MZN-LORVIKA CASES-DIRECTORY [--seed S] [--count N]"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

NUMBERS = ["0", "1", "-1", "2", "7", "-5", "1152921504606846975", "-1152921504606846976",
           "1152921504606846976", "99999999999999999999", "4611686018427387", "1.5", "2..1"]


def mutate(rnd, text, names):
    lines = text.split("\n")
    for _ in range(rnd.randint(1, 3)):
        op = rnd.randrange(7)
        if op == 0 and lines:  # a line deleted
            del lines[rnd.randrange(len(lines))]
        elif op == 1 and lines:  # a line repeated
            i = rnd.randrange(len(lines))
            lines.insert(rnd.randrange(len(lines) + 1), lines[i])
        elif op == 2 and len(lines) > 1:  # two lines swapped
            i, j = rnd.randrange(len(lines)), rnd.randrange(len(lines))
            lines[i], lines[j] = lines[j], lines[i]
        elif op == 3:  # a number replaced
            t = "\n".join(lines)
            spots = [m.span() for m in re.finditer(r"-?\d+", t)]
            if spots:
                a, b = rnd.choice(spots)
                t = t[:a] + rnd.choice(NUMBERS) + t[b:]
            lines = t.split("\n")
        elif op == 4:  # a name replaced by another
            t = "\n".join(lines)
            spots = [m.span() for m in re.finditer(r"\b[a-z_][a-z0-9_]*\b", t)]
            if spots:
                a, b = rnd.choice(spots)
                t = t[:a] + rnd.choice(names) + t[b:]
            lines = t.split("\n")
        else:  # a character deleted, inserted or replaced
            t = "\n".join(lines)
            i = rnd.randrange(len(t) + 1)
            c = rnd.choice(";,=(){}[]:.%\"' x9-\n")
            t = t[:i] + (c if op == 5 else "") + t[i + (op == 6):]
            lines = t.split("\n")
    return "\n".join(lines)


def verdict(done):
    """None when the run ended as promised, else what is wrong."""
    if done is None:
        return "no end within the time limit"
    out, err, code = done.stdout, done.stderr, done.returncode
    if code == 1:
        if not out.endswith("=====ERROR=====\n") or "% error: " not in err:
            return "exit code 1 without the error status and message"
        if "unexpected exception" in err:
            return "an exception the driver did not expect"
        return None
    if code != 0:
        return "exit code %d" % code
    if "=====ERROR=====" in out or err:
        return "an error with exit code 0"
    out = "".join(l for l in out.splitlines(True) if not l.startswith("%%%mzn-stat"))
    if not out or not (out.endswith("----------\n") or out.endswith("==========\n")
                       or out.endswith("=====UNSATISFIABLE=====\n") or out.endswith("=====UNKNOWN=====\n")):
        return "no model answer"
    return None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("program")
    p.add_argument("cases")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--count", type=int, default=150)
    a = p.parse_args()
    count = int(os.environ.get("FZN_CORRUPTION_COUNT", a.count))
    models = [open(os.path.join(a.cases, f)).read() for f in sorted(os.listdir(a.cases)) if f.endswith(".fzn")]
    names = sorted(set(n for m in models for n in re.findall(r"\b[a-z_][a-z0-9_]*\b", m)))
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "model.fzn")
        for k in range(count):
            seed = a.seed * 1000003 + k
            rnd = random.Random(seed)
            text = mutate(rnd, rnd.choice(models), names)
            with open(path, "w") as f:
                f.write(text)
            args = rnd.choice([[], ["-a"], ["-s"], ["-f"], ["-n", "2"]])
            try:
                done = subprocess.run([a.program, "-t", "5000"] + args + [path], capture_output=True, text=True,
                                      timeout=60)
            except subprocess.TimeoutExpired:
                done = None
            problem = verdict(done)
            if problem:
                failed += 1
                print("FAILED seed %d (%s), arguments %s:\n%s\n--- output:\n%s%s" % (
                    seed, problem, args, text, done.stdout[-800:] if done else "", done.stderr[-800:] if done else ""))
    print("seed %d: %d damaged models, %d ended otherwise than promised" % (a.seed, count, failed))
    return 1 if failed else 0


sys.exit(main())
