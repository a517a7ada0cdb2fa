#!/usr/bin/env python3
"""The state after non-local exits, seeded: a random clpfd model O (split in a
part before and a part after) and a random inner part I on the same
variables, run under a wrapper that undoes I: an exception (thrown after I,
after labeling, by a type error, by freeze/2 or when/2 goals woken in the
middle of propagation), \\+, findall/3, forall/2, failure, call_cleanup/2.
The domains (fd_dom/2) of the variables, their residual goals (copy_term/3)
and the solution set afterwards must be exactly those of O alone. Wrappers that keep I (once/1 or a cut
after labeling, an exception carrying the first value out) must give the
state of O, I and the first solution posted as unifications.
Usage: exit_states.py [--time-out] LORVIKA [FIRST-SEED [BATCHES [CASES-PER-BATCH]]]
--time-out: also goals interrupted by time_out/3 (at a moment that depends
on the machine)."""
import random
import re
import subprocess
import sys
import tempfile
import os
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from residual_readback import Gen, PROFILES, run_batches

# I stands for the inner part, Vs for the model's variables, K and J for
# two of them (maybe the same one).
WRAPS = [
    "catch((I, throw(x)), x, true)",
    # cleanups that bind a variable the goal constrained, run by the exception
    "catch(call_cleanup((I, throw(x)), K = 1), x, true)",
    "catch(call_cleanup((I, lab(Vs), throw(x)), K #= 1), x, true)",
    "catch((I, _ is foo + 1), error(type_error(_, _), _), true)",
    "catch((I, lab(Vs), throw(x)), x, true)",
    "catch((I, K #= a), error(type_error(_, _), _), true)",
    "catch((I, lab(Vs), K #= a), error(type_error(_, _), _), true)",
    "(\\+ I -> true ; true)",
    "\\+ \\+ (I, lab(Vs))",
    "findall(Vs, (I, lab(Vs)), _)",
    "forall((I, lab(Vs)), true)",
    "forall(I, true)",
    "(I, fail ; true)",
    "(I, lab(Vs), fail ; true)",
    "catch(call_cleanup((I, throw(x)), true), x, true)",
    "catch(call_cleanup((I, lab(Vs)), true), x, true), fail ; true",
    "catch(call_cleanup((I, lab(Vs), throw(x)), (fd_dom(K, _), Z #= 1)), x, true)",
    "catch((I, Z #> K, Z #< K, throw(x)), x, true)",
    "catch((I, Z #> K + 2, Z #< K + 1, lab(Vs), throw(x)), x, true)",
    "catch(\\+ (I, freeze(K, throw(y)), K = 1), y, true)",
    "catch((freeze(K, throw(y)), I, lab(Vs)), y, true)",
    "catch((freeze(K, throw(y)), I, J = 1, throw(y)), y, true)",
    "catch((freeze(K, throw(y)), I, J = 0, lab(Vs)), y, true)",
    "catch((when(ground(Vs), throw(y)), I, lab(Vs)), y, true)",
    "catch(catch((freeze(K, throw(y)), I, J = -1, lab(Vs)), x, true), y, true)",
    "catch((freeze(K, J = 1), freeze(J, throw(y)), I, lab(Vs)), y, true)",
    "catch((I, freeze(K, throw(y)), lab(Vs)), y, true)",
    "catch((dif(K, 2), I, when(ground(Vs), throw(z)), lab(Vs)), z, true)",
]

# An inner part that stays, beside the goal on a fresh model that must give
# the same state.
KEEPS = [
    ("once((I, lab(Vs)))", "(findall(Vs, (I, lab(Vs)), [F|_]) -> I, Vs = F ; fail)"),
    ("once((I, lab([K])))", "(findall(K, (I, lab([K])), [F|_]) -> I, K = F ; fail)"),
    ("cut_after(I, [K, J])", "(findall([K, J], (I, lab([K, J])), [F|_]) -> I, [K, J] = F ; fail)"),
    ("catch((I, lab([K]), throw(v(K))), v(F), K = F)", "(findall(K, (I, lab([K])), [F|_]) -> K = F ; fail)"),
    ("(\\+ \\+ (I, lab([K])) -> true ; true), I", "I"),
    ("forall(lab([K]), true), I", "I"),
    ("(call_cleanup(I, true), lab([K]), ! ; fail)", "(findall(K, (I, lab([K])), [F|_]) -> I, K = F ; fail)"),
]

