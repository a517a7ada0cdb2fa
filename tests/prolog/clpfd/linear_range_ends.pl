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

top(T) :- T is 2^60 - 1.
bottom(B) :- B is -(2^60).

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

% ---------------------------------------------------------------------------
% Random reified constraints with an open summand.

test(random_reified_ends, random_reified).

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
