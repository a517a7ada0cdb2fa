% The scheduling and packing constraints on instances larger than the
% enumerations elsewhere reach (three to six tasks over horizons of up to
% nine, so that time-tabling, edge finding and energetic reasoning have
% something to do), with their stronger options: cumulative/2 with
% global(true) or global(full), a variable limit, a precedence with a
% variable distance and a bounding box; ttef_cumulative/2; disjunctive/2
% with global(_); cumulatives/3 with bound(lower) (negative heights),
% generalization(true) and task_intervals(true); diffn/2 in one to three
% dimensions with strict(_) and variable lengths; multi_cumulative/3 with
% cumulative and colour resources and a precedence; bin_packing/2. Starts,
% durations and heights are variables or integers. Labeled, the solutions
% are those of a decomposition into reified comparisons and sums, time by
% time. LV_DECOMP_SEED sets the seed, LV_DECOMP_INSTANCES the instances
% per constraint (200).

test(Kind, seeded_series(Kind, 'LV_DECOMP_SEED'-20261216, 'LV_DECOMP_INSTANCES'-200, sd_instance(Kind))) :-
    member(Kind, [cumulative, disjunctive, cumulatives, diffn, multi_cumulative, bin_packing]).

nl_(N, G, L) :- length(L, N), maplist(G, L).

% A problem p(Doms, Kind, Items, Options): Doms the domains L-H of the
% variables v(0), v(1), ...; an item's number is an integer or v(K).
sd_value(L, H, Ds0, Ds, T) :-
    (   random(3, 0) -> random_between(L, H, T), Ds = Ds0
    ;   length(Ds0, K), T = v(K), random_between(L, H, A), random_between(A, H, B), append(Ds0, [A-B], Ds)
    ).

sd_gen(cumulative, p(Ds, F, Ts, Os)) :-
    random_between(3, 5, N), random_between(4, 7, Hz),
    pick([cumulative, ttef_cumulative], F),
    sd_tasks(N, Hz, [], Ds1, Ts),
    random_between(1, 4, L0),
    ( random(4, 0) -> length(Ds1, K1), Lim = v(K1), append(Ds1, [L0-4], Ds2) ; Lim = L0, Ds2 = Ds1 ),
    (   F == cumulative, random(3, 0)
    ->  random_between(1, N, I), N1 is N - 1, random_between(1, N1, J0), ( J0 >= I -> J is J0 + 1 ; J = J0 ),
        random_between(-3, 3, DL), random_between(DL, 4, DH), length(Ds2, K2),
        Prec = [precedences([distance(I, J, v(K2))])], append(Ds2, [DL-DH], Ds3)
    ;   Prec = [], Ds3 = Ds2
    ),
    (   F == cumulative, random(4, 0)
    ->  length(Ds3, K3), K4 is K3 + 1, BB = [bounding_box(v(K3), v(K4))], append(Ds3, [0-Hz, 0-12], Ds)
    ;   BB = [], Ds = Ds3
    ),
    pick([[], [global(true)], [global(full)]], G),
    append([[limit(Lim)], Prec, BB, G], Os0),
    ( F == ttef_cumulative -> Os = [limit(Lim)] ; random(2, 0) -> Os = Os0 ; reverse(Os0, Os) ).
sd_gen(disjunctive, p(Ds, disjunctive, Ts, G)) :-
    random_between(3, 6, N), random_between(4, 8, Hz),
    sd_tasks(N, Hz, [], Ds, Ts),
    pick([[], [global(true)], [global(full)]], G).
sd_gen(cumulatives, p(Ds, cumulatives, Ts, Ms-Os)) :-
    random_between(2, 5, N), random_between(3, 6, Hz), random_between(1, 2, NM),
    pick([upper, lower], Bd),
    findall(machine(M, L), ( between(1, NM, M), ( Bd == upper -> random_between(0, 3, L) ; random_between(-1, 2, L) ) ), Ms),
    sd_machine_tasks(N, Hz, NM, Bd, [], Ds, Ts),
    findall(O, ( member(O, [bound(Bd), generalization(true), task_intervals(true)]), random(2, 0) ), Os).
sd_gen(diffn, p(Ds, diffn, Bs, Os)) :-
    random_between(2, 4, N), pick([1, 2, 2, 3], K),
    ( K =:= 3 -> Hz = 2 ; K =:= 2 -> Hz = 3 ; Hz = 5 ),
    sd_boxes(N, K, Hz, [], Ds, Bs),
    pick([[], [strict(true)], [strict(false)]], Os).