# c(Id, Wrapper, Vs, O1, O2, Inner, Fresh): O1, Inner, O2 must leave Vs as
# O1, Fresh, O2 does; a line "BAD ..." tells a difference.
CHECK = r"""
:- use_module(library(clpfd)).
:- use_module(library(lists)).
run :-
    findall(Id, ( c(Id, W, Vs, O1, O2, X, X0), check(Id, W, Vs, O1, O2, X, X0) ), Ids),
    length(Ids, N), format("checked ~d~n", [N]), halt.
check(Id, W, Vs, O1, O2, X, X0) :-
    copy_term(Vs-O1-O2-X0, V0-P1-P2-Y0),
    state((P1, Y0, P2), V0, R0),
    copy_term(Vs-O1-O2-X, V1-Q1-Q2-X1),
    state((Q1, X1, Q2), V1, R1),
    (   R0 == R1 -> true
    ;   R0 = err(_), R1 = err(_) -> true
    ;   format("BAD ~w ~w~n  fresh ~q~n  after ~q~n", [Id, W, R0, R1])
    ).
state(G, Vs, R) :-
    catch(( G -> maplist(dom_of, Vs, Ds), sols(Vs, S), residuals(Vs, Gs), R = Ds-S-Gs ; R = fail ), E, R = err(E)).
% The residual goals, on a numbered copy of the variables.
residuals(Vs, Vs2-Gs) :- copy_term(Vs, Vs2, Gs), numbervars(Vs2-Gs, 0, _).
dom_of(V, D) :- ( integer(V) -> D = V ; fd_dom(V, D) ).
sols(Vs, S) :- findall(Vs, ( Vs ins -3..3, lab(Vs) ), S0), msort(S0, S).
lab(Vs) :- Vs ins -3..3, label(Vs).
cut_after(I, Vs) :- call(I), lab(Vs), !.
big :- length(L, 11), L ins 0..10, all_different(L), label(L), fail.
big_on(Vs) :- length(L, 8), append(Vs, L, A), A ins -3..20, all_different(A), label(A), fail.
"""


def cases(seed, count):
    rnd = random.Random(seed)
    out = []
    for i in range(count):
        g = Gen(rnd, PROFILES[2 * (i % 2)])
        text, ints, orders, _ = g.model()
        # the outer model split at a goal: O1 before the wrapper, O2 after
        goals = split_goals(text)
        k = rnd.randint(0, len(goals))
        o1 = ", ".join(goals[:k]) or "true"
        o2 = ", ".join(goals[k:]) or "true"
        g.pre = []
        inner = [g.constraint()[0] for _ in range(rnd.randint(1, 3))]
        if rnd.random() < 0.4:
            a, b = g.var(), g.var()
            inner.append("%s = %s" % (a, b) if rnd.random() < 0.6 else "%s = %d" % (a, rnd.randint(-3, 3)))
        itext = ", ".join(g.pre + inner)
        w = rnd.randrange(len(WRAPS) + len(KEEPS))
        k, j = g.var(), g.var()

        def fill(t):
            return t.replace("I", "(%s)" % itext).replace("Vs", "[%s]" % ",".join(ints)) \
                .replace("K", k).replace("J", j)
        if w < len(WRAPS):
            wt = fill(WRAPS[w])
            # a propagation past the integer bounds, or a failing I, ends the wrapper too
            wt = "(catch((%s), error(representation_error(_), _), true) -> true ; true)" % wt
            w0 = "true"
        else:
            wt, w0 = map(fill, KEEPS[w - len(WRAPS)])
        out.append("c(%d, %d, [%s], (%s), (%s), (%s), (%s))." % (i, w, ",".join(ints), o1, o2, wt, w0))
    return out


def split_goals(t):
    """The goals of a conjunction's text, split at its commas of depth 0."""
    res, depth, cur = [], 0, ""
    for ch in t:
        depth += (ch in "([") - (ch in ")]")
        if ch == "," and depth == 0:
            res.append(cur.strip())
            cur = ""
        else:
            cur += ch
    res.append(cur.strip())
    return res


def batch(prog, seed, count):
    lines = [CHECK] + cases(seed, count)
    with tempfile.NamedTemporaryFile("w", suffix=".pl", delete=False) as f:
        f.write("\n".join(lines) + "\n")
        name = f.name
    try:
        r = subprocess.run([prog, "--noinfo", "--nologo", "-l", name, "--goal", "run."], capture_output=True,
                           text=True, timeout=600)
        out, err = r.stdout, r.stderr + ("\nexit status %d" % r.returncode if r.returncode else "")
    except subprocess.TimeoutExpired:
        out, err = "", "timed out"
    finally:
        os.unlink(name)
    res = ["seed %d: %s\n  %s" % (seed, b, lines[1 + int(b.split()[1])])
           for b in re.findall(r"(?m)^BAD .*(?:\n  .*)*", out)]
    if not re.search(r"(?m)^checked %d$" % count, out) or "rror" in err:
        err = "\n".join(l for l in err.splitlines() if not l.startswith("*"))
        res.append("seed %d: the run did not end:\n%s%s" % (seed, out[-1000:], err[-2000:]))
    return res


def main():
    if sys.argv[1] == "--time-out":
        # interrupted at a moment that depends on the machine: a hunt, not a test
        WRAPS.extend(["time_out((I, big), 15, _)", "time_out((I, big_on(Vs)), 15, _)",
                      "catch(call_cleanup(time_out((freeze(K, true), I, big_on(Vs)), 15, _), true), x, true)"])
        del sys.argv[1]
    cases, results = run_batches(sys.argv, batch, 30)
    failures = [x for r in results for x in r]
    for x in failures:
        print("FAILED " + x + "\n")
    print("%d cases, %d failures" % (cases, len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
