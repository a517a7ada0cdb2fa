% Small models of linear constraints over domains around 0 and below it,
% whose sums get auxiliary terms (1 - B and -B as operands of a product,
% an absolute value or a square), coefficients that negate, constants,
% and a variable met several times in one sum or on both sides (X + X -
% 2*X, A*B #= C with C then A). Each model is posted with its domains
% first and labeled: exactly the solutions found by enumeration (no
% overflow: every value stays small), under the flag overflow at error
% and at fail, posted once, after the same posting in a branch that
% failed, and with an unification after posting where the model has one.
%
% model(Name, Vars, Doms, Steps): Doms the value ranges of Vars, Steps
% the constraints:
%   c(Rel, L, R)        L Rel R
%   r(B, Rel, L, R)     B #<==> (L Rel R), B one of the labeled variables
%   d(T, E)             T #= E for an auxiliary T (not labeled)
%   s(Cs, Xs, Rel, V)   scalar_product(Cs, Xs, Rel, V)
%   u(X, Y)             X = Y, after every constraint

model(product_of_negations, [B], [-3..0], [d(X, 1 - B), d(Y, -B), c(#=, X * Y, 6)]).
model(product_of_negations_inline, [B], [-3..1], [c(#=, (1 - B) * (-B), 6)]).
model(negations_summed, [B], [-3..0], [d(X, 1 - B), d(Y, -B), c(#=, X + Y + B, 3)]).
model(negations_apart, [B], [-3..0], [d(X, 1 - B), d(Y, -B), c(#\=, X - Y, 1)]).
model(negations_less, [B, C], [-3..0, -2..1], [d(X, 1 - B), d(Y, -B), c(#<, X * Y, C - B)]).
model(negations_reified, [B, R], [-3..1, 0..1], [r(R, #=, (1 - B) * (-B), 6)]).
model(negations_reified_less, [B, R], [-3..1, 0..1], [r(R, #<, (-B) * (-B), 1 - B)]).
model(cancelled_summand, [X, B], [-2..2, -3..1], [c(#=, X + X - 2 * X + B, -2)]).
model(cancelled_apart, [X, B], [-2..2, -3..1], [c(#\=, X + X - 2 * X - B, 2)]).
model(cancelled_reified, [X, R], [-2..2, 0..1], [r(R, #<, X + X - 2 * X, X)]).
model(product_equals_factor, [A, B], [-3..3, -3..3], [c(#=, A * B, A)]).
model(product_unified_value, [A, B, C], [-3..3, -3..3, -3..3], [c(#=, A * B, C), u(A, C)]).
model(square_unified, [A, C], [-3..3, -9..9], [c(#=, A * A, C), c(#<, C, 1 - A), u(A, C)]).
model(negated_coefficients, [A, B], [-3..1, -3..1], [c(#=, -2 * A - (-3) * B, 2 - B)]).
model(negated_coefficients_odd, [A, B], [-3..1, -3..1], [c(#=, -2 * A - (-3) * B, 1 - B)]).
model(negated_constant_side, [A, B], [-3..0, -2..2], [c(#=<, -(A + B), -(-3)), c(#>, -A, B)]).
model(absolute_differences, [B], [-3..3], [c(#=, abs(B) - B, 4)]).
model(absolute_of_negation, [B, C], [-3..1, -2..2], [c(#=, abs(1 - B) + (-B), C + 4)]).
model(sum_value_expression, [A, B], [-3..1, -3..1], [s([1, 1], [A, B], #=, 1 - B)]).
model(scalar_repeated, [A, B], [-3..1, -3..1], [s([2, -1, -1], [A, A, B], #\=, -B)]).
model(scalar_negated_value, [A, B], [-3..0, -3..0], [s([-1, 2], [A, B], #<, -(A * B))]).
model(chained_auxiliaries, [B, C], [-3..0, -3..0], [d(X, 1 - B), d(Y, X - C), c(#=, X * Y, 12)]).
model(two_sums_unified, [A, B, C], [-3..2, -3..2, -3..2], [c(#=, A - B + C, -1), c(#\=, A + C, -B), u(A, C)]).
model(reified_pair, [A, B, R, S], [-2..1, -2..1, 0..1, 0..1], [r(R, #=, A + B, -1), r(S, #<, A - 1, -B), c(#=, R + S, 1)]).

test(small_models, forall(( model(Name, Vs, Doms, Steps), member(Flag, [error, fail]), member(Order, [once, retry]) ),
                          small_model_matches(Name, Flag, Order, Vs, Doms, Steps))).

small_model_matches(Name, Flag, Order, Vs0, Doms, Steps0) :-
    copy_term(Vs0-Steps0, Vs-Steps),
    findall(Vs, enumerated(Vs, Doms, Steps), Expected0),
    msort(Expected0, Expected),
    fd_flag(overflow, Old, Flag),
    catch(findall(Vs, posted(Order, Vs, Doms, Steps), Got0), Ball, Got0 = raised(Ball)),
    fd_flag(overflow, _, Old),
    (   Got0 = [_|_] -> msort(Got0, Got) ; Got = Got0 ),
    (   Got == Expected -> true
    ;   format("~w (overflow ~w, ~w): expected ~q~n  got ~q~n", [Name, Flag, Order, Expected, Got]), fail
    ).

posted(once, Vs, Doms, Steps) :- post_model(Vs, Doms, Steps), label(Vs).
posted(retry, Vs, Doms, Steps) :-
    (   post_model(Vs, Doms, Steps), fail ; true ),
    post_model(Vs, Doms, Steps),
    label(Vs).

post_model(Vs, Doms, Steps) :-
    maplist(in_range, Vs, Doms),
    exclude(unification, Steps, Cs),
    include(unification, Steps, Us),
    maplist(post_step, Cs),
    maplist(post_step, Us).

in_range(V, L..H) :- V in L..H.

unification(u(_, _)).

post_step(c(Rel, L, R)) :- G =.. [Rel, L, R], call(G).
post_step(r(B, Rel, L, R)) :- G =.. [Rel, L, R], B #<==> G.
post_step(d(T, E)) :- T #= E.
post_step(s(Cs, Xs, Rel, V)) :- scalar_product(Cs, Xs, Rel, V).
post_step(u(X, Y)) :- X = Y.

% Enumeration: the unifications first, then the values, the auxiliaries
% computed, every constraint checked.
enumerated(Vs, Doms, Steps) :-
    include(unification, Steps, Us),
    maplist(post_step, Us),
    maplist(in_values, Vs, Doms),
    include(definition, Steps, Ds),
    maplist(post_step_value, Ds),
    exclude(definition, Steps, Cs),
    maplist(holds, Cs).

in_values(V, L..H) :- between(L, H, V).

definition(d(_, _)).

post_step_value(d(T, E)) :- T is E.

holds(u(_, _)).
holds(c(Rel, L, R)) :- A is L, B is R, compare_values(Rel, A, B).
holds(r(B, Rel, L, R)) :- X is L, Y is R, ( compare_values(Rel, X, Y) -> B =:= 1 ; B =:= 0 ).
holds(s(Cs, Xs, Rel, V)) :- scalar_value(Cs, Xs, 0, S), W is V, compare_values(Rel, S, W).

scalar_value([], [], S, S).
scalar_value([C|Cs], [X|Xs], S0, S) :- S1 is S0 + C * X, scalar_value(Cs, Xs, S1, S).
