% Seeded finite-domain models that the C tests of queries run: each seed
% gives a few variables, constraints between them, unifications of some of
% them (made after the constraints, so that the solver merges them) and
% coroutines (freeze/2, dif/2, when/2) that filter the answers.
% sm_solve(Seed, Vs) posts the model and labels it, one answer at a time;
% sm_all(Seed, Answers) collects them.

:- use_module(library(clpfd)).

% A linear congruential stream: sm_pick(S0, N, V, S) takes V in 0..N-1.
sm_pick(S0, N, V, S) :-
    S is (S0 * 1103515245 + 12345) mod 2147483648,
    V is (S >> 8) mod N.

% sm_model(Seed, N, D, Items): N variables over 0..D, and the items.
sm_model(Seed, N, D, Items) :-
    sm_pick(Seed, 3, N0, S1), N is N0 + 3,
    sm_pick(S1, 3, D0, S2), D is D0 + 3,
    sm_pick(S2, 4, K0, S3), K is K0 + 2,
    sm_items(K, N, D, S3, Items).

sm_items(0, _, _, _, []) :- !.
sm_items(K, N, D, S0, [I|Is]) :-
    sm_pick(S0, 10, Kind, S1),
    sm_pick(S1, N, A, S2),
    sm_pick(S2, N, B, S3),
    sm_pick(S3, N, C, S4),
    sm_pick(S4, D, E, S5),
    sm_item(Kind, A, B, C, E, I),
    K1 is K - 1,
    sm_items(K1, N, D, S5, Is).

sm_item(0, A, B, _, E, lin(A, B, E)).
sm_item(1, A, B, _, E, neq(A, B, E)).
sm_item(2, A, B, _, E, reif(A, B, E)).
sm_item(3, A, B, C, _, distinct(A, B, C)).
sm_item(4, A, B, _, E, abs(A, B, E)).
sm_item(5, A, B, C, _, times(A, B, C)).
sm_item(6, A, B, _, _, alias(A, B)).
sm_item(7, A, _, _, E, freeze(A, E)).
sm_item(8, A, B, _, _, dif(A, B)).
sm_item(9, A, B, _, E, when(A, B, E)).

sm_post(Vs, lin(A, B, E)) :- sm_vars(Vs, [A, B], [X, Y]), 2*X - Y #=< E + 1.
sm_post(Vs, neq(A, B, E)) :- sm_vars(Vs, [A, B], [X, Y]), X #\= Y + E - 1.
sm_post(Vs, reif(A, B, E)) :- sm_vars(Vs, [A, B], [X, Y]), (X #< Y) #\/ (Y #= E).
sm_post(Vs, distinct(A, B, C)) :- sm_vars(Vs, [A, B, C], Xs), all_different(Xs).
sm_post(Vs, abs(A, B, E)) :- sm_vars(Vs, [A, B], [X, Y]), abs(X - Y) #>= E mod 3.
sm_post(Vs, times(A, B, C)) :- sm_vars(Vs, [A, B, C], [X, Y, Z]), X * Y #>= Z - 1.
sm_post(_, alias(_, _)).
sm_post(Vs, freeze(A, E)) :- sm_vars(Vs, [A], [X]), freeze(X, X =\= E).
sm_post(Vs, dif(A, B)) :- sm_vars(Vs, [A, B], [X, Y]), ( A == B -> true ; dif(X, Y) ).
sm_post(Vs, when(A, B, E)) :- sm_vars(Vs, [A, B], [X, Y]), when(ground(X-Y), X + Y =\= E).

sm_vars(Vs, Is, Xs) :- findall(I1, ( member(I, Is), I1 is I + 1 ), Js), sm_nths(Js, Vs, Xs).
sm_nths([], _, []).
sm_nths([J|Js], Vs, [X|Xs]) :- nth1(J, Vs, X), sm_nths(Js, Vs, Xs).

sm_unify(Vs, alias(A, B)) :- !, sm_vars(Vs, [A, B], [X, Y]), X = Y.
sm_unify(_, _).

sm_solve(Seed, Vs) :-
    sm_model(Seed, N, D, Items),
    length(Vs, N),
    Vs ins 0..D,
    sm_each(Items, sm_post, Vs),
    sm_each(Items, sm_unify, Vs),
    label(Vs).

sm_each([], _, _).
sm_each([I|Is], P, Vs) :- call(P, Vs, I), sm_each(Is, P, Vs).

sm_all(Seed, Answers) :- findall(Vs, sm_solve(Seed, Vs), Answers).

% sm_solve_raising(Seed, K, Vs): the model's answers, but the K-th (from 1)
% raises sm_ball(K) from a coroutine woken by labeling.
sm_solve_raising(Seed, K, Vs) :-
    bb_put(sm_count, 0),
    Vs = [V|_],
    freeze(V, sm_count_up(K)),
    sm_solve(Seed, Vs).

sm_count_up(K) :-
    bb_get(sm_count, C0), C is C0 + 1, bb_put(sm_count, C),
    ( C =:= K -> throw(sm_ball(K)) ; true ).

% sm_with_inner(Seed, Inner, Vs): the model's answers, where each binding of
% the first variable runs the C predicate sm_inner(Inner, Value) from a
% coroutine woken in the middle of labeling.
sm_with_inner(Seed, Inner, Vs) :-
    Vs = [V|_],
    freeze(V, sm_inner(Inner, V)),
    sm_solve(Seed, Vs).

% A model of many answers whose propagation runs long: neighbours of a
% chain over 0..9 close and large together, the sum fixed.
sm_chain(N, Vs) :-
    length(Vs, N), Vs ins 0..9,
    sm_links(Vs),
    sum(Vs, #=, 4 * N),
    label(Vs).
sm_links([_]) :- !.
sm_links([X, Y|Vs]) :- X + Y #>= 7, abs(X - Y) #=< 3, sm_links([Y|Vs]).

% sm_chain_flooded(N, All): the chain's answers, labeled while an event
% of the test (the C predicates sm_flood_start/0 and sm_flood_stop/0) is
% queued again at every run.
sm_chain_flooded(N, All) :-
    length(Vs, N), Vs ins 0..9,
    sm_links(Vs),
    sum(Vs, #=, 4 * N),
    sm_flood_start,
    findall(Vs, label(Vs), All),
    sm_flood_stop.
