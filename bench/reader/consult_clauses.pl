% Consulting a large source file of few predicates: 10,000 facts of atoms,
% numbers, quoted atoms, strings and lists, then 10,000 rules with
% arithmetic, comparisons, if-then-else and negation (about 1.3 MB), made by
% setup/0 (untimed) in the working directory. The reader's share of the
% time shows here.
setup :-
    open('bench_consult_clauses_src.pl', write, S),
    facts(0, 10000, S),
    rules(0, 10000, S),
    close(S).

facts(I, N, _) :- I >= N, !.
facts(I, N, S) :-
    format(S, "fact(~d, item_~d, 'Quoted ~d', [a, b, ~d, \"text\"], f(g(~d), -~d), 3.25).~n",
           [I, I, I, I, I, I]),
    I1 is I + 1,
    facts(I1, N, S).

rules(I, N, _) :- I >= N, !.
rules(I, N, S) :-
    format(S, "rule(~d, X, Y, Z) :-~n    X > ~d, Y is X * 2 + ~d mod 7 - (-3),~n", [I, I, I]),
    format(S, "    (   X =< Y -> Z = [X, Y|T], T = [] ; \\+ X == Y, Z = f(X, Y) ),~n", []),
    format(S, "    atom_length(abc_~d, L), L >= 0.~n", [I]),
    I1 is I + 1,
    rules(I1, N, S).

bench :- consult('bench_consult_clauses_src.pl').
