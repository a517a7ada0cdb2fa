% A seeded hunt over several constraints of different families on one
% pool of four variables of small domains: two or three globals (and a
% reified comparison or an implication) posted in a random order, the
% variables repeated across and within them. Two of the variables are
% joined (or one bound) at a moment of the run:
%   before     before posting;
%   after      after posting everything;
%   between    after the first constraint, before the others;
%   mid        after labeling one other variable;
%   probed     after posting, the joining first tried and undone inside
%              findall/3, \+ and catch/3 (with a labeling), which must
%              leave the domains and copy_term/3's residual goals as they
%              were;
%   failed     after a labeling branch that fails by a constraint added
%              under it, then the joining and the full labeling;
%   open       after posting over unbounded domains, the domains given
%              last;
%   copied     after posting; then the residual goals of copy_term/3,
%              posted again on the copy, are labeled in place of the
%              original.
% Labeling takes random options, and the last one an objective: min(E) or
% max(E) (the answers in the order of E) or minimize(E) or maximize(E)
% (the best answers alone). The answers must be those of enumerating
% the domains with the joining made and each constraint's definition
% checked, each answer once; where there are none, a domain error for a
% bad fixed argument stands for the failure, and in open a representation
% error (bounds run up to the integer limit over unbounded domains).
% LV_COMBINED_HUNT_SEED sets the seed, LV_COMBINED_HUNT_INSTANCES the
% instances per kind (400 by default), LV_COMBINED_HUNT_ONLY one kind,
% LV_COMBINED_HUNT_TRACE prints each instance's kind and seed.

:- use_module(library(random)).
:- ensure_loaded('hunt_driver.pl').
:- ensure_loaded('global_definitions.pl').

% A kind names how many globals share the pool and what joins them; wide
% draws two over seven variables of two or three values each, their lists
% up to four longer, so that the globals set entities aside and bring them
% back over more steps of the labeling.
kinds([two, three, two_reified, two_implied, wide]).

test(hunt_combined_globals, hunt_all).

hunt_all :- kinds(Ks), hunt_kinds('LV_COMBINED_HUNT', 5303, 400, Ks, 'hunt of combined globals').

globals([distinct, different, element, element_member, gcc, lex_twice, lex_strict, sorting, serialized,
         disjunctive, circuit, subcircuit, nvalue, chain, sum, scalar, tuples, minimum, maximum, precede,
         all_equal_reif, keysorting, cumulative, gcc_options, table, minimum_arg, maximum_arg, bool_and, bool_or,
         bool_xor, if_then_else, bool_channel, assignment, bin_packing, circuit_preds]).

domains(wide, 7, [[0, 1, 2], [1, 2, 3], [-1, 1], [0, 2], [1, 2], [2, 3, 4], [0, 1], [1, 3]]) :- !.
domains(_, 4, [[-2, -1, 0, 1, 2], [0, 1, 2, 3], [-1, 1, 3], [1, 2], [-3, -2, -1, 0], [1, 2, 3], [0, 1]]).

instance(Kind, Seed, Report) :-
    set_random(seed(Seed)),
    domains(Kind, N, Ds0),
    length(Pool, N), length(Ds, N), maplist(random_member_of(Ds0), Ds),
    (   Kind == wide -> bb_put(hunt_wider, 4) ; bb_put(hunt_wider, 0) ),
    constraints(Kind, Pool, Cs),
    bb_put(hunt_wider, 0),
    random_permutation(Cs, Cs1),
    pairs_keys_values(Cs1, Posts, Checks),
    join(Pool, Join),
    random_member(When, [before, after, between, mid, probed, failed, open, copied]),
    copy_term(Pool-Ds-Checks-Join, P1-Ds1-Checks1-Join1),
    findall(P1, ( Join1, maplist(value_in, P1, Ds1), catch(maplist(call, Checks1), _, fail) ), Exp0),
    sort(Exp0, Exp),
    random_member(Opts, [[], [ff], [down], [bisect], [max, enum], [min, down], [ffc, bisect], [leftmost, step, up]]),
    (   When == mid -> Obj-Want = []-none ; objective(Pool, Obj, Want) ), % the first labeling splits the order
    wanted(Want, Pool, Exp, Exp1),
    Setup = s(Pool, Ds, Posts, Join, When, Opts-Obj),
    catch(findall(Pool-R, run(Setup, R), Got0), Ball, Got0 = [raised(Ball)-ok]),
    (   member(_-R, Got0), R \== ok -> Report = R
    ;   Want = order(E), \+ ordered(E, Pool, Got0) -> Report = unordered(Posts, Join, Opts-Obj, Got0)
    ;   Exp == [], Got0 = [raised(error(domain_error(_, _), _))-_] -> Report = ok % a bad fixed argument
    ;   Exp == [], When == open, Got0 = [raised(error(representation_error(_), _))-_]
    ->  Report = ok % bounds run up to the integer limit over unbounded domains where no answer is
    ;   Got0 = [raised(error(F, _))-_] -> Report = wrong(When, Posts, Join, Ds, Opts-Obj, expected(Exp1), raised(F))
    ;   pairs_keys(Got0, Got1), msort(Got1, Got),
        (   Got == Exp1 -> Report = ok, ( Exp1 == [] -> true ; hunt_solved )
        ;   Report = wrong(When, Posts, Join, Ds, Opts-Obj, expected(Exp1), got(Got))
        )
    ).

