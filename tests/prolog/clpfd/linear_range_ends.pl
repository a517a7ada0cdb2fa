% Linear constraints at the ends of the small integers. Every value of a
% variable is a small integer: a reified constraint whose open summand
% would have to pass their ends to make it true (or false) is decided, and
% a bound a sum gives past an end of a variable without one there becomes
% that end, so that the domain stays bounded and labeling works. Where
% every value passes the end, it is an overflow (or a failure under the
% flag overflow at fail), as a constant past it is.
%
% The seeded random part (LV_RANGE_ENDS_SEED, LV_RANGE_ENDS_INSTANCES)
% posts B #<==> (C1*X + C2*Y + W1 - W2 Rel K), W1 = W2 fixed after it, X
% fixed before or after to a value near an end or near 0, Y without bounds,
% K near an end or near 0: B must be 0 where no small Y makes the relation
% hold, 1 where every one does, and open otherwise; where C2*Y Rel R fails
% (or holds) for every value between C2 times the ends, B must be decided.
% LV_FOLDED_SEED, LV_FOLDED_INSTANCES: sums whose constant is written with
% an operation past the small integers post as the same sum with the
% constant folded.

top(T) :- T is 2^60 - 1.
bottom(B) :- B is -(2^60).

% A coefficient of -2^60 once the relation is normalised (2^60 on the
% other side, or -2^60 given to scalar_product/4): relations are normalised
% and negated by negating each coefficient, and 2^60 is past the small
% integers, so it is an overflow as 2^61 is (these made a malformed state
% of the linear propagator, a system error); a failure under the flag
% overflow at fail.
case(coefficient_bottom_ge, x, ( top1(K), V in 1..2, _ #>= K * V ), error(representation_error(min_clpfd_integer))).
case(coefficient_bottom_gt, x, ( top1(K), V in 0..1, _ #> K * V ), error(representation_error(min_clpfd_integer))).
case(coefficient_bottom_reified, x, ( top1(K), V in 0..1, _ #<==> (_ #>= K * V) ),
     error(representation_error(min_clpfd_integer))).
case(coefficient_bottom_scalar, x, ( bottom(C), [V, W] ins 0..1, scalar_product([C, 1], [V, W], #>=, 0) ),
     error(representation_error(min_clpfd_integer))).
case(coefficient_bottom_scalar_gt, x, ( bottom(C), [V, W] ins 0..1, scalar_product([1, C], [V, W], #>, -1) ),
     error(representation_error(min_clpfd_integer))).
case(coefficient_bottom_fail, x, ( bottom(C), [V, W] ins 0..1,
     setup_call_cleanup(fd_flag(overflow, F, fail), scalar_product([C, 1], [V, W], #>=, 0), fd_flag(overflow, _, F)) ), []).

top1(K) :- K is 2^60.

case(reified_past_bottom, B, ( bottom(L), B #<==> (X - Y + Z #= 0), Z = L, X = -1 ), [0]).
case(reified_past_bottom_other_order, B, ( bottom(L), B #<==> (X - Y + Z #= 0), X = -1, Z = L ), [0]).
case(reified_past_bottom_constant, B, ( bottom(L), B #<==> (X - Y + L #= 0), X = -1 ), [0]).
case(reified_past_top, B, ( top(T), B #<==> (2 * X + Y #= T + 5), X = 1 ), [0]).
case(reified_disequation_past, B, ( bottom(L), B #<==> (X - Y + Z #\= 0), Z = L, X = -1 ), [1]).
case(reified_always_below, B, ( K is 2^61, B #<==> (X + Y #=< K) ), [1]).
case(reified_never_above, B, ( K is 2^61, B #<==> (X + Y #> K) ), [0]).
case(reified_within, D, ( bottom(L), B #<==> (X - Y + Z #= 0), Z = L, X = 0, fd_dom(B, D) ), [0..1]).
case(reified_within_decided, Y, ( bottom(L), B #<==> (X - Y + Z #= 0), Z = L, X = 0, B = 1 ), [L]) :- bottom(L).

% A bound past an end: the end, where the variable has no bound there.
case(bound_at_top, D, ( top(T), K is T - 4, Y in 0..10, W in 0..1, X #= 2 * Y + K + W, fd_dom(X, D) ), [K..T]) :-
    top(T), K is T - 4.
case(bound_at_top_labeled, [X, Y, W], ( top(T), K is T - 4, Y in 0..10, W in 0..1, X #= 2 * Y + K + W,
                                        label([X, Y, W]) ), Sols) :-
    top(T), K is T - 4,
    findall([V, Y, W], ( member(Y-W, [0-0, 0-1, 1-0, 1-1, 2-0]), V is 2 * Y + K + W ), Sols).
case(bound_at_bottom, D, ( bottom(L), K is L + 4, Y in -10..0, X #= 3 * Y + K, fd_dom(X, D) ), [L1..K]) :-
    bottom(L), K is L + 4, L1 is L + 1.
case(bound_at_top_inequation, D, ( top(T), K is T - 4, Y in 0..10, X #=< 2 * Y + K, fd_dom(X, D) ), [inf..T]) :- top(T).
case(bound_open_summand, D, ( top(T), K is T - 4, Y in 0..10, Z in K..sup, X #= Y + Z, fd_dom(X, D) ), [K..sup]) :-
    top(T), K is T - 4.
case(bound_then_fails, x, ( top(T), K is T - 4, Y in 0..10, X #= 2 * Y + K, Y #>= 3 ), []).
% Every value past the end.
case(all_past_top, x, ( bottom(L), _ - Y + Z #= 0, Z = L, Y = 0 ), error(representation_error(max_clpfd_integer))).
case(all_past_bottom, x, ( top(T), _ - Y + Z #= 0, Z = T, Y = -2 ), error(representation_error(min_clpfd_integer))).
case(all_past_top_fail, R, ( bottom(L), fd_flag(overflow, Old, fail),
                             ( _ - Y + Z #= 0, Z = L, Y = 0 -> R = true ; R = false ),
                             fd_flag(overflow, _, Old) ), [false]).

% Two summands with coefficients 1 and -1 (indexicals), and one.
case(unit_sum_at_top, D, ( top(T), K is T - 4, X + Y #= K, Y in -10..0, fd_dom(X, D) ), [K..T]) :- top(T), K is T - 4.
case(unit_sum_labeled, L, ( top(T), K is T - 4, X + Y #= K, Y in -10..0, findall(Y, label([X, Y]), L) ),
     [[0, -1, -2, -3, -4]]).
case(unit_sum_at_bottom, D, ( bottom(L), K is L + 4, X + Y #= K, Y in 0..10, fd_dom(X, D) ), [L..K]) :-
    bottom(L), K is L + 4.
case(unit_inequation_at_top, D, ( top(T), K is T - 4, X #=< Y + K, Y in 0..10, X #>= K, fd_dom(X, D) ), [K..T]) :-
    top(T), K is T - 4.
case(unit_inequation_at_bottom, D, ( bottom(L), K is L + 4, X + Y #>= K, Y in 0..10, X #=< K, fd_dom(X, D) ), [L..K]) :-
    bottom(L), K is L + 4.
case(unit_reified_sum_past, B, ( top(T), K is T - 4, B #<==> (X + _ #= K), X = -10 ), [0]).
case(unit_reified_difference_past, B, ( bottom(L), V is L + 2, B #<==> (V - _ #= 5) ), [0]).
case(unit_reified_difference_bound, B, ( bottom(L), V is L + 2, B #<==> (X - _ #= 5), X = V ), [0]).
case(unit_reified_holds_at_top, B, ( top(T), B #<==> (_ #=< Y + 1), Y = T ), [1]).
case(unit_reified_fails_at_top, B, ( top(T), B #<==> (_ #> Y + 1), Y = T ), [0]).
case(unit_all_past, x, ( top(T), X in 0..T, X + Y #= T, Y in -10..(-5) ), []).
case(unit_all_past_open, x, ( top(T), _ + Y #= T, Y in -10..(-5) ), error(representation_error(max_clpfd_integer))).
% Constant summands are folded before the range check: a sum whose constant
% is a small integer is taken, whatever operations gave it.
case(folded_constant, D, ( X #= 2^60 - 5 + Y, Y in 0..4, fd_dom(X, D) ), [K..T]) :- top(T), K is T - 4.
case(folded_across_variable, D, ( X #= Y + 2^60 - 5, Y in 0..4, fd_dom(X, D) ), [K..T]) :- top(T), K is T - 4.
case(folded_operations, X, ( X #= abs(-(2^60)) - 1 + Y, Y = 0 ), [T]) :- top(T).
case(folded_partial_operation, X, ( X #= 2^60 mod 7 + Y, Y = 0 ), [V]) :- V is 2^60 mod 7.
case(folded_comparison, D, ( X #> 2^60 - 3, fd_dom(X, D) ), [A..sup]) :- top(T), A is T - 1.
case(folded_factor, X, ( X #= Y * (2^60 - 2^60 + 3), Y = 2 ), [6]).
case(folded_value, D, ( scalar_product([1, 1], [X, Y], #=, 2^60 - 5), Y in 0..1, fd_dom(X, D) ), [A..B]) :-
    top(T), A is T - 5, B is T - 4.
case(folded_reified, B, ( B #<==> (X #= 2^60 - 5 + Y), Y = 0, X = 1 ), [0]).
case(folded_past_top, x, ( _ #= _ + 2^61 ), error(representation_error(max_clpfd_integer))).
case(folded_past_bottom_side, x, ( _ #= _ - 2^60 ), error(representation_error(max_clpfd_integer))).

% X #= Y + K makes X and Y coreferences of each other: a domain told after
% it is cut where a partner would pass an end.
case(coreference_at_top, D-DY, ( top(T), M is T - 2, X #= Y + 5, Y in 0..M, fd_dom(X, D), fd_dom(Y, DY) ),
     [5..T-0..M1]) :- top(T), M1 is T - 5.
case(coreference_at_bottom, D, ( bottom(L), M is L + 3, X #= Y - 5, Y in M..0, fd_dom(X, D) ), [L.. -5]) :- bottom(L).
case(coreference_labeled, Xs, ( top(T), M is T - 7, X #= Y + 5, Y in M..T, findall(X, label([X]), Xs) ), [[A, B, T]]) :-
    top(T), A is T - 2, B is T - 1.
case(coreference_chain, D-DZ, ( top(T), X #= Y + 5, Z #= X + 5, Y in 0..T, fd_dom(Y, D), fd_dom(Z, DZ) ), [0..M-10..T]) :-
    top(T), M is T - 10.
case(coreference_cut_to_value, X-Y, ( top(T), K is T - 3, X #= Y + 5, Y in 0 \/ K..T ), [5-0]).
case(coreference_cut_intervals, D, ( top(T), K is T - 10, X #= Y + 5, X #= Z - 3, Y in 0..1 \/ K..T, fd_dom(X, D) ),
     [5..6 \/ A..B]) :- top(T), A is T - 5, B is T - 3.
case(coreference_wide_shift, D, ( top(T), A is T - 6, B is T - 4, X #= Y + 2^60 - 6, Z #= Y - 2^60 + 3, X in A..B,
                                   fd_dom(Z, D) ), [L2..L4]) :- bottom(L), L2 is L + 2, L4 is L + 4.
case(coreference_undone, D, ( top(T), X #= Y + 5, ( Y in 0..T, fail ; fd_dom(Y, D) ) ), [inf..sup]).
case(coreference_all_past, x, ( top(T), K is T - 3, X #= Y + 5, Y in K..T ),
     error(representation_error(max_clpfd_integer))).
case(one_var_past_top, D, ( K is 2^61, X #=< K, fd_dom(X, D) ), [inf..T]) :- top(T).
case(one_var_past_bottom, D, ( K is -(2^61), X #> K, fd_dom(X, D) ), [L..sup]) :- bottom(L).

% ---------------------------------------------------------------------------
% Random sums of two summands with coefficients 1 and -1 (LV_UNIT_ENDS_SEED,
% LV_UNIT_ENDS_INSTANCES): C1*X + C2*Y Rel K, Y in a range near an end, near
% 0 or past, posted before or after the sum, X open: X's domain must be the
% values that some Y allows, cut at the ends of the small integers where X
% has a bound (an infinite bound stays), or the sum fails where no small X
% is left. X - Y #= K makes X and Y coreferences of each other; Y's domain
% told after it is cut as the sum's would be.

unit_matches(I) :-
    pick([1, -1], C1), pick([1, -1], C2), pick([#=, #=<, #>=, #<, #>], Op),
    near_value(K0), random_between(-3, 3, D), K is K0 + D,
    near_value(Y0), random_between(0, 5, W), Y1 is min(Y0 + W, 2^60 - 1),
    pick([before, after], Order),
    C =.. [Op, C1 * X + C2 * Y, K],
    catch(( unit_post(Order, C, Y, Y0, Y1) -> fd_dom(X, Got0), Got = dom(Got0) ; Got = failed ), E, Got = ball(E)),
    unit_expected(C1, C2, Op, K, Y0, Y1, A, B),
    (   unit_agrees(A, B, Got) -> true
    ;   format("instance ~d (~w): ~q, Y in ~d..~d~n  expected ~q~n  got ~q~n", [I, Order, C, Y0, Y1, A..B, Got]),
        fail
    ).

unit_post(before, C, Y, Y0, Y1) :- Y in Y0..Y1, call(C).
unit_post(after, C, Y, Y0, Y1) :- call(C), Y in Y0..Y1.

% A..B: X's values, C1*X Op K - C2*Y for some Y in Y0..Y1, cut at the ends
% of the small integers (inf and sup where X has no bound).
unit_expected(C1, C2, Op, K, Y0, Y1, A, B) :-
    R0 is K - C2 * Y0, R1 is K - C2 * Y1, Lo is min(R0, R1), Hi is max(R0, R1),
    unit_range(Op, Lo, Hi, A0, B0),
    (   C1 =:= 1 -> A1 = A0, B1 = B0 ; unit_negated(B0, A1), unit_negated(A0, B1) ),
    bottom(L), top(T),
    ( A1 == inf -> A = inf ; A is max(A1, L) ),
    ( B1 == sup -> B = sup ; B is min(B1, T) ).

unit_range(#=, Lo, Hi, Lo, Hi).
unit_range(#=<, _, Hi, inf, Hi).
unit_range(#<, _, Hi, inf, H) :- H is Hi - 1.
unit_range(#>=, Lo, _, Lo, sup).
unit_range(#>, Lo, _, L, sup) :- L is Lo + 1.

unit_negated(inf, sup) :- !.
unit_negated(sup, inf) :- !.
unit_negated(V, N) :- N is -V.

% No small X left: a failure (the series runs with the flag overflow at
% fail).
unit_agrees(A, B, Got) :-
    (   A \== inf, B \== sup, A > B ; A \== inf, top(T), A > T ; B \== sup, bottom(L), B < L ),
    !,
    Got == failed.
unit_agrees(A, B, dom(D)) :- D == A..B.

% ---------------------------------------------------------------------------
% Random reified constraints with an open summand.

test(random_reified_ends, random_reified).
test(random_unit_ends, seeded_series(unit_ends, 'LV_UNIT_ENDS_SEED'-20261214, 'LV_UNIT_ENDS_INSTANCES'-400,
                                     unit_matches)).
test(random_unit_reified_ends, seeded_series(unit_reified_ends, 'LV_UNIT_REIFIED_SEED'-20261215,
                                             'LV_UNIT_REIFIED_INSTANCES'-400, unit_reified_matches)).
test(random_folded_constants, seeded_series(folded_constants, 'LV_FOLDED_SEED'-20261216,
                                            'LV_FOLDED_INSTANCES'-300, folded_matches)).

% A sum whose constant is written as an operation past the small integers
% plus an integer (X Rel Y + 2^61 + R, the summands in some order) posts as
% X Rel Y + K with K their small sum.
folded_matches(I) :-
    near_value(K0), random_between(-3, 3, D), K is max(-(2^60) + 1, min(2^60 - 1, K0 + D)),
    pick([2^60, 2^61, -(2^60), -(2^61), 7^1], P), R is K - P,
    pick([#=, #=<, #>=, #\=], Op),
    random_between(-5, 5, Y0), random_between(1, 4, W), Y1 is Y0 + W,
    pick([1, 2, 3], Order),
    folded_sum(Order, Y, P, R, E),
    C =.. [Op, X, E], C0 =.. [Op, X0, Y + K],
    folded_outcome(( Y in Y0..Y1, call(C) ), X, Got),
    folded_outcome(( Y in Y0..Y1, call(C0) ), X0, Expected),
    (   Got == Expected -> true
    ;   format("instance ~d: ~q, Y in ~d..~d~n  expected ~q~n  got ~q~n", [I, C, Y0, Y1, Expected, Got]),
        fail
    ).

folded_sum(1, Y, P, R, Y + P + R).
folded_sum(2, Y, P, R, P + (Y + R)).
folded_sum(3, Y, P, R, R + P - (-Y)).

folded_outcome(G, X, Got) :-
    catch(( call(G) -> fd_dom(X, D), Got = dom(D) ; Got = failed ), E, Got = ball(E)).

random_reified :-
    (   getenv('LV_RANGE_ENDS_SEED', S) -> atom_number(S, Seed) ; Seed = 20261213 ),
    (   getenv('LV_RANGE_ENDS_INSTANCES', N) -> atom_number(N, Count) ; Count = 400 ),
    format("range ends: seed ~d, ~d instances~n", [Seed, Count]),
    bb_put(seed, Seed),
    forall(between(1, Count, I), reified_matches(I)).

reified_matches(I) :-
    pick([1, -1, 2, -3], C1), pick([1, -1, 2, -3], C2),
    near_value(VX), near_value(K0), random_between(-3, 3, D), K is K0 + D,
    pick([r(#=, =), r(#\=, \=), r(#<, <), r(#>, >), r(#=<, =<), r(#>=, >=)], r(Op, Rel)),
    pick([fixed_after, fixed_before], Order),
    C =.. [Op, C1 * X + C2 * Y + W1 - W2, K],
    random_between(-3, 3, VW),
    R is K - C1 * VX,
    expected(Rel, C2, R, Some, All, BoundsNone, BoundsAll),
    catch(( reified_post(Order, B, C, X, VX, W1-W2, VW) -> ( integer(B) -> Got = B ; fd_dom(B, Got) ) ; Got = failed ), Ball, Got = ball(Ball)),
    (   ok(Got, Some, All, BoundsNone, BoundsAll) -> true
    ;   format("instance ~d (~w): ~q with X = ~d~n  some ~w, all ~w, bounds none ~w, bounds all ~w~n  got ~q~n",
               [I, Order, B #<==> C, VX, Some, All, BoundsNone, BoundsAll, Got]),
        fail
    ).

% The same over two summands with coefficients 1 and -1, the reified
% indexicals (LV_UNIT_REIFIED_SEED, LV_UNIT_REIFIED_INSTANCES): B is decided
% wherever the ends of the small integers decide it.

unit_reified_matches(I) :-
    pick([1, -1], C1), pick([1, -1], C2),
    near_value(VX), near_value(K0), random_between(-3, 3, D), K is K0 + D,
    pick([r(#=, =), r(#\=, \=), r(#<, <), r(#>, >), r(#=<, =<), r(#>=, >=)], r(Op, Rel)),
    pick([fixed_after, fixed_before], Order),
    C =.. [Op, C1 * X + C2 * _Y, K],
    R is K - C1 * VX,
    expected(Rel, C2, R, Some, All, BoundsNone, BoundsAll),
    catch(( unit_reified_post(Order, B, C, X, VX) -> ( integer(B) -> Got = B ; fd_dom(B, Got) ) ; Got = failed ),
          Ball, Got = ball(Ball)),
    (   ok(Got, Some, All, BoundsNone, BoundsAll) -> true
    ;   format("instance ~d (~w): ~q with X = ~d~n  some ~w, all ~w~n  got ~q~n", [I, Order, B #<==> C, VX, Some, All, Got]),
        fail
    ).

unit_reified_post(fixed_after, B, C, X, VX) :- B #<==> C, X = VX.
unit_reified_post(fixed_before, B, C, X, VX) :- X = VX, B #<==> C.

% W1 - W2, 0 once both are fixed, keeps three summands or more at the
% posting (two go to the reified indexicals).
reified_post(fixed_after, B, C, X, VX, W1-W2, VW) :- B #<==> C, X = VX, W1 = VW, W2 = VW.
reified_post(fixed_before, B, C, X, VX, W1-W2, VW) :- X = VX, B #<==> C, W1 = VW, W2 = VW.

near_value(V) :-
    pick([bottom, top, zero], W),
    random_between(0, 6, D),
    (   W == bottom -> bottom(L), V is L + D
    ;   W == top -> top(T), V is T - D
    ;   V is D - 3
    ).

% Some: a small Y makes C2*Y Rel R hold; All: every small Y does;
% BoundsNone, BoundsAll: it fails (holds) for every value between C2 times
% the ends, multiples of C2 or not.
expected(Rel, C2, R, Some, All, BoundsNone, BoundsAll) :-
    bottom(L), top(T),
    A is C2 * L, Z is C2 * T, Lo is min(A, Z), Hi is max(A, Z),
    solution_set(Rel, C2, R, L, T, Set),
    (   Set == [] -> Some = false ; Some = true ),
    (   Set == all -> All = true ; All = false ),
    (   \+ ( between_rel(Rel, Lo, Hi, R, true) ) -> BoundsNone = true ; BoundsNone = false ),
    (   \+ ( between_rel(Rel, Lo, Hi, R, false) ) -> BoundsAll = true ; BoundsAll = false ).

% The small Ys for which C2*Y Rel R holds: [] for none, all for every one,
% else some.
solution_set(=, C2, R, L, T, S) :-
    (   R mod C2 =:= 0, Y is R // C2, Y >= L, Y =< T -> S = some ; S = [] ).
solution_set(\=, C2, R, L, T, S) :-
    (   R mod C2 =:= 0, Y is R // C2, Y >= L, Y =< T -> S = some ; S = all ).
solution_set(Rel, C2, R, L, T, S) :-
    order(Rel, Op, D),
    R2 is R + D,
    % C2*Y Op R2, Op =< or >=: Y at most floor(R2 / C2) or at least
    % ceiling(R2 / C2), as Op and the sign of C2 say.
    (   ( Op == (=<), C2 > 0 ; Op == (>=), C2 < 0 ) -> Lo = L, Up is min(T, R2 div C2)
    ;   Lo is max(L, -((-R2) div C2)), Up = T
    ),
    (   Lo > Up -> S = [] ; Lo =:= L, Up =:= T -> S = all ; S = some ).

order(=<, =<, 0).
order(<, =<, -1).
order(>=, >=, 0).
order(>, >=, 1).

% Some value V in Lo..Hi makes V Rel R true (Truth true) or false.
between_rel(=, Lo, Hi, R, true) :- R >= Lo, R =< Hi.
between_rel(=, Lo, Hi, R, false) :- Lo < Hi ; R =\= Lo.
between_rel(\=, Lo, Hi, R, Truth) :- between_rel(=, Lo, Hi, R, Opp), negate(Opp, Truth).
between_rel(=<, Lo, _, R, true) :- Lo =< R.
between_rel(=<, _, Hi, R, false) :- Hi > R.
between_rel(<, Lo, _, R, true) :- Lo < R.
between_rel(<, _, Hi, R, false) :- Hi >= R.
between_rel(>=, _, Hi, R, true) :- Hi >= R.
between_rel(>=, Lo, _, R, false) :- Lo < R.
between_rel(>, _, Hi, R, true) :- Hi > R.
between_rel(>, Lo, _, R, false) :- Lo =< R.

negate(true, false).
negate(false, true).

% B's domain: decided exactly where the bounds decide it, never against the
% exact answer, and open only where the answer is not known for sure.
ok(Got, Some, All, BoundsNone, BoundsAll) :-
    (   Got == 0 -> Some == false
    ;   Got == 1 -> All == true
    ;   Got == 0..1, BoundsNone == false, BoundsAll == false
    ).
