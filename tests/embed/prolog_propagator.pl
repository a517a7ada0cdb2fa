% A propagator that the solver hands to the Prolog level, for the tests of
% events queued while it runs: once X is at least 2, sm_waits(X) queues an
% event (the test's C predicate sm_queue_waited/0) and fails, and the
% propagation with it. Consulting this file replaces the library's clause,
% which raises an existence error for every propagator without a C
% function.
:- use_module(library(clpfd)).

clpfd:'$fd_prolog_propagator'(sm_waits(X), State, State, Actions) :-
    fd_inf(X, Min),
    (   Min >= 2 -> sm_queue_waited, Actions = [fail]
    ;   Actions = []
    ).

% sm_post_waits(X): posts the propagator over X, woken by a bound of X,
% and propagates.
sm_post_waits(X) :-
    domsolve:'$fd_post_global'(sm_waits(X), [X], 0, true, [minmax(X)], _),
    domsolve:'$fd_propagate'.
