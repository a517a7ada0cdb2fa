% Consulting a large source file: 10,000 predicates of one clause each
% (facts of atoms, numbers, quoted atoms, strings and lists; rules with
% arithmetic, comparisons, if-then-else and negation), about 1.3 MB, made by
% setup/0 (untimed) in the working directory.
setup :-
    open('bench_consult_src.pl', write, S),
    clauses(0, 5000, S),
    close(S).

clauses(I, N, _) :- I >= N, !.
clauses(I, N, S) :-
    format(S, "fact_~d(~d, item_~d, 'Quoted ~d', [a, b, ~d, \"text\"], f(g(~d), -~d), 3.25).~n",
           [I, I, I, I, I, I, I]),
    format(S, "rule_~d(X, Y, Z) :-~n    X > ~d, Y is X * 2 + ~d mod 7 - (-3),~n", [I, I, I]),
    format(S, "    (   X =< Y -> Z = [X, Y|T], T = [] ; \\+ X == Y, Z = f(X, Y) ),~n", []),
    format(S, "    atom_length(abc_~d, L), L >= 0.~n", [I]),
    I1 is I + 1,
    clauses(I1, N, S).

bench :- consult('bench_consult_src.pl').
