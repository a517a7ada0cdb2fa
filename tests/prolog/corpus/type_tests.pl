% Type tests over a table of terms of every kind: each term is met directly
% in the register and through references to it (bound variables), so that
% the tests decide both on the word itself and after dereferencing.

term(_).
term(a).
term([]).
term(0).
term(-7).
term(1152921504606846976).
term(-1267650600228229401496703205376).
term(1.5).
term(-0.0).
term([a]).
term([_|_]).
term(f(x)).
term(g(_, b)).

% Each test in a condition (the else branch taken where it fails) and as a
% goal of its own (failure ends the clause).
test(var, X, R) :- ( var(X) -> R = y ; R = n ).
test(nonvar, X, R) :- ( nonvar(X) -> R = y ; R = n ).
test(atom, X, R) :- ( atom(X) -> R = y ; R = n ).
test(atomic, X, R) :- ( atomic(X) -> R = y ; R = n ).
test(number, X, R) :- ( number(X) -> R = y ; R = n ).
test(integer, X, R) :- ( integer(X) -> R = y ; R = n ).
test(float, X, R) :- ( float(X) -> R = y ; R = n ).
test(callable, X, R) :- ( callable(X) -> R = y ; R = n ).
test(compound, X, R) :- ( compound(X) -> R = y ; R = n ).

goal(var, X) :- var(X).
goal(nonvar, X) :- nonvar(X).
goal(atom, X) :- atom(X).
goal(callable, X) :- callable(X).
goal(compound, X) :- compound(X).

% The term behind one or two bound variables.
via(0, T, T).
via(1, T, X) :- X = Y, Y = T.
via(2, T, X) :- X = Y, Y = Z, Z = T.

row(Name, Via, Rs) :- findall(R, ( term(T), via(Via, T, X), test(Name, X, R) ), Rs).
goals(Name, Via, Rs) :- findall(R, ( term(T), via(Via, T, X), ( goal(Name, X) -> R = y ; R = n ) ), Rs).

names([var, nonvar, atom, atomic, number, integer, float, callable, compound]).

answer(direct, L) :- names(Ns), findall(N-Rs, ( mem(N, Ns), row(N, 0, Rs) ), L).
answer(one_ref, L) :- names(Ns), findall(N-Rs, ( mem(N, Ns), row(N, 1, Rs) ), L).
answer(two_refs, L) :- names(Ns), findall(N-Rs, ( mem(N, Ns), row(N, 2, Rs) ), L).
answer(goals, L) :- findall(N-V-Rs, ( mem(N, [var, nonvar, atom, callable, compound]), mem(V, [0, 1]), goals(N, V, Rs) ), L).

mem(X, [X|_]).
mem(X, [_|T]) :- mem(X, T).
