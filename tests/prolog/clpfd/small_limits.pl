% Linear constraints whose values or coefficients lie near the ends of the
% small integers (-2^60 .. 2^60-1), then labeling. A propagated bound past
% those ends leaves the variable's end open (Y in 2^59..sup for
% Y #= X * 2^59, X in 1..3): labeling takes such a variable after the
% others, so that the answers within the small integers come first and the
% first one past them is the overflow, in whatever order the variables are
% given. A coefficient past the small integers is the overflow of its own
% side as written.

big(N) :- N is 2^59.

% Y #= X * 2^59, X in 1..3: X = 1 fits, X = 2 is past the end.
times_big(X, Y) :- big(B), X in 1..3, Y #= X * B.

case(open_end_first_answer, X-Y, ( times_big(X, Y), once(label([X, Y])) ), [1-576460752303423488]).
case(open_end_listed_first, X-Y, ( times_big(X, Y), once(label([Y, X])) ), [1-576460752303423488]).
case(open_end_all, x, ( times_big(X, Y), label([X, Y]) ), error(representation_error(max_clpfd_integer))).
case(open_end_all_swapped, x, ( times_big(X, Y), label([Y, X]) ), error(representation_error(max_clpfd_integer))).
case(open_end_one, x, ( times_big(X, _), label([X]) ), error(representation_error(max_clpfd_integer))).
case(open_end_ff, x, ( times_big(X, Y), labeling([ff], [Y, X]) ), error(representation_error(max_clpfd_integer))).
case(open_end_down, x, ( times_big(X, Y), labeling([down], [Y, X]) ),
     error(representation_error(max_clpfd_integer))).
case(open_end_low_fail, X-Y, ( fd_flag(overflow, Old, fail), big(B), X in -3.. -1, Y #= X * B,
                               findall(X-Y, labeling([down], [Y, X]), L), fd_flag(overflow, _, Old), member(X-Y, L) ),
     [-1-(-576460752303423488), -2-(-1152921504606846976)]).
