% Non-linear operations whose operands are one variable, or become one by
% unification after posting: the constraint over the merged variables
% prunes as if it had been posted with the variable repeated (Y * Y = Y is
% X in 0..1, Y ^ Y never 0). A seeded part checks random operations over
% small domains, posted or reified, with variables unified before or after
% posting (also in a choice undone), against an enumeration.

:- ensure_loaded(seeded_operations).

case(square_unified, D, ( X #= Y * Y, X = Y, fd_dom(X, D) ), [0..1]).
case(square_repeated, D, ( X #= X * X, fd_dom(X, D) ), [0..1]).
case(square_power_unified, D, ( X #= Y ^ 2, X = Y, fd_dom(X, D) ), [0..1]).
case(cube_unified, D, ( X #= Y * Y * Y, X = Y, fd_dom(X, D) ), [-1..1]).
case(odd_power_repeated, D, ( X #= X ^ 5, fd_dom(X, D) ), [-1..1]).
case(even_power_unified, D, ( X #= Y ^ 4, Y = X, fd_dom(X, D) ), [0..1]).
case(square_retried, D, ( X #= Y * Y, ( X = Y ; true ), fd_dom(X, D) ), [0..1, 0..sup]).
case(self_power_unified, D, ( Z in 0..2, X #= Y ^ Z, Y = Z, fd_dom(X, D) ), [1\/4]).
case(self_power_value_one, D, ( 1 #= Y ^ Y, fd_dom(Y, D) ), [0..1]).
case(self_power_range, D-E, ( X in 2..30, X #= Y ^ Y, fd_dom(Y, D), fd_dom(X, E) ), [2..3-(4..27)]).
case(self_power_negative, D-E, ( Y in -3..5, X #= Y ^ Y, fd_dom(Y, D), fd_dom(X, E) ),
     [-1..5-(-1\/1\/4..3125)]).
case(self_power_fixed, X, ( X #= Y ^ Y, Y = 3 ), [27]).
case(self_power_past_small, error(E), ( catch(( X #= Y ^ Y, Y = 20 ), error(E, _), true), var(X) ),
     [error(representation_error(max_clpfd_integer))]).
case(self_power_itself, D, ( X #= X ^ X, fd_dom(X, D) ), [-1\/1]).
case(self_power_all_unified, D, ( X #= Y ^ Z, Y = Z, Z = X, fd_dom(X, D) ), [-1\/1]).
case(self_power_labeled, [Y, X], ( Y in -3..3, X #= Y ^ Y, label([Y]) ), [[-1, -1], [0, 1], [1, 1], [2, 4], [3, 27]]).
% X op Y = X: a quotient keeps X only for 0 and Y = 1 (floored, also
% -1 by Y >= 2), a remainder the X smaller than Y in magnitude.
case(quotient_keeps_by_minus_one, X, ( Y in -1..0, X #= X // Y ), [0]).
case(floor_keeps_small, D, ( Y in 2..5, X #= X div Y, fd_dom(X, D) ), [-1..0]).
case(floor_keeps_minus_one, [X, Y], ( X in -3..3, Y in -3..3, X #= X div Y, X #\= 0, label([X, Y]) ),
     [[-3, 1], [-2, 1], [-1, 1], [-1, 2], [-1, 3], [1, 1], [2, 1], [3, 1]]).
case(mod_keeps_labeled, [X, Y], ( [X, Y] ins -2..2, Z #= X mod Y, Z = X, label([X, Y]) ),
     [[-1, -2], [0, -2], [0, -1], [0, 1], [0, 2], [1, 2]]).
case(mod_keeps_near_limit, [X, Y], ( Z #= X mod Y, Z = X, X = 999999999999999999, Y = 1000000000000000000 ),
     [[999999999999999999, 1000000000000000000]]).
case(mod_keeps_near_limit_negative, [X, Y],
     ( X #= X mod Y, Y = -1000000000000000000, X = -999999999999999999 ),
     [[-999999999999999999, -1000000000000000000]]).
case(element_unified, D, ( element(I, [X, Y, X], V), X = Y, V == X, fd_dom(I, D) ), [1..3]).
case(element_unified_bounded, D, ( element(_, [X, Y, X], V), V in 0..5, X = Y, V == X, fd_dom(X, D) ), [0..5]).
case(element_repeated, V, ( element(I, [X, X], V), I = 2, V == X ), [_]).
case(element_integers_repeated, V, element(_, [3, 3, 3], V), [3]).
case(element_retried, Same, ( element(_, [X, Y, X], V), ( X = Y ; true ), ( V == X -> Same = yes ; Same = no ) ),
     [yes, no]).

% Seeded: R = E with E an operation over operands picked among three
% variables and small integers (nested: operations over such operations),
% R one of the variables or 0 or 1 (an exponent is no operation: powers
% stay within the small integers), posted or reified on a fourth
% variable, the variables in small domains; then variables unified, before
% or after posting, possibly in a choice that is then undone. The
% labelings are the instances of the constraint over the merged variables,
% and no value is pruned that one of them has.
test(seeded_operations, ( bb_put(seed, 4242), \+ ( between(1, 700, _), \+ seeded_operation(1) ) )).
test(seeded_nested_operations, ( bb_put(seed, 5151), \+ ( between(1, 300, _), \+ seeded_operation(2) ) )).

seeded_operation(Depth) :-
    Vs = [X, Y, Z, B],
    random_operation(Depth, [X, Y, Z], E),
    pick([X, Y, Z, 0, 1], R),
    (   random(3, 0) -> C = (B #<==> (R #= E)), Truth = B ; C = (R #= E), Truth = 1 ),
    random_domains([X, Y, Z], Ds),
    random_unifications([X, Y, Z], Us),
    (   random(2, 0) -> Pre = Us, Post = [] ; Pre = [], Post = Us ),
    (   random(2, 0) -> Choice = retried ; Choice = kept ),
    copy_term(Vs-C-Ds-Pre-Post, Ws-G-Ds1-Pre1-Post1),
    Ws = [_, _, _, BW],
    findall(Ws, ( domains(Ds1), BW in 0..1, run(Pre1), G, branch(Choice, K), steps(K, Post1),
                  sound(Ws, Vs, Ds, Pre, Post, K, R, E, Truth),
                  label(Ws) ), Got),
    findall(Vs, ( branch(Choice, K), instance(Vs, Ds, Pre, Post, K, R, E, Truth) ), Want),
    (   msort(Got, S), msort(Want, S) -> true
    ;   format("seeded operation ~q ~q pre ~q post ~q ~q: ~q against ~q~n", [C, Ds, Pre, Post, Choice, Got, Want]),
        fail
    ).

% The instances: the steps, then every variable left open labeled over its
% domain, where the truth of R = E is B (or 1 when held).
instance(Vs, Ds, Pre, Post, K, R, E, Truth) :-
    run(Pre),
    steps(K, Post),
    Vs = [_, _, _, B],
    enumerate(Ds),
    ( var(B) -> member(B, [0, 1]) ; true ),
    ( evaluate(E, V), R =:= V -> T = 1 ; T = 0 ),
    Truth =:= T.

% Every value an instance gives a variable is still in its domain.
sound(Ws, Vs, Ds, Pre, Post, K, R, E, Truth) :-
    findall(Vs, instance(Vs, Ds, Pre, Post, K, R, E, Truth), Models),
    \+ ( member(M, Models), nth0(I, M, V), nth0(I, Ws, W), \+ fd_member(W, V) ).