sd_gen(multi_cumulative, p(Ds, multi_cumulative, Ts, Rs-Os)) :-
    random_between(2, 5, N), random_between(3, 6, Hz), random_between(1, 2, NR),
    findall(R, ( between(1, NR, _), random_between(0, 3, L), ( random(2, 0) -> R = cumulative(L) ; R = colored(L) ) ), Rs),
    sd_resource_tasks(N, Hz, Rs, [], Ds, Ts),
    random_between(1, N, I), random_between(1, N, J),
    ( random(2, 0), I =\= J -> Os = [precedences([I-J])] ; Os = [] ).
sd_gen(bin_packing, p(Ds, bin_packing, Sizes, Numbers)) :-
    random_between(2, 5, N), random_between(1, 3, NB),
    findall(B, ( between(1, NB, _), random_between(-1, 3, B) ), Bs0), sort(Bs0, Numbers),
    nl_(N, random_between(0, 3), Sizes),
    length(Numbers, NB1),
    findall(L-H, ( between(1, N, _), random_between(-1, 1, L), random_between(L, 3, H) ), Ds1),
    findall(L-H, ( between(1, NB1, _), random_between(0, 2, L), random_between(L, 6, H) ), Ds2),
    append(Ds1, Ds2, Ds).

sd_tasks(0, _, Ds, Ds, []) :- !.
sd_tasks(N, Hz, Ds0, Ds, [t(S, D, H, N)|Ts]) :-
    sd_value(0, Hz, Ds0, Ds1, S), sd_value(0, 3, Ds1, Ds2, D), sd_value(0, 3, Ds2, Ds3, H),
    N1 is N - 1, sd_tasks(N1, Hz, Ds3, Ds, Ts).
sd_machine_tasks(0, _, _, _, Ds, Ds, []) :- !.
sd_machine_tasks(N, Hz, NM, Bd, Ds0, Ds, [t(S, D, H, M)|Ts]) :-
    sd_value(0, Hz, Ds0, Ds1, S), sd_value(0, 2, Ds1, Ds2, D),
    ( Bd == upper -> sd_value(-1, 3, Ds2, Ds3, H) ; sd_value(-1, 2, Ds2, Ds3, H) ),
    sd_value(1, NM, Ds3, Ds4, M),
    N1 is N - 1, sd_machine_tasks(N1, Hz, NM, Bd, Ds4, Ds, Ts).
sd_boxes(0, _, _, Ds, Ds, []) :- !.
sd_boxes(N, K, Hz, Ds0, Ds, [B|Bs]) :- sd_sides(K, Hz, Ds0, Ds1, B), N1 is N - 1, sd_boxes(N1, K, Hz, Ds1, Ds, Bs).
sd_sides(0, _, Ds, Ds, []) :- !.
sd_sides(K, Hz, Ds0, Ds, [[O, L]|Ss]) :-
    sd_value(0, Hz, Ds0, Ds1, O),
    ( random(3, 0) -> sd_value(0, 2, Ds1, Ds2, L) ; random_between(0, 3, L), Ds2 = Ds1 ),
    K1 is K - 1, sd_sides(K1, Hz, Ds2, Ds, Ss).
sd_resource_tasks(0, _, _, Ds, Ds, []) :- !.
sd_resource_tasks(N, Hz, Rs, Ds0, Ds, [t(S, D, Us)|Ts]) :-
    sd_value(0, Hz, Ds0, Ds1, S), random_between(0, 3, D), same_length(Rs, Us), maplist(random_between(0, 2), Us),
    N1 is N - 1, sd_resource_tasks(N1, Hz, Rs, Ds1, Ds, Ts).

sd_inst(v(K), Vs, X) :- !, nth0(K, Vs, X).
sd_inst(T, _, T) :- atomic(T), !.
sd_inst(T, Vs, T1) :- T =.. [F|As], sd_insts(As, Vs, Bs), T1 =.. [F|Bs].
sd_insts([], _, []).
sd_insts([A|As], Vs, [B|Bs]) :- sd_inst(A, Vs, B), sd_insts(As, Vs, Bs).

% The constraint itself.
sd_post(p(_, cumulatives, Ts, Ms-Os), Vs) :- !,
    sd_inst(Ts, Vs, Ts1), maplist(sd_task, Ts1, Tasks), cumulatives(Tasks, Ms, Os).
sd_post(p(_, diffn, Bs, Os), Vs) :- !, sd_inst(Bs, Vs, Bs1), diffn(Bs1, Os).
sd_post(p(_, multi_cumulative, Ts, Rs-Os), Vs) :- !,
    sd_inst(Ts, Vs, Ts1), maplist(sd_resource_task, Ts1, Tasks), multi_cumulative(Tasks, Rs, Os).
