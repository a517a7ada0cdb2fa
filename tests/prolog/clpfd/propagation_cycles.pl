% Propagation that would only end at the solver's integer limit ends at
% once, with the answer it would have reached: a cycle of linear
% constraints moving bounds by the same steps round after round is moved
% on to its last round (an overflow past the small integers, a failure at
% the end of a domain); answers where propagation ends anyway stay the same.

:- use_module(library(lists)).

overflow(G, F) :- catch(( G -> F = true ; F = false ), error(F0, _), F = F0).

% The cycles: unbounded (an overflow, or a failure with the flag overflow
% at fail), bounded (a failure), downwards, over three variables, with a
% step of more than one.
case(cycle_up, F, overflow(( X #>= 0, Y #>= 0, X #>= Y, Y #> X ), F), [representation_error(max_clpfd_integer)]).
case(cycle_down, F, overflow(( X #=< 0, Y #=< 0, X #=< Y, Y #< X ), F), [representation_error(min_clpfd_integer)]).
case(cycle_up_fail, x, ( fd_flag(overflow, Old, fail),
     ( X #>= 0, Y #>= 0, X #>= Y, Y #> X -> fd_flag(overflow, _, Old) ; fd_flag(overflow, _, Old), fail ) ), []).
case(cycle_bounded, x, ( N is 10^15, [X, Y] ins 0..N, X #>= Y, Y #> X ), []).
case(cycle_three, x, ( N is 10^15, [X, Y, Z] ins 0..N, X #>= Y, Y #>= Z + 3, Z #>= X - 1 ), []).
case(cycle_sums, x, ( N is 10^15, [X, Y] ins 0..N, X + Y #=< N, Y #>= X + 1, X #>= Y ), []).
case(cycle_steps, F, overflow(( X in 0..sup, Y in 0..sup, X #>= Y + 2, Y #>= X - 1 ), F),
     [representation_error(max_clpfd_integer)]).
% Where another constraint ends the cycle first, or a domain bound meets
% it, the answer is the one step by step propagation gives.
case(cycle_meets_bound, x, ( N is 10^15, X in 0..N, Y in 0..sup, X #>= Y, Y #> X ), []).
case(cycle_with_other, x, ( N is 10^15, Z in 0..N, [X, Y] ins 0..sup, Z #= 2 * X, X #>= Y, Y #> X ), []).
% After backtracking over a cycle that failed, propagation goes on as ever.
case(after_cycle, D, ( ( X #>= 0, Y #>= 0, fd_flag(overflow, Old, fail),
     ( X #>= Y, Y #> X -> fd_flag(overflow, _, Old) ; fd_flag(overflow, _, Old), fail ) ; true ),
     Z in 0..10, Z #> 3, fd_dom(Z, D) ), [4..10]).

% Long propagations without a cycle keep their answers: a chain of 6000
% variables, each below the next, bounded from above at the end (one
% propagation of 6000 steps).
case(long_chain, [D1, Dn], ( length(Xs, 6000), Xs ins 0..sup, chain(Xs), Xs = [X1|_], last(Xs, Xn),
     Xn #=< 1000000, fd_dom(X1, D1), fd_dom(Xn, Dn) ), [[0..994001, 5999..1000000]]).

% The resource constraints: a limit without bound below a height above it.
case(cumulative_limit, F, overflow(( cumulative([task(0, 2, _, H, 1)], [limit(L)]), H #> L ), F),
     [representation_error(max_clpfd_integer)]).
case(ttef_limit, F, overflow(( ttef_cumulative([task(0, 2, _, H, 1)], [limit(L)]), H #> L ), F),
     [representation_error(max_clpfd_integer)]).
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

chain([]).
chain([_]).
chain([X, Y|Zs]) :- X #< Y, chain([Y|Zs]).
