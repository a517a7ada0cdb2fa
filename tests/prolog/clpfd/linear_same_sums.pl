% Constraints on a sum that an equation holds at a constant. X #= Y + C
% makes X and Y coreferences: a constraint between the two (or between
% coreferences of each) is decided by their offset, posted before or after
% the equation, also once the coreferences are unified with other ones. A
% linear equation decides a disequation or inequation over the same
% summands (scaled or negated), posted in either order. Over unbounded
% domains such a pair fails at once when no integer satisfies both. A
% coreference keeps each variable within the small integers less the
% offset (Y in 0..1, X #= Y + (2^60 - 1) gives Y = 0).
%
% The seeded random part (LV_SAME_SUMS_SEED, LV_SAME_SUMS_INSTANCES) posts
% an equation and a second constraint over the same sum, written in several
% ways: over unbounded domains the pair must fail exactly when the sum's
% value the equation fixes breaks the other (the sum takes every multiple
% of its coefficients' divisor), and over small domains, or domains at the
% top of the small integers, posted before or after, after a failed branch
% or with a variable unified in later, labeling must give exactly the
% solutions found by enumeration. A third series posts X #\= Y and
% abs(X - Y) #\= K among equations on differences, a variable possibly on
% both sides, against enumeration.

top(T) :- T is 2^60 - 1.
bottom(B) :- B is -(2^60).

case(equation_then_disequation, x, ( X #= Y + 3, X #\= Y + 3 ), []).
case(disequation_then_equation, x, ( X #\= Y + 3, X #= Y + 3 ), []).
case(equation_then_less, x, ( X #= Y + 3, X #< Y + 3 ), []).
case(equation_then_greater, x, ( X #= Y + 3, Y + 3 #< X ), []).
case(order_then_equation, x, ( X #=< Y + 2, X #= Y + 3 ), []).
case(equation_then_other_constant, [X, Y], ( X #= Y + 3, X #\= Y + 4, X #< Y + 9, X = 5 ), [[5, 2]]).
case(equation_leaves_no_disequation, G, ( X #= Y + 3, X #\= Y + 4, copy_term(X-Y, X-Y, G) ), [[X #= Y + 3]]).
case(difference_then_disequation, x, ( X - Y #= 3, X #\= Y + 3 ), []).
case(scaled_equation, x, ( 2 * X #= 2 * Y + 6, X #\= Y + 3 ), []).
case(negated_sum, x, ( X + Y #= 3, X #\= 3 - Y ), []).
case(negated_sum_order, x, ( X + Y #=< 2, 3 - Y #= X ), []).
case(sum_then_at_least, [X, Y], ( X + Y #= 3, X + Y #>= 3, X = 1 ), [[1, 2]]).
case(product_equation, x, ( X #= 2 * Y + 3, X #\= 2 * Y + 3 ), []).
case(product_less, x, ( X #= 2 * Y + 3, X #< 2 * Y + 3 ), []).
case(product_order_first, x, ( X #=< 2 * Y + 2, X #= 2 * Y + 3 ), []).
case(product_disequation_holds, [X, Y], ( X #\= 2 * Y + 4, X #= 2 * Y + 3, Y = 1 ), [[5, 1]]).
case(scalar_products, x, ( scalar_product([1, -2], [X, Y], #=, 3), scalar_product([-1, 2], [X, Y], #\=, -3) ), []).
case(three_summands, x, ( X + Y + Z #= 5, X + Y + Z #> 5 ), []).
case(three_summands_other_way, x, ( X + Y + Z #\= 5, 10 #= 2 * X + 2 * Y + 2 * Z ), []).
case(three_summands_hold, [X, Y, Z], ( X + Y + Z #\= 4, X + Y + Z #= 5, X = 1, Y = 1 ), [[1, 1, 3]]).
case(unified_after, x, ( X #= Y + 3, X #\= Z + 3, Y = Z ), []).
case(unified_before_equation, x, ( X #\= Z + 3, X #= Y + 3, Y = Z ), []).
case(unified_coreference, x, ( X #= Y + 3, X #= Z, Z #\= Y + 3 ), []).
case(chained_offsets, x, ( X #= Y + 3, Y #= Z + 1, X #\= Z + 4 ), []).
case(chained_offsets_order, x, ( X #\= Z + 4, X #= Y + 3, Y #= Z + 1 ), []).
case(classes_unified, x, ( X #= Y + 3, W #= Z + 1, X #\= W + 2, Y = Z ), []).
case(classes_unified_holds, [X, Y], ( X #= Y + 3, W #= Z + 1, X #\= W + 3, Y = Z, Y = 0 ), [[3, 0]]).
case(offset_unified, x, ( X #= Y + 3, X = Y ), []).
% Variables of a noted equation fixed by propagation, then backtracked: a
% suspended goal on one still runs; the notes come back with the variable.
case(noted_fixed_with_goal, [B, F], ( B + C #= 1, freeze(B, F = woken), C = 0 ), [[1, woken]]).
case(noted_fixed_reified, [X, B, C], ( B #<==> (X #= 2), B + C #= 1, X in 0..2, label([X]) ),
     [[0, 0, 1], [1, 0, 1], [2, 1, 0]]).
case(noted_fixed_backtracked, [B, C], ( B + C #= 1, ( C = 1 ; C = 0 ), B + C #\= 2 ), [[0, 1], [1, 0]]).
case(noted_after_backtracking, x, ( B + C #= 1, \+ C = 0, B + C #\= 1 ), []).
% A variable of an equation unified with one of another constraint on what
% is then the same sum, over coefficients other than 1: decided at the
% unification, whichever was posted first and whichever is bound to which.
case(product_unified_after, x, ( X #= 2 * Y + 3, X #\= 2 * W + 3, W = Y ), []).
case(product_unified_other_way, x, ( X #= 2 * Y + 3, X #\= 2 * W + 3, Y = W ), []).
case(product_unified_order_first, x, ( X #=< 2 * W + 2, X #= 2 * Y + 3, W = Y ), []).
case(product_unified_equations, x, ( X #= 2 * Y + 3, X #= 2 * W + 5, W = Y ), []).
case(product_unified_holds, G, ( X #= 2 * Y + 3, X #\= 2 * W + 4, W = Y, copy_term(X-Y, X-Y, G) ),
     [[X #= 2 * Y + 3]]).
case(product_unified_labeled, [X, Y], ( X #= 2 * Y + 3, X #\= 2 * W + 4, W = Y, Y in 0..1, label([Y]) ),
     [[3, 0], [5, 1]]).
case(three_summands_unified, x, ( X + 2 * Y + Z #= 5, X + 2 * W + Z #> 5, W = Y ), []).
% A noted equation that names a variable twice once two of its variables
% are unified decides its sum again once that variable is fixed; one left
% with a single variable decides nothing, also after more unifications.
case(repeated_then_fixed, x, ( X + Y + Z + W #= 10, Z = W, Z = 1, X + Y #\= 8 ), []).
case(repeated_open, [X, Y], ( X + Y + Z + W #= 10, Z = W, X + Y #\= 8, X = 1, Z = 2 ), [[1, 5]]).
case(spent_then_unified, [X, Y], ( X + Y #= 4, X = Y, Z #= W + 1, Z = X, W = 1 ), [[2, 2]]).
case(product_unified_undone, [X, Y], ( X #= 2 * Y + 3, X #\= 2 * W + 3, ( W = Y ; W = 0 ), Y = 1 ), [[5, 1]]).
case(after_failed_branch, [X, Y], ( ( X #= Y + 3, fail ; true ), X #\= Y + 3, X = 4, Y = 1 ), []).
case(undone_equation, [X, Y], ( ( X #= Y + 3, X #\= Y + 3 ; X #\= Y + 3 ), X = 5, Y in 1..3, label([Y]) ), [[5, 1], [5, 3]]).
case(at_the_top, x, ( top(T), X - Y #= T, X #\= Y + T ), []).
case(at_the_top_holds, [X, Y], ( top(T), X #= Y + T, X #>= Y + 1, Y = 0 ), [[T, 0]]) :- top(T).

% A coreference at the ends of the small integers: the two share their
% values, so a bound of one that the offset moves past their end is an
% overflow where the other is unbounded that way (cut there, it left out
% the answers that need the other past the end); where the other is
% bounded, the values without a partner go.
case(offset_to_top, [X, Y], ( top(T), Y in 0..1, X #= Y + T ), error(representation_error(max_clpfd_integer))).
case(offset_to_top_labeled, [X, Y], ( top(T), Y in -1..1, X #= Y + T, label([X]) ),
     error(representation_error(max_clpfd_integer))).
case(offset_to_top_bounded, [X, Y], ( top(T), X in 0..T, Y in 0..1, X #= Y + T ), [[T, 0]]) :- top(T).
case(offset_to_bottom, D, ( bottom(B), C is B + 1, Y in -2..0, _ #= Y + C, fd_dom(Y, D) ),
     error(representation_error(min_clpfd_integer))).
case(offset_from_top, D, ( top(T), X in 0..T, _ #= X + 1, fd_dom(X, D) ), error(representation_error(max_clpfd_integer))).
% Under the flag overflow at fail only X = T fails: the others keep their
% partners.
case(offset_from_top_fail, R, ( top(T), X in 0..T, fd_flag(overflow, F, fail), ( _ #= X + 1 -> fd_dom(X, R) ; R = false ),
                                fd_flag(overflow, _, F) ), [0..A]) :- top(T), A is T - 1.
case(offset_from_bottom, [X, Y], ( bottom(B), B1 is B + 1, X in B..B1, Y #= X - 1 ),
     error(representation_error(min_clpfd_integer))).
case(offset_from_bottom_bounded, [X, Y], ( bottom(B), B1 is B + 1, X in B..B1, Y in B..0, Y #= X - 1 ), [[B1, B]]) :-
    bottom(B), B1 is B + 1.
case(offset_all_past, x, ( top(T), Y in 1..2, _ #= Y + T ), error(representation_error(max_clpfd_integer))).
case(offset_all_past_bounded, x, ( bottom(B), B3 is B + 3, Y in B..B3, X in 0..5, X #= Y - 5 ), []).
case(offset_all_past_fail, R, ( top(T), fd_flag(overflow, Old, fail),
                                ( Y in 1..2, _ #= Y + T -> R = true ; R = false ),
                                fd_flag(overflow, _, Old) ), [false]).

% abs(X - Y) #\= C (one indexical) beside an equation on X - Y: decided by
% the equation's value, posted in either order, also through a coreference
% made later or a unification.
case(abs_apart_then_equation, x, ( abs(X - Y) #\= 3, X - Y #= -3 ), []).
case(equation_then_abs_apart, x, ( X #= Y + 3, abs(Y - X) #\= 3 ), []).
case(abs_apart_equation_holds, G, ( abs(X - Y) #\= 3, X #= Y + 2, copy_term(X-Y, X-Y, G) ), [[X #= Y + 2]]).
case(abs_apart_unified_coreference, x, ( abs(X - W) #\= 2, X #= Y - 2, W = Y ), []).
case(abs_apart_unified, x, ( abs(X - Y) #\= 2, X = Y, X #= Y + 2 ), []).
case(abs_apart_shown, G, ( abs(X - Y) #\= 2, copy_term(X-Y, X-Y, G) ), [[abs(X - Y) #\= 2]]).

% ---------------------------------------------------------------------------
% Random pairs over one sum.

test(random_same_sums, random_instances).
test(random_abs_apart, random_abs_instances).
test(random_apart, random_apart_instances).

random_instances :-
    seeded_series('same sums', 'LV_SAME_SUMS_SEED'-20261213, 'LV_SAME_SUMS_INSTANCES'-300, instance_matches).

instance_matches(I) :-
    Vars = [X, Y, Z],
    pick([[X, Y], [X, Y], [Y, X], [X, Y, Z], [Z, X, Y]], Used),
    coefficients(Used, Cs),
    pick([small, small, top], Where),
    domains(Where, Doms),
    % The equation's constant: the sum at a point of the domains, or one
    % more, so that both kinds of pair come up.
    dom_points(Doms, Point),
    sum_at(Used, Vars, Point, Cs, V0),
    random_between(0, 1, D0), K1 is V0 + D0,
    random_between(-1, 1, D1), K2 is K1 + D1,
    pick([#=, #\=, #<, #>, #=<, #>=], Rel),
    pick([1, -1, 2], M1), pick([1, -1, 2, -3], M2),
    written(Used, Cs, M1, #=, K1, E1),
    written(Used, Cs, M2, Rel, K2, E2),
    pick([equation_first, equation_last], Order),
    (   Order == equation_first -> Cs0 = [E1, E2] ; Cs0 = [E2, E1] ),
    unbounded_matches(I, Vars, Cs, K1, M2, Rel, K2, Cs0),
    pick([domains_first, domains_last, failed_branch, unified], How),
    brute_force(Vars, Doms, Cs0, Expected),
    copy_term(Vars-Cs0, Vs-Cs1),
    catch(findall(Vs, ( post(How, Vs, Doms, Cs1), label(Vs) ), Got0), Ball, Got0 = ball(Ball)),
    (   Got0 = ball(_) -> Got = Got0 ; msort(Got0, Got) ),
    (   Got == Expected -> true
    ;   format("instance ~d (~w, ~w): ~q~n  domains ~q~n  expected ~q~n  got ~q~n",
               [I, Where, How, Vars-Cs0, Doms, Expected, Got]),
        fail
    ).

% An equation on A - B (A and B two of X, Y, Z) and abs(A - B) #\= K2,
% written in several ways, in either order, possibly a third constraint
% abs(A - C) #\= K3 beside (not where the pair is posted over W and then
% W = B): over unbounded domains the pair fails exactly
% when the equation's value is K2 or -K2, and over small domains labeling
% gives the solutions found by enumeration.
random_abs_instances :-
    seeded_series('abs apart', 'LV_SAME_SUMS_SEED'-20261214, 'LV_SAME_SUMS_INSTANCES'-300, abs_instance_matches).

abs_instance_matches(I) :-
    Vars = [X, Y, Z],
    pick([[X, Y], [Y, X], [X, Z], [Z, Y]], [A, B]),
    random_between(-3, 3, K1),
    random_between(-1, 3, R), ( R =:= 3 -> K2 is abs(K1) ; K2 = R ),
    pick([1, -1, 2], M1),
    written([A, B], [1, -1], M1, #=, K1, E1),
    pick([abs(A - B) #\= K2, abs(B - A) #\= K2, K2 #\= abs(A - B)], E2),
    pick([equation_first, equation_last], Order),
    (   Order == equation_first -> Cs0 = [E1, E2] ; Cs0 = [E2, E1] ),
    (   K2 > 0, abs(K1) =:= K2 -> Unbounded = false
    ;   K2 =:= 0, K1 =:= 0 -> Unbounded = false
    ;   Unbounded = true
    ),
    unbounded_post(plain, I, Vars, Cs0, Unbounded),
    unbounded_post(unified, I, Vars, Cs0, Unbounded),
    pick([domains_first, domains_last, failed_branch, unified], How),
    (   How \== unified, random(2, 0)
    ->  member(C, Vars), C \== A, C \== B, !,
        random_between(1, 2, K3), append(Cs0, [abs(A - C) #\= K3], Cs)
    ;   Cs = Cs0
    ),
    domains(small, Doms),
    brute_force(Vars, Doms, Cs, Expected),
    copy_term(Vars-Cs, Vs-Cs1),
    catch(findall(Vs, ( post(How, Vs, Doms, Cs1), label(Vs) ), Got0), Ball, Got0 = ball(Ball)),
    (   Got0 = ball(_) -> Got = Got0 ; msort(Got0, Got) ),
    (   Got == Expected -> true
    ;   format("instance ~d (~w): ~q~n  domains ~q~n  expected ~q~n  got ~q~n", [I, How, Vars-Cs, Doms, Expected, Got]),
        fail
    ).

% Posted over unbounded domains, the pair fails exactly when the value K1
% of the sum is no multiple of its coefficients' divisor or breaks the
% second constraint, M2 * Sum Rel K2 (M2 * Sum #= M2 * K2 for #=); so does
% it with the second constraint posted over another variable in Y's place,
% unified with Y afterwards.
unbounded_matches(I, Vars, Cs, K1, M2, Rel, K2, Cs0) :-
    divisor(Cs, 0, G),
    V is M2 * K1,
    (   Rel == (#=) -> K is M2 * K2 ; K = K2 ),
    (   K1 mod G =:= 0, compare_values(Rel, V, K) -> Expected = true ; Expected = false ),
    unbounded_post(plain, I, Vars, Cs0, Expected),
    unbounded_post(unified, I, Vars, Cs0, Expected).

% X #\= Y and abs(X - Y) #\= K among equations X #= Y + K and X - Y #= K
% over four variables and a fifth, W, a variable possibly on both sides of
% one: with W one of the four from the start, posted before or after the
% domains or after a failed branch, or with W unified with it after
% posting, labeling gives exactly the solutions found by enumeration.
random_apart_instances :-
    seeded_series('apart', 'LV_SAME_SUMS_SEED'-20261215, 'LV_SAME_SUMS_INSTANCES'-300, apart_instance_matches).

apart_instance_matches(I) :-
    Vars = [_, _, _, _],
    random_between(2, 5, N),
    length(Cs, N),
    apart_constraints(Cs, [W|Vars]),
    pick(Vars, V),
    pick([domains_first, domains_last, failed_branch, unified_after], How),
    unified_matches(I, apart_post-How, Vars, W-V, [-2..3, -3..2, 0..4, -2..2], Cs).

apart_constraints([], _).
apart_constraints([C|Cs], Pool) :-
    pick(Pool, A), pick(Pool, B),
    random(5, Kind),
    random_between(-1, 3, K),
    apart_constraint(Kind, A, B, K, C),
    apart_constraints(Cs, Pool).

apart_constraint(0, A, B, _, A #\= B).
apart_constraint(1, A, B, K, abs(A - B) #\= K).
apart_constraint(2, A, B, K, abs(A - B) #\= K).
apart_constraint(3, A, B, K, A #= B + K).
apart_constraint(4, A, B, K, A - B #= K).

apart_post(unified_after, Vs, W-V, Doms, Cs) :- !, post_domains(Vs, Doms), post_all(Cs), W = V.
apart_post(How, Vs, W-V, Doms, Cs) :- W = V, post(How, Vs, Doms, Cs).

unbounded_post(How, I, Vars, Cs0, Expected) :-
    copy_term(Vars-Cs0, Vs-Cs1),
    catch(( unbounded_posted(How, Vs, Cs1) -> Got = true ; Got = false ), Ball, Got = ball(Ball)),
    (   Got == Expected -> true
    ;   format("instance ~d, unbounded, ~w: ~q~n  expected ~q~n  got ~q~n", [I, How, Cs0, Expected, Got]),
        fail
    ).

unbounded_posted(plain, _, Cs) :- post_all(Cs).
unbounded_posted(unified, Vs, Cs) :- unified_after(Vs, Cs).

% The second constraint posted over another variable in Y's place, unified
% with Y afterwards.
unified_after([X, Y, Z], [C1, C2]) :-
    copy_term([X, Y, Z]-C2, [X1, W, Z1]-C2W),
    X1 = X, Z1 = Z,
    call(C1),
    call(C2W),
    W = Y.

dom_points([], []).
dom_points([D|Ds], [P|Ps]) :- dom_point(D, P), dom_points(Ds, Ps).

divisor([], G, G).
divisor([C|Cs], G0, G) :- G1 is gcd(G0, C), divisor(Cs, G1, G).

coefficients(Used, Cs) :-
    (   Used = [_, _] -> pick([[1, -1], [1, 1], [-1, 1], [1, -2], [2, 3], [-2, 1]], Cs)
    ;   Used = [_, _, _], pick([1, -1, 2, 3], A), pick([1, -1, 2, 3], B), pick([1, -1, 2, 3], C),
        Cs = [A, B, C]
    ).

domains(small, [-3..3, -2..3, -3..2]).
domains(top, [A..T, B..T, B..A]) :- top(T), A is T - 3, B is T - 5.

dom_point(L..H, V) :- random_between(L, H, V).

sum_at([], _, _, [], 0).
sum_at([U|Us], Vars, Point, [C|Cs], V) :-
    nth_var(Vars, Point, U, P),
    sum_at(Us, Vars, Point, Cs, V0),
    V is V0 + C * P.

nth_var([X|Xs], [P|Ps], U, V) :- ( X == U -> V = P ; nth_var(Xs, Ps, U, V) ).

% M * Sum(Cs * Used) Rel K (M * K for #=), written with some summands moved
% to the right-hand side, or as a scalar product.
written(Used, Cs, M, Rel, K0, C) :-
    (   Rel == (#=) -> K is M * K0 ; K = K0 ),
    scaled(Cs, M, Ms),
    pick([left, split, right, scalar], Form),
    written_as(Form, Used, Ms, Rel, K, C).

written_as(left, Used, Ms, Rel, K, C) :- terms(Used, Ms, L), C =.. [Rel, L, K].
written_as(right, Used, Ms, Rel, K, C) :-
    scaled(Ms, -1, Ns), terms(Used, Ns, R),
    NK is -K, C =.. [Rel, NK, R].
written_as(split, [U|Us], [M|Ms], Rel, K, C) :-
    scaled(Ms, -1, Ns), terms(Us, Ns, R),
    C =.. [Rel, M * U, R + K].
written_as(scalar, Used, Ms, Rel, K, scalar_product(Ms, Used, Rel, K)).

scaled([], _, []).
scaled([C|Cs], M, [D|Ds]) :- D is M * C, scaled(Cs, M, Ds).

terms([U|Us], [M|Ms], E) :- terms(Us, Ms, M * U, E).

terms([], [], E, E).
terms([U|Us], [M|Ms], E0, E) :- terms(Us, Ms, E0 + M * U, E).

post(domains_first, Vs, Doms, Cs) :- post_domains(Vs, Doms), post_all(Cs).
post(domains_last, Vs, Doms, Cs) :- post_all(Cs), post_domains(Vs, Doms).
post(failed_branch, Vs, Doms, Cs) :-
    (   post_all(Cs), Vs = [X|_], X = 0, fail ; true ),
    post_all(Cs), post_domains(Vs, Doms).
post(unified, Vs, Doms, Cs) :- unified_after(Vs, Cs), post_domains(Vs, Doms).

holds(C) :- truth(C).

truth(scalar_product(Cs, Xs, Rel, K)) :- !,
    scalar_value(Cs, Xs, S),
    compare_values(Rel, S, K).
truth(C) :- C =.. [Rel, L, R], VL is L, VR is R, compare_values(Rel, VL, VR).

scalar_value([], [], 0).
scalar_value([C|Cs], [X|Xs], S) :- scalar_value(Cs, Xs, S0), S is S0 + C * X.
