% Wake-ups of a variable watched both on its values only (disequations)
% and on its bounds: a change of bounds must reach every bounds watcher,
% wherever it lies among the value watchers, also after backtracking has
% taken watchers away and new ones took their places, and a value must
% still reach every value watcher.

% watch(Pattern, X, Zs): for each v of Pattern a disequation X #\= Y, for
% each b a fresh Z #>= X (Zs, in order).
watch([], _, []).
watch([v|Ps], X, Zs) :- Y in 0..20, X #\= Y, watch(Ps, X, Zs).
watch([b|Ps], X, [Z|Zs]) :- Z in 0..20, Z #>= X, watch(Ps, X, Zs).

mins(Zs, Ms) :- findall(M, ( member(Z, Zs), fd_inf(Z, M) ), Ms).

% The minima of the bounds watchers once X >= 9.
raised(P, Ms) :- X in 0..20, watch(P, X, Zs), X #>= 9, mins(Zs, Ms).

case(bounds_after_values, Ms, raised([v, v, v, v, v, b], Ms), [[9]]).
case(bounds_around_values, Ms, raised([b, v, v, v, b], Ms), [[9, 9]]).
case(bounds_runs_mixed, Ms, raised([b, b, v, v, b, v, v, v, b, b, v, b, v, b], Ms), [[9, 9, 9, 9, 9, 9, 9]]).
case(bounds_between_runs, Ms, raised([v, b, v, v, v, b, v, b, v, v, v, v, v, v, v, v, b], Ms), [[9, 9, 9, 9]]).
case(bounds_after_many_values, Ms, ( length(P0, 40), maplist(=(v), P0), append(P0, [b], P), raised(P, Ms) ), [[9]]).

% Watchers posted in a branch that failed are gone; those posted after it
% take their places (in the same array when it had room before the branch).
case(bounds_after_backtracking, Ms,
     ( X in 0..20, watch([b, v, v, v, b], X, Zs1),
       ( watch([v, b, v, b], X, _), X #> 30 ; watch([v, v, v, v, b, v, b], X, Zs2) ),
       X #>= 9, append(Zs1, Zs2, Zs), mins(Zs, Ms) ),
     [[9, 9, 9, 9]]).
case(bounds_after_backtracking_early, Ms,
     ( X in 0..20, watch([v, v, v, v, v, v, v, v, b], X, Zs1),
       ( watch([b, b], X, _), X #> 30 ; watch([v, b], X, Zs2) ),
       X #>= 9, append(Zs1, Zs2, Zs), mins(Zs, Ms) ),
     [[9, 9]]).
case(bounds_before_gone_run, Ms,
     ( X in 0..20, watch([b, v, v, v, v], X, Zs1),
       ( watch([v, b], X, _), X #> 30 ; watch([b, v, b], X, Zs2) ),
       X #>= 9, append(Zs1, Zs2, Zs), mins(Zs, Ms) ),
     [[9, 9, 9]]).

% A value still reaches the disequations after the bounds watchers.
case(value_after_bounds, D, ( X in 0..20, Y in 3..4, X #\= Y, watch([b, b, v, b], X, _), X = 3, fd_dom(Y, D) ), [4..4]).

% Disequations of three summands wake their propagator only once fewer
% than two summands are open: the last open one loses its value whichever
% two were fixed first, by a binding or by bounds, also after a branch
% that fixed others failed; none is lost while two are open.
case(diseq3_last_of_three, D, ( diseq3(X, Y, Z), X = 2, Y = 1, fd_dom(Z, D) ), [0..2\/4..5]).
case(diseq3_first_of_three, D, ( diseq3(X, Y, Z), Z = 3, Y = 1, fd_dom(X, D) ), [0..1\/3..5]).
case(diseq3_odd_rest, D, ( diseq3(X, Y, Z), Z = 3, Y = 2, fd_dom(X, D) ), [0..5]).
case(diseq3_two_open, Ds, ( diseq3(X, Y, Z), X = 1, fd_dom(Y, DY), fd_dom(Z, DZ), Ds = [DY, DZ] ),
     [[0..5, 0..5]]).
case(diseq3_fixed_by_bounds, D, ( diseq3(X, Y, Z), X = 3, Y #>= 5, fd_dom(Z, D) ), [0\/2..5]).
case(diseq3_after_failed_branch, D,
     ( diseq3(X, Y, Z), ( X = 1, Y = 2, Z #> 5 ; Z = 4, Y = 0, fd_dom(X, D) ) ), [0..1\/3..5]).
case(diseq3_fixed_last, ok, ( diseq3(X, Y, Z), X = 2, Y = 1, \+ Z = 3 ), [ok]).
case(diseq3_negated_equation, D, ( [X, Y, Z] ins 0..5, #\ (2*X - Y - Z #= 0), X = 2, Y = 1, fd_dom(Z, D) ),
     [0..2\/4..5]).
case(diseq3_solutions, N, ( findall(t, ( [X, Y, Z] ins 0..2, 2*X - Y - Z #\= 0, label([X, Y, Z]) ), Ts),
                            length(Ts, N) ), [22]).

% Disequations whose last two summands one propagator run fixes (those of
% First bound before, one by one): the daemons then see every summand
% fixed. The sum equal to the constant fails, any other holds; three
% summands, four, and terms past 64 bits.
case(diseq_fixed_together_three_at_c, ok, together(three, [5], sum(10)), []).
case(diseq_fixed_together_three_off_c, ok, together(three, [4], sum(10)), [ok]).
case(diseq_fixed_together_four_at_c, ok, together(four, [5, 0], difference(5)), []).
case(diseq_fixed_together_four_off_c, ok, together(four, [4, 0], difference(5)), [ok]).
case(diseq_fixed_together_wide_at_c, ok, ( L is 1 << 41, together(wide, [3, 1], difference(L)) ), []).
case(diseq_fixed_together_wide_off_c, ok, ( L is 1 << 41, together(wide, [3, 2], difference(L)) ), [ok]).
case(diseq4_solutions, N, ( findall(t, ( [X, Y, Z, W] ins 0..2, X - Y - Z + W #\= 0, label([X, Y, Z, W]) ), Ts),
                            length(Ts, N) ), [62]).

diseq(three, [X, Y, Z]) :- [X, Y, Z] ins 0..5, 2*X - Y - Z #\= 0.
diseq(four, [X, Y, Z, W]) :- [X, Y, Z, W] ins 0..5, X - Y - Z + W #\= 0.
diseq(wide, [X, Y, Z, W]) :-
    K is 1 << 40, L is 1 << 41,
    [X, Y] ins 0..K, [Z, W] ins 0..L, K*X - K*Y - Z + W #\= 0.

% The last two summands pushed to their ends by one constraint.
push(A, B, sum(S)) :- A + B #>= S.
push(A, B, difference(D)) :- A - B #>= D.

together(Kind, First, Push) :-
    diseq(Kind, Vs),
    append(Fs, [A, B], Vs),
    maplist(=, Fs, First),
    push(A, B, Push).

diseq3(X, Y, Z) :- [X, Y, Z] ins 0..5, 2*X - Y - Z #\= 0.
