% A seeded hunt through global constraints over four variables whose
% domains hold negative and far-apart values and holes, each constraint
% naming its own results among its arguments (a count or the number of
% values among the counted, an index among the list, vectors sharing
% variables at other positions, successors joined into short cycles).
% The constraint is posted over the domains or (open) over unbounded
% domains, the domains given after it. Then the state (domains and
% copy_term/3's residual goals) is taken; the joining and a labeling then run under nested findall/3 and
% \+, after which the state must be as it was; last the joining and the
% labeling run for good. Both answer lists must be those of enumerating
% the domains with the joining made and the constraint's definition
% checked here. LV_FAR_HUNT_SEED sets the seed, LV_FAR_HUNT_INSTANCES the
% instances per kind (200 by default), LV_FAR_HUNT_ONLY one kind,
% LV_FAR_HUNT_TRACE traces; a failure prints the kind, the seed and the
% instance.

:- use_module(library(random)).
:- ensure_loaded('hunt_driver.pl').
:- use_module(library(system), [getenv/2]).

kinds([element, tuples, gcc, nvalue, circuit, subcircuit, lex_shared, distinct_holes, minimum_far, sorting_far]).

test(hunt_far_values, hunt_all).

hunt_all :- kinds(Ks), hunt_kinds('LV_FAR_HUNT', 4201, 200, Ks, 'hunt of globals over far values').

% Domains with holes and values far apart; successors for the circuits.
domains(circuit, [[1, 2, 3, 4], [1, 3], [2, 4], [1, 2, 4], [3, 4]]) :- !.
domains(subcircuit, Ds) :- !, domains(circuit, Ds).
domains(_, [[-1000000, -7, 0, 3, 1000000000], [-5, -3, 2, 9], [0, 1, 2], [1, 2, 3], [-2, 40, 1000],
            [-1000000000, 1, 1000000000], [0, 3, 4]]).

instance(Kind, Seed, Report) :-
    set_random(seed(Seed)),
    domains(Kind, Ds0),
    length(Pool, 4), length(Ds, 4), maplist(random_member_of(Ds0), Ds),
    make(Kind, Pool, Post, Check),
    join(Kind, Pool, Join),
    copy_term(Pool-Ds-Check-Join, P1-Ds1-Check1-Join1),
    findall(P1, ( Join1, maplist(value_in, P1, Ds1), catch(Check1, _, fail) ), Exp0),
    sort(Exp0, Exp),
    random_member(Opts, [[], [ff], [down], [bisect], [max, enum], [min, down], [ffc, bisect]]),
    random_member(Mode, [bounded, open]),
    (   catch(run(Mode, Pool, Ds, Post, Join, Opts, Probed, Got0), Ball, true), var(Ball)
    ->  msort(Probed, P), msort(Got0, Got),
        (   Got0 == changed(_, _) -> Report = Got0
        ;   P == Exp, Got == Exp -> Report = ok, ( Exp == [] -> true ; hunt_solved )
        ;   Report = wrong(Mode, Post, Join, Ds, Opts, expected(Exp), probed(P), got(Got))
        )
    ;   var(Ball) -> ( Exp == [] -> Report = ok ; Report = wrong(Mode, Post, Join, Ds, Opts, expected(Exp), got([])) )
    ;   Report = raised(Mode, Post, Join, Ds, Ball)
    ).

random_member_of(L, X) :- random_member(X, L).
value_in(X, D) :- ( var(X) -> member(X, D) ; memberchk(X, D) ).

domain_term([V], V) :- !.
domain_term([V|Vs], V \/ T) :- domain_term(Vs, T).
restrict(X, D) :- domain_term(D, T), X in T.

% Posted over the domains (or before them); the joining and the labeling
% under findall/3 inside findall/3 and under \+ leave the state as it was;
% then for good.
run(Mode, Pool, Ds, Post, Join, O, Probed, Got) :-
    (   Mode == bounded -> maplist(restrict, Pool, Ds), Post ; Post, maplist(restrict, Pool, Ds) ),
    state(Pool, S0),
    findall(Pool, ( Join, findall(Pool, labeling(O, Pool), In), member(Pool, In) ), Probed),
    \+ ( Join, labeling(O, Pool), fail ),
    state(Pool, S1),
    (   variant(S0, S1) -> findall(Pool, ( Join, labeling(O, Pool) ), Got)
    ;   Got = changed(S0, S1)
    ).

state(Pool, Doms-Copy-Gs) :- maplist(dom_of, Pool, Doms), copy_term(Pool, Copy, Gs).
dom_of(X, D) :- ( var(X) -> fd_dom(X, D) ; D = X ).

% Two variables joined or one bound to a value of its kind; sometimes two
% joinings. Successors are joined into cycles of two.
join(Kind, Pool, J) :-
    join1(Kind, Pool, J1),
    (   random_between(0, 2, 0) -> join1(Kind, Pool, J2), J = (J1, J2) ; J = J1 ).
join1(Kind, [A, B, C, D], J) :-
    (   memberchk(Kind, [circuit, subcircuit])
    ->  random_member(J, [(A = 2, B = 1), (C = 4, D = 3), (A = 3, C = 1), A = B, B = 3, true])
    ;   random_member(J0, [A = B, B = C, C = D, A = D, A = C, B = D, A = 1000000000, C = -7, D = 0, true]),
        (   J0 = (X = Y), var(Y), random_between(0, 2, 0) -> J = (X #= Y) ; J = J0 )
    ).

% ----------------------------------------------------------------------
% The constraints: make(Kind, Pool, Post, Check), Check the definition.

far(V) :- random_member(V, [-1000000000, -1000000, -7, -2, 0, 1, 2, 3, 40, 1000000000]).
arg_term(Pool, T) :- ( random_between(0, 3, 0) -> far(T) ; random_member(T, Pool) ).
arg_terms(N, Pool, Ts) :- length(Ts, N), maplist(arg_term(Pool), Ts).
pool_vars(N, Pool, Vs) :- length(Vs, N), maplist(random_member_of(Pool), Vs).

make(element, P, element(I, L, V), ( nth1(I, L, V0), V0 =:= V )) :-
    random_between(1, 4, N), arg_terms(N, P, L), random_member(I, P), random_member(V, [I|L]).
make(tuples, P, tuples_in(Ts, Rel), forall(member(T, Ts), memberchk(T, Rel))) :-
    random_between(1, 2, N), length(Ts, N), maplist(arg_terms(2, P), Ts),
    random_between(1, 6, R), length(Rel0, R), maplist(far_pair(P), Rel0), sort(Rel0, Rel).
make(gcc, P, global_cardinality(Xs, Pairs), gcc_holds(Xs, Pairs)) :-
    random_between(1, 4, N), pool_vars(N, P, Xs),
    random_member(Keys, [[-1000000, 0, 1000000000], [-5, 1, 2, 40], [0, 1, 2, 3], [-7, 3, 1000]]),
    maplist(count_pair(P), Keys, Pairs).
make(nvalue, P, nvalue(K, Xs), ( sort(Xs, S), length(S, K0), K0 =:= K )) :-
    random_between(1, 4, N), arg_terms(N, P, Xs), random_member(K, P).
make(circuit, P, circuit(P), circuit_holds(P)).
make(subcircuit, P, subcircuit(P), subcircuit_holds(P)).
make(lex_shared, [A, B, C, D], lex_chain(Ls, [op(Op)]), lex_holds(Op, Ls)) :-
    random_member(Ls, [[[A, B, C], [B, C, A], [C, A, B]], [[A, B], [B, A]], [[A, B, C], [C, B, A]],
                       [[A, D], [D, B], [B, C]], [[A, 0], [B, A], [A, B]], [[A, B, A], [B, A, B]]]),
    random_member(Op, [#=<, #<]).
make(distinct_holes, P, all_distinct(Xs), ( msort(Xs, S), sort(Xs, S) )) :-
    random_between(2, 4, N), arg_terms(N, P, Xs).
make(minimum_far, P, minimum(M, Xs), ( min_list(Xs, M0), M0 =:= M )) :-
    random_between(1, 3, N), arg_terms(N, P, Xs), random_member(M, P).
make(sorting_far, P, sorting(Xs, Ps, Ys), sorted(Xs, Ps, Ys)) :-
    random_between(1, 2, N), pool_vars(N, P, Xs), pool_vars(N, P, Ps), pool_vars(N, P, Ys).

far_pair(P, [X, Y]) :- far_or_pool(P, X), far_or_pool(P, Y).
far_or_pool(_, V) :- far(V).
count_pair(P, K, K-C) :- ( random_between(0, 2, 0) -> random_between(0, 2, C) ; random_member(C, P) ).

% ----------------------------------------------------------------------
% The definitions on integers.

gcc_holds(Xs, Pairs) :-
    forall(member(X, Xs), memberchk(X-_, Pairs)),
    forall(member(K-C, Pairs), ( include(==(K), Xs, Ks), length(Ks, C0), C0 =:= C )).

lex_holds(Op, [L, M|Ls]) :- !, lex_pair(Op, L, M), lex_holds(Op, [M|Ls]).
lex_holds(_, _).
lex_pair(#=<, L, M) :- compare(O, L, M), O \== (>).
lex_pair(#<, L, M) :- compare(<, L, M).

sorted(Xs, Ps, Ys) :-
    length(Xs, N), msort(Ys, Ys), numlist(1, N, Is), msort(Ps, Is),
    forall(nth1(I, Xs, X), ( nth1(I, Ps, Pl), nth1(Pl, Ys, Y), Y =:= X )).

successors_ok(Xs) :- length(Xs, N), forall(member(X, Xs), between(1, N, X)), msort(Xs, S), sort(Xs, S).
circuit_holds(Xs) :- successors_ok(Xs), length(Xs, N), tour(Xs, 1, 1, 0, N).
subcircuit_holds(Xs) :-
    successors_ok(Xs),
    findall(I, ( nth1(I, Xs, J), I =\= J ), Moved),
    ( Moved = [] -> true ; Moved = [F|_], length(Moved, K), tour(Xs, F, F, 0, K) ).
tour(Xs, First, I, C, N) :- nth1(I, Xs, J), C1 is C + 1, ( J =:= First -> C1 =:= N ; C1 < N, tour(Xs, First, J, C1, N) ).