case(open_end_low_past, x, ( big(B), X in -3.. -1, Y #= X * B, label([Y, X]) ),
     error(representation_error(min_clpfd_integer))).
% A sum with a constant near the end; the answers that fit, under the flag
% overflow at fail.
case(open_end_sum_fail, X-Z-Y,
     ( fd_flag(overflow, Old, fail), K is 2^60 - 3, [X, Z] ins 0..2, Y #= X + Z + K,
       findall(X-Z-Y, label([Y, Z, X]), L0), fd_flag(overflow, _, Old), msort(L0, L), member(X-Z-Y, L) ),
     [0-0-1152921504606846973, 0-1-1152921504606846974, 0-2-1152921504606846975,
      1-0-1152921504606846974, 1-1-1152921504606846975, 2-0-1152921504606846975]).
% An open end that nothing bounds is still the instantiation error, once
% the variables of finite domain are fixed, and at once with none of them.
case(open_alone, x, ( times_big(_, Y), label([Y]) ), error(instantiation_error)).
case(open_unbounded_beside, x, ( X in 0..1, Y #> X, label([Y, X]) ), error(instantiation_error)).
case(open_under_selection, x, ( times_big(X, Y), labeling([variable(sel_first)], [Y, X]) ),
     error(instantiation_error)).
% Optimisation over variables with an open end.
case(open_end_minimize, X-Y, ( times_big(X, Y), labeling([minimize(X)], [Y, X]) ), [1-576460752303423488]).
% After backtracking over an overflow the same variables label afresh.
case(open_end_retried, X, ( times_big(X, Y), ( catch(label([Y, X]), error(_, _), fail) ; X = 1 ) ), [1, 1]).

% Coefficients past the small integers: the overflow on their side as
% written; -2^60, whose negation is past the largest, on that side.
case(coefficient_literal_high, x, _ #= _ * 1152921504606846976, error(representation_error(max_clpfd_integer))).
case(coefficient_literal_high_left, x, 1152921504606846976 * _ #= _, error(representation_error(max_clpfd_integer))).
case(coefficient_power_high, x, _ #= _ * 2^60, error(representation_error(max_clpfd_integer))).
case(coefficient_past_high, x, _ #= _ * 1152921504606846977, error(representation_error(max_clpfd_integer))).
case(coefficient_past_low, x, _ #= _ * -1152921504606846977, error(representation_error(min_clpfd_integer))).
case(coefficient_past_low_left, x, -1152921504606846977 * _ #= _, error(representation_error(min_clpfd_integer))).
case(coefficient_lowest, x, _ #= _ * -1152921504606846976, error(representation_error(max_clpfd_integer))).
case(coefficient_scalar_value, x, scalar_product([1], [_], #=, _ * 1152921504606846977),
     error(representation_error(max_clpfd_integer))).
case(coefficient_scalar_list, x, scalar_product([-1152921504606846977], [_], #=, _),
     error(representation_error(min_clpfd_integer))).
% A coefficient gathered from the factors of a product (a malformed state
% of the linear propagator, a system error, before).
case(coefficient_gathered, x, ( X in 0..3, _ #= 2 * X * (1152921504606846971 * X) ),
     error(representation_error(max_clpfd_integer))).
case(coefficient_gathered_fail, x, ( X in 0..3, fd_flag(overflow, Old, fail),
                                     ( _ #= 2 * X * (1152921504606846971 * X) -> R = true ; R = false ),
                                     fd_flag(overflow, _, Old), R == true ), []).

% Operands W + K1 and W - K2 of one operation, each a coreference of W,
% whose values lie far apart: the keys of the joined coreference list
% passed the small integers (an overflow, though every value fits).
case(far_operands_div, Y, ( W in -2..0, Y #= (W + 100) div (W - 1152921504606846969) ), [-1]).
case(far_operands_max, D, ( W in -2..0, Y #= max(W + 2^59, W - 2^59), fd_dom(Y, D) ),
     [576460752303423486..576460752303423488]).
case(far_operands_mod, Y, ( W in -1..0, Y #= (W + 2^59) mod (W - 2^59), label([W, Y]) ),
     [-2, 0]).
case(far_operands_labeled, W-Y, ( W in -1..0, Y #= (W + 2^59) rem (W - 2^59 - 1), label([Y, W]) ),
     [-1-576460752303423487, 0-576460752303423488]).
case(far_operands_product, x, ( W in -2..0, _ #= (W + 2^59) * (W - 2^59) ),
     error(representation_error(min_clpfd_integer))).

% Seeded: Y #= C*X + D*W + K over small domains of X and W, C, D and K
% drawn near the ends of the small integers, the variables labeled in a
% random order: the answers by exact arithmetic when every one fits, else
% the representation error of a side some answer passes.
test(seeded_limit_sums, ( bb_put(seed, 4711), \+ ( between(1, 300, I), \+ seeded_limit_sum(I) ) )).

near_end(V) :-
    random(6, S),
    random_between(-4, 4, E),
    (   S =:= 0 -> V is 2^59 + E
    ;   S =:= 1 -> V is -(2^59) + E
    ;   S =:= 2 -> V is 2^60 - 5 + E
    ;   S =:= 3 -> V is -(2^60) + 5 + E
    ;   random_between(-3, 3, V)
    ).

seeded_limit_sum(I) :-
    near_end(C), near_end(D0), near_end(K),
    (   random(2, 0) -> D = 0 ; D = D0 ),
    random_between(-3, 2, XL), random_between(0, 3, XW), XH is XL + XW,
    random_between(-2, 1, WL), random_between(0, 2, WW), WH is WL + WW,
    findall(X-W-Y, ( between(XL, XH, X), between(WL, WH, W), Y is C*X + D*W + K ), All),
    partition(fits, All, Fit, Past),
    (   Past == [] -> msort(Fit, Want)
    ;   findall(S, ( member(_-_-Y, Past), ( Y < 0 -> S = min_clpfd_integer ; S = max_clpfd_integer ) ), Sides),
        Want = error(Sides)
    ),
    random(6, Order),
    catch(( findall(X-W-Y, ( X in XL..XH, W in WL..WH, Y #= C*X + D*W + K, order_label(Order, X, W, Y) ), Got0),
            msort(Got0, Got) ),
          error(E, _), Got = raised(E)),
    (   agrees(Want, Got) -> true
    ;   format("instance ~d: Y #= ~d*X + ~d*W + ~d, X in ~d..~d, W in ~d..~d, order ~d~n  want ~q~n  got ~q~n",
               [I, C, D, K, XL, XH, WL, WH, Order, Want, Got]),
        fail
    ).

fits(_-_-Y) :- Y >= -(2^60), Y =< 2^60 - 1.

agrees(error(Sides), raised(representation_error(S))) :- !, memberchk(S, Sides).
agrees(Want, Got) :- Want == Got.

order_label(0, X, W, Y) :- label([X, W, Y]).
order_label(1, X, W, Y) :- label([Y, X, W]).
order_label(2, X, W, Y) :- label([W, Y, X]).
order_label(3, X, W, Y) :- labeling([ff], [Y, W, X]).
order_label(4, X, W, Y) :- labeling([down], [Y, X, W]).
order_label(5, X, W, Y) :- labeling([bisect], [X, Y, W]).

sel_first([X|Xs], X, Xs).
