#!/usr/bin/env python3
"""The console's answers to clpfd queries read back: each query of the table
is typed at the top level (";" for every further answer), and each printed
answer, taken as the conjunction of its lines, is posted on fresh variables
by a second run of the console. Labeled over a small box, the answer must
give exactly the solutions of the query (with the values of the answer's
identifying names, the branch it came from). The table holds domains with
holes and infinite bounds, coreferences after unification, clauses, reified
and non-linear constraints, globals and their side conditions, answers after
backtracking.
Usage: console_residuals.py LORVIKA"""
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

# (variables labeled, orders (zcompare's), names identifying the answer, box, query)
BOX = "-4..4"
TABLE = [
    ("X", "", "", BOX, "X in 0..3, X #\\= 2"),
    ("X Y", "", "", BOX, "X in inf.. -3 \\/ 2..sup, Y #= X + 2"),
    ("X Y Z", "", "", BOX, "X #> Y, Y in -3..sup, X*X #= Z"),
    ("B X", "", "", BOX, "B #<==> (X #= 3), X in 1..5"),
    ("X Y Z", "", "", BOX, "all_different([X,Y,Z]), [X,Y] ins 1..2"),
    ("X Y", "", "", BOX, "tuples_in([[X,Y]], [[1,2],[3,-4],[-1,-1]])"),
    ("X Y", "O", "", BOX, "zcompare(O, X, Y), X in 0..2"),
    ("I V", "", "", BOX, "element(I, [1,3,-3], V)"),
    ("X Y A B", "", "", BOX, "global_cardinality([X,Y], [1-A,2-B])"),
    ("X Y", "", "Br", BOX, "X in 0..5, (X #> 2, Br = 1 ; X #< 2, Br = 2 ; Br = 3, X = Y)"),
    ("X Y Z W", "", "", BOX, "X #= Y + 1, Z #= W + 2, X = W"),
    ("X Y Z W", "", "", BOX, "X #= Y + 1, Y #= Z - 2, Y = W, W #= Z + X - 3"),
    ("X Y Z", "", "", BOX, "X #\\/ Y #\\/ Z, X = Y"),
    ("X Y Z", "", "", BOX, "X #\\/ #\\Y #\\/ Z, Z = 0"),
    ("B C D", "", "", BOX, "(B #\\ C) #<==> D, B = D"),
    ("B C D", "", "", BOX, "(B #/\\ C) #<==> D, B = D"),
    ("X Y Z", "", "", BOX, "X in 0..9, sum([X,Y,Z], #=, 3), Y #\\= Z + 1"),
    ("X Y", "", "", BOX, "[X,Y] ins 0..3, X*Y #\\= 2, abs(X-Y) #\\= 1"),
    ("X Y Z", "", "", BOX, "X #= max(Y, Z), Y in -2..2, Z = -1"),
    ("X Y Z", "", "", BOX, "[X,Y,Z] ins -3..3, lex_chain([[X,Y],[Y,Z]], [among(1,1,[0])])"),
    ("X Y", "", "X", BOX, "X in -3..3, Y #= X*X - 1, label([X])"),
    ("X Y", "", "", "-4..4\\/1000000..1000004", "X in 0..1 \\/ 1000000..1000003, Y #= X - 1000000"),
    ("B X Y", "", "", BOX, "B #<==> (X #= Y), X in 0..2, Y in 0..2, X = Y"),
    ("X Y", "", "", BOX, "X #\\= Y, X = 3"),
    ("I X Y V", "", "", BOX, "element(I, [X,Y], V), I #\\= 1"),
    ("X Y", "", "", BOX, "scalar_product([2,-3], [X,Y], #\\=, 1), X in 0..2"),
    ("B X Y", "", "", BOX, "B #<==> (X in 0..2 \\/ 5..6), Y #= X mod 3"),
    ("X Y", "", "", BOX, "X #= -Y - (-3), Y in -2..2"),
    ("X Y Z", "", "", BOX, "X #= Y // Z, Z in -2..2"),
    ("X Y", "", "Br", BOX, "X #= Y + 2, (Y = 1, Br = 1 ; X #\\= 1, Br = 2 ; Br = 3)"),
    ("B X Y", "", "", BOX, "B #==> (X #< Y), #\\ B #==> (Y #< X)"),
    ("X Y Z", "", "", BOX, "Z #= min(X, Y), X #\\= Y + 1, Z = X"),
    ("X Y", "", "", BOX, "X in 1..3, Y #= 2^X"),
    ("X Y", "", "", BOX, "X + Y #\\= 1, X - Y #\\= 0, [X,Y] ins -1..1"),
    ("X Y Z", "", "", BOX, "nvalue(2, [X,Y,Z]), [X,Y] ins 0..1"),
    ("X Y", "", "", BOX, "_H in 0..3, X #= _H + Y, Y #\\= _H"),
]


