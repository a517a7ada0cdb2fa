% A random hunt through the global constraints with variables repeated in
% several places: small instances (2 to 4 variables of a few values, each
% in several argument places) of cumulative/1,2, disjunctive/1,2,
% serialized/2, diffn/1,2, bin_packing/2, cumulatives/2,3,
% multi_cumulative/2,3, assignment/2, keysorting/2,3, table/2,3,
% if_then_else/4, bool_channel/4, local_cardinality/2,
% global_cardinality/2,3 (with its options), value_precede_chain/2,3,
% circuit/2 and atleast_le/5, posted directly, after a
% failed branch posting the same or another instance, before the domains,
% or followed by unifications or a binding; labeled, the solutions are
% those of an enumeration that evaluates the ground constraint here. Where
% there are none, an overflow (a bound propagated past the small integers
% while the variables were unbounded) stands for the failure.
% LV_HUNT_SEED sets the seed, LV_HUNT_INSTANCES the instances per
% constraint (100 by default). A second hunt runs scripts of constraints,
% branches and copies (see hunt_scripts below).

:- use_module(library(system), [getenv/2]).

test(hunt_globals, hunt_globals).
test(hunt_scripts, hunt_scripts).

% Copies of constrained variables: a goal suspended on a variable that only
% a constraint names (the watchers of zcompare/3, a freeze/2 on a truth
% value) goes with the copy, and a residual goal's variables bring their
% own goals; zcompare/3 stands for itself among the residual goals.
case(zcompare_copy_decides, P, ( X in 0..3, zcompare(O, X, 2), copy_term(O-X, P-Y), Y = 3 ), [>]).
case(zcompare_residual_round_trip, P-Y, ( X in 0..3, zcompare(O, X, 2), copy_term(O-X, P-Y, Gs), post_goals(Gs),
     label([Y]) ), [(<)-0, (<)-1, (=)-2, (>)-3]).
case(zcompare_residual_of_order, D, ( X in 0..3, zcompare(O, X, 2), copy_term(O, _, Gs), post_goals(Gs),
     member(_:zcompare(_, Y, _), Gs), fd_dom(Y, D) ), [0..3]).
case(copy_suspended_beside_constraint, W, ( X in 0..3, B #<==> (X #= 2), freeze(B, W0 = woke), copy_term(X-W0, Y-W),
     Y = 2 ), [woke]).
case(residual_suspended_beside_constraint, W, ( X in 0..3, B #<==> (X #= 2), freeze(B, W0 = woke),
     copy_term(X-W0, Y-W, Gs), post_goals(Gs), Y = 2 ), [woke]).
case(residual_names_domain, x, ( X in 0..3, freeze(Y, X = 5), copy_term(Y, Z, Gs), post_goals(Gs), Z = go ), []).