sd_post(p(_, bin_packing, Sizes, Numbers), Vs) :- !,
    length(Sizes, N), length(Bins, N), append(Bins, Loads, Vs),
    maplist(sd_item, Bins, Sizes, Items), maplist(sd_bin, Numbers, Loads, BinTerms), bin_packing(Items, BinTerms).
sd_post(p(_, F, Ts, Os), Vs) :-
    sd_inst(Ts, Vs, Ts1), sd_inst(Os, Vs, Os1), maplist(sd_task, Ts1, Tasks), G =.. [F, Tasks, Os1], call(G).
sd_task(t(S, D, H, I), task(S, D, _, H, I)).
sd_resource_task(t(S, D, Us), task(S, D, _, Us)).
sd_item(B, S, item(B, S)).
sd_bin(N, L, bin(N, L)).

% The decomposition: a task runs at T when S =< T < S + D.
sd_runs(S, D, T, R) :- R #<==> (S #=< T #/\ T #< S + D).
sd_sum([], 0).
sd_sum([X|Xs], X + S) :- sd_sum(Xs, S).

sd_decomposed(p(_, cumulatives, Ts, Ms-Os), Vs) :- !,
    sd_inst(Ts, Vs, Ts1),
    ( memberchk(bound(lower), Os) -> Bd = lower ; Bd = upper ),
    sd_times(-1, 10, sd_machines_at(Ts1, Ms, Bd)).
sd_decomposed(p(_, diffn, Bs, Os), Vs) :- !,
    sd_inst(Bs, Vs, Bs1), ( memberchk(strict(true), Os) -> St = true ; St = false ), sd_pairs_apart(Bs1, St).
sd_decomposed(p(_, multi_cumulative, Ts, Rs-Os), Vs) :- !,
    sd_inst(Ts, Vs, Ts1),
    sd_times(-1, 10, sd_resources_at(Ts1, Rs)),
    (   Os = [precedences([I-J])]
    ->  nth1(I, Ts1, t(SI, DI, _)), nth1(J, Ts1, t(SJ, _, _)), SJ #>= SI + DI
    ;   true
    ).
sd_decomposed(p(_, bin_packing, Sizes, Numbers), Vs) :- !,
    length(Sizes, N), length(Bins, N), append(Bins, Loads, Vs),
    list_to_fdset(Numbers, Set), maplist(sd_in_set(Set), Bins),
    maplist(sd_load(Sizes, Bins), Numbers, Loads).
sd_decomposed(p(_, F, Ts, Os), Vs) :-
    sd_inst(Ts, Vs, Ts1), sd_inst(Os, Vs, Os1),
    (   F == disjunctive -> Lim = 1, maplist(sd_unit, Ts1, Ts2)
    ;   memberchk(limit(Lim), Os1), Ts2 = Ts1
    ),
    sd_times(-1, 12, sd_heights_at(Ts2, Lim)),
    (   memberchk(precedences([distance(I1, I2, Dist)]), Os1)
    ->  memberchk(t(S1, _, _, I1), Ts1), memberchk(t(S2, _, _, I2), Ts1), S1 - S2 #= Dist
    ;   true
    ),
    (   memberchk(bounding_box(B0, E0), Os1)
    ->  maplist(sd_start, Ts1, Ss), maplist(sd_end, Ts1, Es), sd_fold(Ss, min, B0), sd_fold(Es, max, E0)
    ;   true
    ).
% disjunctive/2 reads no heights: each task takes the whole resource.
sd_unit(t(S, D, _, I), t(S, D, 1, I)).
sd_start(t(S, _, _, _), S).
sd_end(t(S, D, _, _), S + D).
sd_fold([X], _, M) :- !, M #= X.
sd_fold([X|Xs], Op, M) :- sd_fold(Xs, Op, M1), E =.. [Op, X, M1], M #= E.

sd_times(T, Hi, _) :- T > Hi, !.
sd_times(T, Hi, G) :- call(G, T), T1 is T + 1, sd_times(T1, Hi, G).

sd_heights_at(Ts, Lim, T) :- sd_heights(Ts, T, Hs), sd_sum(Hs, Sum), Sum #=< Lim.
sd_heights([], _, []).
sd_heights([t(S, D, H, _)|Ts], T, [H*R|Hs]) :- sd_runs(S, D, T, R), sd_heights(Ts, T, Hs).

