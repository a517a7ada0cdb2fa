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
