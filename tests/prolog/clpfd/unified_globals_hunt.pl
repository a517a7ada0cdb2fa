% A seeded hunt through the global constraints over four variables of
% different small domains, each constraint naming some of them in several
% places (a count among the counted, an index among the list, a list
% twice). Each instance joins two of the variables (or binds one) at a
% moment of its run:
%   before     before posting;
%   after      right after posting;
%   mid        after labeling one other variable;
%   probed     after posting, the joining first tried and undone inside
%              findall/3, \+ and catch/3 (with a labeling), which must
%              leave the domains and copy_term/3's residual goals as they
%              were;
%   again      after labeling everything under findall/3 and posting a
%              second constraint on the same variables;
%   open       after posting over unbounded domains, the domains given
%              last.
% Labeling takes random options. The answers must be those of enumerating
% the domains with the joining made and each constraint's definition
% checked here, each answer once; where there are none, a domain error
% for a bad fixed argument, or in open an overflow that the tasks' sums
% alone raise, stands for the failure. LV_GLOBALS_HUNT_SEED sets the seed, LV_GLOBALS_HUNT_INSTANCES
% the instances per kind (300 by default), LV_GLOBALS_HUNT_ONLY one kind,
% LV_GLOBALS_HUNT_TRACE prints each instance's kind and seed before it
% runs; a failure prints the kind, the seed and the instance.

:- use_module(library(random)).
:- ensure_loaded('hunt_driver.pl').
:- use_module(library(system), [getenv/2]).

kinds([distinct, different, element, element_member, gcc, lex_twice, lex_strict, sorting, serialized,
       disjunctive, circuit, subcircuit, nvalue, chain, sum, scalar, tuples, minimum, maximum, precede,
       all_equal_reif, keysorting, cumulative, gcc_options, table]).

test(hunt_unified_globals, hunt_all).