% A constraint that posts nothing leaves no propagation open: a propagator
% queued later in a branch that fails before its propagation would else be
% run over its undone state once the branch is left.
case(lex_identical_then_failed_branch, ok, ( X in 0..3, lex_chain([[X, Y], [X, Y]]),
     ( table([[Z, Z], [1, 2]], [[-3, 0], [3, 5]]), fail ; true ), W in 1..2, W #\= 1 ), [ok]).
case(lex_shared_place_then_failed_branch, X-Y, ( [X, Y] ins 2..3, lex_chain([[X], [X], [X]]),
     ( table([[Y, Y], [1, 2]], [[-3, 0], [3, 5]]), fail ; true ), X #< Y ), [2-3]).
case(lex_one_vector_then_failed_branch, X-Y, ( [X, Y] ins 2..3, lex_chain([[X, X, Y]]),
     ( table([[Y, Y], [1, 2]], [[-3, 0], [3, 5]]), fail ; true ), X #< Y ), [2-3]).

post_goals(Gs) :- maplist(call, Gs).

hunt_kinds([atleast_le, cumulative, disjunctive, serialized, diffn, bin_packing, cumulatives, multi_cumulative, assignment,
            keysorting, table, if_then_else, bool_channel, local_cardinality, global_cardinality,
            value_precede_chain, circuit]).

hunt_globals :-
    (   getenv('LV_HUNT_SEED', S), atom_number(S, Seed0), integer(Seed0) -> Seed = Seed0 ; Seed = 3301 ),
    (   getenv('LV_HUNT_INSTANCES', A), atom_number(A, N0), integer(N0) -> N = N0 ; N = 100 ),
    bb_put(hunt_failures, 0),
    hunt_kinds(Kinds),
    forall(( nth0(K, Kinds, Kind), between(1, N, I) ), ( Seed1 is Seed + K * N + I, hunt_one(Kind, Seed1) )),
    bb_get(hunt_failures, F),
    length(Kinds, NK),
    format("hunt of global constraints: ~d instances of each of ~d from seed ~d, ~d failed~n", [N, NK, Seed, F]),
    F =:= 0.

hunt_one(Kind, Seed) :-
    bb_put(seed, Seed),
    instance(Kind, Inst),
    expected(Inst, E),
    catch(got(Inst, G), B, G = raised(B)),
    (   G == E -> true
    ;   E == [], G = raised(error(representation_error(_), _)) -> true
    ;   bb_get(hunt_failures, F0), F is F0 + 1, bb_put(hunt_failures, F),
        (   F =< 5
        ->  format("FAILED ~w seed ~d: ~q~n  expected ~q~n  got ~q~n", [Kind, Seed, Inst, E, G])
        ;   true
        )
    ).

% Generators: gen(Kind, NV, C): C over v(0..NV-1) (the variables) and
% integers.
pv(NV, v(K)) :- random(NV, K).
pvi(NV, Lo, Hi, X) :- random(3, R), ( R =:= 0 -> random_between(Lo, Hi, X) ; pv(NV, X) ).
nlist(N, G, L) :- length(L, N), maplist(G, L).

gen(cumulative, NV, cumulative(Ts, Os)) :-
    random_between(1, 3, N), numlist(1, N, Ids),
    maplist(gen_task(NV), Ids, Ts),
    random(3, R), ( R =:= 0 -> Os0 = [] ; R =:= 1 -> random_between(0, 3, L), Os0 = [limit(L)] ; pv(NV, L), Os0 = [limit(L)] ),
    pick([[], [], [global(true)], [global(full)]], Gs),
    append(Os0, Gs, Os).
gen(disjunctive, NV, disjunctive(Ts, Os)) :-
    random_between(1, 3, N), numlist(1, N, Ids), maplist(gen_task(NV), Ids, Ts),
    pick([[], [global(true)]], Os).
gen(serialized, NV, serialized(Ss, Ds)) :-
    random_between(1, 3, N), nlist(N, pvi(NV, 0, 3), Ss), nlist(N, random_between(0, 2), Ds).
gen(diffn, NV, diffn(Bs, Os)) :-
    random_between(2, 3, N), random_between(1, 2, K),
    nlist(N, gen_box(NV, K), Bs),
    pick([[], [strict(true)], [strict(false)]], Os).
gen(bin_packing, NV, bin_packing(Is, Bs)) :-
    random_between(1, 3, N), nlist(N, gen_item(NV), Is),
    random_between(1, 2, M), numlist(1, M, Ns), maplist(gen_bin(NV), Ns, Bs).
gen(cumulatives, NV, cumulatives(Ts, Ms, Os)) :-
    random_between(1, 3, N), random_between(1, 2, M), numlist(1, M, Ids),
    nlist(N, gen_ctask(NV, M), Ts),
    maplist(gen_machine(NV), Ids, Ms),
    pick([[], [bound(lower)], [bound(upper)], [generalization(true)], [task_intervals(true)],
          [bound(lower), generalization(true)]], Os).
gen(multi_cumulative, NV, multi_cumulative(Ts, Rs, Os)) :-
    random_between(1, 3, N), random_between(1, 2, R),
    nlist(R, gen_resource, Rs),
    nlist(N, gen_mtask(NV, R), Ts),
    (   random(2, 0), N >= 2 -> random_between(1, N, I), random_between(1, N, J), Os = [precedences([I-J])] ; Os = [] ).
gen(assignment, NV, assignment(Xs, Ys)) :-
    random_between(1, 3, N), nlist(N, pvi(NV, 1, 3), Xs), nlist(N, pvi(NV, 1, 3), Ys).
gen(keysorting, NV, keysorting(Xs, Ys, Os)) :-
    random_between(1, 3, N), random_between(1, 2, W),
    nlist(N, gen_tuple(NV, W), Xs), nlist(N, gen_tuple(NV, W), Ys),
    random_between(0, W, K),
    random(3, R),
    (   R =:= 0 -> Os = [keys(K)]
    ;   R =:= 1 -> nlist(N, pvi(NV, 1, 3), Ps), Os = [keys(K), permutation(Ps)]
    ;   Os = []
    ).
gen(table, NV, table(Ts, Rel, Os)) :-
    random_between(1, 3, N), random_between(1, 3, W),
    nlist(N, gen_tuple(NV, W), Ts),
    random_between(1, 5, NR), nlist(NR, gen_row(W), Rel),
    (   W =:= 2 -> pick([[], [method(compact)], [method(ac3)], [method(mdd)]], Os)
    ;   pick([[], [method(compact)], [method(mdd)]], Os)
    ).
gen(atleast_le, NV, atleast_le(K, Dom, Xs, As, L)) :-
    random_between(1, 3, N), nlist(N, pv(NV), Xs), nlist(N, random_between(-2, 2), As),
    random_between(0, 3, K), pick([1..2, 0..0, 3..3, 0..1], Dom), random_between(-2, 6, L).
gen(if_then_else, NV, if_then_else(C, T, E, R)) :-
    pv(NV, C), pvi(NV, 0, 3, T), pvi(NV, 0, 3, E), pvi(NV, 0, 3, R).
gen(bool_channel, NV, bool_channel(Ls, Y, Rel, Off)) :-
    random_between(1, 3, N), nlist(N, gen_lit(NV), Ls), pv(NV, Y),
    pick([#=, #\=, #<, #=<, #>, #>=], Rel), random_between(-2, 1, Off).
gen(local_cardinality, NV, local_cardinality(Xs, Ps)) :-
    random_between(1, 3, N), nlist(N, pv(NV), Xs), gen_pairs(NV, Ps).
gen(global_cardinality, NV, global_cardinality(Xs, Ps, Os)) :-
    random_between(1, 3, N), nlist(N, pv(NV), Xs), gen_pairs(NV, Ps),
    length(Ps, NP),
    random(3, R),
    (   R =:= 0 -> pick([consistency(domain), consistency(value), consistency(global)], O), Os = [O]
    ;   R =:= 1 -> nlist(N, gen_costrow(NP), M), pv(NV, Cost), Os = [cost(Cost, M)]
    ;   Os = []
    ).
gen(value_precede_chain, NV, value_precede_chain(Vs, Xs, Os)) :-
    random_between(1, 3, NVal), nlist(NVal, random_between(0, 3), Vs),
    random_between(1, 4, N), nlist(N, pvi(NV, 0, 3), Xs),
    pick([[], [global(true)], [global(false)]], Os).
gen(circuit, NV, circuit(Ss, Ps)) :-
    random_between(1, 3, N), nlist(N, pvi(NV, 1, 3), Ss), nlist(N, pvi(NV, 1, 3), Ps).

gen_task(NV, Id, task(S, D, E, H, Id)) :- pvi(NV, 0, 3, S), pvi(NV, 0, 2, D), pvi(NV, 0, 4, E), pvi(NV, 0, 2, H).
gen_box(NV, K, B) :- nlist(K, gen_side(NV), B).
gen_side(NV, [O, L]) :- pvi(NV, 0, 3, O), pvi(NV, 0, 2, L).
gen_item(NV, item(B, S)) :- pvi(NV, 1, 2, B), random_between(0, 2, S).
gen_bin(NV, N, bin(N, L)) :- pvi(NV, 0, 4, L).
gen_ctask(NV, M, task(O, D, E, H, Mc)) :-
    pvi(NV, 0, 3, O), pvi(NV, 0, 2, D), pvi(NV, 0, 4, E), pvi(NV, -1, 2, H), pvi(NV, 1, M, Mc).
gen_machine(NV, Id, machine(Id, L)) :- pvi(NV, 0, 3, L).
gen_resource(R) :- random_between(0, 2, L), pick([cumulative(L), colored(L)], R).
gen_mtask(NV, R, task(O, D, E, Us)) :- pvi(NV, 0, 3, O), random_between(0, 2, D), pvi(NV, 0, 4, E), nlist(R, random_between(0, 2), Us).
gen_tuple(NV, W, T) :- nlist(W, pvi(NV, 0, 3), T).
gen_row(W, R) :- nlist(W, random_between(0, 3), R).
gen_lit(NV, L) :- random(4, R), ( R =:= 0 -> random_between(0, 1, L) ; pv(NV, L) ).
gen_pairs(NV, Ps) :-
    random_between(1, 3, NK), NK1 is NK - 1, numlist(0, NK1, Ks),
    maplist(gen_count(NV), Ks, Ps).
gen_count(NV, K, K-C) :- pvi(NV, 0, 3, C).
gen_costrow(NP, R) :- nlist(NP, random_between(-1, 2), R).

% --------------------------------------------------------------------
% Evaluation of ground constraints.
holds(C) :- short_form(C), !, C =.. As, append(As, [[]], As1), C1 =.. As1, holds(C1).
holds(cumulative(Ts, Os)) :-
    ( memberchk(limit(L), Os) -> true ; L = 1 ),
    L >= 0,
    tasks_ok(Ts),
    forall(time_in(Ts, T), ( running_sum(Ts, T, S), S =< L )).
holds(disjunctive(Ts, _)) :-
    tasks_ok(Ts),
    forall(( nth1(I, Ts, task(S1, D1, E1, _, _)), nth1(J, Ts, task(S2, D2, E2, _, _)), I < J, D1 > 0, D2 > 0 ),
           ( E1 =< S2 ; E2 =< S1 )).
holds(serialized(Ss, Ds)) :-
    forall(( nth1(I, Ss, S1), nth1(I, Ds, D1), nth1(J, Ss, S2), nth1(J, Ds, D2), I < J ),
           ( S1 + D1 =< S2 ; S2 + D2 =< S1 )).
holds(diffn(Bs, Os)) :-
    forall(( member(B, Bs), member([_, L], B) ), L >= 0),
    ( memberchk(strict(true), Os) -> Strict = true ; Strict = false ),
    forall(( nth1(I, Bs, B1), nth1(J, Bs, B2), I < J,
             ( Strict == true -> true ; positive(B1), positive(B2) ) ),
           apart(B1, B2)).
holds(bin_packing(Is, Bs)) :-
    forall(member(item(B, _), Is), memberchk(bin(B, _), Bs)),
    forall(member(bin(N, L), Bs), ( findall(S, member(item(N, S), Is), Ss), sum_list(Ss, L) )).
holds(cumulatives(Ts, Ms, Os)) :-
    forall(member(task(O, D, E, _, M), Ts), ( D >= 0, E =:= O + D, memberchk(machine(M, _), Ms) )),
    ( memberchk(bound(lower), Os) -> Bd = lower ; Bd = upper ),
    forall(( member(machine(M, L), Ms), member(task(O, D, _, _, M), Ts), D > 0, T0 is O + D - 1, between(O, T0, T) ),
           ( findall(H, ( member(task(O2, D2, _, H, M), Ts), O2 =< T, T < O2 + D2 ), Hs),
             sum_list(Hs, S),
             ( Bd == upper -> S =< L ; S >= L ) )).
holds(multi_cumulative(Ts, Rs, Os)) :-
    forall(member(task(O, D, E, _), Ts), E =:= O + D),
    ( memberchk(precedences(Ps), Os) -> true ; Ps = [] ),
    forall(member(I-J, Ps), ( nth1(I, Ts, task(_, _, EI, _)), nth1(J, Ts, task(OJ, _, _, _)), OJ >= EI )),
    forall(( nth1(R, Rs, Res), member(task(O, D, _, _), Ts), D > 0, T0 is O + D - 1, between(O, T0, T) ),
           ( findall(U, ( member(task(O2, D2, _, Us), Ts), O2 =< T, T < O2 + D2, nth1(R, Us, U) ), Uses),
             res_ok(Res, Uses) )).
holds(assignment(Xs, Ys)) :-
    length(Xs, N), length(Ys, N),
    forall(nth1(I, Xs, J), ( integer(J), J >= 1, J =< N, nth1(J, Ys, I) )),
    forall(nth1(J, Ys, I), ( I >= 1, I =< N, nth1(I, Xs, J) )).
holds(keysorting(Xs, Ys, Os)) :-
    ( memberchk(keys(K), Os) -> true ; K = 1 ),
    findall(Key-(I-T), ( nth1(I, Xs, T), length(Key, K), append(Key, _, T) ), Keyed),
    keysort(Keyed, Sorted),
    pairs_values(Sorted, ITs),
    pairs_values(ITs, Sorted1),
    Sorted1 == Ys,
    (   memberchk(permutation(Ps), Os)
    ->  pairs_keys(ITs, Places),
        findall(P, ( nth1(I, Xs, _), nth1(P, Places, I) ), Ps1),
        Ps1 == Ps
    ;   true
    ).
holds(table(Ts, Rel, _)) :- forall(member(T, Ts), memberchk(T, Rel)).
holds(atleast_le(K, Dom, Xs, As, L)) :-
    findall(X, ( member(X, Xs), in_dom(X, Dom) ), In), length(In, C), C >= K,
    foldl(weigh, As, Xs, 0, S), S =< L.
holds(if_then_else(C, T, E, R)) :- ( C =:= 1 -> R =:= T ; C =:= 0, R =:= E ).
holds(bool_channel(Ls, Y, Rel, Off)) :-
    forall(nth1(I, Ls, B), ( ( B =:= 0 ; B =:= 1 ), V is I + Off, ( rel(Rel, Y, V) -> B =:= 1 ; B =:= 0 ) )).
holds(local_cardinality(Xs, Ps)) :- card(Xs, Ps).
holds(global_cardinality(Xs, Ps, Os)) :-
    card(Xs, Ps),
    (   memberchk(cost(Cost, M), Os)
    ->  pairs_keys(Ps, Ks),
        foldl(cost_of(Ks), Xs, M, 0, Cost1),
        Cost =:= Cost1
    ;   true
    ).
holds(value_precede_chain(Vs, Xs, _)) :-
    forall(( nth1(K, Vs, V), K >= 2, nth1(P, Xs, V) ),
           ( K1 is K - 1, nth1(K1, Vs, W), once(( nth1(Q, Xs, W), Q < P )) )).
holds(circuit(Ss, Ps)) :-
    length(Ss, N), length(Ps, N),
    forall(member(S, Ss), ( S >= 1, S =< N )),
    forall(nth1(I, Ss, J), nth1(J, Ps, I)),
    forall(nth1(J, Ps, I), nth1(I, Ss, J)),
    tour(Ss, 1, 1, N).

tour(Ss, Node, Steps, N) :-
    nth1(Node, Ss, Next),
    (   Next =:= 1 -> Steps =:= N
    ;   Steps < N, Steps1 is Steps + 1, tour(Ss, Next, Steps1, N)
    ).

rel(#=, A, B) :- A =:= B.
rel(#\=, A, B) :- A =\= B.
rel(#<, A, B) :- A < B.
rel(#=<, A, B) :- A =< B.
rel(#>, A, B) :- A > B.
rel(#>=, A, B) :- A >= B.

in_dom(X, L..H) :- X >= L, X =< H.

card(Xs, Ps) :-
    forall(member(X, Xs), memberchk(X-_, Ps)),
    forall(member(K-C, Ps), ( findall(x, member(K, Xs), L), length(L, C) )).

res_ok(cumulative(L), Uses) :- sum_list(Uses, S), S =< L.
res_ok(colored(L), Uses) :- exclude(==(0), Uses, Cs), sort(Cs, D), length(D, N), N =< L.

positive(B) :- forall(member([_, L], B), L > 0).
apart(B1, B2) :- once(( nth1(K, B1, [O1, L1]), nth1(K, B2, [O2, L2]), ( O1 + L1 =< O2 ; O2 + L2 =< O1 ) )).

tasks_ok(Ts) :- forall(member(task(S, D, E, H, _), Ts), ( D >= 0, H >= 0, E =:= S + D )).
time_in(Ts, T) :- member(task(S, D, _, _, _), Ts), D > 0, T0 is S + D - 1, between(S, T0, T).
running_sum(Ts, T, S) :- findall(H, ( member(task(S1, D1, _, H, _), Ts), S1 =< T, T < S1 + D1 ), Hs), sum_list(Hs, S).

% --------------------------------------------------------------------
% The pool's domains by kind.
pool_dom(assignment, [1, 2, 3]) :- !.
pool_dom(circuit, [1, 2, 3]) :- !.
pool_dom(bin_packing, [0, 1, 2, 3]) :- !.
pool_dom(if_then_else, [0, 1, 2]) :- !.
pool_dom(bool_channel, [-1, 0, 1, 2]) :- !.
pool_dom(cumulatives, [-1, 0, 1, 2, 3]) :- !.
pool_dom(_, [0, 1, 2, 3]).

% instance(Kind, NV, C, Mode)
instance(Kind, inst(Kind, NV, C, Mode)) :-
    random_between(2, 4, NV),
    gen(Kind, NV, C0),
    (   C0 =.. As, append(As1, [[]], As), C1 =.. As1, short_form(C1), random(2, 0) -> C = C1 ; C = C0 ),
    random(7, M),
    (   M =:= 0 -> Mode = direct
    ;   M =:= 1 -> Mode = retry
    ;   M =:= 2 -> random(NV, I), random(NV, J), Mode = unify(I, J)
    ;   M =:= 3 -> random(NV, I), pool_dom(Kind, D), pick(D, V), Mode = bind(I, V)
    ;   M =:= 4 -> Mode = late
    ;   M =:= 5 -> gen(Kind, NV, C2), Mode = other(C2)
    ;   random(NV, I), random(NV, J), random(NV, K), random(NV, L), Mode = unify2(I, J, K, L)
    ).

subst(T, _, T) :- var(T), !.
subst(v(K), Vs, X) :- !, nth0(K, Vs, X).
subst(T, Vs, T1) :- compound(T), !, T =.. [F|As], subst_list(As, Vs, Bs), T1 =.. [F|Bs].
subst(T, _, T).

subst_list([], _, []).
subst_list([A|As], Vs, [B|Bs]) :- subst(A, Vs, B), subst_list(As, Vs, Bs).

expected(inst(Kind, NV, C, Mode), Sols) :-
    length(Vs, NV), pool_dom(Kind, D),
    findall(Vs, ( maplist(member_of(D), Vs), mode_ok(Mode, Vs), subst(C, Vs, G), catch(holds(G), _, fail) ), S0),
    msort(S0, Sols).

mode_ok(unify(I, J), Vs) :- !, nth0(I, Vs, X), nth0(J, Vs, Y), X == Y.
mode_ok(unify2(I, J, K, L), Vs) :- !, mode_ok(unify(I, J), Vs), mode_ok(unify(K, L), Vs).
mode_ok(bind(I, V), Vs) :- !, nth0(I, Vs, X), X == V.
mode_ok(_, _).

got(inst(Kind, NV, C, Mode), Sols) :-
    length(Vs, NV), pool_dom(Kind, D), list_to_fdset(D, Set),
    subst(C, Vs, G),
    (   Mode = other(C2) -> subst(C2, Vs, G2) ; G2 = true ),
    (   Mode == late
    ->  findall(Vs, ( call(G), maplist(in_set_of(Set), Vs), label(Vs) ), S0)
    ;   Mode = other(_)
    ->  findall(Vs, ( maplist(in_set_of(Set), Vs), ( call(G2), fail ; true ), call(G), label(Vs) ), S0)
    ;   findall(Vs, ( maplist(in_set_of(Set), Vs), post(Mode, G, Vs), label(Vs) ), S0)
    ),
    msort(S0, Sols).

post(direct, G, _) :- call(G).
post(retry, G, _) :- ( call(G), fail ; true ), call(G).
post(unify(I, J), G, Vs) :- call(G), nth0(I, Vs, X), nth0(J, Vs, Y), X = Y.
post(bind(I, V), G, Vs) :- call(G), nth0(I, Vs, X), X = V.
post(unify2(I, J, K, L), G, Vs) :- post(unify(I, J), G, Vs), nth0(K, Vs, X), nth0(L, Vs, Y), X = Y.

weigh(A, X, S0, S) :- S is S0 + A * X.
cost_of(Ks, X, Row, S0, S) :- nth1(P, Ks, X), nth1(P, Row, C), S is S0 + C.
member_of(D, V) :- member(V, D).
in_set_of(Set, V) :- V in_set Set.

% The forms without options, the same as with [].
short_form(cumulative(_)).
short_form(disjunctive(_)).
short_form(diffn(_)).
short_form(cumulatives(_, _)).
short_form(multi_cumulative(_, _)).
short_form(keysorting(_, _)).
short_form(table(_, _)).
short_form(global_cardinality(_, _)).
short_form(value_precede_chain(_, _)).

% --------------------------------------------------------------------
% Scripts: random runs of steps over 2 to 5 variables of -3..5, where the
% global constraints name variables in several places and meet
% unifications, bindings and narrowings posted before, between and after
% them, partial labeling, branches that fail (findall, \+, if-then-else
% over whether the constraints so far have a solution) and copies of the
% whole state (copy_term/2, and copy_term/3 with its goals posted) that the
% rest of the script goes on with. The answers are those of an enumeration
% that follows the branches (labeling splits a branch by value, a probe
% keeps or drops it); the residual goals at the end, posted on a copy, give
% them again. After every step a branch posts a table that fails before
% its propagation: a propagation left open would run its propagator once
% the branch is left. LV_SCRIPT_SEED sets the seed, LV_SCRIPT_INSTANCES the
% count (300 by default).


hunt_scripts :-
    (   getenv('LV_SCRIPT_SEED', S), atom_number(S, Seed0), integer(Seed0) -> Seed = Seed0 ; Seed = 5113 ),
    (   getenv('LV_SCRIPT_INSTANCES', A), atom_number(A, N0), integer(N0) -> N = N0 ; N = 300 ),
    bb_put(script_failures, 0),
    forall(between(1, N, I), ( Seed1 is Seed + I, script_one(Seed1) )),
    bb_get(script_failures, F),
    format("scripts: ~d from seed ~d, ~d failed~n", [N, Seed, F]),
    F =:= 0.

script_one(Seed) :-
    bb_put(seed, Seed),
    s_script(NV, Script),
    s_expected(NV, Script, E),
    catch(s_got(NV, Script, plain, G), B, G = raised(B)),
    catch(s_got(NV, Script, residual, R), B1, R = raised(B1)),
    (   s_excused(E, G) -> true
    ;   G == E, ( R == E ; s_excused(E, R) ) -> true
    ;   bb_get(script_failures, F0), F is F0 + 1, bb_put(script_failures, F),
        (   F =< 5
        ->  format("FAILED script seed ~d: ~q~n  expected ~q~n  got ~q~n  residual ~q~n", [Seed, NV-Script, E, G, R])
        ;   true
        )
    ).

% A negative duration or height fixed before cumulative/2 is posted is a
% domain error; a propagation that passes the small integers where there
% is no solution is an overflow.
s_excused(_, raised(error(domain_error(not_less_than_zero, _), _))).
s_excused([], raised(error(representation_error(max_clpfd_integer), _))).

% A hidden assignment that most domains and constraints of the main line
% hold, so that most scripts have solutions.
s_script(NV, Script) :-
    random_between(2, 5, NV),
    nlist(NV, random_between(-3, 5), Hidden),
    bb_put(script_hidden, Hidden),
    bb_put(script_z, 0),
    NV1 is NV - 1, numlist(0, NV1, Ks),
    maplist(s_dom, Ks, Doms),
    random_between(0, 3, NPre), nlist(NPre, s_step(NV, pre), Pre),
    s_merge(Doms, Pre, Phase1),
    random_between(1, 5, NPost), nlist(NPost, s_step(NV, 2), Phase2),
    append(Phase1, Phase2, Script).

s_dom(K, dom(K, L, H)) :-
    random_between(-3, 5, A), random_between(-3, 5, B),
    (   random(5, 0) -> L is min(A, B), H is max(A, B)
    ;   bb_get(script_hidden, Hs), nth0(K, Hs, V), L is min(V, min(A, B)), H is max(V, max(A, B))
    ).

s_merge([], Bs, Bs) :- !.
s_merge(As, [], As) :- !.
s_merge([A|As], [B|Bs], [X|Xs]) :-
    (   random(2, 0) -> X = A, s_merge(As, [B|Bs], Xs) ; X = B, s_merge([A|As], Bs, Xs) ).

% Depth pre: before every domain is posted (no labeling); 2: the main line;
% 1 and 0 inside branches.
s_step(NV, pre, S) :- !,
    random(10, R),
    (   R < 7 -> s_held(NV, C), S = c(C) ; R < 9 -> s_unify(NV, S) ; s_bind(NV, S) ).
s_step(NV, Depth, S) :-
    random(22, R),
    (   R < 9 -> ( Depth =:= 2 -> s_held(NV, C) ; s_constraint(NV, C) ), S = c(C)
    ;   R < 11 -> s_unify(NV, S)
    ;   R < 12 -> s_bind(NV, S)
    ;   R < 13 -> random(NV, K), s_dom(K, S)
    ;   R < 15 -> random_between(1, 2, N), nlist(N, random(NV), Ks), S = lab(Ks)
    ;   R < 16, Depth =:= 2 -> pick([cp, cp3], S)
    ;   R >= 16, Depth > 0
    ->  D1 is Depth - 1, random_between(1, 3, N), nlist(N, s_step(NV, D1), Sub),
        random(4, Q),
        (   Q =:= 0 -> S = fail_branch(Sub)
        ;   Q =:= 1 -> S = probe(Sub)
        ;   Q =:= 2 -> S = nprobe(Sub)
        ;   random_between(1, 2, NA), nlist(NA, s_step(NV, 0), Then),
            random_between(0, 2, NE), nlist(NE, s_step(NV, 0), Else),
            S = ite(Sub, Then, Else)
        )
    ;   s_constraint(NV, C), S = c(C)
    ).

s_unify(NV, u(I, J)) :-
    random(NV, I), bb_get(script_hidden, Hs), nth0(I, Hs, V),
    findall(K, nth0(K, Hs, V), Ks),
    (   random(4, 0) -> random(NV, J) ; pick(Ks, J) ).
s_bind(NV, b(I, V)) :-
    random(NV, I),
    (   random(4, 0) -> random_between(-3, 5, V) ; bb_get(script_hidden, Hs), nth0(I, Hs, V) ).

% A constraint the hidden assignment satisfies, at the 20th try any.
s_held(NV, C) :- s_held(NV, 20, C).
s_held(NV, Tries, C) :-
    s_constraint(NV, C0),
    bb_get(script_hidden, Hs),
    (   Tries =:= 0 -> C = C0
    ;   s_subst(C0, Hs, [_, _, _, _, _, _, _, _], G), catch(s_holds(G), _, fail) -> C = C0
    ;   T1 is Tries - 1, s_held(NV, T1, C)
    ).

% Terms: v(K) a variable, an integer, z(K) an order of zcompare/3.
s_t(NV, T) :- random(10, R), ( R < 3 -> random_between(-3, 5, T) ; random(NV, K), T = v(K) ).
s_t(NV, L, H, T) :- random(10, R), ( R < 3 -> random_between(L, H, T) ; random(NV, K), T = v(K) ).
s_list(NV, Min, Max, L) :- random_between(Min, Max, N), nlist(N, s_t(NV), L).

s_constraint(NV, C) :-
    random(21, K),
    s_constraint(K, NV, C).

s_constraint(0, NV, all_different(L)) :- s_list(NV, 2, 5, L).
s_constraint(1, NV, all_distinct(L)) :- s_list(NV, 2, 5, L).
s_constraint(2, NV, all_different(L, [consistency(C)])) :- s_list(NV, 2, 5, L), pick([bounds, domain], C).
s_constraint(3, NV, sum(L, Rel, T)) :- s_list(NV, 1, 4, L), pick([#=, #\=, #<, #=<, #>, #>=], Rel), s_t(NV, T).
s_constraint(4, NV, scalar_product(Cs, L, Rel, T)) :-
    s_list(NV, 1, 4, L), length(L, N), nlist(N, random_between(-2, 2), Cs),
    pick([#=, #\=, #<, #=<, #>, #>=], Rel), s_t(NV, T).
s_constraint(5, NV, element(I, L, V)) :- s_list(NV, 1, 4, L), s_t(NV, 0, 5, I), s_t(NV, V).
s_constraint(6, NV, global_cardinality(L, Ps)) :-
    s_list(NV, 1, 4, L), random_between(1, 4, NK), nlist(NK, random_between(-3, 5), Ks0), sort(Ks0, Ks),
    maplist(s_count(NV), Ks, Ps).
s_constraint(7, NV, tuples_in(Ts, Rows)) :-
    random_between(1, 3, W), random_between(1, 2, NT), nlist(NT, s_tuple(NV, W), Ts),
    random_between(1, 6, NR), nlist(NR, s_row(W), Rows).
s_constraint(8, NV, circuit(L)) :- random_between(1, 4, N), nlist(N, s_t(NV, 1, N), L).
s_constraint(9, NV, cumulative(Ts, [limit(L)])) :-
    random_between(1, 3, N), numlist(1, N, Ids), maplist(s_task(NV), Ids, Ts), s_t(NV, 0, 3, L).
s_constraint(10, NV, lex_chain(Ls)) :- random_between(1, 3, N), random_between(1, 3, W), nlist(N, s_tuple(NV, W), Ls).
s_constraint(11, NV, nvalue(N, L)) :- s_list(NV, 1, 4, L), s_t(NV, 0, 4, N).
s_constraint(12, NV, chain(L, Rel)) :-
    random_between(1, 4, N), nlist(N, s_var(NV), L), pick([#<, #=<, #>, #>=, #=], Rel).
s_constraint(13, NV, zcompare(O, A, B)) :-
    s_t(NV, A), s_t(NV, B),
    bb_get(script_z, Z),
    (   ( Z >= 8 ; random(3, 0) ) -> pick([<, =, >], O)
    ;   Z1 is Z + 1, bb_put(script_z, Z1), O = z(Z)
    ).
s_constraint(14, NV, serialized(Ss, Ds)) :-
    random_between(1, 3, N), nlist(N, s_var(NV), Ss), nlist(N, random_between(0, 2), Ds).
s_constraint(15, NV, transposed(M, K)) :-
    random_between(1, 3, R), random_between(1, 3, C), nlist(R, s_tuple(NV, C), M),
    pick([all_different, lex_chain, sum], K).
s_constraint(16, NV, sorting(Xs, Ps, Ys)) :-
    random_between(1, 3, N), nlist(N, s_t(NV), Xs), nlist(N, s_t(NV, 1, N), Ps), nlist(N, s_t(NV), Ys).
s_constraint(17, NV, element_member(X, L)) :- s_list(NV, 1, 4, L), s_t(NV, X).
s_constraint(18, NV, E) :- s_list(NV, 1, 4, L), s_t(NV, M), pick([minimum(M, L), maximum(M, L)], E).
s_constraint(19, NV, tuples_in(Ts, Rows)) :-
    random_between(2, 3, W), random_between(1, 2, NT), nlist(NT, s_tuple(2, W), Ts0),
    random(NV, A), random(NV, B), s_subst(Ts0, [v(A), v(B)], [], Ts),
    random_between(1, 8, NR), nlist(NR, s_small_row(W), Rows).
s_constraint(20, NV, table(Ts, Rows, [method(M)])) :-
    random_between(1, 3, W), random_between(1, 2, NT), nlist(NT, s_tuple(NV, W), Ts),
    random_between(1, 6, NR), nlist(NR, s_row(W), Rows),
    (   W =:= 2 -> pick([compact, ac3, mdd], M) ; pick([compact, mdd], M) ).

s_var(NV, v(K)) :- random(NV, K).
s_count(NV, K, K-C) :- s_t(NV, 0, 3, C).
s_tuple(NV, W, T) :- nlist(W, s_t(NV), T).
s_row(W, R) :- nlist(W, random_between(-3, 5), R).
s_small_row(W, R) :- nlist(W, random_between(-1, 2), R).
s_task(NV, Id, task(S, D, E, H, Id)) :- s_t(NV, S), s_t(NV, 0, 2, D), s_t(NV, E), s_t(NV, 0, 2, H).

s_subst(T, _, _, T) :- var(T), !.
s_subst(v(K), Vs, _, X) :- !, nth0(K, Vs, X).
s_subst(z(K), _, Zs, X) :- !, nth0(K, Zs, X).
s_subst(T, Vs, Zs, T1) :- compound(T), !, T =.. [F|As], s_subst_list(As, Vs, Zs, Bs), T1 =.. [F|Bs].
s_subst(T, _, _, T).

s_subst_list([], _, _, []).
s_subst_list([A|As], Vs, Zs, [B|Bs]) :- s_subst(A, Vs, Zs, B), s_subst_list(As, Vs, Zs, Bs).

% --------------------------------------------------------------------
% The run. Template: the variables and the orders (an order no constraint
% of the main line bound is none).
s_got(NV, Script, How, Sols) :-
    length(Vs0, NV), length(Zs0, 8),
    s_subst(Script, Vs0, Zs0, Script1),
    findall(T, ( s_top(Script1, Vs0-Zs0, Vs-Zs), s_answer(How, Vs-Zs, T) ), Sols0),
    msort(Sols0, Sols).

s_answer(plain, Vs-Zs, Vs-Os) :- label(Vs), maplist(s_order, Zs, Os).
s_answer(residual, T, Vs-Os) :- copy_term(T, Vs-Zs, Gs), post_goals(Gs), label(Vs), maplist(s_order, Zs, Os).

s_order(Z, O) :- ( var(Z) -> O = none ; O = Z ).

s_top([], T, T).
s_top([cp|Ss], T0, T) :- !, copy_term(T0-Ss, T1-Ss1), s_top(Ss1, T1, T).
s_top([cp3|Ss], T0, T) :- !, copy_term(T0-Ss, T1-Ss1, Gs), post_goals(Gs), s_top(Ss1, T1, T).
s_top([S|Ss], Vs-Zs, T) :- s_run(S, Vs), s_sentinel, s_top(Ss, Vs-Zs, T).

s_run_all([], _).
s_run_all([S|Ss], Vs) :- s_run(S, Vs), s_run_all(Ss, Vs).

s_run(dom(K, L, H), Vs) :- nth0(K, Vs, X), X in L..H.
s_run(c(C), _) :- s_post(C).
s_run(u(I, J), Vs) :- nth0(I, Vs, X), nth0(J, Vs, Y), X = Y.
s_run(b(I, V), Vs) :- nth0(I, Vs, X), X = V.
s_run(lab(Ks), Vs) :- s_vars(Ks, Vs, Xs), label(Xs).
s_run(fail_branch(Sub), Vs) :- ( s_run_all(Sub, Vs), fail ; true ).
s_run(probe(Sub), Vs) :- \+ \+ ( s_run_all(Sub, Vs), label(Vs) ).
s_run(nprobe(Sub), Vs) :- \+ ( s_run_all(Sub, Vs), label(Vs) ).
s_run(ite(Sub, Then, Else), Vs) :-
    (   \+ \+ ( s_run_all(Sub, Vs), label(Vs) ) -> s_run_all(Then, Vs) ; s_run_all(Else, Vs) ).

s_vars([], _, []).
s_vars([K|Ks], Vs, [X|Xs]) :- nth0(K, Vs, X), s_vars(Ks, Vs, Xs).

s_post(transposed(M, K)) :- !,
    transpose(M, T),
    (   K == lex_chain -> lex_chain(T)
    ;   K == sum -> maplist(s_sum_rest, T)
    ;   maplist(all_different, T)
    ).
s_post(C) :- call(C).

s_sum_rest([X|Xs]) :- sum(Xs, #=, X).

s_sentinel :- ( table([[Q, Q], [1, 2]], [[-3, 0], [3, 5]]), fail ; true ), Q in 0..1.

% --------------------------------------------------------------------
% The enumeration: the branches (each a list of constraints over v/z
% terms) left after the script.
s_expected(NV, Script, Sols) :-
    s_sem(Script, NV, [[]], Bs),
    findall(Vals-Os, ( member(Acc, Bs), s_enum(NV, Acc, Vals, Zs), maplist(s_order, Zs, Os) ), Sols0),
    msort(Sols0, Sols).

s_sem([], _, Bs, Bs).
s_sem([S|Ss], NV, Bs0, Bs) :- s_sem_each(Bs0, S, NV, Bs1), s_sem(Ss, NV, Bs1, Bs).

s_sem_each([], _, _, []).
s_sem_each([A|As], S, NV, Bs) :- s_sem1(S, NV, A, Bs1), s_sem_each(As, S, NV, Bs2), append(Bs1, Bs2, Bs).

s_sem1(dom(K, L, H), _, A, [[in(v(K), L, H)|A]]).
s_sem1(c(C), _, A, [[C|A]]).
s_sem1(u(I, J), _, A, [[eq(v(I), v(J))|A]]).
s_sem1(b(I, V), _, A, [[eq(v(I), V)|A]]).
s_sem1(cp, _, A, [A]).
s_sem1(cp3, _, A, [A]).
s_sem1(lab(Ks), NV, A, Bs) :- s_split(Ks, NV, [A], Bs).
s_sem1(fail_branch(_), _, A, [A]).
s_sem1(probe(Sub), NV, A, Bs) :- ( s_any_sat(Sub, NV, A) -> Bs = [A] ; Bs = [] ).
s_sem1(nprobe(Sub), NV, A, Bs) :- ( s_any_sat(Sub, NV, A) -> Bs = [] ; Bs = [A] ).
s_sem1(ite(Sub, Then, Else), NV, A, Bs) :-
    (   s_any_sat(Sub, NV, A) -> s_sem(Then, NV, [A], Bs) ; s_sem(Else, NV, [A], Bs) ).

s_any_sat(Sub, NV, A) :- s_sem(Sub, NV, [A], Bs), member(B, Bs), \+ \+ s_enum(NV, B, _, _), !.

s_split([], _, Bs, Bs).
s_split([K|Ks], NV, Bs0, Bs) :-
    findall([eq(v(K), V)|A], ( member(A, Bs0), between(-3, 5, V), \+ \+ s_enum(NV, [eq(v(K), V)|A], _, _) ), Bs1),
    s_split(Ks, NV, Bs1, Bs).

% The values assigned in order, each constraint checked once its last
% variable has one.
s_enum(NV, Acc, Vals, Zs) :-
    length(Vals, NV), length(Zs, 8),
    s_subst(Acc, Vals, Zs, Cs),
    s_last_places(Acc, Places),
    s_ground_first(Places, Cs, Later),
    s_assign(Vals, 0, Later).

s_last_places([], []).
s_last_places([C|Cs], [P|Ps]) :- s_last(C, -1, P), s_last_places(Cs, Ps).

s_last(v(K), M0, M) :- !, M is max(M0, K).
s_last(T, M0, M) :- compound(T), !, T =.. [_|As], s_last_args(As, M0, M).
s_last(_, M, M).
s_last_args([], M, M).
s_last_args([A|As], M0, M) :- s_last(A, M0, M1), s_last_args(As, M1, M).

s_ground_first([], [], []).
s_ground_first([P|Ps], [C|Cs], Later) :-
    (   P < 0 -> s_holds_caught(C), Later = Later1 ; Later = [P-C|Later1] ),
    s_ground_first(Ps, Cs, Later1).

s_assign([], _, _).
s_assign([V|Vs], K, Later) :-
    between(-3, 5, V),
    s_holds_at(Later, K),
    K1 is K + 1,
    s_assign(Vs, K1, Later).

s_holds_caught(C) :- catch(s_holds(C), _, fail).

% The checks keep their bindings: an order of zcompare/3 is bound by its.
s_holds_at([], _).
s_holds_at([P-C|Cs], K) :- ( P =:= K -> s_holds_caught(C) ; true ), s_holds_at(Cs, K).

s_holds(in(X, L, H)) :- X >= L, X =< H.
s_holds(eq(X, Y)) :- X =:= Y.
s_holds(all_different(L)) :- s_distinct(L).
s_holds(all_distinct(L)) :- s_distinct(L).
s_holds(all_different(L, _)) :- s_distinct(L).
s_holds(sum(L, Rel, T)) :- sum_list(L, S), rel(Rel, S, T).
s_holds(scalar_product(Cs, L, Rel, T)) :- foldl(weigh, Cs, L, 0, S), rel(Rel, S, T).
s_holds(element(I, L, V)) :- integer(I), I >= 1, nth1(I, L, X), X =:= V.
s_holds(global_cardinality(L, Ps)) :- card(L, Ps).
s_holds(tuples_in(Ts, Rows)) :- forall(member(T, Ts), memberchk(T, Rows)).
s_holds(table(Ts, Rows, _)) :- forall(member(T, Ts), memberchk(T, Rows)).
s_holds(circuit(L)) :- length(L, N), forall(member(X, L), ( X >= 1, X =< N )), tour(L, 1, 1, N).
s_holds(cumulative(Ts, Os)) :- holds(cumulative(Ts, Os)).
s_holds(lex_chain(Ls)) :- s_lex(Ls).
s_holds(nvalue(N, L)) :- sort(L, S), length(S, N1), N =:= N1.
s_holds(chain(L, Rel)) :- s_chain(L, Rel).
s_holds(zcompare(O, A, B)) :- compare(O1, A, B), O = O1.
s_holds(serialized(Ss, Ds)) :- holds(serialized(Ss, Ds)).
s_holds(transposed(M, K)) :-
    s_columns(M, T),
    (   K == lex_chain -> s_lex(T)
    ;   K == sum -> forall(member([X|Xs], T), ( sum_list(Xs, S), S =:= X ))
    ;   forall(member(Col, T), s_distinct(Col))
    ).
s_holds(sorting(Xs, Ps, Ys)) :-
    length(Xs, N), forall(member(P, Ps), ( P >= 1, P =< N )), s_distinct(Ps),
    forall(nth1(I, Xs, X), ( nth1(I, Ps, P), nth1(P, Ys, Y), X =:= Y )),
    msort(Ys, Ys1), Ys1 == Ys.
s_holds(element_member(X, L)) :- member(Y, L), Y =:= X, !.
s_holds(minimum(M, L)) :- min_list(L, M1), M =:= M1.
s_holds(maximum(M, L)) :- max_list(L, M1), M =:= M1.

s_distinct(L) :- msort(L, S), sort(L, S).

s_lex([]).
s_lex([_]) :- !.
s_lex([A, B|R]) :- s_lex_le(A, B), s_lex([B|R]).
s_lex_le([], []).
s_lex_le([X|Xs], [Y|Ys]) :- ( X < Y -> true ; X =:= Y, s_lex_le(Xs, Ys) ).

s_chain([], _).
s_chain([_], _) :- !.
s_chain([A, B|R], Rel) :- rel(Rel, A, B), s_chain([B|R], Rel).

s_columns([], []).
s_columns([R|Rs], T) :- length(R, C), s_columns(C, [R|Rs], T).
s_columns(0, _, []) :- !.
s_columns(C, Rs, [Col|T]) :- s_heads(Rs, Col, Rs1), C1 is C - 1, s_columns(C1, Rs1, T).
s_heads([], [], []).
s_heads([[H|T]|Rs], [H|Hs], [T|Ts]) :- s_heads(Rs, Hs, Ts).
