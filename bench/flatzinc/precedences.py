#!/usr/bin/env python3
"""Writes a propagation-heavy FlatZinc model to standard output: tasks of
random durations under random precedences (each task after a few earlier
ones) and weighted sums of the start times bounded from above, the last
bound one below the sum at the earliest starts. Bounds propagation finds
that at the root (every start moved to its earliest through the
precedences, each move waking the sums), so the answer is unsatisfiable
with no search node on any solver that propagates linear constraints to
their bounds. The file is small beside the propagation it sets off.
Usage: precedences.py [--tasks N] [--before K] [--sums M] [--seed S]"""
import argparse
import random

p = argparse.ArgumentParser()
p.add_argument("--tasks", type=int, default=1000)
p.add_argument("--before", type=int, default=2)
p.add_argument("--sums", type=int, default=30)
p.add_argument("--seed", type=int, default=1)
a = p.parse_args()
r = random.Random(a.seed)
n = a.tasks
d = [r.randint(1, 10) for _ in range(n)]
edges = [(i, j) for j in range(1, n) for i in r.sample(range(j), min(j, a.before))]
earliest = [0] * n
for i, j in sorted(edges, key=lambda e: e[1]):
    earliest[j] = max(earliest[j], earliest[i] + d[i])
r.shuffle(edges)
out = ["var 0..%d: s%d;" % (10 * n, i) for i in range(n)]
starts = ",".join("s%d" % i for i in range(n))
for k in range(a.sums):
    w = [r.randint(1, 5) for _ in range(n)]
    bound = sum(x * y for x, y in zip(w, earliest))
    bound += r.randint(0, 10 * n) if k < a.sums - 1 else -1
    out.append("constraint int_lin_le([%s],[%s],%d);" % (",".join(map(str, w)), starts, bound))
for i, j in edges:
    out.append("constraint int_lin_le([1,-1],[s%d,s%d],%d);" % (i, j, -d[i]))
out.append("solve :: int_search([%s], input_order, indomain_min, complete) satisfy;" % starts)
print("\n".join(out))
