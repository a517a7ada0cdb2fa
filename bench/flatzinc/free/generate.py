#!/usr/bin/env python3
"""Writes the instances of the free-search benchmark (seeded, so the same
files come out every time): job shop, open shop, RCPSP, bin packing and
graph colouring, and a knapsack whose optimum takes a long proof, each
NAME-SIZE.dzn beside its model.
Usage: generate.py [DIRECTORY]"""
import os
import random
import sys


def matrix(rows):
    return "[|" + "|".join(", ".join(str(v) for v in r) for r in rows) + "|]"


def jobshop(rnd, jobs, machines):
    order = [rnd.sample(range(1, machines + 1), machines) for _ in range(jobs)]
    dur = [[rnd.randint(1, 99) for _ in range(machines)] for _ in range(jobs)]
    return "jobs = %d;\nmachines = %d;\nmachine = %s;\nduration = %s;\n" % (jobs, machines, matrix(order), matrix(dur))


def openshop(rnd, jobs, machines):
    dur = [[rnd.randint(1, 99) for _ in range(machines)] for _ in range(jobs)]
    return "jobs = %d;\nmachines = %d;\nduration = %s;\n" % (jobs, machines, matrix(dur))


def rcpsp(rnd, tasks, resources):
    capacity = [rnd.randint(6, 12) for _ in range(resources)]
    duration = [rnd.randint(1, 10) for _ in range(tasks)]
    demand = [[rnd.choice([0, rnd.randint(1, capacity[r] // 2 + 1), rnd.randint(capacity[r] // 2, capacity[r])])
               for _ in range(tasks)] for r in range(resources)]
    successors = []
    for i in range(tasks):
        later = list(range(i + 2, tasks + 1))
        successors.append(sorted(rnd.sample(later, min(len(later), rnd.randint(0, 2)))))
    sets = ", ".join("{" + ", ".join(str(j) for j in s) + "}" for s in successors)
    return ("tasks = %d;\nresources = %d;\ncapacity = %s;\nduration = %s;\ndemand = %s;\nsuccessors = [%s];\n"
            % (tasks, resources, capacity, duration, matrix(demand), sets))


def binpacking(rnd, items, capacity):
    weight = sorted((rnd.randint(capacity // 10, capacity // 2) for _ in range(items)), reverse=True)
    return "items = %d;\ncapacity = %d;\nweight = %s;\n" % (items, capacity, weight)


def colouring(rnd, vertices, density):
    edges = [(u, v) for u in range(1, vertices + 1) for v in range(u + 1, vertices + 1) if rnd.random() < density]
    return "vertices = %d;\nedges = %d;\nedge = %s;\n" % (vertices, len(edges), matrix(edges))


def knapsack(rnd, kinds, capacity):
    weight = [rnd.randint(5, 27) for _ in range(kinds)]
    value = [rnd.randint(3, 31) for _ in range(kinds)]
    return "kinds = %d;\ncapacity = %d;\nweight = %s;\nvalue = %s;\n" % (kinds, capacity, weight, value)


INSTANCES = [
    ("jobshop", "6x6", jobshop, (6, 6)),
    ("jobshop", "10x5", jobshop, (10, 5)),
    ("jobshop", "10x10", jobshop, (10, 10)),
    ("openshop", "4x4", openshop, (4, 4)),
    ("openshop", "5x5", openshop, (5, 5)),
    ("openshop", "7x7", openshop, (7, 7)),
    ("rcpsp", "30x4", rcpsp, (30, 4)),
    ("rcpsp", "60x4", rcpsp, (60, 4)),
    ("binpacking", "20", binpacking, (20, 100)),
    ("binpacking", "40", binpacking, (40, 100)),
    ("colouring", "40", colouring, (40, 0.5)),
    ("colouring", "60", colouring, (60, 0.5)),
    ("knapsack", "16", knapsack, (16, 160)),
]


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for seed, (model, size, make, args) in enumerate(INSTANCES):
        rnd = random.Random(1000 + seed)
        with open(os.path.join(directory, "%s-%s.dzn" % (model, size)), "w") as f:
            f.write(make(rnd, *args))


main()