% The objective of the last labeling: none, an order (min(E), max(E): the
% answers come in the order of E's values) or the best answers alone
% (minimize(E), maximize(E)).
objective([A, B, C, D|_], Obj, Want) :-
    random_between(0, 5, K),
    nth0(K, [[]-none, [min(A - C)]-order(A - C), [max(B + 2 * D)]-order(-(B + 2 * D)),
             [minimize(A + B - D)]-best(A + B - D), [maximize(C * D - A)]-best(-(C * D - A)), []-none], Obj-Want).

wanted(none, _, Exp, Exp).
wanted(order(_), _, Exp, Exp).
wanted(best(E), Pool, Exp, Best) :-
    (   Exp = [] -> Best = []
    ;   findall(V, ( member(S, Exp), value_of(E, Pool, S, V) ), Vs), min_list(Vs, M),
        findall(S, ( member(S, Exp), value_of(E, Pool, S, M) ), Best)
    ).
value_of(E, Pool, S, V) :- copy_term(Pool-E, S-E1), V is E1.
ordered(E, Pool, Got0) :-
    findall(V, ( member(S-_, Got0), value_of(E, Pool, S, V) ), Vs), msort(Vs, Vs1), Vs1 == Vs.

constraints(two, P, [A, B]) :- global(P, A), global(P, B).
constraints(wide, P, [A, B]) :- global(P, A), global(P, B).
constraints(three, P, [A, B, C]) :- global(P, A), global(P, B), global(P, C).
constraints(two_reified, P, [A, B, C]) :- global(P, A), global(P, B), reified(P, C).
constraints(two_implied, P, [A, B, C]) :- global(P, A), global(P, B), implied(P, C).

global(P, Post-Check) :- globals(Gs), random_member(G, Gs), make(G, P, Post, Check).

% B #<==> (X R Y) with B one of the pool, and (X R Y) #==> (Z R' W).
reified(P, (B #<==> E)-( B =:= 1, truth_of(E) ; B =:= 0, \+ truth_of(E) )) :-
    random_member(B, P), comparison(P, E).
implied(P, (E #==> F)-( truth_of(E) -> truth_of(F) ; true )) :- comparison(P, E), comparison(P, F).
comparison(P, E) :-
    random_member(R, [#=, #\=, #<, #>=]), arg_term(P, A), arg_term(P, B), E =.. [R, A, B].
truth_of(E) :- E =.. [R, A, B], compare_values(R, A, B).

pairs_keys([], []).
pairs_keys([K-_|Ps], [K|Ks]) :- pairs_keys(Ps, Ks).
pairs_keys_values([], [], []).
pairs_keys_values([K-V|Ps], [K|Ks], [V|Vs]) :- pairs_keys_values(Ps, Ks, Vs).

value_in(X, D) :- ( var(X) -> member(X, D) ; memberchk(X, D) ).
domain_term([V], V) :- !.
domain_term([V|Vs], V \/ T) :- domain_term(Vs, T).
restrict(X, D) :- domain_term(D, T), X in T.

join(Pool, J) :-
    join1(Pool, J1),
    (   random_between(0, 2, 0) -> join1(Pool, J2), J = (J1, J2) ; J = J1 ).
join1([A, B, C, D|_], J) :-
    random_member(J0, [A = B, B = C, C = D, A = D, A = C, B = D, A = 1, C = 0, true]),
    (   J0 = (X = Y), random_between(0, 2, 0) -> J = (X #= Y) ; J = J0 ).

post_each(Ps) :- maplist(call, Ps).

% The last labeling, with the objective's options.
final(O, Obj, Pool) :- append(O, Obj, Os), labeling(Os, Pool).

run(s(Pool, Ds, Ps, Join, before, O-Obj), ok) :-
    maplist(restrict, Pool, Ds), Join, post_each(Ps), final(O, Obj, Pool).
run(s(Pool, Ds, Ps, Join, after, O-Obj), ok) :-
    maplist(restrict, Pool, Ds), post_each(Ps), Join, final(O, Obj, Pool).
run(s(Pool, Ds, [P|Ps], Join, between, O-Obj), ok) :-
    maplist(restrict, Pool, Ds), call(P), Join, post_each(Ps), final(O, Obj, Pool).
run(s(Pool, Ds, Ps, Join, mid, O-Obj), ok) :-
    maplist(restrict, Pool, Ds), post_each(Ps),
    random_member(L, Pool),
    labeling(O, [L]), Join, final(O, Obj, Pool).
run(s(Pool, Ds, Ps, Join, probed, O-Obj), R) :-
    maplist(restrict, Pool, Ds), post_each(Ps),
    state(Pool, S0),
    probe(Join, O, Pool),
    state(Pool, S1),
    (   variant(S0, S1) -> Join, final(O, Obj, Pool), R = ok
    ;   R = probes_changed(Ps, Join, S0, S1)
    ).
run(s(Pool, Ds, Ps, Join, open, O-Obj), ok) :-
    post_each(Ps), Join, maplist(restrict, Pool, Ds), final(O, Obj, Pool).
run(s(Pool, Ds, Ps, Join, copied, O-Obj), ok) :-
    maplist(restrict, Pool, Ds), post_each(Ps), Join,
    copy_term(Pool-Obj, Copy-ObjC, Gs), post_each(Gs), final(O, ObjC, Copy), Pool = Copy.
run(s(Pool, Ds, Ps, Join, failed, O-Obj), R) :-
    maplist(restrict, Pool, Ds), post_each(Ps),
    state(Pool, S0),
    Pool = [A, B|_],
    (   labeling(O, [A]), A #\= A + 0 * B ; true ),
    state(Pool, S1),
    (   variant(S0, S1) -> Join, final(O, Obj, Pool), R = ok
    ;   R = failed_branch_changed(Ps, S0, S1)
    ).

