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
:- ensure_loaded('global_definitions.pl').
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
    probe(Join, O, Pool),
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

% A second constraint for the moment again.
make_second([A, B, C, D], Post, Check) :-
    random_member(K, [0, 1, 2]),
    (   K =:= 0 -> Post = (A #\= C), Check = (A =\= C)
    ;   K =:= 1 -> Post = (B + D #>= 1), Check = (B + D >= 1)
    ;   Post = all_different([A, B]), Check = (A =\= B)
    ).