% At every time at which some task on a machine runs, its bound holds.
sd_machines_at(Ts, Ms, Bd, T) :- maplist(sd_machine_at(Ts, Bd, T), Ms).
sd_machine_at(Ts, Bd, T, machine(M, L)) :-
    sd_on_machine(Ts, T, M, Rs, Hs), sd_sum(Rs, Any), sd_sum(Hs, Sum),
    ( Bd == upper -> (Any #>= 1) #==> (Sum #=< L) ; (Any #>= 1) #==> (Sum #>= L) ).
sd_on_machine([], _, _, [], []).
sd_on_machine([t(S, D, H, Mi)|Ts], T, M, [R|Rs], [H*R|Hs]) :-
    R #<==> (Mi #= M #/\ S #=< T #/\ T #< S + D), sd_on_machine(Ts, T, M, Rs, Hs).

% Two boxes are apart in some dimension, unless (not strict) one of them
% has a length 0.
sd_pairs_apart([], _).
sd_pairs_apart([B|Bs], St) :- maplist(sd_apart(St, B), Bs), sd_pairs_apart(Bs, St).
sd_apart(St, B1, B2) :-
    sd_apart_in(B1, B2, A),
    ( St == true -> A #= 1 ; sd_flat(B1, Z1), sd_flat(B2, Z2), Z1 #\/ Z2 #\/ A ).
sd_apart_in([], [], 0).
sd_apart_in([[O1, L1]|S1], [[O2, L2]|S2], A) :- sd_apart_in(S1, S2, A0), A #<==> (A0 #\/ (O1 + L1 #=< O2) #\/ (O2 + L2 #=< O1)).
sd_flat([], 0).
sd_flat([[_, L]|Ss], Z) :- sd_flat(Ss, Z0), Z #<==> (Z0 #\/ (L #= 0)).

% A cumulative resource sums the uses of the tasks running; a colour
% resource counts the colours other than 0 in use.
sd_resources_at(Ts, Rs, T) :- length(Rs, NR), numlist(1, NR, Is), maplist(sd_resource_at(Ts, T), Is, Rs).
sd_resource_at(Ts, T, I, cumulative(L)) :- sd_uses(Ts, T, I, Ps), sd_sum(Ps, S), S #=< L.
sd_resource_at(Ts, T, I, colored(L)) :-
    findall(C, ( member(t(_, _, Us), Ts), nth1(I, Us, C), C =\= 0 ), Cs0), sort(Cs0, Cs),
    maplist(sd_colour_used(Ts, T, I), Cs, Bs), sd_sum(Bs, S), S #=< L.
sd_uses([], _, _, []).
sd_uses([t(S, D, Us)|Ts], T, I, [U*R|Ps]) :- nth1(I, Us, U), sd_runs(S, D, T, R), sd_uses(Ts, T, I, Ps).
sd_colour_used(Ts, T, I, C, B) :- sd_colour_runs(Ts, T, I, C, Rs), sd_sum(Rs, S), B #<==> (S #>= 1).
sd_colour_runs([], _, _, _, []).
sd_colour_runs([t(S, D, Us)|Ts], T, I, C, Rs) :-
    nth1(I, Us, U),
    ( U =:= C -> sd_runs(S, D, T, R), Rs = [R|Rs1] ; Rs = Rs1 ),
    sd_colour_runs(Ts, T, I, C, Rs1).

sd_in_set(Set, X) :- in_set(X, Set).
sd_load(Sizes, Bins, N, L) :- sd_load_terms(Sizes, Bins, N, Ps), sd_sum(Ps, S), L #= S.
sd_load_terms([], [], _, []).
sd_load_terms([S|Ss], [B|Bs], N, [S*R|Ps]) :- R #<==> (B #= N), sd_load_terms(Ss, Bs, N, Ps).

sd_instance(Kind, _) :-
    bb_get(seed, Seed),
    sd_gen(Kind, P), P = p(Ds, _, _, _),
    same_length(Ds, Vs), same_length(Ds, Ws),
    findall(Vs, ( sd_domains(Vs, Ds), sd_post(P, Vs), labeling([ff], Vs) ), Got0),
    findall(Ws, ( sd_domains(Ws, Ds), sd_decomposed(P, Ws), label(Ws) ), Expected0),
    msort(Got0, Got), msort(Expected0, Expected),
    (   Got == Expected -> true
    ;   format("~w (seed ~d): ~q~n  got:      ~q~n  expected: ~q~n", [Kind, Seed, P, Got, Expected]), fail
    ).
sd_domains([], []).
sd_domains([V|Vs], [L-H|Ds]) :- V in L..H, sd_domains(Vs, Ds).