def run(program, args, text):
    r = subprocess.run([program, "--noinfo", "--nologo"] + args, input=text, capture_output=True, text=True,
                       timeout=600)
    return r.stdout + r.stderr


def main():
    program = sys.argv[1]
    failures = 0
    lines = [":- use_module(library(clpfd)).", ":- use_module(library(lists))."]
    # one run per query (a ";" past the last answer would be read as a query)
    with ThreadPoolExecutor(max_workers=4) as pool:
        outs = list(pool.map(lambda e: run(program, [], "use_module(library(clpfd)).\n" + e[4] + ".\n" + ";\n" * 12),
                             TABLE))
    for i, (vs, os_, ident, box, q) in enumerate(TABLE):
        out = outs[i]
        parts = re.split(r" \? |\nyes\n|\| \?- ", out)
        shown = [p.strip() for p in parts if p.strip() and not p.strip().startswith("!")
                 and p.strip() not in ("yes", "no")]
        if not shown:
            print("FAILED %d: %s: no answer\n%s" % (i, q, out))
            failures += 1
            continue
        ivars = "[" + ",".join(vs.split()) + "]"
        ovars = "[" + ",".join(os_.split()) + "]"
        for k, a in enumerate(shown):
            idents = []
            for name in ident.split():
                m = re.search(r"(?m)^%s = (-?\d+)" % name, a)
                if not m:
                    print("FAILED %d: %s: answer %d does not show %s:\n%s" % (i, q, k, name, a))
                    failures += 1
                    break
                idents.append("%s =:= %s" % (name, m.group(1)))
            else:
                cond = ", ".join(idents) if idents else "true"
                lines.append("rt(%d, %d, %s-%s, %s, (%s, %s), (\n%s\n))." % (i, k, ivars, ovars, box, q, cond, a))
    lines.append("""
run :- forall(rt(I, K, V, B, Q, A), check(I, K, V, B, Q, A)), halt.
check(I, K, Vs-Os, Box, Q, A) :-
    copy_term(Vs-Os-Q, Vs1-Os1-Q1),
    sols(Vs1, Os1, Box, Q1, S1), sols(Vs, Os, Box, A, S2),
    (   S1 == S2 -> format("ok ~w ~w~n", [I, K])
    ;   format("FAILED ~w ~w~n  query:  ~w~n  answer: ~w~n", [I, K, S1, S2])
    ).
sols(Vs, Os, Box, G, S) :-
    findall(Vs-Os, ( G, Vs ins Box, label(Vs), orders(Os), term_variables(G, Aux), label(Aux) ), S0),
    sort(S0, S).
orders([]).
orders([O|Os]) :- ( var(O) -> member(O, [<, =, >]) ; true ), orders(Os).
""")
    with tempfile.NamedTemporaryFile("w", suffix=".pl", delete=False) as f:
        f.write("\n".join(lines) + "\n")
        name = f.name
    try:
        out = run(program, ["-l", name, "--goal", "run."], "")
    finally:
        os.unlink(name)
    oks = len(re.findall(r"(?m)^ok ", out))
    bad = re.findall(r"(?m)^FAILED .*(?:\n  .*)*", out)
    expected = sum(1 for l in lines if l.startswith("rt("))
    for b in bad:
        i, k = map(int, b.split()[1:3])
        print("%s\n  %s, answer %d as shown:\n%s" % (b, TABLE[i][4], k, outs[i]))
    if oks + len(bad) != expected:
        print("checked %d answers of %d:\n%s" % (oks + len(bad), expected, out[-3000:]))
        failures += 1
    failures += len(bad)
    print("%d answers read back, %d failures" % (oks, failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
