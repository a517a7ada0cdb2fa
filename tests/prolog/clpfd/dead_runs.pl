% Runs of dead suspensions that the walks over a variable's suspensions
% mark, so that later walks jump them: a mark made under a choicepoint is
% undone by backtracking, which revives the suspensions it covered, and
% these wake again as before. Each model kills a run of suspensions on a
% variable (entailed, or retired when variables are unified), walks it
% (an event, or a look for the live constraints), fails back to before the
% deaths and then needs the revived suspensions.

:- use_module(library(lists)).

leq(X, Y) :- X #=< Y.

unify_chain([_]).
unify_chain([X, Y|Xs]) :- X = Y, unify_chain([Y|Xs]).

% X #=< Yi entailed for every Yi, the run woken by a change of X and
% undone: X's change reaches the Ys again.
case(entailed_run_undone, Mins, ( X in 0..10, length(Ys, 6), Ys ins 0..10, maplist(leq(X), Ys),
     ( Ys ins 10..10, X #> 3, fail ; true ), X #> 3, maplist(fd_inf, Ys, Mins) ), [[4, 4, 4, 4, 4, 4]]).
% The same run met by the residual goals (the live constraints looked for)
% before the failure.
case(entailed_run_goals_undone, N, ( X in 0..10, length(Ys, 6), Ys ins 0..10, maplist(leq(X), Ys),
     ( Ys ins 10..10, copy_term(X, _, _), fail ; true ), fd_degree(X, N) ), [6]).
% A sum whose variables are unified one by one: each unification retires
% the sum and posts it again, and looks for the live constraints of the
% variables. Undone, the first sum holds again over the variables apart.
case(unified_sum_undone, Xs, ( length(Xs, 8), Xs ins 0..1, sum(Xs, #>=, 1), ( unify_chain(Xs), fail ; true ),
     Xs = [_|Rest], maplist(=(0), Rest) ), [[1, 0, 0, 0, 0, 0, 0, 0]]).
case(unified_sum_kept, Xs, ( length(Xs, 8), Xs ins 0..1, sum(Xs, #>=, 1), unify_chain(Xs) ),
     [[1, 1, 1, 1, 1, 1, 1, 1]]).
% A clause over unified 0/1 variables, undone the same way, then made to
% decide its last literal.
case(unified_clause_undone, Xs, ( length(Xs, 8), Xs ins 0..1, Xs = [A, B, C, D, E, F, G, H],
     A #\/ B #\/ C #\/ D #\/ E #\/ F #\/ G #\/ H, ( unify_chain(Xs), fail ; true ),
     Xs = [_|Rest], maplist(=(0), Rest) ), [[1, 0, 0, 0, 0, 0, 0, 0]]).
