% Searches inside searches: an outer model over Xs labeled with one set of
% options, then, in the continuation of each outer answer, an inner model
% over Xs and Ys posted and Ys labeled with another set, directly or under
% findall/3, forall/2, \+ \+, once/1 or call_cleanup/2. Both sets draw on
% the variable choices, the branchings, down, min(E)/max(E) orderings and
% minimize/maximize, so that a branch and bound runs inside another's
% answers. The outer answers are those of an enumeration (for
% minimize/maximize only the optima), each once; under each, the inner
% answers are those of the enumeration of the inner model with Xs fixed,
% each once, ordered as min(E)/max(E) ask and lexicographically for the
% plain orders. LV_NESTED_SEED sets the seed, LV_NESTED_INSTANCES the
% count (1500).

:- use_module(library(system), [getenv/2]).

test(nested_searches, nested_searches).

nested_searches :-
    (   getenv('LV_NESTED_SEED', S), atom_number(S, Seed0), integer(Seed0) -> Seed = Seed0 ; Seed = 20261216 ),
    (   getenv('LV_NESTED_INSTANCES', A), atom_number(A, N0), integer(N0) -> N = N0 ; N = 1500 ),
    bb_put(seed, Seed), bb_put(ns_fails, 0),
    forall(between(1, N, _), ( bb_get(seed, S0), ns_instance(S0) )),
    bb_get(ns_fails, 0).

ns_fail(S0, Model, What) :-
    format("nested searches (LV_NESTED_SEED=~d LV_NESTED_INSTANCES=1): ~q~n  ~q~n", [S0, Model, What]),
    bb_get(ns_fails, F), F1 is F + 1, bb_put(ns_fails, F1).

nl_(N, G, L) :- length(L, N), maplist(G, L).

% Terms over x(I) and y(I), the outer and the inner variables.
ns_term(Vs, X) :- random(4, R), ( R =:= 0 -> random_between(-1, 2, X) ; pick(Vs, X) ).
ns_expr(Vs, D, E) :-
    random(5, R),
    (   ( D =< 0 ; R =< 1 ) -> ns_term(Vs, E)
    ;   D1 is D - 1, pick([+, -, *, min, max, abs], Op),
        (   Op == abs -> ns_expr(Vs, D1, A), E = abs(A)
        ;   ns_expr(Vs, D1, A), ns_expr(Vs, D1, B), E =.. [Op, A, B]
        )
    ).
