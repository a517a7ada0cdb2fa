% Comparisons over an operation whose every value lies past the small
% integers (a power or a product of operands near 2^30, a square of one at
% or past it): its truth is plain, and reified, negated or posted it needs
% no value of the operation. Posted with the operation's value in a bounded
% domain it fails (no solution over the integers either); with that value
% open it is the overflow, as before. Under both overflow flags.

near(X) :- X in 1073741820..1073741830.
past(X) :- X in 1073741824..1073741830.
low(X) :- X in -1073741830.. -1073741820.

with_flag(F, G) :-
    fd_flag(overflow, Old, F),
    (   catch(G, E, true) -> fd_flag(overflow, _, Old), ( var(E) -> true ; throw(E) )
    ;   fd_flag(overflow, _, Old), fail
    ).

% Reified: the truth, both flags.
reified(C, B) :-
    member(F, [error, fail]),
    with_flag(F, B #<==> C).

case(reified_cube_equal, B, ( near(X), reified(X^3 #= 5, B) ), [0, 0]).
case(reified_cube_small_var, B, ( near(X), K in 0..10, reified(X^3 #= K, B) ), [0, 0]).
case(reified_cube_top_var, B, ( near(X), K in 0..1152921504606846975, reified(X^3 #= K, B) ), [0, 0]).
case(reified_cube_greater, B, ( near(X), reified(X^3 #> 5, B) ), [1, 1]).
case(reified_cube_not_equal, B, ( near(X), reified(X^3 #\= 5, B) ), [1, 1]).
case(reified_cube_low, B, ( low(X), reified(X^3 #= 5, B) ), [0, 0]).
case(reified_cube_low_less, B, ( low(X), reified(X^3 #< -5, B) ), [1, 1]).
case(reified_cube_product, B, ( near(X), reified(X*X*X #= 5, B) ), [0, 0]).
case(reified_fourth, B, ( low(X), reified(X^4 #=< 7, B) ), [0, 0]).
case(reified_square, B, ( past(X), reified(X*X #= 5, B) ), [0, 0]).
case(reified_square_abs, B, ( past(X), reified(abs(X*X) #= 5, B) ), [0, 0]).
case(reified_square_max, B, ( past(X), reified(max(X*X, 0) #< 3, B) ), [0, 0]).
case(reified_product, B, ( past(X), past(Y), reified(X*Y #= 5, B) ), [0, 0]).
case(reified_product_sum, B, ( past(X), past(Y), reified(X*Y - 3 #>= 2, B) ), [1, 1]).
% A truth left open by the ranges keeps the propagators: B stays 0..1.
case(reified_open, D, ( X in 1..1073741830, B #<==> (X^3 #= 8), fd_dom(B, D) ), [0..1]).
% Negated, and inside formulas.
case(negated_cube, D, ( near(X), #\ (X^3 #= 5), fd_dom(X, D) ), [1073741820..1073741830]).
case(negated_cube_fails, x, ( near(X), #\ (X^3 #> 5) ), []).
case(implied_cube, D, ( near(X), C #==> (X^3 #= 5), fd_dom(C, D) ), [0..0]).
case(disjunct_cube, C, ( near(X), (X^3 #= 5) #\/ C ), [1]).
case(conjunct_cube, x, ( near(X), #\ #\ ((X^3 #= 5) #/\ 1) ), []).
% Labeled after the reification, X keeps all its values.
case(labeled_after, N, ( near(X), B #<==> (X^3 #> 5), findall(X-B, label([X]), L), length(L, N) ), [11]).
% Posted: the value in a bounded domain fails, under both flags.
case(posted_cube_fails, F, ( member(F, [error, fail]), near(X), with_flag(F, X^3 #= 5) ), []).
case(posted_cube_bounded, F, ( member(F, [error, fail]), near(X), Z in 0..1000, with_flag(F, X^3 #= Z) ), []).
case(posted_product_fails, F, ( member(F, [error, fail]), past(X), past(Y), with_flag(F, X*Y #= 5) ), []).
case(posted_cube_low_fails, F, ( member(F, [error, fail]), low(X), with_flag(F, X^3 #= -5) ), []).
% With the value open, an overflow: raised, or a failure at fail.
case(posted_cube_open, x, ( near(X), X^3 #= _ ), error(representation_error(max_clpfd_integer))).
case(posted_cube_open_low, x, ( low(X), X^3 #= _ ), error(representation_error(min_clpfd_integer))).
case(posted_cube_open_fail, x, ( near(X), with_flag(fail, X^3 #= _) ), []).


% One truth in every order: bound before the posting (the operation then
% over integers only), bound after it, or labeled, under both flags.
% (An operand open at the posting: see unbounded_cube_bound_later below.)
order(1, X, V, C, B) :- X = V, B #<==> C.
order(2, X, V, C, B) :- X in V..V, B #<==> C.
order(3, X, V, C, B) :- X in 1..1073741830, B #<==> C, X = V.
% Negated: #\ C holds exactly where C is false.
order(4, X, V, C, B) :- ( X in 1..1073741830, #\ C, X = V -> B = 0 ; B = 1 ).
order(5, X, V, C, B) :- ( X = V, #\ C -> B = 0 ; B = 1 ).

in_every_order(X, C, V, B) :-
    member(F, [error, fail]), member(O, [1, 2, 3, 4, 5]),
    copy_term(X-C, X1-C1),
    with_flag(F, order(O, X1, V, C1, B)).

case(cube_orders, B, ( in_every_order(X, X^3 #= 5, 1073741825, B) ), [0, 0, 0, 0, 0, 0, 0, 0, 0, 0]).
case(cube_greater_orders, B, ( in_every_order(X, X^3 #> 5, 1048576, B) ), [1, 1, 1, 1, 1, 1, 1, 1, 1, 1]).
case(product_orders, B, ( in_every_order(X, X*X #=< 7, 1073741824, B) ), [0, 0, 0, 0, 0, 0, 0, 0, 0, 0]).
case(cube_open_k_orders, B, ( in_every_order(X, X^3 #= _, 1048576, B) ), [0, 0, 0, 0, 0, 0, 0, 0, 0, 0]).
% A small value in the same orders: the operation is posted as any other.
case(cube_small_orders, B, ( in_every_order(X, X^3 #= 1000, 10, B) ), [1, 1, 1, 1, 1, 1, 1, 1, 1, 1]).
% Labeled, the operation passing 2^60 at X = 2^20 within X's domain: every
% value keeps its answer, under both flags.
case(labeled_reaching, F-N, ( member(F, [error, fail]), X in 1048570..1048580,
     with_flag(F, ( B #<==> (X^3 #= K), findall(X, ( label([X]), B == 0 ), L) )), length(L, N) ),
     [error-5, fail-5]).
case(labeled_reaching_truth, F-L, ( member(F, [error, fail]), X in 1048574..1048578,
     Y in 1152921504606846974..1152921504606846975,
     with_flag(F, ( B #<==> (X^3 #> Y), findall(X-B, label([X]), L) )) ),
     [error-[1048574-0, 1048575-0, 1048576-1, 1048577-1, 1048578-1],
      fail-[1048574-0, 1048575-0, 1048576-1, 1048577-1, 1048578-1]]).
% An operand open at the posting is left to the propagators: bound past
% the point where the operation's values leave the small integers, the
% overflow is met.
case(unbounded_cube_bound_later, x, ( _ #<==> (X^3 #= 5), X = 1073741825 ),
     error(representation_error(max_clpfd_integer))).
% Where a variable of the model has to take a value past the small
% integers, the overflow stays: raised, or a failure at fail.
case(bound_cube_value, x, ( X = 2097152, _ #= X^3 ), error(representation_error(max_clpfd_integer))).
case(bound_cube_value_fail, x, ( X = 2097152, with_flag(fail, _ #= X^3) ), []).
% Quotients over a divisor of one sign, a power with a bounded exponent,
% and an open K, which holds small integers only.
case(reified_quotient, B, ( X in -1152921504606846976 .. -1152921504606846975, Y in -2.. -1,
     B #<==> (X // Y #= 5) ), [0]).
case(reified_power_exponent, B, ( X in 1048577..1048580, Y in 3..5, B #<==> (X^Y #= 5) ), [0]).
case(reified_cube_open_k, B, ( near(X), B #<==> (X^3 #= _) ), [0]).
