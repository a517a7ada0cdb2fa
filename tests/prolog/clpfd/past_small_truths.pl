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
reified(X, C, B) :-
    member(F, [error, fail]),
    with_flag(F, B #<==> C),
    X = X.

case(reified_cube_equal, B, ( near(X), reified(X, X^3 #= 5, B) ), [0, 0]).
case(reified_cube_small_var, B, ( near(X), K in 0..10, reified(X, X^3 #= K, B) ), [0, 0]).
case(reified_cube_top_var, B, ( near(X), K in 0..1152921504606846975, reified(X, X^3 #= K, B) ), [0, 0]).
case(reified_cube_greater, B, ( near(X), reified(X, X^3 #> 5, B) ), [1, 1]).
case(reified_cube_not_equal, B, ( near(X), reified(X, X^3 #\= 5, B) ), [1, 1]).
case(reified_cube_low, B, ( low(X), reified(X, X^3 #= 5, B) ), [0, 0]).
case(reified_cube_low_less, B, ( low(X), reified(X, X^3 #< -5, B) ), [1, 1]).
case(reified_cube_product, B, ( near(X), reified(X, X*X*X #= 5, B) ), [0, 0]).
case(reified_fourth, B, ( low(X), reified(X, X^4 #=< 7, B) ), [0, 0]).
case(reified_square, B, ( past(X), reified(X, X*X #= 5, B) ), [0, 0]).
case(reified_square_abs, B, ( past(X), reified(X, abs(X*X) #= 5, B) ), [0, 0]).
case(reified_square_max, B, ( past(X), reified(X, max(X*X, 0) #< 3, B) ), [0, 0]).
case(reified_product, B, ( past(X), past(Y), reified(X-Y, X*Y #= 5, B) ), [0, 0]).
case(reified_product_sum, B, ( past(X), past(Y), reified(X-Y, X*Y - 3 #>= 2, B) ), [1, 1]).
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


% Bound first, the operands make the operation an integer past the small
% integers: evaluated, that is the overflow, as before; and with an operand
% left unbounded when posting, the overflow is met once it is bound.
case(bound_cube_first, x, ( X = 1073741825, _ #<==> (X^3 #= 5) ), error(representation_error(max_clpfd_integer))).
case(unbounded_cube_bound_later, x, ( _ #<==> (X^3 #= 5), X = 1073741825 ),
     error(representation_error(max_clpfd_integer))).
% Quotients over a divisor of one sign, a power with a bounded exponent,
% and an open K, which holds small integers only.
case(reified_quotient, B, ( X in -1152921504606846976 .. -1152921504606846975, Y in -2.. -1,
     B #<==> (X // Y #= 5) ), [0]).
case(reified_power_exponent, B, ( X in 1048577..1048580, Y in 3..5, B #<==> (X^Y #= 5) ), [0]).
case(reified_cube_open_k, B, ( near(X), B #<==> (X^3 #= _) ), [0]).
