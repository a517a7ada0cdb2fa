% One variable in several argument positions of one constraint. The
% propagator reads a working copy of the variable per position; writing one
% back narrows what the others saw, so the propagator must run again (and
% every copy written is intersected with the others). Expected answers are
% the solutions worked out by hand; the same constraints over distinct
% variables made equal afterwards must give the same answers.

big(X) :- X is 2^60 - 8.

% The overlapping placements found in the field: X must fail everywhere.
case(diffn_shared_origin, X, ( X in 1..3, diffn([[[X, 1]], [[X, 3]]]), label([X]) ), []).
case(diffn_shared_origin_propagation, x, ( X in 1..3, diffn([[[X, 1]], [[X, 3]]]) ), []).
case(geost_shared_origin, X, ( X in 1..3, geost([object(1, 1, [X, 0]), object(2, 2, [X, 0])],
     [sbox(1, [0, 0], [1, 1]), sbox(2, [0, 0], [3, 1])]), label([X]) ), []).
case(bin_packing_shared_bin_and_loads, X, ( X in 1..2, bin_packing([item(X, 1), item(X, 1)], [bin(1, X), bin(2, X)]),
     label([X]) ), []).
% X = 0: both tasks last 0; X = 1: two tasks of height 1 at time 1 on a
% limit of 1; X = 2: a height of 2.
case(ttef_shared_start_duration_height, X, ( X in 0..2, ttef_cumulative([task(X, X, _, 1, 1), task(X, X, _, X, 2)],
     [limit(1)]), label([X]) ), [0]).
case(ttef_shared_propagation, x, ( X in 0..2, ttef_cumulative([task(X, X, _, 1, 1), task(X, X, _, X, 2)],
     [limit(1)]), X #\= 0 ), []).
case(cumulative_shared, X, ( X in 0..2, cumulative([task(X, X, _, 1, 1), task(X, X, _, X, 2)], [limit(1)]),
     label([X]) ), [0]).
% Near the top of the small integers.
case(diffn_shared_origin_big, x, ( big(B), B1 is B + 2, X in B..B1, diffn([[[X, 1]], [[X, 3]]]) ), []).
% Apart in the second dimension unless X is B + 1; then only Y = B ends
% before it.
case(diffn_shared_big, [X, Y], ( big(B), B1 is B + 1, B2 is B + 2, [X, Y] ins B..B2,
     diffn([[[X, 2], [X, 1]], [[Y, 1], [B1, 1]]]), label([X, Y]) ), Expected) :-
    big(B),
    findall([X, Y], ( between(0, 2, I), between(0, 2, J), ( I =\= 1 -> true ; J =:= 0 ), X is B + I, Y is B + J ), Expected).
% Posted after a post that backtracking undid.
case(diffn_after_backtracking, X, ( X in 1..3, ( diffn([[[X, 1]], [[4, 1]]]), X = 2, fail ; true ),
     diffn([[[X, 1]], [[X, 3]]]) ), []).
% The Boolean write-backs that fix a value at once.
case(bool_xor_same, X, ( X in 0..1, bool_xor([X, X], 1), label([X]) ), []).
case(bool_or_same, X, ( X in 0..1, bool_or([X, X], 1), label([X]) ), [1]).

% Repeated positions against distinct variables made equal.
test(shared_as_equated, forall(shared_pair(Shared, Equated), same_answers(Shared, Equated))).

same_answers(Shared, Equated) :-
    findall(X, ( call(Shared, X), label([X]) ), A),
    findall(X, ( call(Equated, X), label([X]) ), B),
    (   A == B -> true
    ;   format("~q: ~q~n~q: ~q~n", [Shared, A, Equated, B]), fail
    ).

shared_pair(diffn_shared, diffn_equated).
shared_pair(geost_shared, geost_equated).
shared_pair(bins_shared, bins_equated).
shared_pair(ttef_shared, ttef_equated).
shared_pair(cumulatives_shared, cumulatives_equated).

diffn_shared(X) :- X in 0..4, diffn([[[X, 2], [X, 1]], [[1, 1], [X, 2]], [[X, 1], [2, X]]]).
diffn_equated(X) :- [X, Y, Z] ins 0..4, diffn([[[X, 2], [Y, 1]], [[1, 1], [Z, 2]], [[Y, 1], [2, Z]]]), X = Y, Y = Z.
geost_shared(X) :- X in 0..3, geost([object(1, 1, [X, 0]), object(2, 2, [X, X])],
    [sbox(1, [0, 0], [1, 2]), sbox(2, [0, 0], [3, 1])]).
geost_equated(X) :- [X, Y, Z] ins 0..3, geost([object(1, 1, [X, 0]), object(2, 2, [Y, Z])],
    [sbox(1, [0, 0], [1, 2]), sbox(2, [0, 0], [3, 1])]), X = Y, Y = Z.
bins_shared(X) :- X in 1..3, bin_packing([item(X, 1), item(1, 2), item(X, 1)], [bin(1, X), bin(2, 1), bin(3, X)]).
bins_equated(X) :- [X, Y, Z] ins 1..3, bin_packing([item(X, 1), item(1, 2), item(Y, 1)], [bin(1, Z), bin(2, 1), bin(3, Y)]),
    X = Y, Y = Z.
ttef_shared(X) :- X in 0..2, ttef_cumulative([task(X, X, _, 1, 1), task(X, X, _, X, 2)], [limit(1)]).
ttef_equated(X) :- [X, Y, Z] ins 0..2, ttef_cumulative([task(X, Y, _, 1, 1), task(Y, Z, _, X, 2)], [limit(1)]),
    X = Y, Y = Z.
cumulatives_shared(X) :- X in 0..2,
    cumulatives([task(X, 1, _, X, 1), task(0, X, _, 1, X)], [machine(1, 1), machine(2, X)]).
cumulatives_equated(X) :- [X, Y, Z] ins 0..2,
    cumulatives([task(X, 1, _, Y, 1), task(0, Z, _, 1, X)], [machine(1, 1), machine(2, Y)]), X = Y, Y = Z.
