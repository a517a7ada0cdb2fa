% Propagation that would only end at the solver's integer limit ends at
% once, with the answer it would have reached: a cycle of linear
% constraints (of two variables, or sums of more with the coefficients 1
% and -1) moving bounds by the same steps round after round is moved
% on to its last round (an overflow past the small integers, a failure at
% the end of a domain); answers where propagation ends anyway stay the same.

:- use_module(library(lists)).
:- ensure_loaded(outcomes).

% The cycles: unbounded (an overflow, or a failure with the flag overflow
% at fail), bounded (a failure), downwards, over three variables, with a
% step of more than one.
% Two inequations whose bounds on one sum cross (X - Y >= 0 and X - Y < 0)
% fail when the second is posted, before any cycle.
case(cycle_up, F, outcome(( X #>= 0, Y #>= 0, X #>= Y, Y #> X ), F), [false]).
case(cycle_down, F, outcome(( X #=< 0, Y #=< 0, X #=< Y, Y #< X ), F), [false]).
case(cycle_up_fail, x, ( fd_flag(overflow, Old, fail),
     ( X #>= 0, Y #>= 0, X #>= Y, Y #> X -> fd_flag(overflow, _, Old) ; fd_flag(overflow, _, Old), fail ) ), []).
case(cycle_bounded, x, ( N is 10^15, [X, Y] ins 0..N, X #>= Y, Y #> X ), []).
case(cycle_three, x, ( N is 10^15, [X, Y, Z] ins 0..N, X #>= Y, Y #>= Z + 3, Z #>= X - 1 ), []).
case(cycle_sums, x, ( N is 10^15, [X, Y] ins 0..N, X + Y #=< N, Y #>= X + 1, X #>= Y ), []).
case(cycle_steps, F, outcome(( X in 0..sup, Y in 0..sup, X #>= Y + 2, Y #>= X - 1 ), F), [false]).
% Where another constraint ends the cycle first, or a domain bound meets
% it, the answer is the one step by step propagation gives.
case(cycle_meets_bound, x, ( N is 10^15, X in 0..N, Y in 0..sup, X #>= Y, Y #> X ), []).
case(cycle_with_other, x, ( N is 10^15, Z in 0..N, [X, Y] ins 0..sup, Z #= 2 * X, X #>= Y, Y #> X ), []).
% After backtracking over a cycle that failed, propagation goes on as ever.
case(after_cycle, D, ( ( X #>= 0, Y #>= 0, fd_flag(overflow, Old, fail),
     ( X #>= Y, Y #> X -> fd_flag(overflow, _, Old) ; fd_flag(overflow, _, Old), fail ) ; true ),
     Z in 0..10, Z #> 3, fd_dom(Z, D) ), [4..10]).

% Through sums of three variables (a linear propagator whose written
% variable has the coefficient 1 or -1, the others any): X > Y + Z and
% Y > X + Z with Z >= 0 give X > X + 2Z + 1, no solution: the cycle is
% moved on to the overflow, where the sums are found to have no solution.
case(sum_three_up, F, outcome(( [X, Y, Z] ins 0..sup, X #> Y + Z, Y #> X + Z ), F), [false]).
case(sum_three_bounded, x, ( N is 10^15, [X, Y, Z] ins 0..N, X #> Y + Z, Y #> X + Z ), []).
case(sum_three_down, F, outcome(( [X, Y, Z] ins inf..0, X #< Y + Z, Y #< X + Z ), F), [false]).
case(sum_three_steps, x, ( N is 10^15, Z in 3..5, [X, Y] ins 0..N, X #>= Y + Z, Y #>= X - 2 ), []).
case(sum_three_with_sum, x, ( N is 10^15, [X, Y, Z] ins 0..N, X + Y + Z #=< N, Y #>= X + Z + 1, X #>= Y + Z ), []).
% Another constraint through a coefficient of 2 moves with the cycle and
% meets its bound first.
case(sum_three_scaled, x, ( N is 10^15, Z in 0..N, W in 0..10, [X, Y] ins 0..sup, Z #= 2 * X,
     X #>= Y + W, Y #> X + W ), []).
% Where the cycle stops (here W = 0 and X = Y are solutions), the answer
% stays the one step by step propagation gives.
case(sum_three_stops, [DX, DW], ( N is 10^15, [X, Y] ins 0..N, W in 0..1, X #>= Y + W, Y #>= X + W,
     fd_dom(X, DX), fd_dom(W, DW) ), [[0..1000000000000000, 0..1]]).
case(sum_three_labeled, [X, Y, W], ( [X, Y] ins 0..2, W in 0..1, X #>= Y + W, Y #>= X + W, label([X, Y, W]) ),
     [[0, 0, 0], [1, 1, 0], [2, 2, 0]]).

% A linear propagator reified on a Boolean now decided holds its sum's
% relation or the negation (=< the other way round, #\= as an equation):
% the same cycles. The unbounded and the wide bounded ones ran without end.
case(reified_sum_negated, F, flags(( B in 0..1, C in 0..1, B #<==> (M #=< C + X), M #= min(0, X), B = 0, C = 0 ),
     F), [U]) :- down(U).
case(reified_sum_negated_bounded, x, ( N is 10^15, L is -N, [X, M] ins L..0, B in 0..1, C in 0..1,
     B #<==> (M #=< C + X), M #= min(0, X), B = 0, C = 0 ), []).
case(reified_difference_negated, F, flags(( [X, Y, Z] ins 0..sup, B in 0..1, B #<==> (X #\= Y + Z + 1), B = 0,
     Y #>= X + Z ), F), [U]) :- up(U).
case(reified_sum_negated_labeled, [X, Y, Z], ( [X, Y, Z] ins 0..2, B in 0..1, B #<==> (X #>= Y + Z + 1), B = 0,
     Y #>= X + Z, label([X, Y, Z]) ), [[0, 0, 0], [0, 1, 0], [0, 1, 1], [0, 2, 0], [0, 2, 1], [0, 2, 2], [1, 1, 0],
     [1, 2, 0], [1, 2, 1], [2, 2, 0]]).

% Long propagations without a cycle keep their answers: a chain of 6000
% variables, each below the next, bounded from above at the end (one
% propagation of 6000 steps).
case(long_chain, [D1, Dn], ( length(Xs, 6000), Xs ins 0..sup, chain(Xs), Xs = [X1|_], last(Xs, Xn),
     Xn #=< 1000000, fd_dom(X1, D1), fd_dom(Xn, Dn) ), [[0..994001, 5999..1000000]]).

% The resource constraints: a limit without bound below a height above it
% (H =< L, which the task's height gives, crossed by H > L: a failure).
case(cumulative_limit, F, outcome(( cumulative([task(0, 2, _, H, 1)], [limit(L)]), H #> L ), F), [false]).
case(ttef_limit, F, outcome(( ttef_cumulative([task(0, 2, _, H, 1)], [limit(L)]), H #> L ), F), [false]).
case(cumulative_limit_bounded, x, ( L in 0..1000000000, cumulative([task(0, 2, _, H, 1)], [limit(L)]), H #> L ), []).
% A task that may last 0 need not fit under the limit.
case(cumulative_limit_maybe, DD, ( D in 0..2, cumulative([task(0, D, _, H, 1)], [limit(L)]), H #> L, fd_dom(D, DD) ),
     [0..2]).
% Precedences in a cycle through a task that lasts: no schedule, whether
% the origins are bounded before or after.
case(precedence_cycle, x, ( multi_cumulative([task(A, 1, _, [0]), task(B, 1, _, [0])], [cumulative(1)],
     [precedences([1-2, 2-1])]), A in 0..10, B in 0..10 ), []).
case(precedence_cycle_bounded, x, ( [A, B] ins 0..10, multi_cumulative([task(A, 1, _, [0]), task(B, 0, _, [0])],
     [cumulative(1)], [precedences([1-2, 2-1])]) ), []).
case(precedence_cycle_self, x, multi_cumulative([task(_, 1, _, [0])], [cumulative(1)], [precedences([1-1])]), []).
% A cycle of tasks that last 0 puts them at one time.
case(precedence_cycle_zero, [A, B], ( [A, B] ins 0..3, multi_cumulative([task(A, 0, _, [0]), task(B, 0, _, [0])],
     [cumulative(1)], [precedences([1-2, 2-1])]), label([A, B]) ), [[0, 0], [1, 1], [2, 2], [3, 3]]).

% Through the order of two one-element vectors (chain/2 posts one for each
% neighbouring pair, lex_chain/1,2 for a pair of vectors that differ at one
% place only): with linear constraints, with each other, with maximum/2.
% The order fails exactly at the small integers' end (the value it would
% write lies past it) where a linear constraint overflows.
case(chain_maximum, F, flags(( maximum(M, [X, Y]), chain([Y, M], #>), X in 0..1 ), F), [[false, false]]).
case(lex_linear, F, flags(( scalar_product([-1], [X], #>, X), sum([X], #>, Y), lex_chain([[X, Y], [Y, Y]]),
     X in 0..3, Y in -2..0 ), F), [U]) :- down(U).
case(chain_pair_up, F, flags(( chain([X, Y], #=<), chain([Y, X], #<), X in 0..sup ), F), [[false, false]]).
case(chain_pair_down, F, flags(( chain([X, Y], #>=), chain([Y, X], #>), X in inf..0 ), F), [[false, false]]).
case(chain_linear_near_limit, F, flags(( L is 2^60 - 100000, X in L..sup, chain([X, Y], #<), Y #=< X ), F),
     [[false, false]]).
case(lex_shared_place, F, flags(( lex_chain([[X, Z], [Y, Z]], [op(#<)]), lex_chain([[Y], [X]]), X in 0..sup ), F),
     [[false, false]]).
case(lex_pair_linear, F, flags(( X #>= 0, lex_chain([[X], [Y]], [op(#<)]), Y #=< X ), F), [[false, false]]).
case(chain_three_wide, F, flags(( N is 10^15, [X, Y, Z] ins 0..N, chain([X, Y, Z], #<), chain([Z, X], #<) ), F),
     [[false, false]]).
case(chain_steps, F, flags(( chain([X, Y], #<), Y #=< X - 2 + Z, Z in 0..1, X in 0..sup ), F), [U]) :- up(U).
% Where the cycle stops, the answer stays the one step by step propagation
% gives.
case(chain_stops, [DX, DY], ( N is 10^15, [X, Y] ins 0..N, chain([X, Y], #=<), chain([Y, X], #=<),
     fd_dom(X, DX), fd_dom(Y, DY) ), [[0..1000000000000000, 0..1000000000000000]]).
case(chain_room, F, flags(( N is 10^15, [X, Y, Z] ins 0..N, chain([X, Y, Z], #<), Z #=< X + 5 ), F), [[true, true]]).
case(chain_labeled, [X, Y, Z], ( [X, Y] ins 0..3, Z in 0..1, chain([X, Y], #=<), Y #=< X - Z, label([X, Y, Z]) ),
     [[0, 0, 0], [1, 1, 0], [2, 2, 0], [3, 3, 0]]).

% Through maximum/2 and minimum/2 (M is at least each element's minimum
% and each element at most M's maximum; where all other elements lie
% short of M, M is the one left): an element above the maximum, and M
% above the one element that can reach it.
case(maximum_order, F, flags(( N is 10^15, [X, Y, M] ins 0..N, maximum(M, [X, Y]), chain([Y, M], #>) ), F),
     [[false, false]]).
case(minimum_order, F, flags(( N is 10^15, [X, Y, M] ins 0..N, minimum(M, [X, Y]), chain([Y, M], #<) ), F),
     [[false, false]]).
case(maximum_three, F, flags(( N is 10^15, [X, Y, Z, M] ins 0..N, maximum(M, [X, Y, Z]), chain([Z, M], #>) ), F),
     [[false, false]]).
case(maximum_only_one, F, flags(( N is 10^15, [X, M] ins 0..N, Y in 0..1, maximum(M, [X, Y]), M #>= 2, M #> X ), F),
     [[false, false]]).
case(minimum_only_one, F, flags(( N is 10^15, L is -N, [X, M] ins L..0, Y in -1..0, minimum(M, [X, Y]), M #=< -2,
     M #< X ), F), [[false, false]]).
% M's far bound from the elements' extreme one: B's while B is below C
% (a minimum above B fails), and the constant's once B passes it.
case(minimum_chain, F, flags(( A #>= -4, minimum(A, [B, C]), chain([A, B, C], #<) ), F), [[false, false]]).
case(maximum_chain, F, flags(( A #=< 4, maximum(A, [B, C]), chain([A, B, C], #>) ), F), [[false, false]]).
case(minimum_passed, [DA, DB], ( N is 10^15, K is 5 * 10^11, [A, B] ins 0..N, minimum(A, [B, K]), A #< B,
     fd_dom(A, DA), fd_dom(B, DB) ), [[500000000000..500000000000, 500000000001..1000000000000000]]).
case(maximum_passed, [DA, DB], ( N is 10^15, L is -N, K is -5 * 10^11, [A, B] ins L..0, maximum(A, [K, B]),
     A #> B, fd_dom(A, DA), fd_dom(B, DB) ), [[-500000000000.. -500000000000, -1000000000000000.. -500000000001]]).
case(maximum_stops, [DY, DM], ( N is 10^15, [X, Y, M] ins 0..N, maximum(M, [X, Y]), chain([Y, M], #>=),
     fd_dom(Y, DY), fd_dom(M, DM) ), [[0..1000000000000000, 0..1000000000000000]]).
% Through maximum_arg/2 and minimum_arg/2 once the position I is fixed at
% i: Xi is at least each other element, above each one before it.
case(maximum_arg_first, F, flags(( X #< 0, Y #< X, maximum_arg([Y, X], 1) ), F),
     [[representation_error(min_clpfd_integer), false]]).
case(maximum_arg_fixed_later, F, flags(( X #< 0, Y #< X, maximum_arg([Y, X], I), I = 1 ), F),
     [[representation_error(min_clpfd_integer), false]]).
case(minimum_arg_first, F, flags(( X #> 0, Y #> X, minimum_arg([Y, X], 1) ), F),
     [[representation_error(max_clpfd_integer), false]]).
case(maximum_arg_three, F, flags(( X #>= 0, Y #>= X + 1, maximum_arg([X, _, Y], 1) ), F),
     [[representation_error(max_clpfd_integer), false]]).
case(maximum_arg_bounded, x, ( N is 10^15, [X, Y] ins 0..N, Y #> X, maximum_arg([X, Y], 1) ), []).
case(maximum_labeled, [X, Y, M], ( [X, Y, M] ins 0..2, maximum(M, [X, Y]), Y #>= M, X #< M, label([X, Y, M]) ),
     [[0, 1, 1], [0, 2, 2], [1, 2, 2]]).
% Through element_member(X, Xs): X's maximum is the elements' largest
% maximum (its minimum their smallest minimum) while that element's stays
% the largest; where every other element lies wholly below or above X, X
% is the one left. Each ran without end (over 0..10^15 too).
case(member_largest, F, flags(( A #=< 0, element_member(X, [A, B]), B #=< A, X #= A + 1 ), F),
     [[representation_error(min_clpfd_integer), false]]).
case(member_largest_bounded, F, flags(( N is 10^15, L is -N, [X, A, B] ins L..0, element_member(X, [A, B]),
     B #=< A, X #= A + 1 ), F), [[false, false]]).
case(member_only_one, F, flags(( X #>= 0, B #< 0, element_member(X, [A, B]), A #= X + 1 ), F),
     [[representation_error(max_clpfd_integer), false]]).
case(member_hunt_3301379, F, flags(( V2 in -3..0, element_member(V1, [V0, V3]), chain([V2, V0, V3], #>=),
     cumulative([task(V0, 1, V1, 1, 1), task(V2, 2, V1, 1, 2)], [limit(2)]) ), F),
     [[representation_error(min_clpfd_integer), false]]).
case(member_labeled, [X, A, B], ( [X, A, B] ins 0..2, element_member(X, [A, B]), A #< X, label([X, A, B]) ),
     [[1, 0, 1], [2, 0, 2], [2, 1, 2]]).
% Through element(I, Xs, V): where every element whose index I may still
% take is one variable (or a copy of it made for an element named twice),
% V is that variable. Each ran without end (over -10^15..10 too).
case(element_fixed_index, F, flags(( element(_, [Y, 0], X), Y #< X, X #< 0 ), F), [[false, false]]).
case(element_fixed_index_bounded, F, flags(( N is 10^15, L is -N, [X, Y] ins L..10, element(_, [Y, 0], X),
     Y #< X, X #< 0 ), F), [[false, false]]).
case(element_one_variable, F, flags(( element(_, [Y, Z, Z, Y], X), chain([_, Y, X, Z], #<), Z = 0 ), F),
     [[false, false]]).
case(element_one_variable_bounded, F, flags(( N is 10^15, L is -N, [X, Y, W] ins L..10,
     element(_, [Y, Z, Z, Y], X), chain([W, Y, X, Z], #<), Z = 0 ), F), [[false, false]]).
case(element_past_integer, F, flags(( element(_, [Y, Z, Y], X), Y #< X, Z #> 0, X #< 0 ), F), [U]) :- down(U).
case(element_lex_chain, F, flags(( lex_chain([[A, A], [C, B], [D, C], [B, A]]), element(C, [-1, A, D], B),
     lex_chain([[A], [0], [D]]) ), F), [[false, false]]).
case(element_labeled, [I, X, Y], ( [I, X, Y] ins 0..3, element(I, [Y, 0, Y], X), Y #=< X, label([I, X, Y]) ),
     [[1, 0, 0], [1, 1, 1], [1, 2, 2], [1, 3, 3], [2, 0, 0], [3, 0, 0], [3, 1, 1], [3, 2, 2], [3, 3, 3]]).
% Two cycles side by side (a sum moving one bound by 2 a round, the order
% of two vectors and chain/2 moving two others by 1): the faster one is
% held at the small integers' end, the other goes on to the end of the
% order, which fails there. [X, Y] before [Z, X] needs X =< Z, and Z < X.
case(two_cycles, F, flags(( X #>= 1, lex_chain([[X, Y], [Z, X]], [op(#=<)]), -Z + -X #> Y + -1,
     chain([Y, Z, X], #<) ), F), [[false, false]]).

% Through variables made one after the constraints on them were posted,
% or named twice in one constraint. minimum(C, [A, A]) is C = A, which
% the order A > C rules out; here the element minimum/2 reads for A is
% kept equal to A. After A = B (or C = A) the sums' coefficient of A is 2:
% C >= 2B + 3 and 2B >= C + 2, or 2A - B =< -3 and B - 2A =< -3, have no
% solution, each round moving one bound by 6 and another by 3.
case(minimum_repeated, F, flags(( minimum(C, [A, A]), chain([A, C], #>), A #>= 2 ), F), [[false, false]]).
case(maximum_repeated, F, flags(( maximum(C, [A, A]), chain([A, C], #<), A #=< 2 ), F), [[false, false]]).
case(minimum_repeated_wide, F, flags(( N is 10^15, A in 2..N, minimum(C, [A, A]), chain([A, C], #>) ), F),
     [[false, false]]).
% Two of these sums over the same variables whose bounds cross fail once
% they are the same sum (at the posting, or at the equation's unification).
case(sum_after_chain, F, flags(( B #>= 0, C #>= 1, chain([B, A, B], #=), -B #< A - C - 1, -A + C #> B + 2 ), F),
     [[false, false]]).
case(sum_then_equal, F, flags(( B #>= 2, -B + C + A #< -2, -A #< -B + C - 2, -C #= -A + 0 ), F), [[false, false]]).
case(sum_then_equal_bounded, F, flags(( N is 10^15, [A, B, C] ins 0..N, -B + C + A #< -2, -A #< -B + C - 2,
     -C #= -A + 0 ), F), [[false, false]]).
case(sum_then_equal_near_limit, F, flags(( L is 2^60 - 1000, B in L..sup, -B + C + A #< -2, -A #< -B + C - 2,
     -C #= -A + 0 ), F), [[false, false]]).
% Z = 2X + 1 (X = Y) and Z >= 2X + 2: no solution, found once X = Y.
case(equation_parity, F, flags(( Y #>= 0, Z #>= -3, -X #> -Z + Y + 1, chain([Y, X], #=), Y - Z + X #= -1 ), F),
     [[false, false]]).
case(sum_scaled_down, F, flags(( B #=< -2, 3 * A - B #=< -3, B - 3 * A #=< -3 ), F), [[false, false]]).
% A coefficient of 2 whose quotient does not move by a fixed step: the
% bounds meet (A >= (B + 1) / 2 and B >= A + 1 from B >= 0 stop at A >= 2,
% B >= 3).
case(sum_scaled_stops, [DA, DB], ( B #>= 0, 2 * A #>= B + 1, B #>= A + 1, fd_dom(A, DA), fd_dom(B, DB) ),
     [[2..sup, 3..sup]]).

chain([]).
chain([_]).
chain([X, Y|Zs]) :- X #< Y, chain([Y|Zs]).

% ---------------------------------------------------------------------------
% Random models of sums: each variable first bounded on one side only, the
% constraints posted over those (cycles through sums of up to three
% variables climb or descend from there), then the domains, labeled under
% the flag overflow at fail (a cycle that passes the small integers
% fails, which is right: every solution lies in the domains), against
% enumeration. LV_CLPFD_STRESS set to a number multiplies the count,
% LV_CYCLES_TRACE prints each model first.

% The same over sums and the orders of chain/2 and lex_chain/1,2, whose
% vectors may share places.

test(random_sums, random_models(20261215, random_sum_constraint)).
test(random_orders, random_models(20261216, random_order_constraint)).
test(random_extrema, random_models(20261217, random_extremum_constraint)).
test(random_aliases, random_models(20261218, random_alias_constraint)).
test(random_extremum_args, random_models(20261219, random_arg_constraint)).
test(random_elements, random_models(20261220, random_element_constraint)).

random_models(Seed, Generator) :- random_series(Seed, 300, random_sum_model(Generator)).

random_sum_model(Generator, I) :-
    Vars = [_, _, _],
    random_between(2, 3, NC),
    length(Cs, NC),
    maplist(call(Generator, Vars), Cs),
    length(Doms, 3),
    maplist(random_range, Doms),
    maplist(random_half, Doms, Halves),
    brute_force(Vars, Doms, Cs, Expected),
    (   getenv('LV_CYCLES_TRACE', _) -> format(user_error, "~d: ~q ~q ~q~n", [I, Vars-Cs, Halves, Doms]) ; true ),
    copy_term(Vars-Cs, Vs-Cs1),
    findall(Vs, ( maplist(post_half, Vs, Halves), post_all(Cs1), post_domains(Vs, Doms), label(Vs) ), Got0),
    msort(Got0, Got),
    (   Got == Expected -> true
    ;   format("model ~d: ~q~n  halves ~q, domains ~q~n  expected ~q~n  got ~q~n",
               [I, Vars-Cs, Halves, Doms, Expected, Got]),
        fail
    ).

random_range(L..H) :- random_between(-4, 2, L), random_between(0, 5, S), H is L + S.

random_half(L.._, Half) :- random(2, K), ( K =:= 0 -> Half = min(L) ; Half = none ).

post_half(_, none).
post_half(V, min(L)) :- V #>= L.

% Two or three of the variables, each once with the coefficient 1 or -1,
% on either side (the propagators the loop moves on are of such sums).
random_sum_constraint(Vars, C) :-
    random_between(2, 3, N),
    pick_distinct(N, Vars, Vs),
    maplist(random_sign, Vs, Ts),
    random_between(1, N, K),
    length(Left, K),
    append(Left, Right0, Ts),
    random_between(-2, 2, Const),
    append(Right0, [Const], Right),
    sum_of(Left, L),
    sum_of(Right, R),
    pick([#=, #\=, #<, #=<, #>, #>=], Op),
    C =.. [Op, L, R].

% A sum as above, or chain/2 over two or three of the variables (one may
% come twice), or lex_chain/2 over two vectors of two.
random_order_constraint(Vars, C) :-
    random(3, K),
    (   K =:= 0 -> random_sum_constraint(Vars, C)
    ;   K =:= 1
    ->  random_between(2, 3, N),
        length(Vs, N),
        maplist(pick_from(Vars), Vs),
        pick([#<, #=<, #>, #>=, #=], Op),
        C = chain(Vs, Op)
    ;   length(V, 2),
        length(W, 2),
        maplist(pick_from(Vars), V),
        maplist(pick_from(Vars), W),
        pick([#<, #=<], Op),
        C = lex_chain([V, W], [op(Op)])
    ).

% A sum or chain/2 as above, or maximum/2 or minimum/2 of two or three of
% the variables (M may be one of them).
random_extremum_constraint(Vars, C) :-
    random(2, K),
    (   K =:= 0 -> random_order_constraint(Vars, C)
    ;   pick(Vars, M),
        random_between(2, 3, N),
        pick_distinct(N, Vars, Xs),
        pick([maximum, minimum], Name),
        C =.. [Name, M, Xs]
    ).

% Any of the above, or a sum naming a variable twice, maximum/2 or
% minimum/2 naming an element twice, or two variables made one (X #= Y
% unifies them, in any position among the constraints).
random_alias_constraint(Vars, C) :-
    random(4, K),
    (   K =:= 0 -> random_extremum_constraint(Vars, C)
    ;   K =:= 1
    ->  random_between(2, 3, N),
        length(Vs, N),
        maplist(pick_from(Vars), Vs),
        maplist(random_sign, Vs, Ts),
        random_between(1, N, L),
        length(Left, L),
        append(Left, Right0, Ts),
        random_between(-2, 2, Const),
        append(Right0, [Const], Right),
        sum_of(Left, S),
        sum_of(Right, R),
        pick([#=, #\=, #<, #=<, #>, #>=], Op),
        C =.. [Op, S, R]
    ;   K =:= 2
    ->  pick(Vars, M),
        random_between(2, 3, N),
        length(Xs, N),
        maplist(pick_from(Vars), Xs),
        pick([maximum, minimum], Name),
        C =.. [Name, M, Xs]
    ;   pick_distinct(2, Vars, [X, Y]),
        pick([X #= Y, -X #= -Y + 0], C)
    ).

% A sum or chain/2 as above, or maximum_arg/2 or minimum_arg/2 of two or
% three of the variables (one may come twice), the position an integer or
% one of the variables.
random_arg_constraint(Vars, C) :-
    random(2, K),
    (   K =:= 0 -> random_order_constraint(Vars, C)
    ;   random_between(2, 3, N),
        length(Xs, N),
        maplist(pick_from(Vars), Xs),
        random(2, J),
        (   J =:= 0 -> random_between(1, N, I) ; pick(Vars, I) ),
        pick([maximum_arg, minimum_arg], Name),
        C =.. [Name, Xs, I]
    ).

% A sum or chain/2 as above, or element/3 over two or three elements,
% each one of the variables (one may come twice) or an integer, the index
% and the value each one of the variables.
random_element_constraint(Vars, C) :-
    random(2, K),
    (   K =:= 0 -> random_order_constraint(Vars, C)
    ;   random_between(2, 3, N),
        length(Xs, N),
        maplist(pick_element(Vars), Xs),
        pick(Vars, I),
        pick(Vars, V),
        C = element(I, Xs, V)
    ).

pick_element(Vars, X) :- random(4, K), ( K =:= 0 -> random_between(-2, 2, X) ; pick(Vars, X) ).

pick_from(List, X) :- pick(List, X).

pick_distinct(0, _, []) :- !.
pick_distinct(N, Vars, [V|Vs]) :-
    pick(Vars, V),
    exclude(==(V), Vars, Rest),
    N1 is N - 1,
    pick_distinct(N1, Rest, Vs).

random_sign(V, T) :- random(2, K), ( K =:= 0 -> T = V ; T = -V ).

sum_of([T], T).
sum_of([T, U|Ts], S) :- sum_of([T + U|Ts], S).

holds(chain(Vs, Op)) :- !, ordered(Vs, Op).
holds(maximum(M, Xs)) :- !, max_list(Xs, M).
holds(minimum(M, Xs)) :- !, min_list(Xs, M).
holds(maximum_arg(Xs, I)) :- !, max_list(Xs, M), nth1(I, Xs, M), \+ ( nth1(J, Xs, M), J < I ).
holds(minimum_arg(Xs, I)) :- !, min_list(Xs, M), nth1(I, Xs, M), \+ ( nth1(J, Xs, M), J < I ).
holds(element(I, Xs, V)) :- !, I >= 1, nth1(I, Xs, X), X =:= V.
holds(lex_chain([V, W], [op(Op)])) :- !, compare(Order, V, W), lex_holds(Op, Order).
holds(C) :-
    C =.. [Op, L, R],
    A is L, B is R,
    compare_values(Op, A, B).

ordered([_], _) :- !.
ordered([X, Y|Zs], Op) :- compare_values(Op, X, Y), ordered([Y|Zs], Op).

lex_holds(#<, <).
lex_holds(#=<, <).
lex_holds(#=<, =).
