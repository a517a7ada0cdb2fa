% A bound past the small integers met on the way of a propagation that
% fails: the answer is the failure; only a propagation that ends without
% failure reports the overflow (an error, or a failure with the flag
% overflow at fail). Each answer worked out by hand: the models that fail
% have no solution over the whole integers either, those that raise have
% solutions only past the small integers. Near both ends.

big(N) :- N is 2^60 - 6.
low(N) :- N is -(2^60) + 6.
k_up(N) :- N is 2^60 - 8.          % 2*X + K passes 2^60-1 once X >= 4
k_down(N) :- N is -(2^60) + 8.     % 2*X + K passes -2^60 once X =< -5

% X and two tasks of length 1 at 5..6 (or -6..-5), one at a time; Z at
% least 2*X + K (at most, below), past the small integers once X >= 4 (X =< -5).
sched_up(X, Z) :-
    k_up(K), X in -10..9, Z #>= 2*X + K, [P, Q] ins 5..6,
    cumulative([task(X, 1, _, 1, 1), task(P, 1, _, 1, 2), task(Q, 1, _, 1, 3)], [limit(1)]).
sched_down(X, Z) :-
    k_down(K), X in -9..10, Z #=< 2*X + K, [P, Q] ins -6.. -5,
    cumulative([task(X, 1, _, 1, 1), task(P, 1, _, 1, 2), task(Q, 1, _, 1, 3)], [limit(1)]).

% Unifying two variables whose domains are disjoint, each an offset of
% another by a large constant (joining the offsets passes the small
% integers): a failure, whichever side is bound to which.
case(unify_disjoint, x, ( big(A), B in 0..2, C #= A + B, F in 1..3, _ #= F + A, C = F ), []).
case(unify_disjoint_swapped, x, ( big(A), B in 0..2, C #= A + B, F in 1..3, _ #= F + A, F = C ), []).
case(unify_disjoint_shared, x, ( big(T), B in 0..2, F in 1..3, C #= T + B, _ #= T + F, C = F ), []).
case(unify_disjoint_low, x, ( low(A), B in -2..0, C #= A + B, F in -3.. -1, _ #= F + A, C = F ), []).
% Where the domains meet, the join is needed: an overflow.
case(unify_meeting, x, ( big(A), B in 0..2, C #= A + B, A2 is A + 2, F in A..A2, _ #= F + A, C = F ),
     error(representation_error(max_clpfd_integer))).

% An overflow noted by one propagator, a failure found by another in the
% same propagation (three tasks of length 1 in two places, one at most at
% a time): a failure; binding, posting, reified, near both ends.
case(noted_then_failure_in, x, ( sched_up(X, _), X in 5..6 ), []).
case(noted_then_failure_bind, x, ( sched_up(X, _), X = 5 ), []).
case(noted_then_failure_post, x, ( sched_up(X, _), X #=< 6, X #>= 5 ), []).
case(noted_then_failure_unify, x, ( sched_up(X, _), V in 5..6, X = V ), []).
case(noted_then_failure_reified, x, ( sched_up(X, _), X #=< 6, B #<==> (X #>= 5), B = 1 ), []).
case(noted_then_failure_low, x, ( sched_down(X, _), X in -6.. -5 ), []).
case(noted_then_failure_flag_fail, x,
     ( fd_flag(overflow, Old, fail), ( sched_up(X, _), X in 5..6 -> fd_flag(overflow, _, Old) ; fd_flag(overflow, _, Old), fail ) ),
     []).
% The failure found by reasoning on values after the overflow: a square
% whose values are left out, a remainder, an even sum.
case(noted_then_failure_square, x, ( k_up(K), X in -10..9, Z #>= 2*X + K, X*X #= W,
     W in 0..24 \/ 26..35 \/ 37..100, X in 5..6, Z = Z ), []).
case(noted_then_failure_square_first, x, ( k_up(K), X in -10..9, X*X #= W, W in 0..24 \/ 26..35 \/ 37..100,
     Z #>= 2*X + K, X in 5..6, Z = Z ), []).
case(noted_then_failure_mod, x, ( k_up(K), X in -10..9, Z #>= 2*X + K, X mod 3 #= 1, X in 5..6, Z = Z ), []).
case(noted_then_failure_mod_low, x, ( k_down(K), X in -9..10, Z #=< 2*X + K, X mod 3 #= 2, X in -6.. -5, Z = Z ), []).
case(noted_then_failure_even, x, ( k_up(K), X in -10..9, Z #>= 2*X + K, X + Y #= 2*V, Y = 0, V in 0..2 \/ 4..9,
     X in 5..6, Z = Z ), []).
% The same with a value that fits: the overflow.
case(noted_mod_fits, x, ( k_up(K), X in -10..9, Z #>= 2*X + K, X mod 3 #= 2, X in 5..6, Z = Z ),
     error(representation_error(max_clpfd_integer))).
case(noted_mod_fits_low, x, ( k_down(K), X in -9..10, Z #=< 2*X + K, X mod 3 #= 1, X in -6.. -5, Z = Z ),
     error(representation_error(min_clpfd_integer))).
% Labeling: the values whose propagation overflows and fails are no
% answers; the one that fits is.
case(noted_then_failure_labeling, X, ( sched_up(X, _), X in -3 \/ 5..6, labeling([down], [X]) ), [-3]).
% Without the failure, the overflow stays: the model has solutions only
% past the small integers.
case(noted_without_failure, x, ( sched_up(X, _), X in 7..8 ), error(representation_error(max_clpfd_integer))).
case(noted_without_failure_low, x, ( sched_down(X, _), X in -8.. -7 ),
     error(representation_error(min_clpfd_integer))).
case(noted_without_failure_labeling, X, ( sched_up(X, _), X in 5..7, labeling([down], [X]) ),
     error(representation_error(max_clpfd_integer))).
% After backtracking over a propagation that noted an overflow and failed,
% nothing of it is left.
case(after_noted_failure, D, ( ( sched_up(X, _), X in 5..6 ; true ), Y in 0..3, Y #> 1, fd_dom(Y, D) ), [2..3]).
