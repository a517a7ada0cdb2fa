% all_different/2 and all_distinct/2 with side items (sum, squares,
% product): a result unified with one of the variables after posting. The
% unification posts the constraint again; it must keep its items, as if
% the variable had been given in both places at once.

% The answers after the unification, the same as posting it repeated.
case(sum_unified, [Y, Z], ( Y in 1..2, Z in -1..2, T in 0..2, all_distinct([Y, Z], [sum(T)]), T = Y,
     label([Y, Z]) ), [[1, 0], [2, 0]]).
case(sum_repeated, [Y, Z], ( Y in 1..2, Z in -1..2, all_distinct([Y, Z], [sum(Y)]), label([Y, Z]) ),
     [[1, 0], [2, 0]]).
case(sum_unified_prunes, D, ( Y in 1..2, Z in -1..2, T in 0..2, all_distinct([Y, Z], [sum(T)]), T = Y, Y = 2,
     fd_dom(Z, D) ), [0..0]).
case(squares_unified, [Y, Z], ( Y in 1..2, Z in -1..2, T in 0..2, all_distinct([Y, Z], [squares(T)]), T = Y,
     label([Y, Z]) ), [[1, 0]]).
case(product_unified, [Y, Z], ( Y in 1..2, Z in 1..3, T in 0..4, all_distinct([Y, Z], [product(T)]), T = Y,
     label([Y, Z]) ), [[2, 1]]).
case(bounds_unified, [Y, Z], ( Y in 1..2, Z in -1..2, T in 0..2,
     all_different([Y, Z], [consistency(bounds), sum(T)]), T = Y, label([Y, Z]) ), [[1, 0], [2, 0]]).
case(value_unified, [Y, Z], ( Y in 1..2, Z in -1..2, T in 0..2,
     all_different([Y, Z], [consistency(value), sum(T)]), T = Y, label([Y, Z]) ), [[1, 0], [2, 0]]).
case(subset_unified, [X, Y, Z], ( [X, Y, Z] ins 0..3, all_distinct([X, Y, Z], [sum([X, Y], S)]), S = Z,
     label([X, Y, Z]) ), [[1, 2, 3], [2, 1, 3]]).
% A unification undone by backtracking leaves the items as posted.
case(unified_undone, N, ( Y in 1..2, Z in -1..2, T in 0..2, all_distinct([Y, Z], [sum(T)]),
     ( T = Y, fail ; true ), findall(Y-Z-T, label([Y, Z, T]), L), length(L, N) ), [4]).
% Shown: the items with the plain constraint.
case(residual_items, Gs, ( X in 1..3, Y in 1..3, all_different([X, Y], [consistency(bounds), sum([X], S)]),
     copy_term([X, Y, S], [x, y, s], Gs) ),
     [[x in 1..3, all_different([x, y], [consistency(bounds), sum([x], s)]), y in 1..3, s in 1..3]]).

% Random instances: three variables over small domains, one option of
% each kind, the result unified with one of the variables (or with
% another result) after posting, against enumeration.
test(random_unified, seeded_series('side items unified', 'LV_SIDE_SEED'-29160101, 'LV_SIDE_COUNT'-200,
                                   unified_instance)).

unified_instance(_) :-
    length(Vs, 3),
    maplist(random_domain, Ds),
    length(Ds, 3),
    pick([all_different, all_distinct], Name),
    pick([[], [consistency(bounds)], [consistency(value)]], C),
    pick([sum, squares, product], Kind),
    random(3, K),
    nth0(K, Vs, V),
    Item =.. [Kind, S],
    append(C, [Item], Options),
    Goal =.. [Name, Vs, Options],
    findall(Vs, ( enumerate(Vs, Ds), S = V, item_holds(Kind, Vs, S), distinct_values(Vs) ), Expected),
    findall(Vs, ( post_domains(Vs, Ds), S in -1..9, call(Goal), S = V, label(Vs) ), Got0),
    msort(Got0, Got),
    (   Got == Expected -> true
    ;   format("~q ~q unified with place ~d: expected ~q, got ~q~n", [Goal, Ds, K, Expected, Got]), fail
    ).

random_domain(L..H) :- random_between(-1, 2, L), random_between(L, 3, H).

enumerate([], []).
enumerate([V|Vs], [L..H|Ds]) :- between(L, H, V), enumerate(Vs, Ds).

item_holds(sum, Vs, S) :- sum_list(Vs, S).
item_holds(squares, Vs, S) :- findall(Q, ( member(V, Vs), Q is V * V ), Qs), sum_list(Qs, S).
item_holds(product, Vs, S) :- foldl(times, Vs, 1, S).

times(V, P0, P) :- P is P0 * V.

distinct_values(Vs) :- sort(Vs, U), length(U, N), length(Vs, N).
