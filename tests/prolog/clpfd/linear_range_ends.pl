% Linear constraints at the ends of the small integers. An answer that
% needs a value past them is an overflow (a failure under the flag
% overflow at fail), never left out: a bound a sum gives past an end of a
% variable without one there leaves that end open (made the end, it would
% prune the other summands of the answers that need the values past it),
% and a reified constraint whose open summand would have to pass an end to
% make it true (or false) stays undecided. Where every value passes the
% end, it is an overflow at once, as a constant past it is.
%
% The seeded random part (LV_RANGE_ENDS_SEED, LV_RANGE_ENDS_INSTANCES)
% posts B #<==> (C1*X + C2*Y + W1 - W2 Rel K), W1 = W2 fixed after it, X
% fixed before or after to a value near an end or near 0, Y without bounds,
% K near an end or near 0: B must be 0 where no integer Y makes the
% relation hold, 1 where every one does, and open where some do and some
% do not (or where only divisibility decides).
% LV_FOLDED_SEED, LV_FOLDED_INSTANCES: sums whose constant is written with
% an operation past the small integers post as the same sum with the
% constant folded.

top(T) :- T is 2^60 - 1.
bottom(B) :- B is -(2^60).

% A coefficient of -2^60 once the relation is normalised (2^60 on the
% other side, or -2^60 given to scalar_product/4): relations are normalised
% and negated by negating each coefficient, and 2^60 is past the small
% integers, so it is an overflow as 2^61 is (these made a malformed state
% of the linear propagator, a system error), of the largest end, which
% 2^60 passes, whichever side it is written on; a failure under the flag
% overflow at fail.
case(coefficient_bottom_ge, x, ( top1(K), V in 1..2, _ #>= K * V ), error(representation_error(max_clpfd_integer))).
case(coefficient_bottom_gt, x, ( top1(K), V in 0..1, _ #> K * V ), error(representation_error(max_clpfd_integer))).
case(coefficient_bottom_reified, x, ( top1(K), V in 0..1, _ #<==> (_ #>= K * V) ),
     error(representation_error(max_clpfd_integer))).
case(coefficient_bottom_scalar, x, ( bottom(C), [V, W] ins 0..1, scalar_product([C, 1], [V, W], #>=, 0) ),
     error(representation_error(max_clpfd_integer))).
case(coefficient_bottom_scalar_gt, x, ( bottom(C), [V, W] ins 0..1, scalar_product([1, C], [V, W], #>, -1) ),
     error(representation_error(max_clpfd_integer))).
case(coefficient_bottom_fail, x, ( bottom(C), [V, W] ins 0..1,
     setup_call_cleanup(fd_flag(overflow, F, fail), scalar_product([C, 1], [V, W], #>=, 0), fd_flag(overflow, _, F)) ), []).

top1(K) :- K is 2^60.

case(reified_past_bottom, D, ( bottom(L), B #<==> (X - _Y + Z #= 0), Z = L, X = -1, fd_dom(B, D) ), [0..1]).
case(reified_past_bottom_other_order, D, ( bottom(L), B #<==> (X - _Y + Z #= 0), X = -1, Z = L, fd_dom(B, D) ), [0..1]).
case(reified_past_bottom_constant, D, ( bottom(L), B #<==> (X - _Y + L #= 0), X = -1, fd_dom(B, D) ), [0..1]).
case(reified_past_top, D, ( top(T), B #<==> (2 * X + _Y #= T + 5), X = 1, fd_dom(B, D) ), [0..1]).
case(reified_disequation_past, D, ( bottom(L), B #<==> (X - _Y + Z #\= 0), Z = L, X = -1, fd_dom(B, D) ), [0..1]).
case(reified_always_below, D, ( K is 2^61, B #<==> (_X + _Y #=< K), fd_dom(B, D) ), [0..1]).
case(reified_never_above, D, ( K is 2^61, B #<==> (_X + _Y #> K), fd_dom(B, D) ), [0..1]).
case(reified_within, D, ( bottom(L), B #<==> (X - _Y + Z #= 0), Z = L, X = 0, fd_dom(B, D) ), [0..1]).
case(reified_within_decided, Y, ( bottom(L), B #<==> (X - Y + Z #= 0), Z = L, X = 0, B = 1 ), [L]) :- bottom(L).

% A bound past an end, where the variable has no bound there: the end
% stays open; the answers that need a value past it are an overflow when
% labeling meets them (the first five are small).
case(bound_at_top, D, ( top(T), K is T - 4, Y in 0..10, W in 0..1, X #= 2 * Y + K + W, fd_dom(X, D) ), [K..sup]) :-
    top(T), K is T - 4.
case(bound_at_top_labeled, [X, Y, W], ( top(T), K is T - 4, Y in 0..10, W in 0..1, X #= 2 * Y + K + W,
                                        label([Y, W]) ), error(representation_error(max_clpfd_integer))).
case(bound_at_top_first, [X, Y, W], ( top(T), K is T - 4, Y in 0..10, W in 0..1, X #= 2 * Y + K + W,
                                      once(label([Y, W])) ), [[K, 0, 0]]) :-
    top(T), K is T - 4.
case(bound_at_top_past_fail, R, ( top(T), K is T - 4, Y in 0..10, W in 0..1, X #= 2 * Y + K + W,
                                  fd_flag(overflow, F, fail), findall(X, label([Y, W]), R), fd_flag(overflow, _, F) ),
     [Sols]) :-
    top(T), K is T - 4, findall(V, ( member(Y-W, [0-0, 0-1, 1-0, 1-1, 2-0]), V is 2 * Y + K + W ), Sols).
case(bound_at_bottom, D, ( bottom(L), K is L + 4, Y in -10..0, X #= 3 * Y + K, fd_dom(X, D) ), [inf..K]) :-
    bottom(L), K is L + 4.
case(bound_at_top_inequation, D, ( top(T), K is T - 4, Y in 0..10, X #=< 2 * Y + K, fd_dom(X, D) ), [inf..sup]).
case(bound_open_summand, D, ( top(T), K is T - 4, Y in 0..10, Z in K..sup, X #= Y + Z, fd_dom(X, D) ), [K..sup]) :-
    top(T), K is T - 4.
case(bound_then_past, x, ( top(T), K is T - 4, Y in 0..10, _X #= 2 * Y + K, Y #>= 3 ),
     error(representation_error(max_clpfd_integer))).
% Every value past the end.
case(all_past_top, x, ( bottom(L), _ - Y + Z #= 0, Z = L, Y = 0 ), error(representation_error(max_clpfd_integer))).
case(all_past_bottom, x, ( top(T), _ - Y + Z #= 0, Z = T, Y = -2 ), error(representation_error(min_clpfd_integer))).
case(all_past_top_fail, R, ( bottom(L), fd_flag(overflow, Old, fail),
                             ( _ - Y + Z #= 0, Z = L, Y = 0 -> R = true ; R = false ),
                             fd_flag(overflow, _, Old) ), [false]).

% Two summands with coefficients 1 and -1 (indexicals), and one.
case(unit_sum_at_top, D, ( top(T), K is T - 4, X + Y #= K, Y in -10..0, fd_dom(X, D) ), [K..sup]) :- top(T), K is T - 4.
case(unit_sum_labeled, L, ( top(T), K is T - 4, _X + Y #= K, Y in -10..0, findall(Y, labeling([down], [Y]), L) ),
     error(representation_error(max_clpfd_integer))).
case(unit_sum_labeled_fail, L, ( top(T), K is T - 4, _X + Y #= K, Y in -10..0,
                                 fd_flag(overflow, F, fail), findall(Y, labeling([down], [Y]), L),
                                 fd_flag(overflow, _, F) ), [[0, -1, -2, -3, -4]]).
case(unit_sum_at_bottom, D, ( bottom(L), K is L + 4, X + Y #= K, Y in 0..10, fd_dom(X, D) ), [inf..K]) :-
    bottom(L), K is L + 4.
case(unit_inequation_at_top, D, ( top(T), K is T - 4, X #=< Y + K, Y in 0..10, X #>= K, fd_dom(X, D) ), [K..sup]) :-
    top(T), K is T - 4.
case(unit_inequation_at_bottom, D, ( bottom(L), K is L + 4, X + Y #>= K, Y in 0..10, X #=< K, fd_dom(X, D) ), [inf..K]) :-
    bottom(L), K is L + 4.
case(unit_reified_sum_past, D, ( top(T), K is T - 4, B #<==> (X + _ #= K), X = -10, fd_dom(B, D) ), [0..1]).
case(unit_reified_difference_past, D, ( bottom(L), V is L + 2, B #<==> (V - _ #= 5), fd_dom(B, D) ), [0..1]).
case(unit_reified_difference_bound, D, ( bottom(L), V is L + 2, B #<==> (X - _ #= 5), X = V, fd_dom(B, D) ), [0..1]).
case(unit_reified_holds_at_top, D, ( top(T), B #<==> (_ #=< Y + 1), Y = T, fd_dom(B, D) ), [0..1]).
case(unit_reified_fails_at_top, D, ( top(T), B #<==> (_ #> Y + 1), Y = T, fd_dom(B, D) ), [0..1]).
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

% A coefficient past the small integers is named by the sign of its term
% on the side where it is written (the right side's terms are negated into
% the relation's form, which named them the other way round).
case(product_right_positive, x, ( half(P), _ #= 3 * X * X * P ), error(representation_error(max_clpfd_integer))).
case(product_right_negative, x, ( half(P), N is -P, _ #= 3 * X * X * N ), error(representation_error(min_clpfd_integer))).
case(product_left_positive, x, ( half(P), 3 * X * X * P #= _ ), error(representation_error(max_clpfd_integer))).
case(product_left_negative, x, ( half(P), N is -P, 3 * X * X * N #= _ ), error(representation_error(min_clpfd_integer))).
case(term_right_positive, x, ( half(P), _ #=< _ + X * P * 4 ), error(representation_error(max_clpfd_integer))).
case(term_right_negated, x, ( half(P), _ #= -(X * P * 4) ), error(representation_error(min_clpfd_integer))).
case(term_right_reified, x, ( half(P), _ #<==> (_ #= X * P * 4) ), error(representation_error(max_clpfd_integer))).
case(term_scalar_value, x, ( half(P), scalar_product([1], [_], #=, X * P * 4) ),
     error(representation_error(max_clpfd_integer))).
case(term_both_sides, x, ( half(P), X * P * 2 #= -(X * P * 2) ), error(representation_error(max_clpfd_integer))).

half(P) :- P is 2^59.

% X #= Y + K makes X and Y coreferences of each other, which share their
% values: a domain that moves a partner past an end of the small integers
% is an overflow (a failure under the flag overflow at fail), where it was
% cut there (leaving out the answers that need the partner past the end),
% whether told before or after; where the partner is bounded on that side,
% the values without a partner go (exact).
case(coreference_at_top, x, ( top(T), M is T - 2, _X #= Y + 5, Y in 0..M ), error(representation_error(max_clpfd_integer))).
case(coreference_at_top_before, x, ( top(T), M is T - 2, Y in 0..M, _ #= Y + 5 ),
     error(representation_error(max_clpfd_integer))).
case(coreference_at_bottom, x, ( bottom(L), M is L + 3, _X #= Y - 5, Y in M..0 ), error(representation_error(min_clpfd_integer))).
case(coreference_labeled, Xs, ( top(T), M is T - 7, X #= Y + 5, Y in M..T, findall(X, label([X]), Xs) ),
     error(representation_error(max_clpfd_integer))).
case(coreference_chain, x, ( top(T), X #= Y + 5, _ #= X + 5, Y in 0..T ), error(representation_error(max_clpfd_integer))).
case(coreference_cut_to_value, X-Y, ( top(T), K is T - 3, X #= Y + 5, Y in 0 \/ K..T ),
     error(representation_error(max_clpfd_integer))).
case(coreference_cut_intervals, x, ( top(T), K is T - 10, X #= Y + 5, X #= _ - 3, Y in 0..1 \/ K..T ),
     error(representation_error(max_clpfd_integer))).
% Under the flag overflow at fail the values of Y that move X past the end
% fail, and the others stay (this failed outright).
case(coreference_past_fail, L, under_fail(D-DY, ( top(T), M is T - 2, X #= Y + 5, Y in 0..M, fd_dom(X, D), fd_dom(Y, DY) ), L),
     [[5..T-0..K]]) :- top(T), K is T - 5.
case(coreference_bounded_partner, D-DY, ( top(T), X in 0..T, X #= Y + 5, Y in 0..T, fd_dom(X, D), fd_dom(Y, DY) ),
     [5..T-0..M]) :- top(T), M is T - 5.
case(coreference_bounded_before, DY, ( top(T), X in 0..T, Y in 0..T, X #= Y + 5, fd_dom(Y, DY) ), [0..M]) :-
    top(T), M is T - 5.
case(coreference_bounded_labeled, Xs, ( top(T), M is T - 7, X in 0..T, X #= Y + 5, Y in M..T, findall(X, label([X]), Xs) ),
     [[A, B, T]]) :- top(T), A is T - 2, B is T - 1.
case(coreference_wide_shift, D, ( top(T), A is T - 6, B is T - 4, X #= Y + 2^60 - 6, Z #= Y - 2^60 + 3, X in A..B,
                                   fd_dom(Z, D) ), [L2..L4]) :- bottom(L), L2 is L + 2, L4 is L + 4.
case(coreference_undone, D, ( top(T), _X #= Y + 5, fd_flag(overflow, F, fail), ( Y in 0..T, fail ; fd_dom(Y, D) ),
                              fd_flag(overflow, _, F) ), [inf..sup]).
case(coreference_all_past, x, ( top(T), K is T - 3, _X #= Y + 5, Y in K..T ),
     error(representation_error(max_clpfd_integer))).
case(one_var_past_top, D, ( K is 2^61, X #=< K, fd_dom(X, D) ), [inf..sup]).
case(one_var_past_bottom, D, ( K is -(2^61), X #> K, fd_dom(X, D) ), [inf..sup]).

% ---------------------------------------------------------------------------
% Random sums of two summands with coefficients 1 and -1 (LV_UNIT_ENDS_SEED,
% LV_UNIT_ENDS_INSTANCES): C1*X + C2*Y Rel K, Y in a range near an end, near
% 0 or past, posted before or after the sum, X open: X's domain must be the
% values that some Y allows, an end past the small integers open (inf or
% sup), or the sum fails where every X is past them (the flag overflow is
% at fail). X - Y #= K makes X and Y coreferences of each other, which
% share their values: the values of Y that move X past an end fail, and
% the others stay (it fails where none is left). The offset and its
% negation must both be small integers (K = -2^60 is none: X - Y #= -2^60
% is a sum like any other, whose open end stays).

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

% A..B: X's values, C1*X Op K - C2*Y for some Y in Y0..Y1, an end past
% the small integers open (for coreferences cut at the end).
unit_expected(C1, C2, Op, K, Y0, Y1, A, B) :-
    R0 is K - C2 * Y0, R1 is K - C2 * Y1, Lo is min(R0, R1), Hi is max(R0, R1),
    unit_range(Op, Lo, Hi, A0, B0),
    (   C1 =:= 1 -> A1 = A0, B1 = B0 ; unit_negated(B0, A1), unit_negated(A0, B1) ),
    bottom(L), top(T),
    (   Op == (#=), C1 =\= C2, K > L, K =< T
    ->  A is max(A1, L), B is min(B1, T)
    ;   ( A1 == inf -> A = inf ; A1 >= L, A1 =< T -> A = A1 ; A1 < L -> A = inf ; A = A1 ),
        ( B1 == sup -> B = sup ; B1 =< T, B1 >= L -> B = B1 ; B1 > T -> B = sup ; B = B1 )
    ).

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
    C =.. [Op, C1 * X + C2 * _Y + W1 - W2, K],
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
% exactly where every integer Y decides it.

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

% Some: an integer Y (small or not) makes C2*Y Rel R hold; All: every
% integer Y does; BoundsNone, BoundsAll: the bounds alone decide it (only
% divisibility decides = and \=).
expected(Rel, C2, R, Some, All, BoundsNone, BoundsAll) :-
    (   Rel == (=) -> ( R mod C2 =:= 0 -> Some = true ; Some = false ), All = false
    ;   Rel == (\=) -> ( R mod C2 =:= 0 -> All = false ; All = true ), Some = true
    ;   Some = true, All = false
    ),
    (   abs(C2) =:= 1 -> BoundsNone = true, BoundsAll = true ; BoundsNone = false, BoundsAll = false ).

% B's domain: decided never against the exact answer over the integers, and
% open only where it is not decided by them, or only divisibility decides.
ok(Got, Some, All, BoundsNone, BoundsAll) :-
    (   Got == 0 -> Some == false
    ;   Got == 1 -> All == true
    ;   Got == 0..1, ( Some == true, All == false ; BoundsNone == false ; BoundsAll == false )
    ).

% ---------------------------------------------------------------------------
% Answers that need a value past the small integers, through the user's
% door: an overflow (a failure under the flag overflow at fail), never left
% out. Each left out every answer but the first before (the bound past the
% end was made the end, which pruned the other variables): the sum Z of X
% in 1..2 and Y in 2^60-2..2^60-1 was fixed to 2^60-1, X and Y labeled to
% one of their four answers.
case(past_sum_domain, D, ( top(T), A is T - 1, X in 1..2, Y in A..T, Z #= X + Y, fd_dom(Z, D) ), [T..sup]) :- top(T).
case(past_sum_labeled, X-Y, ( top(T), A is T - 1, X in 1..2, Y in A..T, _ #= X + Y, label([X, Y]) ),
     error(representation_error(max_clpfd_integer))).
case(past_sum_posted_first, X-Y, ( top(T), A is T - 1, _ #= X + Y, X in 1..2, Y in A..T, label([X, Y]) ),
     error(representation_error(max_clpfd_integer))).
case(past_sum_bounded, X-Y, ( top(T), A is T - 1, X in 1..2, Y in A..T, Z #= X + Y, Z #=< T, label([X, Y]) ),
     [1-A]) :- top(T), A is T - 1.
case(past_scaled_sum, X, ( top(T), X in 0..2, _ #= 3 * X + T, label([X]) ), error(representation_error(max_clpfd_integer))).
case(past_scaled_sum_wide, X, ( top(T), X in 0..1, W in 0..1, _ #= 3 * X + T + W, label([X, W]) ),
     error(representation_error(max_clpfd_integer))).
case(past_scaled_sum_bottom, X, ( bottom(L), X in 0..2, _ #= L - 3 * X, label([X]) ),
     error(representation_error(min_clpfd_integer))).
case(past_scaled_sum_fail, L, ( top(T), X in 0..2, _ #= 3 * X + T,
                                fd_flag(overflow, F, fail), findall(X, label([X]), L), fd_flag(overflow, _, F) ),
     [[0]]).
case(past_reified_sum, B-X, ( top(T), A is T - 1, X in 1..2, Y in A..T, Z #= X + Y, B #<==> (Z #= T), label([X, Y, B]) ),
     error(representation_error(max_clpfd_integer))).
case(past_reified_check, D, ( bottom(L), K is L + 2, B #<==> (X - _Y #>= K), X = 2, fd_dom(B, D) ), [0..1]).
% Through auxiliaries: abs(-2^60) and max(X, Y) + 1 past the end. abs(V1)
% left out V1 = -2^60 (no magnitude for it); Z #= max(X, Y) + 1 cut the
% maximum (a coreference of Z) at 2^60 - 2.
case(past_abs_term, V1, ( bottom(L), L2 is L + 2, V0 = -2, V1 in L..L2, V0 + V0 #< abs(V1), label([V1]) ),
     error(representation_error(max_clpfd_integer))).
case(past_abs_term_fail, R, ( bottom(L), L2 is L + 2, V1 in L..L2, fd_flag(overflow, F, fail),
                              findall(V1, ( -4 #< abs(V1), label([V1]) ), R), fd_flag(overflow, _, F) ), [[A, B]]) :-
    bottom(L), A is L + 1, B is L + 2.
case(past_abs_difference, X-Y, ( bottom(L), L1 is L + 1, abs(X - Y) #> 5, X in 0..1, Y in L..L1, label([X, Y]) ),
     error(representation_error(max_clpfd_integer))).
case(past_max_offset, X-Y, ( top(T), A is T - 1, X in 1..2, Y in A..T, _ #= max(X, Y) + 1, label([X, Y]) ),
     error(representation_error(max_clpfd_integer))).
case(past_offset_posted_after, M, ( top(T), A is T - 1, M in A..T, _ #= M + 1, label([M]) ),
     error(representation_error(max_clpfd_integer))).

% ---------------------------------------------------------------------------
% The greatest (least) small integer taken out of a domain open there: the
% values past it are left, and no domain holds them beside small values.
% Under the flag overflow at error that is the overflow; at fail the values
% past fail anyway and the cut is exact. The end was dropped under both
% flags before (0..sup without 2^60-1 gave 0..2^60-2), so that an answer
% that needs a value past it was left out: X = 2^60-1 below, A = 2^60.
% end_case(Name, Template, Goal, UnderError, UnderFail): the answers, or
% under error the overflow's side (max, min).
end_case(neq_open, D, ( top(T), X in 0..sup, X #\= T, fd_dom(X, D) ), max, [0..A]) :- top(T), A is T - 1.
end_case(neq_open_bottom, D, ( bottom(L), X in inf..0, X #\= L, fd_dom(X, D) ), min, [A..0]) :- bottom(L), A is L + 1.
end_case(neq_bound_later, D, ( top(T), X in 0..sup, X #\= Y, Y = T, fd_dom(X, D) ), max, [0..A]) :- top(T), A is T - 1.
end_case(neq_then_sum, X, ( top(T), A is T - 1, V #\= T, V #= X + 1, X in A..T, label([X]) ), max, []).
end_case(neq_then_sum_bottom, X, ( bottom(L), A is L + 1, V #\= L, V #= X - 1, X in L..A, label([X]) ), min, []).
end_case(neq_reified_abs, X-Y, ( top(T), bottom(L), L1 is L + 1,
                                 C #<==> (abs(X - Y) #\= T), C = 1, X in 0..1, Y in L..L1, label([X, Y]) ), max, []).
end_case(neq_reified_abs_mirror, X-Y, ( top(T), bottom(L), L1 is L + 1,
                                        C #<==> (abs(X - Y) #\= T), C = 1, Y in 0..1, X in L..L1, label([X, Y]) ),
         max, []).
end_case(not_in_value, D, ( top(T), X in 0..sup, X in \ {T}, fd_dom(X, D) ), max, [0..A]) :- top(T), A is T - 1.
end_case(negated_in_value, D, ( bottom(L), X in inf..0, #\ X in {L}, fd_dom(X, D) ), min, [A..0]) :-
    bottom(L), A is L + 1.
end_case(all_different_value, D, ( top(T), all_different([X, Y]), X in 0..sup, Y = T, fd_dom(X, D) ), max, [0..A]) :-
    top(T), A is T - 1.
end_case(precede_value, D, ( top(T), X in 0..sup, value_precede_chain([1, T], [X]), fd_dom(X, D) ), max, [0..A]) :-
    top(T), A is T - 1.
% Through abs, coreferences, a remainder and a set complement: abs(X)
% with X open below and holding -2^60 gave no magnitude for it (the first
% gave Y = 1 alone, the second failed); a coreference told its domain after
% the equation (or before it) failed outright under fail, as did a told set that held
% values past the end beside small ones (the complement's part past
% 2^60-1); a range taken out up to the end cut it under error.
end_case(abs_difference_labeled, Y, ( top(T), V is 1 - T, _ #= abs(V - Y), Y in 1..3, label([Y]) ), max, [1]).
end_case(abs_open_below, D, ( bottom(L), A #= abs(X), X in inf..L, fd_dom(A, D) ), max, []).
end_case(coreference_told_later, DV-DA, ( top(T), K is T - 1, A #= V + K, V in 1..2, fd_dom(V, DV), fd_dom(A, DA) ),
         max, [1..1-T..T]) :- top(T).
end_case(coreference_labeled_later, V-A, ( top(T), K is T - 1, A #= V + K, V in 1..2, label([V]) ), max, [1-T]) :-
    top(T).
end_case(coreference_holes, DV-DA, ( top(T), K is T - 1, A #= V + K, V in -2..3, V #\= 0, fd_dom(V, DV), fd_dom(A, DA) ),
         max, [(-2.. -1\/1)-(A1..A2\/T)]) :- top(T), A1 is T - 3, A2 is T - 2.
end_case(coreference_bottom_later, DV-DA, ( top(T), K is T - 1, A #= V - K, V in -3.. -1, fd_dom(V, DV), fd_dom(A, DA) ),
         min, [(-2.. -1)-(L..L1)]) :- bottom(L), L1 is L + 1.
end_case(coreference_domain_first, DV-DA, ( top(T), K is T - 1, V in 1..2, A #= V + K, fd_dom(V, DV), fd_dom(A, DA) ),
         max, [1..1-T..T]) :- top(T).
end_case(coreference_bottom_domain_first, DV-DA, ( top(T), K is T - 1, V in -3.. -1, A #= V - K, fd_dom(V, DV), fd_dom(A, DA) ),
         min, [(-2.. -1)-(L..L1)]) :- bottom(L), L1 is L + 1.
end_case(remainder_at_top, D, ( top(T), Z #= _ rem Y, Z = T, fd_dom(Y, D) ), max, [inf..L]) :- bottom(L).
end_case(complement_range_to_top, D, ( top(T), Y in 5..T, X in 0..sup, outside(X, Y), fd_dom(X, D) ), max, [0..4]).
end_case(complement_union, D, ( top(T), Y in 0..3 \/ 10..T, X in -5..2 \/ 5..sup, outside_or_zero(X, Y), fd_dom(X, D) ),
         max, [-5..0\/5..9]).
% A coreference whose domain is open at an end and has a hole beside it:
% under fail the open part every value of which moves the partner past the
% end was handed to the partner as a part past the small integers, and the
% whole query failed (A #\= -1 below: A = V + 2^60-1 needs V past -2^60).
end_case(coreference_open_hole, DV-DA, ( top(T), A #= V + T, A #\= -1, fd_dom(V, DV), fd_dom(A, DA) ), min,
         [(L1..sup)-(0..sup)]) :- bottom(L), L1 is L + 1.
end_case(coreference_open_hole_labeled, V-A, ( top(T), A #= V + T, A #\= -1, V in -2..0, label([V]) ), min,
         [-2-T2, -1-T1, 0-T]) :- top(T), T1 is T - 1, T2 is T - 2.
end_case(coreference_open_holes, DV-DA, ( top(T), A #= V + T, A #\= -5, A #\= 2, fd_dom(V, DV), fd_dom(A, DA) ), min,
         [(L..L2\/L4..sup)-(-1..1\/3..sup)]) :- bottom(L), L2 is L + 2, L4 is L + 4.
% A sum whose propagation met an overflow in a branch that then failed (or
% raised) kept that overflow and reported it in every later run, so that
% the answers after it were lost (Y = 2^60-3 with X = 2 below, both after
% Y = 2^60-1 failed) or raised the overflow under error.
end_case(sum_after_past_branch, X-Y, ( top(T), T2 is T - 2, X + Y #= _, X in 1..2, Y in T2..T, label([X, Y]) ), max,
         [1-T2, 1-T1, 2-T2]) :- top(T), T1 is T - 1, T2 is T - 2.
end_case(difference_after_past_branch, X-Y, ( bottom(L), L2 is L + 2, Y - X #= _, X in 1..2, Y in L..L2, label([X, Y]) ),
         min, [1-L1, 1-L2, 2-L2]) :- bottom(L), L1 is L + 1, L2 is L + 2.
end_case(offset_after_past_branch, V-A, ( bottom(L), A #= V + L, A #\= 1, V in -1..1, label([V]) ), min, [0-L, 1-L1]) :-
    bottom(L), L1 is L + 1.
end_case(sum_after_caught_overflow, x, ( top(T), T2 is T - 2, X + Y #= _, X in 1..2, Y in T2..T,
                                         ( catch(( Y = T, X = 1 ), error(representation_error(_), _), fail) ; true ),
                                         Y = T2, X = 1 ), [x], [x]).
% Companions: no end to lose.
end_case(neq_bounded, D, ( top(T), X in 0..T, X #\= T, fd_dom(X, D) ), [0..A], [0..A]) :- top(T), A is T - 1.
end_case(neq_next_to_end, D, ( top(T), A is T - 1, X in 0..sup, X #\= A, fd_dom(X, D) ), [0..B\/T..sup],
         [0..B\/T..sup]) :- top(T), B is T - 2.

outside(X, Y) +: X in \dom(Y).
outside_or_zero(X, Y) +: X in \dom(Y) \/ {0}.

case(end_error(N), T, G, E) :-
    end_case(N, T, G, E0, _),
    (   atom(E0) -> atom_concat(E0, '_clpfd_integer', R), E = error(representation_error(R)) ; E = E0 ).
case(end_fail(N), L, under_fail(T, G, L), [F]) :- end_case(N, T, G, _, F).

% findall(T, G, L) under the flag overflow at fail, the flag restored.
under_fail(T, G, L) :-
    fd_flag(overflow, Old, fail),
    catch(findall(T, G, L), E, true),
    fd_flag(overflow, _, Old),
    (   var(E) -> true ; throw(E) ).
