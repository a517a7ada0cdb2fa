% A seeded hunt over reified and global constraints and the labeling
% options. Each instance posts a random constraint on four variables in
% -2..2 (an argument repeats variables and mixes in integers), may unify
% two of the variables after posting, probes the store (negation, findall,
% a caught throw, a failed branch, labelings run and undone) and requires
% the domains unchanged by the probes, then labels with random options.
% The answers must be those of enumerating the 625 assignments, each once;
% minimize/maximize must give exactly the best ones, min/max the order of
% the expression. A failure prints the kind and seed.

:- use_module(library(random)).

pick_one(Pool, X) :- random_member(X, Pool).
picks(0, _, []) :- !.
picks(N, Pool, [X|Xs]) :- pick_one(Pool, X), N1 is N - 1, picks(N1, Pool, Xs).
term(Pool, T) :- random_between(0, 3, K), ( K =:= 0 -> random_between(-1, 2, T) ; pick_one(Pool, T) ).
terms(0, _, []) :- !.
terms(N, Pool, [X|Xs]) :- term(Pool, X), N1 is N - 1, terms(N1, Pool, Xs).
size(N) :- random_between(1, 4, N).

% Reified formulas to a depth, and their truth on integers.
formula(Pool, 0, E) :- !,
    random_member(R, [#=, #\=, #<, #>=, #=<]), term(Pool, A), term(Pool, B), E =.. [R, A, B].
formula(Pool, D, E) :-
    random_between(0, 5, K), D1 is D - 1,
    (   K =:= 0 -> formula(Pool, 0, E)
    ;   K =:= 5 -> formula(Pool, D1, A), E = (#\ A)
    ;   nth1(K, [#<==>, #==>, #\/, #\], Op), formula(Pool, D1, A), formula(Pool, D1, B), E =.. [Op, A, B]
    ).

truth(A #= B) :- !, A =:= B.
truth(A #\= B) :- !, A =\= B.
truth(A #< B) :- !, A < B.
truth(A #> B) :- !, A > B.
truth(A #>= B) :- !, A >= B.
truth(A #=< B) :- !, A =< B.
truth(#\ A) :- !, \+ truth(A).
truth(A #<==> B) :- !, ( truth(A) -> truth(B) ; \+ truth(B) ).
truth(A #==> B) :- !, ( truth(A) -> truth(B) ; true ).
truth(A #\/ B) :- !, ( truth(A) -> true ; truth(B) ).
truth(A #\ B) :- !, ( truth(A) -> \+ truth(B) ; truth(B) ).

% make(Kind, Pool, Post, Check): Post the constraint, Check its meaning
% on integers.
make(reif, P, G, truth(G)) :- formula(P, 3, G).
make(element, P, (element(I, L, V), element(J, L, W)), (ok_element(I, L, V), ok_element(J, L, W))) :-
    size(N), term(P, I), terms(N, P, L), term(P, V), term(P, J), term(P, W).
make(gcc, P, global_cardinality(Xs, Ps), ok_gcc(Xs, Ps)) :-
    size(N), terms(N, P, Xs), Ps = [0-C0, 1-C1, 2-C2], terms(3, P, [C0, C1, C2]).
make(gcc_cost, P, global_cardinality(Xs, Ps, [consistency(value), cost(Cost, M)]), ok_gcc_cost(Xs, Ps, Cost, M)) :-
    size(N), terms(N, P, Xs), Ps = [0-C0, 1-C1, 2-C2], terms(3, P, [C0, C1, C2]), term(P, Cost),
    length(M, N), maplist(cost_row, M).
make(circuit, P, circuit(Xs), ok_circuit(Xs)) :- size(N), picks(N, P, Xs).
make(circuit2, P, circuit(Xs, Ys), ok_circuit2(Xs, Ys)) :- size(N), picks(N, P, Xs), picks(N, P, Ys).
make(subcircuit, P, subcircuit(Xs), ok_subcircuit(Xs)) :- size(N), picks(N, P, Xs).
make(lex, P, lex_chain([A, B, C]), ( lex_le(A, B), lex_le(B, C) )) :- size(N), terms(N, P, A), terms(N, P, B), terms(N, P, C).
make(lex_strict, P, lex_chain([A, B], [op(#<)]), lex_lt(A, B)) :- size(N), terms(N, P, A), terms(N, P, B).
make(tuples, P, tuples_in([T1, T2], Rel), ( memberchk(T1, Rel), memberchk(T2, Rel) )) :-
    terms(2, P, T1), terms(2, P, T2), relation(2, Rel).
make(table, P, table([T1, T2], Rel), ( memberchk(T1, Rel), memberchk(T2, Rel) )) :-
    terms(3, P, T1), terms(3, P, T2), relation(3, Rel).
make(sum, P, sum(Xs, Op, V), ok_scalar(Cs, Xs, Op, V)) :-
    size(N), terms(N, P, Xs), length(Cs, N), maplist(=(1), Cs), random_member(Op, [#=, #\=, #<, #>=]), term(P, V).
make(scalar, P, scalar_product(Cs, Xs, Op, V), ok_scalar(Cs, Xs, Op, V)) :-
    size(N), terms(N, P, Xs), length(Cs, N), maplist(coefficient, Cs),
    random_member(Op, [#=, #\=, #=<, #>]), term(P, V).
make(zcompare, P, zcompare(O, A, B), compare(O, A, B)) :- term(P, A), term(P, B), random_member(O, [_, <, =, >]).
make(chain, P, chain(Xs, R), ok_chain(Xs, R)) :- size(N), terms(N, P, Xs), random_member(R, [#<, #=<, #>, #>=]).
make(cumulative, P, ( maplist(task_end, Ts), cumulative(Ts, [limit(L)]) ), ok_cumulative(Ts, L)) :-
    size(N), length(Ts, N), maplist(task(P), Ts), numlist(1, N, Ids), maplist(arg(5), Ts, Ids), random_between(1, 3, L).
make(minimum_arg, P, minimum_arg(Xs, I), ( min_list(Xs, M), once(nth1(I0, Xs, M)), I0 =:= I )) :-
    size(N), terms(N, P, Xs), term(P, I).
make(maximum_arg, P, maximum_arg(Xs, I), ( max_list(Xs, M), once(nth1(I0, Xs, M)), I0 =:= I )) :-
    size(N), terms(N, P, Xs), term(P, I).
make(nvalue, P, nvalue(K, Xs), ( sort(Xs, S), length(S, K0), K0 =:= K )) :- size(N), terms(N, P, Xs), term(P, K).
make(bin_packing, P, bin_packing(Is, [bin(0, L0), bin(1, L1)]), ok_bins(Is, L0, L1)) :-
    size(N), length(Is, N), maplist(item(P), Is), term(P, L0), term(P, L1).
make(distinct, P, all_distinct(Xs), ( sort(Xs, S), length(S, N), length(Xs, N) )) :- size(N), terms(N, P, Xs).
make(two, P, ( G1, G2 ), ( C1, C2 )) :-
    random_member(K1, [reif, element, gcc, lex, tuples, sum, chain, cumulative, minimum_arg, nvalue, circuit]),
    random_member(K2, [reif, gcc_cost, subcircuit, lex_strict, zcompare, bin_packing, maximum_arg, scalar]),
    make(K1, P, G1, C1), make(K2, P, G2, C2).

coefficient(C) :- random_between(-2, 2, C).
cost_row([A, B, C]) :- coefficient(A), coefficient(B), coefficient(C).
relation(N, Rel) :-
    length(T, N),
    findall(T, ( maplist(between(-2, 2), T), random_between(0, 3, 0) ), Rel0),
    (   Rel0 = [] -> length(Rel, 1), maplist(=(T0), Rel), length(T0, N), maplist(=(0), T0) ; Rel = Rel0 ).
task(P, task(S, D, _, H, _)) :- term(P, S), random_between(0, 2, D), random_between(1, 2, H).
task_end(task(S, D, E, _, _)) :- E #= S + D.
item(P, item(B, S)) :- term(P, B), random_between(0, 2, S).

ok_element(I, L, V) :- nth1(I, L, V0), V0 =:= V.
ok_gcc(Xs, Ps) :-
    forall(member(X, Xs), memberchk(X-_, Ps)),
    forall(member(K-C, Ps), ( include(==(K), Xs, Ks), length(Ks, C) )).
ok_gcc_cost(Xs, Ps, Cost, M) :- ok_gcc(Xs, Ps), foldl(row_cost(Ps), Xs, M, 0, S), S =:= Cost.
row_cost(Ps, X, Row, A0, A) :- once(nth1(I, Ps, X-_)), nth1(I, Row, C), A is A0 + C.
ok_circuit(Xs) :-
    length(Xs, N), forall(member(X, Xs), between(1, N, X)), sort(Xs, S), length(S, N),
    ( N =:= 1 -> true ; tour(Xs, 1, 1, 0, N) ).
ok_circuit2(Xs, Ys) :- ok_circuit(Xs), ok_circuit(Ys), forall(nth1(I, Xs, J), nth1(J, Ys, I)).
ok_subcircuit(Xs) :-
    length(Xs, N), forall(member(X, Xs), between(1, N, X)), sort(Xs, S), length(S, N),
    findall(I, ( nth1(I, Xs, J), I =\= J ), Moved),
    ( Moved = [] -> true ; Moved = [F|_], length(Moved, K), tour(Xs, F, F, 0, K) ).
% From I, the successors come back to First after exactly N steps.
tour(Xs, First, I, C, N) :- nth1(I, Xs, J), C1 is C + 1, ( J =:= First -> C1 =:= N ; C1 < N, tour(Xs, First, J, C1, N) ).
lex_le([], []).
lex_le([X|Xs], [Y|Ys]) :- ( X < Y -> true ; X =:= Y, lex_le(Xs, Ys) ).
lex_lt([X|Xs], [Y|Ys]) :- ( X < Y -> true ; X =:= Y, lex_lt(Xs, Ys) ).
ok_scalar(Cs, Xs, Op, V) :- foldl(weigh, Cs, Xs, 0, S), G =.. [Op, S, V], truth(G).
weigh(C, X, A0, A) :- A is A0 + C * X.
ok_chain([], _).
ok_chain([X|Xs], R) :- ok_chain(Xs, X, R).
ok_chain([], _, _).
ok_chain([Y|Ys], X, R) :- G =.. [R, X, Y], truth(G), ok_chain(Ys, Y, R).
ok_cumulative(Ts, L) :-
    forall(member(task(S, _, _, _, _), Ts),
           ( findall(H, ( member(task(S1, D1, _, H, _), Ts), S1 =< S, S < S1 + D1 ), Hs), sum_list(Hs, U), U =< L )).
ok_bins(Is, L0, L1) :-
    forall(member(item(B, _), Is), ( B =:= 0 ; B =:= 1 )),
    findall(S, member(item(0, S), Is), S0), sum_list(S0, L0),
    findall(S, member(item(1, S), Is), S1), sum_list(S1, L1).

% Variable choices of the caller: the last, and the smallest domain.
choose_last(Vs, X, Rest) :- append(Rest, [X], Vs).
choose_smallest([V|Vs], X, Rest) :- fd_size(V, S0), smallest(Vs, V, S0, X), delete_eq([V|Vs], X, Rest).
smallest([], X, _, X).
smallest([V|Vs], B, S0, X) :- ( var(V), fd_size(V, S), S < S0 -> smallest(Vs, V, S, X) ; smallest(Vs, B, S0, X) ).
delete_eq([Y|Ys], X, R) :- ( Y == X -> R = Ys ; R = [Y|R1], delete_eq(Ys, X, R1) ).

search([[], [ff], [ffc], [min], [max], [bisect], [down], [enum], [ff, down], [max, enum, down], [bisect, down],
        [max_regret], [impact, down], [dom_w_deg], [occurrence, bisect], [anti_first_fail, enum], [median],
        [middle, ff], [variable(choose_last)], [variable(choose_smallest), down], [variable(choose_last), bisect]]).

objective([A, B, C, _], O) :-
    random_between(0, 5, K),
    nth0(K, [[min(A - C)], [minimize(B + C)], [max(A * B)], [maximize(A - B), min(C)], [], []], O).

% The best answers by the objective, the order it asks for (Key, a cost
% to sort ascending), or none.
wanted([minimize(E)], Pool, all(E, Pool)).
wanted([maximize(E), min(F)], Pool, best_then(-(E), F, Pool)).
wanted([min(E)], Pool, order(E, Pool)).
wanted([max(E)], Pool, order(-(E), Pool)).
wanted([], _, none).

value_of(E, Pool, S, V) :- copy_term(Pool-E, S-E1), V is E1.

best(E, Pool, Exp, Best) :-
    (   Exp = [] -> Best = []
    ;   findall(V, ( member(S, Exp), value_of(E, Pool, S, V) ), Vs), min_list(Vs, M),
        findall(S, ( member(S, Exp), value_of(E, Pool, S, M) ), Best)
    ).

ordered(E, Pool, Got) :-
    findall(V, ( member(S, Got), value_of(E, Pool, S, V) ), Vs), msort(Vs, Vs1), Vs1 == Vs.

domains(Pool, Ds) :- maplist(domain, Pool, Ds).
domain(X, D) :- ( var(X) -> fd_dom(X, D) ; D = X ).

probes([A, B, C|_], Opts, Pool) :-
    \+ \+ ( \+ A #= 0 ; true ),
    findall(x, ( A #= 1 ; B #= 2 ), _),
    catch(( ( C #= 0 ; true ), throw(probe) ), probe, true),
    ( A #= 9 -> true ; true ),
    \+ \+ labeling(Opts, Pool),
    catch(( labeling(Opts, Pool), throw(probe) ), probe, true),
    \+ ( labeling(Opts, Pool), fail ).

instance(Kind, Seed) :-
    set_random(seed(Seed)),
    Pool = [A, B, C, D], Pool ins -2..2,
    make(Kind, Pool, Post, Check),
    random_member(Alias, [A = B, B = C, D = A, true, true]),
    search(Ss), random_member(S, Ss), objective(Pool, O), append(S, O, Opts),
    copy_term(Pool-Check-Alias, P1-Check1-Alias1, _),
    findall(P1, ( maplist(between(-2, 2), P1), Alias1, catch(Check1, _, fail) ), Exp0),
    sort(Exp0, Exp),
    findall(Pool, ( Post, Alias, domains(Pool, D0), probes(Pool, Opts, Pool), domains(Pool, D1),
                    ( D0 == D1 -> true ; format("probes changed ~q to ~q~n", [D0, D1]), fail ),
                    labeling(Opts, Pool) ),
            Got0),
    msort(Got0, Got),
    wanted(O, Pool, W),
    (   W = all(E, _) -> best(E, Pool, Exp, Want), Got == Want
    ;   W = best_then(E, F, _) -> best(E, Pool, Exp, Want), Got == Want, ordered(F, Pool, Got0)
    ;   W = order(E, _) -> Got == Exp, ordered(E, Pool, Got0)
    ;   Got == Exp
    ).

hunt(Kind, Seed0, N) :-
    forall(between(1, N, I),
           (   Seed is Seed0 + I,
               (   catch(instance(Kind, Seed), Ball, ( format("~q seed ~d raised ~q~n", [Kind, Seed, Ball]), fail ))
               ->  true
               ;   format("~q seed ~d: wrong answers~n", [Kind, Seed]), fail
               )
           )).

test(hunt_reif, hunt(reif, 1000, 150)).
test(hunt_element, hunt(element, 2000, 150)).
test(hunt_gcc, hunt(gcc, 3000, 150)).
test(hunt_gcc_cost, hunt(gcc_cost, 4000, 150)).
test(hunt_circuit, hunt(circuit, 5000, 150)).
test(hunt_circuit2, hunt(circuit2, 6000, 150)).
test(hunt_subcircuit, hunt(subcircuit, 7000, 150)).
test(hunt_lex, hunt(lex, 8000, 150)).
test(hunt_lex_strict, hunt(lex_strict, 9000, 150)).
test(hunt_tuples, hunt(tuples, 10000, 150)).
test(hunt_table, hunt(table, 11000, 150)).
test(hunt_sum, hunt(sum, 12000, 150)).
test(hunt_scalar, hunt(scalar, 13000, 150)).
test(hunt_zcompare, hunt(zcompare, 14000, 150)).
test(hunt_chain, hunt(chain, 15000, 150)).
test(hunt_cumulative, hunt(cumulative, 16000, 150)).
test(hunt_minimum_arg, hunt(minimum_arg, 17000, 150)).
test(hunt_maximum_arg, hunt(maximum_arg, 18000, 150)).
test(hunt_nvalue, hunt(nvalue, 19000, 150)).
test(hunt_bin_packing, hunt(bin_packing, 20000, 150)).
test(hunt_distinct, hunt(distinct, 21000, 150)).
test(hunt_two, hunt(two, 22000, 300)).
