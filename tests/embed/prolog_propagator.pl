% Propagators that the solver hands to the Prolog level, for the tests of
% event checks made while one runs. Consulting this file replaces the
% library's clause, which raises an existence error for every propagator
% without a C function.
:- use_module(library(clpfd)).

% sm_waits(X): once X is at least 2, queues an event (the test's C
% predicate sm_queue_waited/0) and fails, and the propagation with it.
clpfd:'$fd_prolog_propagator'(sm_waits(X), State, State, Actions) :-
    fd_inf(X, Min),
    (   Min >= 2 -> sm_queue_waited, Actions = [fail]
    ;   Actions = []
    ).

% sm_checks(Kind, X): makes an event check while no event is queued, then
% leaves X as it is. Kind wake: a goal woken by a binding; collect: a
% collection; heap: a list long enough to meet the heap's limit. Each run
% is counted in pp_check_runs/1.
clpfd:'$fd_prolog_propagator'(sm_checks(Kind, _), State, State, []) :-
    pp_check(Kind),
    retract(pp_check_runs(N0)),
    N is N0 + 1,
    assertz(pp_check_runs(N)).

:- dynamic pp_check_runs/1.

pp_check(wake) :- freeze(V, atom(V)), V = a.
pp_check(collect) :- garbage_collect.
pp_check(heap) :- numlist(1, 200000, L), sum_list(L, S), S > 0.

% sm_post_waits(X): posts sm_waits(X), woken by a bound of X, and
% propagates.
sm_post_waits(X) :-
    pp_post(sm_waits(X), X).

% sm_post_checks(Kind, X): posts sm_checks(Kind, X) likewise, its runs
% counted from 0.
sm_post_checks(Kind, X) :-
    retractall(pp_check_runs(_)),
    assertz(pp_check_runs(0)),
    pp_post(sm_checks(Kind, X), X).

pp_post(Propagator, X) :-
    domsolve:'$fd_post_global'(Propagator, [X], 0, true, [minmax(X)], _),
    domsolve:'$fd_propagate'.