ns_rel(R) :- pick([#=, #\=, #<, #>, #=<, #>=], R).
ns_con(Vs, C) :-
    random(6, K),
    (   K =< 1 -> ns_rel(R), ns_expr(Vs, 2, A), ns_expr(Vs, 1, B), C =.. [R, A, B]
    ;   K =:= 2 -> random_between(2, 3, N), nl_(N, ns_term(Vs), L), C = all_different(L)
    ;   K =:= 3 -> pick(Vs, I), random_between(1, 3, N), nl_(N, ns_term(Vs), L), ns_term(Vs, V), C = element(I, L, V)
    ;   K =:= 4 -> ns_rel(R1), ns_rel(R2), ns_expr(Vs, 1, A1), ns_expr(Vs, 1, B1), ns_expr(Vs, 1, A2), ns_expr(Vs, 1, B2),
                   F1 =.. [R1, A1, B1], F2 =.. [R2, A2, B2], pick([#<==>, #==>, #\/, #\], Op), C =.. [Op, F1, F2]
    ;   random_between(1, 2, W), nl_(W, pick(Vs), T), random_between(1, 5, NR), nl_(NR, ns_row(W), Rs0),
        sort(Rs0, Rs), C = tuples_in([T], Rs)
    ).
ns_row(W, R) :- nl_(W, random_between(-2, 2), R).
ns_dom(L-H) :- random_between(-2, 1, L), random_between(0, 3, Wd), H is L + Wd.

% Options; e stands for the first expression, f for the second.
ns_options(O) :-
    pick([[], [ff], [ffc], [min], [max], [down], [bisect], [enum], [enum, down], [bisect, down], [median], [middle],
          [min(e)], [max(e)], [minimize(e)], [maximize(e)], [ff, minimize(e)], [down, maximize(e)], [bisect, min(e)],
          [max(e), down], [dom_w_deg], [impact], [max_regret, maximize(e)], [leftmost, min(e), max(f)]], O).
ns_uses_e(O) :- member(X, O), memberchk(X, [min(e), max(e), minimize(e), maximize(e)]), !.
ns_uses_f(O) :- memberchk(max(f), O).
ns_options(O, E, F, O1) :- maplist(ns_option(E, F), O, O1).
ns_option(E, _, min(e), min(E)) :- !.
ns_option(E, _, max(e), max(E)) :- !.
ns_option(_, F, max(f), max(F)) :- !.
ns_option(E, _, minimize(e), minimize(E)) :- !.
ns_option(E, _, maximize(e), maximize(E)) :- !.
ns_option(_, _, O, O).

ns_inst(T, _, T) :- integer(T), !.
ns_inst(x(I), m(Xs, _), V) :- !, nth0(I, Xs, V).
ns_inst(y(I), m(_, Ys), V) :- !, nth0(I, Ys, V).
ns_inst(T, M, T2) :- T =.. [F|As], ns_insts(As, M, Bs), T2 =.. [F|Bs].
ns_insts([], _, []).
ns_insts([A|As], M, [B|Bs]) :- ns_inst(A, M, B), ns_insts(As, M, Bs).

% The answers of labeling Vs (domains Ds) under the ground check of Cs,
% each with k(E, F): all of them, or the optima for minimize/maximize.
ns_expected(Vs, Ds, Cs, O, E, F, Answers) :-
    findall(Vs-k(EV, FV), ( ns_values(Ds, Vs), ns_hold(Cs), ns_key(O, E, F, EV, FV) ), All),
    (   memberchk(minimize(_), O) -> ns_best(All, min_list, Answers)
    ;   memberchk(maximize(_), O) -> ns_best(All, max_list, Answers)
    ;   Answers = All
    ).
ns_values([], []).
ns_values([L-H|Ds], [X|Xs]) :- between(L, H, X), ns_values(Ds, Xs).
ns_hold(Cs) :- forall(member(C, Cs), catch(C, _, fail)).
ns_key(O, E, F, EV, FV) :- ( ns_uses_e(O) -> EV is E ; EV = 0 ), ( ns_uses_f(O) -> FV is F ; FV = 0 ).
ns_best([], _, []).
ns_best([A|As], Pick, Best) :-
    findall(EV, member(_-k(EV, _), [A|As]), Es), call(Pick, Es, B),
    findall(S-K, ( member(S-K, [A|As]), K = k(B, _) ), Best).

ns_instance(S0) :-
    random_between(1, 3, NX), random_between(1, 3, NY),
    NX1 is NX - 1, NY1 is NY - 1,
    findall(x(I), between(0, NX1, I), XT), findall(y(I), between(0, NY1, I), YT), append(XT, YT, AT),
    nl_(NX, ns_dom, DX), nl_(NY, ns_dom, DY),
    random_between(0, 2, NC1), nl_(NC1, ns_con(XT), C1), random_between(1, 3, NC2), nl_(NC2, ns_con(AT), C2),
    ns_options(O1), ns_options(O2),
    ns_expr(XT, 1, E1), ns_expr(XT, 1, F1), ns_expr(AT, 1, E2), ns_expr(AT, 1, F2),
    pick([direct, findall, forall, negneg, once, cleanup], Mode),
    Model = m(DX, DY, C1, C2, O1, O2, E1, F1, E2, F2, Mode),
    length(Xs, NX), length(Ys, NY), M = m(Xs, Ys),
    ns_inst(t(C1, C2, E1, F1, E2, F2), M, t(C1i, C2i, E1i, F1i, E2i, F2i)),
    ns_options(O1, E1i, F1i, O1i), ns_options(O2, E2i, F2i, O2i),
    copy_term(t(Xs, Ys, C1i, C2i, E1i, F1i, E2i, F2i), t(Xs0, Ys0, C10, C20, E10, F10, E20, F20)),
    ns_expected(Xs0, DX, C10, O1, E10, F10, Outer),
    findall(Xv-In, ( member(Xv-_, Outer), Xs0 = Xv, ns_expected(Ys0, DY, C20, O2, E20, F20, In) ), Expected0),
    catch(findall(Xs-In, ns_run(Mode, Xs, Ys, DX, DY, C1i, C2i, O1i, O2i, E2i, F2i, In), Got0), Ball, true),
    (   nonvar(Ball) -> ns_fail(S0, Model, raised(Ball))
    ;   Mode == direct
    ->  ns_regroup(Got0, Got), exclude(ns_no_inner, Expected0, Expected),
        ns_compare(S0, Model, O1, O2, Expected, Got)
    ;   ns_compare(S0, Model, O1, O2, Expected0, Got0)
    ).
ns_no_inner(_-[]).

ns_run(Mode, Xs, Ys, DX, DY, C1, C2, O1, O2, E2, F2, In) :-
    maplist(ns_post_dom, Xs, DX), maplist(call, C1),
    labeling(O1, Xs),
    Inner = ( maplist(ns_post_dom, Ys, DY), maplist(call, C2), labeling(O2, Ys), ns_key(O2, E2, F2, EV, FV) ),
    (   Mode == direct -> Inner, In = [Ys-k(EV, FV)]
    ;   findall(Ys-k(EV, FV), Inner, In),
        (   Mode == findall -> true
        ;   Mode == forall -> forall(Inner, true)
        ;   Mode == negneg -> ( In == [] -> \+ Inner ; \+ \+ Inner )
        ;   Mode == once -> ( In == [] -> \+ once(Inner) ; once(Inner) )
        ;   findall(Ys, call_cleanup(Inner, true), In2), same_length(In, In2)
        )
    ).
ns_post_dom(V, L-H) :- V in L..H.

% Direct answers come one inner answer at a time: grouped by outer answer.
ns_regroup([], []).
ns_regroup([X-[I]|T], [X-[I|Is]|R]) :- ns_take(T, X, Is, T1), ns_regroup(T1, R).
ns_take([X2-[I]|T], X, [I|Is], R) :- X2 == X, !, ns_take(T, X, Is, R).
ns_take(T, _, [], T).

ns_compare(S0, Model, O1, O2, Expected, Got) :-
    ns_keys(Expected, EX), ns_keys(Got, GX), msort(EX, SEX), msort(GX, SGX),
    (   SEX == SGX -> true ; ns_fail(S0, Model, outer(got(GX), expected(EX))) ),
    ns_plain_order(O1, GX, S0, Model, outer),
    forall(( member(Xv-GI, Got), member(Xv-EI, Expected) ),
           ( ns_keys(GI, GK), ns_keys(EI, EK), msort(GK, SG), msort(EK, SE),
             ( SG == SE -> true ; ns_fail(S0, Model, inner(Xv, got(GK), expected(EK))) ),
             ns_key_order(O2, GI, S0, Model), ns_plain_order(O2, GK, S0, Model, inner(Xv)) )).
ns_keys([], []).
ns_keys([K-_|T], [K|Ks]) :- ns_keys(T, Ks).

ns_plain_order(O, Ks, S0, Model, Where) :-
    (   memberchk(O, [[], [enum], [bisect]]) -> msort(Ks, Exp)
    ;   memberchk(O, [[down], [enum, down], [bisect, down]]) -> msort(Ks, Up), reverse(Up, Exp)
    ;   Exp = Ks
    ),
    ( Ks == Exp -> true ; ns_fail(S0, Model, order(Where, Ks)) ).
ns_key_order(O, Answers, S0, Model) :-
    (   O = [min(e)|_] -> D = asc
    ;   O = [bisect, min(e)] -> D = asc
    ;   O = [leftmost, min(e), max(f)] -> D = asc
    ;   O = [max(e)|_] -> D = desc
    ;   D = none
    ),
    ( D == none -> true ; ns_monotone(Answers, D) -> true ; ns_fail(S0, Model, key_order(Answers)) ).
ns_monotone([], _).
ns_monotone([_], _) :- !.
ns_monotone([_-k(A, _), S-k(B, F)|T], D) :- ( D == asc -> A =< B ; A >= B ), ns_monotone([S-k(B, F)|T], D).
