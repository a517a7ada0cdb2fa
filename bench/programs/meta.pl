% Meta-calls: a list of 500 integers mapped, filtered and folded by
% predicates of this file given as closures to call/N (with arguments
% added to atoms and to compound closures), and goals built as terms run by
% call/1, 400 times. The results are checked against sums worked out by
% formula.
bench :-
    numbers(1, 500, L),
    loop(400, L).

loop(0, _) :- !.
loop(N, L) :-
    map(plus_k(3), L, L3),
    map(square, L3, Sq),
    keep(even, Sq, Ev),
    fold(add, Ev, 0, S),
    S =:= 21210500,
    count_goals(L, 0, C),
    C =:= 250,
    N1 is N - 1,
    loop(N1, L).

numbers(I, N, []) :- I > N, !.
numbers(I, N, [I|T]) :- I1 is I + 1, numbers(I1, N, T).

map(_, [], []).
map(P, [X|Xs], [Y|Ys]) :- call(P, X, Y), map(P, Xs, Ys).

keep(_, [], []).
keep(P, [X|Xs], Ys) :-
    (   call(P, X) -> Ys = [X|Ys1] ; Ys = Ys1 ),
    keep(P, Xs, Ys1).

fold(_, [], A, A).
fold(P, [X|Xs], A0, A) :- call(P, X, A0, A1), fold(P, Xs, A1, A).

% Goals made as terms: X > 250, as a conjunction, each run by call/1.
count_goals([], C, C).
count_goals([X|Xs], C0, C) :-
    G = (X > 250, integer(X)),
    (   call(G) -> C1 is C0 + 1 ; C1 = C0 ),
    count_goals(Xs, C1, C).

plus_k(K, X, Y) :- Y is X + K.
square(X, Y) :- Y is X * X.
even(X) :- X mod 2 =:= 0.
add(X, A0, A) :- A is A0 + X.
