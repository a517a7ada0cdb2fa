% The shared part of the random tests of linear constraints against
% enumeration (linear_disequations, linear_inequations,
% linear_divisibility). An instance is a list of steps over variables Vs
% with domains Doms; posted in order and labeled, they must give exactly
% the solutions enumeration gives. The steps:
%   lin(Rel, Cs, Xs, K)       Sum(Cs * Xs) Rel K by scalar_product/4
%   reif(Rel, Cs, Xs, K, B)   B #<==> (Sum(Cs * Xs) Rel K) as an expression
%   X >= L, X =< H            bounds
%   X = Y                     a unification (Y may be an integer)
%   both(S1, S2)              S1 then S2
%   split(X, K)               X =< K, or on backtracking X > K: the steps
%                             after it run under a choicepoint
%   undone(S)                 S posted, then backtracked over
% Rel is one of #=, #\=, #=<, #<, #>= and #>.

:- use_module(library(system), [getenv/2]).

% Count instances, times LV_CLPFD_STRESS when that is set, from Seed.
run_instances(Count0, Seed, Check) :-
    (   getenv('LV_CLPFD_STRESS', A), atom_number(A, F), integer(F), F > 0 -> N is Count0 * F ; N = Count0 ),
    bb_put(seed, Seed),
    forall(between(1, N, I), call(Check, I)).

% Between Min and Max bounds on the variables Xs (domains Doms), each a
% lower or an upper one: inner ones leave two values or more, any ones lie
% anywhere in the domain.
narrowings(Min, Max, Where, Xs, Doms, Ns) :-
    random_between(Min, Max, N),
    findall(I, between(1, N, I), Is),
    narrowing_list(Is, Where, Xs, Doms, Ns).

narrowing_list([], _, _, _, []).
narrowing_list([_|Is], Where, Xs, Doms, [S|Ss]) :-
    length(Xs, NV), random(NV, J),
    nth0(J, Xs, X), nth0(J, Doms, L..H),
    (   random(2, 0) -> lower_bound(Where, L, H, B), S = (X >= B) ; upper_bound(Where, L, H, B), S = (X =< B) ),
    narrowing_list(Is, Where, Xs, Doms, Ss).

lower_bound(inner, L, H, B) :- B is min(L + 1, H - 1).
lower_bound(any, L, H, B) :- random_between(L, H, B).

upper_bound(inner, L, H, B) :- B is max(H - 1, L + 1).
upper_bound(any, L, H, B) :- random_between(L, H, B).

% Expected: the solutions by enumeration, sorted; instance I fails with a
% report where labeling gives others.
labeled_as_enumerated(I, Vs, Doms, Steps, Expected) :-
    findall(Vs, enumerate(Vs, Doms, Steps), Expected0),
    msort(Expected0, Expected),
    copy_term(Vs-Steps, Ws-Steps1),
    findall(Ws, ( post_domains(Ws, Doms), post_steps(Steps1), label(Ws) ), Got0),
    msort(Got0, Got),
    (   Got == Expected -> true
    ;   format("instance ~d: ~q~n  domains ~q~n  got      ~q~n  expected ~q~n", [I, Vs-Steps, Doms, Got, Expected]),
        fail
    ).

post_steps([]).
post_steps([S|Ss]) :- post_step(S), post_steps(Ss).

post_step(undone(S)) :- ( post_step(S), fail ; true ).
post_step(lin(R, Cs, Xs, K)) :- scalar_product(Cs, Xs, R, K).
post_step(reif(R, Cs, Xs, K, B)) :- expression(Cs, Xs, E), C =.. [R, E, K], B #<==> C.
post_step(both(S1, S2)) :- post_step(S1), post_step(S2).
post_step(split(X, K)) :- ( X #=< K ; X #> K ).
post_step(X >= L) :- X #>= L.
post_step(X =< H) :- X #=< H.
post_step(X = Y) :- X = Y.

enumerate(Vs, Doms, Steps) :-
    values(Vs, Doms),
    forall(member(S, Steps), step_holds(S)).

values([], []).
values([V|Vs], [L..H|Ds]) :- between(L, H, V), values(Vs, Ds).

step_holds(undone(_)).
step_holds(lin(R, Cs, Xs, K)) :- sum_of(Cs, Xs, 0, S), compares(R, S, K).
step_holds(reif(R, Cs, Xs, K, B)) :- sum_of(Cs, Xs, 0, S), ( compares(R, S, K) -> B =:= 1 ; B =:= 0 ).
step_holds(both(S1, S2)) :- step_holds(S1), step_holds(S2).
step_holds(split(_, _)).
step_holds(X >= L) :- X >= L.
step_holds(X =< H) :- X =< H.
step_holds(X = Y) :- X =:= Y.

compares(#=, S, K) :- S =:= K.
compares(#\=, S, K) :- S =\= K.
compares(#=<, S, K) :- S =< K.
compares(#<, S, K) :- S < K.
compares(#>=, S, K) :- S >= K.
compares(#>, S, K) :- S > K.

expression([C|Cs], [X|Xs], E) :- expression(Cs, Xs, C * X, E).

expression([], [], E, E).
expression([C|Cs], [X|Xs], E0, E) :- expression(Cs, Xs, E0 + C * X, E).

sum_of([], [], S, S).
sum_of([C|Cs], [X|Xs], S0, S) :- S1 is S0 + C * X, sum_of(Cs, Xs, S1, S).

% A point of the domains.
point([], []).
point([X|Xs], [L..H|Ds]) :- random_between(L, H, X), point(Xs, Ds).
