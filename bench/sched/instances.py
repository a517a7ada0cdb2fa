#!/usr/bin/env python3
"""Writes the scheduling benchmark's instances into a directory, as
MiniZinc data (NAME.dzn) and as a Prolog fact instance/1 (NAME.pl): Fisher and Thompson's 6x6 job shop, 10x10 job shops from the
generator of bench/clpfd/jobshop.pl, the 12-activity project of
bench/clpfd/rcpsp.pl and seeded random projects of 30 activities on four
resources. Prints each instance's name and a lower bound on its makespan
(the longest job or machine load; the longest precedence chain or the
largest resource energy over its capacity). Usage: instances.py DIR"""
import os
import sys


def lcg(seed):
    """The generator of bench/clpfd/jobshop.pl: next(N) draws from 0..N-1."""
    state = [seed]

    def draw(n):
        state[0] = (state[0] * 1103515245 + 12345) % 2147483648
        return (state[0] >> 16) % n

    return draw


def generated_jobshop(jobs, machines, seed):
    draw = lcg(seed)
    rows = []
    for _ in range(jobs):
        left = list(range(1, machines + 1))
        order = []
        while left:
            order.append(left.pop(draw(len(left))))
        rows.append([(m, draw(9) + 1) for m in order])
    return rows


FT06 = [[(3, 1), (1, 3), (2, 6), (4, 7), (6, 3), (5, 6)],
        [(2, 8), (3, 5), (5, 10), (6, 10), (1, 10), (4, 4)],
        [(3, 5), (4, 4), (6, 8), (1, 9), (2, 1), (5, 7)],
        [(2, 5), (1, 5), (3, 5), (4, 3), (5, 8), (6, 9)],
        [(3, 9), (2, 3), (5, 5), (6, 4), (1, 3), (4, 1)],
        [(2, 3), (4, 3), (6, 9), (1, 10), (5, 4), (3, 1)]]

# Activity: duration, uses of the two resources, successors.
PROJECT12 = [(3, 2, 1, [4, 5]), (4, 1, 2, [6]), (2, 3, 0, [6, 7]), (5, 1, 1, [8]), (2, 2, 2, [8, 9]),
             (4, 2, 1, [10]), (3, 1, 3, [9]), (4, 3, 1, [11]), (2, 2, 1, [11, 12]), (5, 1, 2, [12]),
             (3, 2, 2, []), (2, 3, 1, [])]


def matrix(rows):
    return "[|" + "|".join(", ".join(str(x) for x in r) for r in rows) + "|]"


def jobshop_bound(rows):
    machines = {m for r in rows for m, _ in r}
    return max([sum(d for _, d in r) for r in rows] +
               [sum(d for r in rows for m2, d in r if m2 == m) for m in machines])


def rcpsp_bound(capacity, acts):
    tail = [0] * len(acts)
    for i in reversed(range(len(acts))):
        tail[i] = acts[i][0] + max([tail[j - 1] for j in acts[i][2]], default=0)
    energy = [-(-sum(a[0] * a[1][r] for a in acts) // c) for r, c in enumerate(capacity)]
    return max(tail + energy)


def jobshop_facts(rows):
    return "instance(jobshop([" + ", ".join("[" + ", ".join(f"{m}-{d}" for m, d in r) + "]" for r in rows) + "])).\n"


def rcpsp_facts(capacity, acts):
    return (f"instance(rcpsp({list(capacity)}, [" +
            ", ".join(f"a({a[0]}, {list(a[1])}, {list(a[2])})" for a in acts) + "])).\n")


def jobshop_data(rows):
    return (f"jobs = {len(rows)};\nmachines = {len(rows[0])};\n"
            f"machine = {matrix([[m for m, _ in r] for r in rows])};\n"
            f"duration = {matrix([[d for _, d in r] for r in rows])};\n")


def rcpsp_data(capacity, acts):
    n, res = len(acts), len(capacity)
    return (f"n = {n};\nresources = {res};\ncapacity = {list(capacity)};\n"
            f"duration = {[a[0] for a in acts]};\n"
            f"use = {matrix([[a[1][r] for a in acts] for r in range(res)])};\n"
            "successors = [" + ", ".join("{" + ", ".join(map(str, a[2])) + "}" for a in acts) + "];\n")


def random_project(n, capacity, seed):
    """n activities: durations 1..10, each resource used by about half the
    activities, each activity with one to three successors among the next
    ones (a network that reaches every activity from the first ones)."""
    draw = lcg(seed)
    acts = []
    for i in range(n):
        uses = [draw(c) + 1 if draw(2) else 0 for c in capacity]
        succ = sorted({i + 2 + draw(min(6, n - i - 1)) for _ in range(1 + draw(3))}) if i < n - 1 else []
        acts.append((draw(10) + 1, uses, succ))
    return acts


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    shops = {"jobshop-ft06": FT06, "jobshop-10x10-s7": generated_jobshop(10, 10, 7)}
    projects = {"rcpsp-12": ([4, 3], [(d, [a, b], s) for d, a, b, s in PROJECT12])}
    for seed in (1, 4, 5):
        projects[f"rcpsp-20-s{seed}"] = ([6, 5, 7, 4], random_project(20, [6, 5, 7, 4], seed))
    files = {name: (jobshop_data(rows), jobshop_facts(rows), jobshop_bound(rows)) for name, rows in shops.items()}
    files.update({name: (rcpsp_data(*p), rcpsp_facts(*p), rcpsp_bound(*p)) for name, p in projects.items()})
    for name, (data, facts, bound) in files.items():
        with open(os.path.join(out, name + ".dzn"), "w") as f:
            f.write(data)
        with open(os.path.join(out, name + ".pl"), "w") as f:
            f.write(facts)
        print(name, bound)


if __name__ == "__main__":
    main()