% keysorting/3 over unbounded domains. Neighbours in Ys whose first keys
% are one variable are ordered by their second keys: (B, A) before (B, 0)
% with A above 0 used to raise the second B past the first a step a round
% without end. A key one less than `sup` is still `sup`: B before C
% narrowed B's maximum to the largest small integer, and C #= B + 1 then
% raised a representation error.
case(keysorting_joined_first_keys, x, ( A #> 0, keysorting([[_, A], [_, 0]], [[B, A], [B, 0]], [keys(2)]) ), []).
case(keysorting_joined_first_keys_later, x, ( keysorting([[_, A], [_, 0]], [[B, A], [C, 0]], [keys(2)]), A #> 0,
     B = C ), []).
case(keysorting_joined_first_keys_tied, X-D-E, ( X in 0..1, keysorting([[D, X], [E, 0]], [[B, X], [B, 0]], [keys(2)]),
     label([X]), B = 3 ), [0-3-3]).
case(keysorting_order_leaves_sup, DB-DC, ( keysorting([[_, 1], [_, 0]], [[B, 1], [C, 0]], [keys(2)]), C #= B + 1,
     fd_dom(B, DB), fd_dom(C, DC) ), [(inf..sup)-(inf..sup)]).
% A tuple whose second key is the first key of two positions fits neither:
% the rows, compared lexicographically, let it sit at either, and its keys
% rose a step a round without end (the first case, from the open moment of
% the hunt); the second succeeded with residual goals.
case(keysorting_second_key_fits_nowhere, x, keysorting([[_, B], [_, _], [0, _]], [[0, _], [B, _], [B, -1]], [keys(2)]), []).
case(keysorting_second_key_fits_nowhere_positive, x, ( A #> 0, keysorting([[D, A], [D, 0]], [[_, A], [_, 0]], [keys(2)]) ), []).
% A tuple at a known place is the tuple at that position: (B, -1) placed
% last is (A, D), so D is -1 and (C, A) before it cannot be; the hulls of
% the components left D open and the first keys rose a step a round
% without end (seed 13336, instance 35801); over small domains, with a
% place fixed after posting, the answers of brute force.
case(keysorting_placed_tuple_is_its_position, x, keysorting([[A, D], [1, C], [B, -1]], [[1, B], [C, A], [A, D]], [keys(2)]), []).
case(keysorting_placed_tuple_is_its_position_bounded, [A, B, C, D, E, F], ( [A, B, C, D, E, F] ins -2..2,
     keysorting([[A, D], [1, C], [B, -1]], [[1, B], [C, F], [E, D]], [keys(1), permutation(Ps)]), Ps = [_, 1, _],
     label([A, B, C, D, E, F]) ), [[2, 1, 1, -2, 2, -1], [2, 1, 1, -1, 2, -1], [2, 1, 1, 0, 2, -1], [2, 1, 1, 1, 2, -1],
     [2, 1, 1, 2, 2, -1], [2, 2, 2, -1, 2, -1]]).
case(keysorting_order_leaves_sup_bound, [A, B, C, D, E], ( keysorting([[D, A], [E, 0]], [[B, A], [C, 0]], [keys(2)]),
     A #> 0, B #= C - 1, B = 3, A = 1 ), [[1, 3, 4, 3, 4]]).

hunt_all :- kinds(Ks), hunt_kinds('LV_GLOBALS_HUNT', 4101, 300, Ks, 'hunt of globals with joined variables').

% --------------------------------------------------------------------
% An instance: the domains, the constraint, the joining and the moment.

domains([[-2, -1, 0, 1, 2], [0, 1, 2, 3], [-1, 1, 3], [1, 2], [-3, -2, -1, 0], [1, 2, 3]]).

instance(Kind, Seed, Report) :-
    set_random(seed(Seed)),
    domains(Ds0),
    length(Pool, 4), length(Ds, 4), maplist(random_member_of(Ds0), Ds),
    make(Kind, Pool, Post, Check),
    make_second(Pool, Post2, Check2),
    join(Pool, Join),
    random_member(When, [before, after, mid, probed, again, open]),
    (   When == again -> Checks = (Check, Check2) ; Checks = Check ),
    copy_term(Pool-Ds-Checks-Join, P1-Ds1-Checks1-Join1),
    findall(P1, ( Join1, maplist(value_in, P1, Ds1), catch(Checks1, _, fail) ), Exp0),
    sort(Exp0, Exp),
    random_member(Opts, [[], [ff], [down], [bisect], [max, enum], [min, down], [ffc, bisect]]),
    Setup = s(Pool, Ds, Post, Post2, Join, When, Opts),
    catch(findall(Pool-R, run(Setup, R), Got0), Ball, Got0 = [raised(Ball)-ok]),
    (   member(_-R, Got0), R \== ok -> Report = R
    ;   Exp == [], Got0 = [raised(error(domain_error(_, _), _))-_] -> Report = ok % a bad fixed argument
    ;   Exp == [], When == open, Got0 = [raised(error(representation_error(_), _))-_], task_sums_raise(Post, Join)
    ->  Report = ok % the tasks' sums alone run past the small integers
    ;   pairs_keys(Got0, Got1), msort(Got1, Got),
        (   Got == Exp -> Report = ok, ( Exp == [] -> true ; hunt_solved )
        ;   Report = wrong(When, Post, Post2, Join, Ds, expected(Exp), got(Got))
        )
    ).

% Over unbounded domains, the tasks' sums E #= S + D with D and H at least
% 0, and under a limit L #>= 0 and a task surely running (a duration from
% 1) no higher than it, may run their bounds to the integer limit, with
% the joining, where no answer is: R #>= 0, P #= R + 2, P #= S + R, S = 0
% moves P and R by 2 a round up to the limit, and the linear propagators
% raise the representation error there without any global. A scheduling
% constraint may raise it only where these alone, posted in the order it
% posts them, do.
task_sums_raise(Post, Join) :-
    copy_term(Post-Join, P-J),
    catch(( task_sums(P), J, fail ), error(representation_error(_), _), true).

task_sums(disjunctive(Ts)) :- maplist(task_sum, Ts).
task_sums(cumulative(Ts, [limit(L)])) :- L #>= 0, maplist(task_sum, Ts), maplist(task_under(L), Ts).
task_sum(task(S, D, E, H, _)) :- D #>= 0, H #>= 0, E #= S + D.
task_under(L, task(_, D, _, H, _)) :-
    (   var(L), var(H), ( integer(D) -> D >= 1 ; fd_inf(D, DMin), DMin >= 1 ) -> H #=< L ; true ).

random_member_of(L, X) :- random_member(X, L).
pairs_keys([], []).
pairs_keys([K-_|Ps], [K|Ks]) :- pairs_keys(Ps, Ks).

value_in(X, D) :- ( var(X) -> member(X, D) ; memberchk(X, D) ).

domain_term([V], V) :- !.
domain_term([V|Vs], V \/ T) :- domain_term(Vs, T).

restrict(X, D) :- domain_term(D, T), X in T.

% Two variables joined (by unification or by #=, which unifies), or one
% bound to a value; sometimes a second joining follows.
join(Pool, J) :-
    join1(Pool, J1),
    (   random_between(0, 2, 0) -> join1(Pool, J2), J = (J1, J2) ; J = J1 ).
join1([A, B, C, D], J) :-
    random_member(J0, [A = B, B = C, C = D, A = D, A = C, B = D, A = 1, C = 0, true]),
    (   J0 = (X = Y), random_between(0, 2, 0) -> J = (X #= Y) ; J = J0 ).

run(s(Pool, Ds, Post, _, Join, before, O), ok) :-
    maplist(restrict, Pool, Ds), Join, Post, labeling(O, Pool).
run(s(Pool, Ds, Post, _, Join, after, O), ok) :-
    maplist(restrict, Pool, Ds), Post, Join, labeling(O, Pool).
run(s(Pool, Ds, Post, _, Join, mid, O), ok) :-
    maplist(restrict, Pool, Ds), Post,
    random_member(L, Pool),
    labeling(O, [L]), Join, labeling(O, Pool).
run(s(Pool, Ds, Post, _, Join, probed, O), R) :-
    maplist(restrict, Pool, Ds), Post,
    state(Pool, S0),
    findall(Pool, ( Join, labeling(O, Pool) ), _),
    \+ \+ Join,
    \+ ( Join, labeling(O, Pool), fail ),
    catch(( Join, labeling(O, Pool), throw(probe) ), probe, true),
    state(Pool, S1),
    (   variant(S0, S1) -> Join, labeling(O, Pool), R = ok
    ;   R = probes_changed(Post, Join, S0, S1)
    ).
run(s(Pool, Ds, Post, _, Join, open, O), ok) :-
    Post, Join, maplist(restrict, Pool, Ds), labeling(O, Pool).
run(s(Pool, Ds, Post, Post2, Join, again, O), ok) :-
    maplist(restrict, Pool, Ds), Post,
    findall(Pool, labeling(O, Pool), _),
    Post2, Join, labeling(O, Pool).

% The domains and the residual goals of the variables.
state(Pool, Doms-Copy-Gs) :-
    maplist(dom_of, Pool, Doms),
    copy_term(Pool, Copy, Gs).
dom_of(X, D) :- ( var(X) -> fd_dom(X, D) ; D = X ).

% A second constraint for the moment again.
make_second([A, B, C, D], Post, Check) :-
    random_member(K, [0, 1, 2]),
    (   K =:= 0 -> Post = (A #\= C), Check = (A =\= C)
    ;   K =:= 1 -> Post = (B + D #>= 1), Check = (B + D >= 1)
    ;   Post = all_different([A, B]), Check = (A =\= B)
    ).

% --------------------------------------------------------------------
% The constraints: make(Kind, Pool, Post, Check), Check the definition of
% Post on integers. Arguments take the pool's variables, repeated, and a
% few integers.

arg_term(Pool, T) :- random_between(0, 4, K), ( K =:= 0 -> random_between(-1, 2, T) ; random_member(T, Pool) ).
arg_terms(N, Pool, Ts) :- length(Ts, N), maplist(arg_term(Pool), Ts).
pool_vars(N, Pool, Vs) :- length(Vs, N), maplist(random_member_of(Pool), Vs).
size(Lo, Hi, N) :- random_between(Lo, Hi, N).

make(distinct, P, all_distinct(Xs), all_differ(Xs)) :- size(2, 4, N), arg_terms(N, P, Xs).
make(different, P, all_different(Xs, [consistency(C)]), all_differ(Xs)) :-
    size(2, 4, N), arg_terms(N, P, Xs), random_member(C, [value, domain, bounds]).
make(element, P, element(I, L, V), ( nth1(I, L, V0), V0 =:= V )) :-
    size(1, 3, N), arg_terms(N, P, L), random_member(I, P),
    random_member(V, [I|L]).
make(element_member, P, element_member(X, L), ( member(Y, L), Y =:= X )) :-
    size(1, 3, N), arg_terms(N, P, L), random_member(X, P).
make(gcc, P, global_cardinality(Xs, Pairs), gcc_holds(Xs, Pairs)) :-
    size(1, 3, N), pool_vars(N, P, Xs),
    random_member(Keys, [[0, 1, 2], [-1, 1, 3], [1, 2], [0, 1]]),
    maplist(count_pair(P), Keys, Pairs).
make(gcc_options, P, global_cardinality(Xs, Pairs, [consistency(C)]), gcc_holds(Xs, Pairs)) :-
    size(1, 4, N), arg_terms(N, P, Xs),
    random_member(Keys, [[0, 1, 2], [-1, 1, 3], [1, 2, 3]]),
    maplist(count_pair(P), Keys, Pairs), random_member(C, [domain, value, global]).
make(table, P, table(Ts, Rel, [method(M)]), forall(member(T, Ts), memberchk(T, Rel))) :-
    random_member(W-M, [2-ac3, 2-compact, 2-mdd, 3-compact, 3-mdd]),
    size(1, 2, N), length(Ts, N), maplist(arg_terms(W, P), Ts),
    length(T0, W),
    findall(T0, ( maplist(between(-2, 3), T0), random_between(0, 5, 0) ), Rel0),
    (   Rel0 == [] -> length(R1, W), maplist(=(1), R1), Rel = [R1] ; Rel = Rel0 ).
make(lex_twice, P, lex_chain([L, M, L]), ( lex_le(L, M), lex_le(M, L) )) :-
    size(1, 3, N), arg_terms(N, P, L), arg_terms(N, P, M).
make(lex_strict, P, lex_chain([L, M], [op(#<)]), lex_lt(L, M)) :-
    size(1, 3, N), arg_terms(N, P, L), pool_vars(N, P, M0), random_member(M, [L, M0]).
make(sorting, P, sorting(Xs, Ps, Ys), sorted(Xs, Ps, Ys)) :-
    size(1, 2, N), pool_vars(N, P, Xs), pool_vars(N, P, Ps), pool_vars(N, P, Ys).
make(serialized, P, serialized(Ss, Ds), apart_all(Ss, Ds)) :-
    size(2, 3, N), pool_vars(N, P, Ss), length(Ds, N), maplist(random_between(0, 2), Ds).
make(disjunctive, P, disjunctive(Ts), disjoint_tasks(Ts)) :-
    size(2, 3, N), numlist(1, N, Ids), maplist(task(P), Ids, Ts).
make(circuit, P, circuit(Xs), circuit_holds(Xs)) :- size(1, 3, N), pool_vars(N, P, Xs).
make(subcircuit, P, subcircuit(Xs), subcircuit_holds(Xs)) :- size(1, 3, N), pool_vars(N, P, Xs).
make(nvalue, P, nvalue(K, Xs), ( sort(Xs, S), length(S, K0), K0 =:= K )) :-
    size(1, 4, N), arg_terms(N, P, Xs), random_member(K, P).
make(chain, P, chain(Xs, R), chain_holds(Xs, R)) :-
    size(2, 4, N), pool_vars(N, P, Xs), random_member(R, [#<, #=<, #>, #>=]).
make(sum, P, sum(Xs, R, V), compare_sum(Cs, Xs, R, V)) :-
    size(1, 4, N), arg_terms(N, P, Xs), random_member(V, P), length(Cs, N), maplist(=(1), Cs),
    random_member(R, [#=, #\=, #<, #>=]).
make(scalar, P, scalar_product(Cs, Xs, R, V), compare_sum(Cs, Xs, R, V)) :-
    size(1, 4, N), pool_vars(N, P, Xs), length(Cs, N), maplist(random_between(-2, 2), Cs),
    arg_term(P, V), random_member(R, [#=, #\=, #=<, #>]).
make(tuples, P, tuples_in(Ts, Rel), forall(member(T, Ts), memberchk(T, Rel))) :-
    size(1, 2, N), length(Ts, N), maplist(arg_terms(2, P), Ts),
    findall([X, Y], ( between(-2, 3, X), between(-2, 3, Y), random_between(0, 3, 0) ), Rel0),
    (   Rel0 == [] -> Rel = [[1, 1]] ; Rel = Rel0 ).
make(minimum, P, minimum(M, Xs), ( min_list(Xs, M0), M0 =:= M )) :-
    size(1, 3, N), arg_terms(N, P, Xs), random_member(M, P).
make(maximum, P, maximum(M, Xs), ( max_list(Xs, M0), M0 =:= M )) :-
    size(1, 3, N), arg_terms(N, P, Xs), random_member(M, P).
make(precede, P, value_precede_chain(Vs, Xs), precedes(Vs, Xs)) :-
    size(2, 3, NV), length(Vs, NV), maplist(random_between(-1, 3), Vs),
    size(1, 4, N), arg_terms(N, P, Xs).
make(all_equal_reif, P, all_equal_reif(Xs, B), ( B =:= 0, \+ all_same(Xs) ; B =:= 1, all_same(Xs) )) :-
    size(1, 3, N), arg_terms(N, P, Xs), random_member(B, P).

make(keysorting, P, keysorting(Xs, Ys, [keys(K)]), keysorted(K, Xs, Ys)) :-
    size(1, 3, N), length(Xs, N), length(Ys, N), maplist(arg_terms(2, P), Xs), maplist(arg_terms(2, P), Ys),
    random_between(0, 2, K).
make(cumulative, P, cumulative(Ts, [limit(L)]), ( disjoint_tasks_under(Ts, L) )) :-
    size(1, 3, N), numlist(1, N, Ids), maplist(task(P), Ids, Ts0), maplist(height(P), Ts0, Ts), arg_term(P, L).

height(P, task(S, D, E, _, Id), task(S, D, E, H, Id)) :- arg_term(P, H).
count_pair(P, K, K-C) :- arg_term(P, C).
task(P, Id, task(S, D, E, 1, Id)) :-
    random_member(S, P), random_between(0, 3, K), ( K =:= 0 -> random_between(0, 2, D) ; random_member(D, P) ),
    random_member(E, P).

% --------------------------------------------------------------------
% The definitions on integers.

all_differ(Xs) :- msort(Xs, S), sort(Xs, S).
all_same([]).
all_same([X|Xs]) :- forall(member(Y, Xs), Y =:= X).

gcc_holds(Xs, Pairs) :-
    forall(member(X, Xs), memberchk(X-_, Pairs)),
    forall(member(K-C, Pairs), ( include(==(K), Xs, Ks), length(Ks, C0), C0 =:= C )).

lex_le([], []).
lex_le([X|Xs], [Y|Ys]) :- ( X < Y -> true ; X =:= Y, lex_le(Xs, Ys) ).
lex_lt([X|Xs], [Y|Ys]) :- ( X < Y -> true ; X =:= Y, lex_lt(Xs, Ys) ).

% Ys ascending, Ps a permutation of 1..N, the I-th of Xs the Ps[I]-th of Ys.
sorted(Xs, Ps, Ys) :-
    length(Xs, N), msort(Ys, Ys), numlist(1, N, Is), msort(Ps, Is),
    forall(nth1(I, Xs, X), ( nth1(I, Ps, P), nth1(P, Ys, Y), Y =:= X )).

apart_all(Ss, Ds) :-
    forall(( nth1(I, Ss, S1), nth1(I, Ds, D1), nth1(J, Ss, S2), nth1(J, Ds, D2), I < J ),
           ( S1 + D1 =< S2 ; S2 + D2 =< S1 )).

disjoint_tasks(Ts) :-
    forall(member(task(S, D, E, _, _), Ts), ( D >= 0, S + D =:= E )),
    forall(( nth1(I, Ts, task(S1, D1, E1, _, _)), nth1(J, Ts, task(S2, D2, E2, _, _)), I < J, D1 > 0, D2 > 0 ),
           ( E1 =< S2 ; E2 =< S1 )).

% Ys is Xs sorted stably on the first K elements of the tuples.
keysorted(K, Xs, Ys) :-
    findall(Key-X, ( member(X, Xs), length(Key, K), append(Key, _, X) ), KXs),
    keysort(KXs, Sorted), findall(Y, member(_-Y, Sorted), Ys0),
    maplist(same_tuple, Ys0, Ys).
same_tuple(T, U) :- maplist(=:=, T, U).

% Tasks of non-negative durations and heights, the ends the starts plus
% the durations, the heights of the tasks running at each start at most L.
disjoint_tasks_under(Ts, L) :-
    L >= 0,
    forall(member(task(S, D, E, H, _), Ts), ( D >= 0, H >= 0, S + D =:= E )),
    forall(member(task(T, _, _, _, _), Ts),
           ( findall(H, ( member(task(S, D, _, H, _), Ts), S =< T, T < S + D ), Hs), sum_list(Hs, U), U =< L )).

successors_ok(Xs) :- length(Xs, N), forall(member(X, Xs), between(1, N, X)), all_differ(Xs).
circuit_holds(Xs) :- successors_ok(Xs), length(Xs, N), ( N =:= 1 -> true ; tour(Xs, 1, 1, 0, N) ).
subcircuit_holds(Xs) :-
    successors_ok(Xs),
    findall(I, ( nth1(I, Xs, J), I =\= J ), Moved),
    ( Moved = [] -> true ; Moved = [F|_], length(Moved, K), tour(Xs, F, F, 0, K) ).
% From I, the successors come back to First after exactly N steps.
tour(Xs, First, I, C, N) :- nth1(I, Xs, J), C1 is C + 1, ( J =:= First -> C1 =:= N ; C1 < N, tour(Xs, First, J, C1, N) ).

chain_holds([X, Y|Zs], R) :- !, compare_values(R, X, Y), chain_holds([Y|Zs], R).
chain_holds(_, _).

compare_sum(Cs, Xs, R, V) :- foldl(weigh, Cs, Xs, 0, S), compare_values(R, S, V).
weigh(C, X, A0, A) :- A is A0 + C * X.

% For every K >= 2 in Values, an element taking the K-th value has an
% earlier one taking the (K-1)-th.
precedes(Vs, Xs) :-
    forall(( nth1(K, Vs, V), K >= 2, nth1(J, Xs, X), X =:= V ),
           ( K1 is K - 1, nth1(K1, Vs, U), nth1(I, Xs, Y), I < J, Y =:= U )).
