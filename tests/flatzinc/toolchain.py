"""What the tests that run models through the MiniZinc toolchain share:
whether the toolchain is there, running a model on a solver, and reading
the solutions and objectives out of what a solver printed, and the
command line of the runners that check random models made from seeds."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SEPARATOR = "----------"
SKIP = 77


def missing():
    """Why the toolchain cannot run the comparisons (minizinc, or the gecode
    or lorvika solver, not there), or None."""
    if shutil.which("minizinc") is None:
        return "minizinc is not installed"
    listed = subprocess.run(["minizinc", "--solvers"], capture_output=True, text=True).stdout.lower()
    if "gecode" not in listed or "lorvika" not in listed:
        return "the gecode or the lorvika solver is not registered"
    return None


def run(solver, args, timeout):
    """minizinc --solver SOLVER ARGS: (exit code, output, error output); the
    exit code None when the run outlasts timeout seconds."""
    try:
        done = subprocess.run(["minizinc", "--solver", solver] + list(args), capture_output=True, text=True,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, "", "timed out"
    return done.returncode, done.stdout, done.stderr


def solutions(out, comments=True):
    """The solutions printed, each the text of its lines (without the status
    lines, and without comment lines unless comments)."""
    blocks, current = [], []
    for line in out.splitlines():
        if line == SEPARATOR:
            blocks.append("\n".join(current))
            current = []
        elif line and not line.startswith("=====") and (comments or not line.startswith("%")):
            current.append(line)
    return blocks


def objective(block, prefix="% objective "):
    """The objective a solution shows in its line that starts with prefix,
    or None."""
    for line in block.splitlines():
        if line.startswith(prefix):
            return int(line[len(prefix):].strip())
    return None


def status(out):
    """What a run ended with: its status line, else "complete" (the search
    ended) or "incomplete"."""
    for s in ("=====UNSATISFIABLE=====", "=====ERROR=====", "=====UNKNOWN====="):
        if s in out:
            return s
    return "complete" if "==========" in out else "incomplete"


def value_text(v):
    """A Boolean, an integer or a set of integers as minizinc shows it."""
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    s = sorted(v)
    if not s:
        return "{}"
    if s == list(range(s[0], s[-1] + 1)):
        return "%d..%d" % (s[0], s[-1])
    return "{" + ",".join(map(str, s)) + "}"


def write_model(tmp, seed, text):
    """Writes a random model to tmp/mSEED.mzn and gives its path."""
    path = os.path.join(tmp, "m%d.mzn" % seed)
    with open(path, "w") as f:
        f.write(text)
    return path


def all_solutions_problem(out, expected):
    """What is wrong with an all-solutions run's output against the set of
    solution texts expected, or None: UNSATISFIABLE exactly when none is
    expected, else a complete search that prints each expected one once and
    no other."""
    got, st = solutions(out), status(out)
    if not expected:
        return None if st == "=====UNSATISFIABLE=====" and not got else "expected UNSATISFIABLE, got %s %s" % (st, got)
    if st != "complete":
        return "search did not end: %s" % st
    if len(got) != len(set(got)) or set(got) != expected:
        return "missing %s\nwrong %s" % (sorted(expected - set(got))[:5], sorted(set(got) - expected)[:5])
    return None


def reference_enumeration(tmp, seed, text, reference_text, timeout):
    """Writes a random model to tmp/mSEED.mzn and the model Gecode enumerates
    in its place to tmp/gSEED.mzn, and enumerates the latter with Gecode
    (-a): (the model's path, the solutions Gecode printed without comment
    lines), the solutions None when Gecode's search did not end."""
    path, reference = "%s/m%d.mzn" % (tmp, seed), "%s/g%d.mzn" % (tmp, seed)
    with open(path, "w") as f:
        f.write(text)
    with open(reference, "w") as f:
        f.write(reference_text)
    rc, out, _ = run("gecode", ["-G", "std", "-a", reference], timeout)
    if rc != 0 or status(out) not in ("complete", "=====UNSATISFIABLE====="):
        return path, None
    return path, solutions(out, comments=False)


def lorvika_runner(path, problems, timeout):
    """A function running the lorvika solver on the model at path with the
    arguments it is given: (output, solutions without comment lines); a
    run that does not exit with 0 adds what it wrote to problems."""
    def lorvika(args):
        rc, out, err = run("lorvika", args + [path], timeout)
        if rc != 0:
            problems.append("%s: exit %s %s" % (" ".join(args), rc, err[-300:]))
        return out, solutions(out, comments=False)
    return lorvika


def optimisation_problems(lorvika, runs, best, sense, accepted, objective_of, one_without_all=False):
    """What is wrong with an optimisation's runs, one per args of runs:
    lorvika(args) gives the output and the solutions printed. With an
    optimum best (None: no solution), the objectives must improve and end
    at it, the search complete, each solution one of accepted; with
    one_without_all, a run without -a prints one solution."""
    problems = []
    for args in runs:
        out, found = lorvika(args)
        if best is None:
            if found or status(out) != "=====UNSATISFIABLE=====":
                problems.append("%s: %s where there is no solution" % (args, status(out)))
            continue
        costs = [objective_of(s) for s in found]
        if status(out) != "complete" or not found or costs[-1] != best:
            problems.append("%s: %s, objectives %s, optimum %s" % (args, status(out), costs, best))
        if any(not (b < a if sense == "minimize" else b > a) for a, b in zip(costs, costs[1:])):
            problems.append("%s: not improving %s" % (args, costs))
        if one_without_all and "-a" not in args and len(found) != 1:
            problems.append("%s: %d solutions printed" % (args, len(found)))
        wrong = [s for s in found if s not in accepted]
        if wrong:
            problems.append("%s: not a solution %s" % (args, wrong[:2]))
    return problems


def seeded_main(check, count=30, count_env=None,
                summary="{models} models, {failed} differ, {skipped} without Gecode's enumeration"):
    """The command line of a runner of random models, each made from its
    seed: --seed S runs --count N models from S (count_env, where set in
    the environment, overrides N), --model SEED the one model, --keep
    DIRECTORY keeps the models that fail. check(seed, tmp) writes its
    model to tmp/mSEED.mzn and answers None when it passes, "skip" when no
    verdict can be had, else what is wrong; each failure is printed with
    its model. The exit status: 1 when a model failed, SKIP without the
    toolchain, else 0."""
    p = argparse.ArgumentParser()
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--count", type=int, default=count)
    p.add_argument("--model", type=int, help="the one model of this seed")
    p.add_argument("--keep", help="a directory to keep the failing models in")
    a = p.parse_args()
    n = int(os.environ.get(count_env, a.count)) if count_env else a.count
    seeds = [a.model] if a.model is not None else [a.seed * 1000003 + k for k in range(n)]
    why = missing()
    if why:
        print(why)
        return SKIP
    name = os.path.basename(sys.argv[0])
    failed = skipped = 0
    with tempfile.TemporaryDirectory() as tmp:
        for seed in seeds:
            problem = check(seed, tmp)
            if problem == "skip":
                skipped += 1
            elif problem:
                failed += 1
                path = os.path.join(tmp, "m%d.mzn" % seed)
                with open(path) as f:
                    text = f.read()
                print("FAILED model %d (%s --model %d):\n%s%s" % (seed, name, seed, text, problem))
                if a.keep:
                    os.makedirs(a.keep, exist_ok=True)
                    shutil.copy(path, a.keep)
            sys.stdout.flush()
    print(summary.format(seed=a.seed, models=len(seeds), failed=failed, skipped=skipped))
    return 1 if failed else 0
