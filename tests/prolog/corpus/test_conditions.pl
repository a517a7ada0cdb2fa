% If-then-else whose condition holds only tests (type tests and
% comparisons): the else branch is reached where a test fails, without a
% choicepoint, so it must behave exactly as the general construct.

c(1). c(2). c(3).

% Several tests: each one may send control to the else branch.
kind(X, K) :-
    (   integer(X), X > 10, X =\= 99 -> K = big
    ;   integer(X), X >= 0 -> K = small
    ;   atom(X), X @< m -> K = early
    ;   X == f(_) -> K = never
    ;   compound(X), X \== f(a) -> K = term
    ;   K = other
    ).

% The then branch fails: the else branch must not run, and the clause fails.
then_fails(X, R) :- ( X > 0 -> fail ; R = else ).

% Without an else branch the construct fails where the condition fails.
no_else(X, R) :- ( X == a -> R = yes ), true.

% An answer on backtracking into a choicepoint made before the construct.
before(L) :- findall(X-K, ( c(X), ( X =:= 2 -> K = two ; K = not_two ) ), L).

% Answers of the branches on backtracking (a generator inside a branch).
branches(X, L) :- findall(Y, ( atom(X) -> c(Y) ; mem(Y, [x, y]) ), L).

% The construct in a recursion over a list, the then and else branches
% calling on (the shape of a read loop).
count([], N, N).
count([X|Xs], N0, N) :- ( X == end -> N = N0 ; N1 is N0 + 1, count(Xs, N1, N) ).

% Variables of the clause kept across calls around the construct.
framed(X, Y, R) :- c(Y), ( X @> Y -> R = [X, Y, gt] ; c(Z), Z > Y, R = [X, Y, Z] ), !.

% Nested constructs in the condition's branches.
nested(X, R) :- ( number(X) -> ( X < 0 -> R = neg ; R = nonneg ) ; ( var(X) -> R = var ; R = nonnum ) ).

% An arithmetic error in a condition is raised, not taken as failure.
err(X, R) :- catch(( X > 1 -> R = gt ; R = le ), error(E, _), R = E).

% The condition's term built on the heap, then the else branch.
built(X, R) :- ( X == g(1, [a, b]) -> R = same ; R = other(X) ).

mem(X, [X|_]).
mem(X, [_|T]) :- mem(X, T).

answer(kind, L) :- findall(K, ( mem(X, [50, 99, 5, -1, a, z, f(b), f(a), 1.5, _]), kind(X, K) ), L).
answer(then_fails, L) :- findall(R, ( mem(X, [1, 0]), then_fails(X, R) ), L).
answer(no_else, L) :- findall(X-R, ( mem(X, [a, b]), no_else(X, R) ), L).
answer(before, L) :- before(L).
answer(branches, L-M) :- branches(a, L), branches(1, M).
answer(count, N) :- count([a, b, c, end, d], 0, N).
answer(count_all, N) :- count([a, b], 0, N).
answer(framed, L) :- findall(R, ( mem(X, [0, 2, 5]), framed(X, 1, R) ), L).
answer(nested, L) :- findall(R, ( mem(X, [-1, 3, _, a]), nested(X, R) ), L).
answer(err, L) :- findall(R, ( mem(X, [2, 0, _, foo]), err(X, R) ), L).
answer(built, L) :- findall(R, ( mem(X, [g(1, [a, b]), g(1, [a]), _]), built(X, R) ), L).
