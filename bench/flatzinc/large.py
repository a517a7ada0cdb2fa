#!/usr/bin/env python3
"""Writes a large FlatZinc model to standard output, for timing how fast a
solver reads one: integer and Boolean variables, parameter and variable
arrays, and constraints of the common builtins (linear ones of several
lengths, reified comparisons, clauses, products, maxima) in a seeded random
mix. Every constraint holds when all integers are 0 and all Booleans false,
the linear inequalities whatever the values, and the last two constraints
force that, so the model is solved by propagation with no search and what
is timed is mostly reading and posting.
Usage: large.py [--constraints N] [--seed S]"""
import argparse
import random

p = argparse.ArgumentParser()
p.add_argument("--constraints", type=int, default=100000)
p.add_argument("--seed", type=int, default=1)
a = p.parse_args()
r = random.Random(a.seed)
n_int = max(4, a.constraints // 4)
n_bool = max(4, a.constraints // 10)
out = []
w = out.append
for i in range(1, n_int + 1):
    ann = " :: output_var" if i <= 3 else ""
    w("var 0..%d: x%d%s;" % (r.randint(1, 1000), i, ann))
for i in range(1, n_bool + 1):
    w("var bool: b%d;" % i)
n_arr = max(1, n_int // 50)
for k in range(1, n_arr + 1):
    vs = ",".join("x%d" % r.randint(1, n_int) for _ in range(8))
    w("array [1..8] of var int: a%d = [%s];" % (k, vs))
    w("array [1..8] of int: c%d = [%s];" % (k, ",".join(str(r.randint(-9, 9)) for _ in range(8))))
w("array [1..2] of var int: shown :: output_array([1..2]) = [x1,x2];")


def x():
    return "x%d" % r.randint(1, n_int)


def b():
    return "b%d" % r.randint(1, n_bool)


def coeffs(n, lo=-20, hi=20):
    return ",".join(str(r.choice([v for v in range(lo, hi + 1) if v != 0])) for _ in range(n))


for _ in range(a.constraints - 2):
    kind = r.randrange(10)
    if kind == 0:
        n = r.randint(2, 6)
        w("constraint int_lin_le([%s],[%s],%d);" % (coeffs(n), ",".join(x() for _ in range(n)), 20000 * n))
    elif kind == 1:
        n = r.randint(2, 4)
        w("constraint int_lin_eq([%s],[%s],0);" % (coeffs(n), ",".join(x() for _ in range(n))))
    elif kind == 2:
        k = r.randint(1, n_arr)
        w("constraint int_lin_le(c%d,a%d,%d);" % (k, k, 80000))
    elif kind == 3:
        w("constraint int_le(%s,%s);" % (x(), x()))
    elif kind == 4:
        w("constraint int_lin_ne([1,-1],[%s,%s],%d);" % (x(), x(), r.choice([-3, -2, -1, 1, 2, 3])))
    elif kind == 5:
        w("constraint int_lt_reif(%s,%s,%s);" % (x(), x(), b()))
    elif kind == 6:
        n = r.randint(1, 3)
        w("constraint bool_clause([%s],[%s]);" % (",".join(b() for _ in range(n)), ",".join(b() for _ in range(r.randint(1, 3)))))
    elif kind == 7:
        w("constraint array_bool_and([%s,%s],%s) :: domain;" % (b(), b(), b()))
    elif kind == 8:
        w("constraint int_times(%s,%s,%s);" % (x(), x(), x()))
    else:
        w("constraint array_int_maximum(%s,[%s,%s,%s]);" % (x(), x(), x(), x()))
w("constraint int_lin_le([%s],[%s],0);" % (",".join("1" for _ in range(n_int)), ",".join("x%d" % i for i in range(1, n_int + 1))))
w("constraint array_bool_or([%s],false);" % ",".join("b%d" % i for i in range(1, n_bool + 1)))
w("solve satisfy;")
print("\n".join(out))
