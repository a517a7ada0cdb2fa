% A seeded random hunt through small models of what aliased_models does not
% generate: the integer operations //, /, div, mod, rem, ^, /\, \/ and xor
% (also over wider domains), X in Dom with unions, complements and
% intersections, reified; scalar_product/4, table/3 (compact and decision
% diagrams whose rows hold domains), lex_chain/2 with its side conditions,
% all_different/2 and all_distinct/2, global_cardinality/3 (with costs),
% local_cardinality/2, atleast_le/5, value_precede_chain/3, circuit/2,
% domain/3, zcompare/3, cumulative/2 (durations, heights and the limit as
% variables, the bounding box), disjunctive/2, ttef_cumulative/2,
% serialized/2, diffn/1, keysorting/3, cumulatives/3, bin_packing/2,
% in_set/2, ins/2 and multi_cumulative/2 (a cumulative and a colour resource);
% variables repeated and unified with each other or with integers. Posted
% before or after the unifications, after a failed branch that labeled the
% same model, on unbounded variables given their domains last, half of it
% before labeling that fails back and the rest after, the rest inside the
% choice of the first variable or of the first two labeled with the
% options, or as the residual goals of a copy; labeled with step, up,
% bisect, enum, the variable choices, variable(Sel), min(E)/max(E)
% orderings and minimize/maximize in combinations, a third of them with the
% flag debug on (each propagator and choice run from Prolog). The solutions
% are those of an enumeration, in the order the options ask for; and a
% branch that posts the rest of the model, unifies and labels, undone by
% failure, negation, findall/3, a caught throw or forall/2, leaves the
% domains, sizes, bounds, degrees and residual goals of the half posted
% before it. An overflow stands for any outcome, a domain error for a
% truth other than 0 or 1 or a negative duration for no solution.
% LV_OPTION_SEED sets the seed, LV_OPTION_INSTANCES the instances (2500).

:- ensure_loaded(seeded_hunt).
:- ensure_loaded(seeded_models).

test(option_models, option_models).

option_models :-
    seeded_hunt('option models', 'LV_OPTION_SEED'-7207, 'LV_OPTION_INSTANCES'-2500,
                om_model, om_expected, om_got, om_excused).

om_excused(_, raised(error(representation_error(_), _))).
om_excused([], raised(error(domain_error(not_less_than_zero, _), _))).
om_excused([], raised(error(domain_error(clpfd_reifiable_expression, _), _))).

om_model(model(N, Doms, Cs, Us, When, Opts)) :-
    pick([all, globals, arith], Weights), bb_put(om_weights, Weights),
    (   bb_get(om_weights, arith) -> random_between(2, 3, N) ; random_between(2, 4, N) ),
    length(Doms, N), om_maplist(om_gen_dom, Doms),
    random_between(1, 3, NC), length(Cs, NC), om_maplist(om_gen_con(N), Cs),
    random_between(0, 2, NU), length(Us, NU), om_maplist(om_gen_unify(N), Us),
    pick([before, after, undone, relabel, inside, copied, twolevel, late], When0),
    om_gen_opts(Opts),
    % Optimising within a choice gives the best under that choice alone.
    (   ( memberchk(minimize(_), Opts) ; memberchk(maximize(_), Opts) ),
        ( When0 == inside ; When0 == twolevel )
    ->  When = after
    ;   When = When0
    ),
    % Models posted on unbounded variables run with debug off: a creeping
    % cycle run from Prolog is not cut short.
    random(3, D), ( D =:= 0, When \== late -> bb_put(om_debug, on) ; bb_put(om_debug, off) ).

om_gen_dom(D) :-
    (   bb_get(om_weights, arith) -> random_between(-6, 3, L), random_between(0, 9, W)
    ;   random_between(-2, 2, L), random_between(0, 4, W)
    ),
    H is L + W,
    random(3, K), ( K =:= 0, W >= 2 -> random_between(L, H, Hole), D = hole(L, H, Hole) ; D = L-H ).
om_gen_unify(N, I-U) :-
    random_between(1, N, I), random(3, K),
    (   K =:= 0 -> random_between(-1, 3, C), U = c(C) ; random_between(1, N, J), U = v(J) ).
om_gen_opts(O) :-
    pick([[step], [up], [step, up], [enum, up], [bisect, down], [bisect, up], [min, step, down], [max, bisect],
          [ff, enum, down], [ffc, bisect], [min(e), bisect], [min(e), down], [max(e), enum, ff], [min(e), step, up, leftmost],
          [max(e), min(f), bisect, down], [minimize(e), bisect], [maximize(e), down, enum], [minimize(f), max(e)],
          [maximize(e), min(f), ff, bisect], [median], [middle, ff], [dom_w_deg, enum], [impact, down],
          [min(f)], [max(f), step], [occurrence, bisect, down], [anti_first_fail, enum, down], [max_regret, bisect],
          [variable(om_sel_last)], [variable(om_sel_last), bisect, down], [variable(om_sel_last), min(e)],
          [variable(om_sel_last), minimize(f), enum]], O).
om_sel_last(Vars, X, Rest) :- last(Vars, X), append(Rest, [X], Vars), !.
om_sel_last(Vars, X, Rest) :- Vars = [X|Rest].

om_var(N, v(I)) :- random_between(1, N, I).
om_vars(N, L) :- random_between(1, 4, K), length(L, K), om_maplist(om_var(N), L).

om_gen_expr(N, D, E) :-
    (   D =< 0 -> K = 0 ; random(8, K) ),
    D1 is D - 1,
    (   K =< 2 -> om_var(N, E)
    ;   K =:= 3 -> random_between(-2, 3, E)
    ;   K =< 5 -> om_gen_expr(N, D1, A), pick([//, /, div, mod, rem, ^, /\, \/, xor, min, max, *], Op),
                  ( Op == (^) -> om_gen_expr(N, 0, B) ; om_gen_expr(N, D1, B) ), E =.. [Op, A, B]
    ;   K =:= 6 -> om_gen_expr(N, D1, A), om_gen_expr(N, D1, B), pick([+, -], Op), E =.. [Op, A, B]
    ;   om_gen_expr(N, D1, A), pick([abs, -], Op), E =.. [Op, A]
    ).
om_gen_rel(N, D, C) :-
    pick([#=, #\=, #<, #=<, #>, #>=], Op), D1 is D - 1,
    om_gen_expr(N, D1, A), om_gen_expr(N, D1, B), C =.. [Op, A, B].
om_gen_dom_term(D) :-
    pick([{1, 3}, \ (0..1), (-1..0) \/ {2}, {0} \/ (2..3), (0..2) /\ \ {1}, \ {0}, 1..sup, inf..0], D).
om_gen_formula(N, C) :-
    random(4, K),
    (   K =< 1 -> om_gen_rel(N, 2, C)
    ;   K =:= 2 -> om_var(N, X), om_gen_dom_term(D), C = in(X, D)
    ;   om_gen_rel(N, 1, A), om_gen_rel(N, 1, B), pick([#<==>, #==>, #\/, #/\, #\], Op), C =.. [Op, A, B]
    ).
om_gen_con(N, C) :-
    random(10, K0), bb_get(om_weights, Wt),
    ( Wt == globals -> K is max(K0, 4) ; Wt == arith -> K is K0 mod 5 ; K = K0 ),
    (   K =< 2 -> om_gen_rel(N, 3, C)
    ;   K =< 4 -> om_var(N, B), om_gen_formula(N, F), pick([#<==>, #==>, #<==], Op), C =.. [Op, B, F]
    ;   om_gen_global(N, C)
    ).
om_gen_global(N, C) :-
    random(27, K), om_vars(N, L), length(L, Len),
    (   K =:= 0 -> length(Cf, Len), om_maplist(om_coef, Cf), pick([#=, #\=, #<, #=<, #>, #>=], Op),
                   om_gen_expr(N, 1, E), C = scalar_product(Cf, L, Op, E)
    ;   K =:= 1 -> om_gen_rows(Len, Ts), pick([[], [method(compact)], [method(mdd)]], O), C = table([L], Ts, O)
    ;   K =:= 2, random(2, 0) -> om_vars(N, L2), same_length(L2, L3), om_maplist(om_var(N), L3), length(L2, Len2),
                   random_between(0, 4, Nt), length(Ts, Nt), om_maplist(om_gen_drow(Len2), Ts),
                   C = table([L2, L3], Ts, [method(mdd)])
    ;   K =:= 2 -> om_vars(N, L2), same_length(L2, L3), om_maplist(om_var(N), L3), length(L2, Len2),
                   om_gen_rows(Len2, Ts), C = table([L2, L3], Ts, [])
    ;   K =:= 3 -> same_length(L, L2), om_maplist(om_var(N), L2),
                   pick([[], [op(#<)], [increasing], [op(#=<), among(1, 2, [0, 1])]], O), C = lex_chain([L, L2], O)
    ;   K =:= 4 -> pick([[consistency(value)], [consistency(bounds)], [consistency(domain)]], O),
                   pick([all_different, all_distinct], F), C =.. [F, L, O]
    ;   K =:= 5 -> random_between(-1, 1, A), B is A + 1, om_var(N, CA), om_var(N, CB),
                   pick([[consistency(value)], [consistency(global)], [consistency(domain)]], O),
                   C = global_cardinality(L, [A-CA, B-CB], O)
    ;   K =:= 6 -> random_between(-1, 1, A), B is A + 1, om_var(N, CA), om_var(N, CB),
                   C = local_cardinality(L, [A-CA, B-CB])
    ;   K =:= 7 -> random_between(0, 2, Kn), length(Cf, Len), om_maplist(om_coef, Cf), random_between(-2, 4, Lim),
                   om_gen_dom_term(D), C = atleast_le(Kn, D, L, Cf, Lim)
    ;   K =:= 8 -> pick([[1, 2], [0, 1, 2], [2, 1], [1, 2, 1]], Vals), C = value_precede_chain(Vals, L, [global(true)])
    ;   K =:= 9 -> same_length(L, P), om_maplist(om_var(N), P), C = circuit(L, P)
    ;   K =:= 10 -> random_between(-1, 3, Lo), random_between(Lo, 3, Hi), C = domain(L, Lo, Hi)
    ;   K =:= 11 -> om_var(N, A), om_var(N, B), pick([<, =, >], O), C = zcompare(O, A, B)
    ;   K =:= 12 -> om_tasks(N, L, Ts), pick([[limit(1)], [limit(2)], []], O), C = cumulative(Ts, O)
    ;   K =:= 13 -> om_tasks(N, L, Ts), C = disjunctive(Ts, [])
    ;   K =:= 14 -> length(Ds, Len), om_maplist(om_dur, Ds), C = serialized(L, Ds)
    ;   K =:= 15 -> om_boxes(N, L, Bs), C = diffn(Bs)
    ;   K =:= 16 -> om_ktuples(N, L, Xs), om_ktuples(N, L, Ys), pick([[], [keys(1)], [keys(2)], [keys(0)]], O),
                   C = keysorting(Xs, Ys, O)
    ;   K =:= 17 -> om_var(N, I), om_var(N, V), C = element(I, L, V)
    ;   K =:= 18 -> om_tasks(N, L, Ts), pick([[limit(1)], [limit(2)]], O), C = ttef_cumulative(Ts, O)
    ;   K =:= 19 -> length(Cf, Len), om_maplist(om_coef, Cf), pick([#=, #=<, #>=], Op), random_between(-2, 3, V),
        C = scalar_product(Cf, L, Op, V)
    ;   K =:= 20 -> om_vtasks(N, L, Ts), om_var(N, Lim), pick([false, true, full], G), random(2, BB),
                    (   BB =:= 0 -> O = [limit(Lim), global(G)]
                    ;   om_var(N, B), om_var(N, F), O = [limit(Lim), global(G), bounding_box(B, F)]
                    ),
                    C = cumulative(Ts, O)
    ;   K =:= 21 -> random_between(0, 1, A), B is A + 1, om_var(N, CA), om_var(N, CB), om_var(N, Cost),
                    length(L, Len), length(M, Len), om_maplist(om_cost_row, M),
                    C = global_cardinality(L, [A-CA, B-CB], [cost(Cost, M)])
    ;   K =:= 22 -> om_mtasks(N, L, Ts), pick([upper, lower], Bd), random_between(-1, 2, L1), random_between(0, 2, L2),
                    C = cumulatives(Ts, [machine(1, L1), machine(2, L2)], [bound(Bd)])
    ;   K =:= 23 -> om_items(N, L, Is), om_var(N, L1), om_var(N, L2), C = bin_packing(Is, [bin(1, L1), bin(2, L2)])
    ;   K =:= 24 -> pick([[[0|1]], [[-1|-1], [1|2]], [[inf|0]], [[2|sup]], []], Set), om_var(N, X), C = in_set(X, Set)
    ;   K =:= 25 -> om_gen_dom_term(D), C = ins(L, D)
    ;   om_utasks(L, Ts), random_between(0, 2, L1), random_between(0, 2, L2), pick([cumulative, colored], R2),
        R2T =.. [R2, L2], C = multi_cumulative(Ts, [cumulative(L1), R2T])
    ).
om_utasks([], []).
om_utasks([S|Ss], [task(S, D, '$end', [U1, U2])|Ts]) :-
    om_dur(D), random_between(0, 2, U1), random_between(0, 2, U2), om_utasks(Ss, Ts).
om_coef(C) :- random_between(-2, 2, C).
om_cost_row([A, B]) :- random_between(-1, 2, A), random_between(-1, 2, B).
om_vtasks(_, [], []).
om_vtasks(N, [S|Ss], [vtask(S, D, E, H)|Ts]) :-
    om_var(N, D), om_var(N, H), random(2, K), ( K =:= 0 -> om_var(N, E) ; E = '$end' ), om_vtasks(N, Ss, Ts).
om_mtasks(_, [], []).
om_mtasks(N, [S|Ss], [mtask(S, D, '$end', H, M)|Ts]) :-
    om_dur(D), random_between(-1, 2, H), om_var(N, M), om_mtasks(N, Ss, Ts).
om_items(_, [], []).
om_items(N, [B|Bs], [item(B, Sz)|Is]) :- random_between(0, 2, Sz), om_items(N, Bs, Is).
om_dur(D) :- random_between(0, 2, D).
om_tasks(N, L, Ts) :- om_tasks_(L, N, 1, Ts).
om_tasks_([], _, _, []).
om_tasks_([S|Ss], N, I, [task(S, D, E, H, I)|Ts]) :-
    om_dur(D), random_between(0, 2, H), om_var(N, E0), random(2, K), ( K =:= 0 -> E = E0 ; E = '$end' ),
    I1 is I + 1, om_tasks_(Ss, N, I1, Ts).
om_boxes(_, [], []).
om_boxes(N, [X|Xs], [[[X, LX], [Y, LY]]|Bs]) :- om_var(N, Y), om_dur(LX), om_dur(LY), om_boxes(N, Xs, Bs).
om_ktuples(N, L, Ts) :- om_maplist(om_ktuple(N), L, Ts).
om_ktuple(N, _, [A, B]) :- om_var(N, A), om_var(N, B).
om_gen_drow(Len, T) :- length(T, Len), om_maplist(om_gen_dentry, T).
om_gen_dentry(X) :-
    random(3, K),
    (   K =:= 0 -> om_gen_dom_term(X) ; K =:= 1 -> pick([{}, 0..1, {2, -1}, 1..0], X) ; om_gen_value(X) ).
om_gen_rows(Len, Ts) :- random_between(0, 5, Nt), length(Ts, Nt), om_maplist(om_gen_row(Len), Ts).
om_gen_row(Len, T) :- length(T, Len), om_maplist(om_gen_value, T).
om_gen_value(X) :- random_between(-1, 3, X).

om_inst(v(I), Vs, X) :- !, nth1(I, Vs, X).
om_inst(cumulative(Ts0, O0), Vs, cumulative(Ts, O)) :- Ts0 = [vtask(_, _, _, _)|_], !,
    om_insts(O0, Vs, O), om_vtask_insts(Ts0, 1, Vs, Ts).
om_inst(cumulatives(Ts0, Ms, O), Vs, cumulatives(Ts, Ms, O)) :- !, om_mtask_insts(Ts0, Vs, Ts).
om_inst(in_set(X0, Set), Vs, in_set(X, Set)) :- !, om_inst(X0, Vs, X).
om_inst(multi_cumulative(Ts0, Rs), Vs, multi_cumulative(Ts, Rs)) :- !, om_utask_insts(Ts0, Vs, Ts).
om_inst('$end', _, _) :- !.
om_inst(in(X0, D), Vs, X in D) :- !, om_inst(X0, Vs, X).
om_inst(T, _, T) :- atomic(T), !.
om_inst(T0, Vs, T) :- T0 =.. [F|As0], om_insts(As0, Vs, As), T =.. [F|As].
om_vtask_insts([], _, _, []).
om_vtask_insts([vtask(S0, D0, E0, H0)|Ts0], I, Vs, [task(S, D, E, H, I)|Ts]) :-
    om_insts([S0, D0, E0, H0], Vs, [S, D, E, H]), I1 is I + 1, om_vtask_insts(Ts0, I1, Vs, Ts).
om_utask_insts([], _, []).
om_utask_insts([task(S0, D, _, Us)|Ts0], Vs, [task(S, D, _, Us)|Ts]) :- om_inst(S0, Vs, S), om_utask_insts(Ts0, Vs, Ts).
om_mtask_insts([], _, []).
om_mtask_insts([mtask(S0, D, _, H, M0)|Ts0], Vs, [task(S, D, _, H, M)|Ts]) :-
    om_insts([S0, M0], Vs, [S, M]), om_mtask_insts(Ts0, Vs, Ts).
om_insts([], _, []).
om_insts([A0|As0], Vs, [A|As]) :- om_inst(A0, Vs, A), om_insts(As0, Vs, As).

% The enumeration.
om_expected(model(_, Doms, Cs, Us, _, Opts), Sols) :-
    findall(Env, ( om_values(Doms, Env), sm_unified(Us, Env), om_all_hold(Cs, Env) ), Sols0),
    (   select(Opt, Opts, _), ( Opt = minimize(K) ; Opt = maximize(K) )
    ->  findall(V-S, ( member(S, Sols0), sm_key(K, S, V) ), VSs),
        pairs_keys(VSs, Vals),
        (   Vals == [] -> Sols1 = []
        ;   ( Opt = minimize(_) -> min_list(Vals, Best) ; max_list(Vals, Best) ),
            findall(S, member(Best-S, VSs), Sols1)
        )
    ;   Sols1 = Sols0
    ),
    msort(Sols1, Sols).

om_values([], []).
om_values([L-H|Ds], [X|Xs]) :- between(L, H, X), om_values(Ds, Xs).
om_values([hole(L, H, O)|Ds], [X|Xs]) :- between(L, H, X), X =\= O, om_values(Ds, Xs).
om_all_hold([], _).
om_all_hold([C|Cs], Env) :- om_holds(C, Env), om_all_hold(Cs, Env).

% Value of an expression; fails when it has none.
om_ev(v(I), Env, X) :- !, nth1(I, Env, X).
om_ev(X, _, X) :- integer(X), !.
om_ev(E, Env, X) :- E =.. [F|As], om_evs(As, Env, Vs), om_op(F, Vs, X).
om_evs([], _, []).
om_evs([A|As], Env, [V|Vs]) :- om_ev(A, Env, V), om_evs(As, Env, Vs).
om_op(F, [A, B], X) :-
    memberchk(F, [//, /, div, mod, rem]), !,
    B =\= 0,
    (   F == (/) -> X is A // B ; G =.. [F, A, B], X is G ).
om_op(^, [A, B], X) :- !,
    (   B >= 0 -> X is A ^ B
    ;   A =:= 1 -> X = 1
    ;   A =:= -1 -> ( B mod 2 =:= 0 -> X = 1 ; X = -1 )
    ).
om_op(F, Vs, X) :- G =.. [F|Vs], X is G.

om_truth(v(I), Env, T) :- !, nth1(I, Env, T), ( T =:= 0 ; T =:= 1 ), !.
om_truth(in(X, D), Env, T) :- !, om_ev(X, Env, V), ( om_in_dom(V, D) -> T = 1 ; T = 0 ).
om_truth(C, Env, T) :-
    C =.. [Op, A, B], memberchk(Op, [#=, #\=, #<, #=<, #>, #>=]), !,
    (   om_ev(A, Env, VA), om_ev(B, Env, VB), compare_values(Op, VA, VB) -> T = 1 ; T = 0 ).
om_truth(C, Env, T) :-
    C =.. [Op, A, B], om_truth(A, Env, TA), om_truth(B, Env, TB), sm_connective(Op, TA, TB, T).

om_in_dom(V, D) :- integer(D), !, V =:= D.
om_in_dom(V, L..H) :- !, ( L == inf -> true ; V >= L ), ( H == sup -> true ; V =< H ).
om_in_dom(_, {}) :- !, fail.
om_in_dom(V, {S}) :- !, om_in_set(V, S).
om_in_dom(V, \ D) :- !, \+ om_in_dom(V, D).
om_in_dom(V, A \/ B) :- !, ( om_in_dom(V, A) -> true ; om_in_dom(V, B) ).
om_in_dom(V, A /\ B) :- om_in_dom(V, A), om_in_dom(V, B).
om_in_set(V, (A, B)) :- !, ( V =:= A -> true ; om_in_set(V, B) ).
om_in_set(V, A) :- V =:= A.

om_holds(scalar_product(Cf, L, Op, E), Env) :- !,
    om_evs(L, Env, Vs), om_dot(Cf, Vs, S), om_ev(E, Env, V), compare_values(Op, S, V).
om_holds(table(Ls, Ts, _), Env) :- !,
    forall(member(L, Ls), ( om_evs(L, Env, Vs), member(T, Ts), om_maplist(om_in_entry, Vs, T) -> true )).
om_holds(lex_chain([A, B], O), Env) :- !,
    om_evs(A, Env, VA), om_evs(B, Env, VB),
    (   memberchk(op(#<), O) -> VA @< VB ; VA @=< VB ),
    (   memberchk(increasing, O) -> om_increasing(VA), om_increasing(VB) ; true ),
    (   memberchk(among(Lo, Hi, Vals), O) -> om_among(VA, Lo, Hi, Vals), om_among(VB, Lo, Hi, Vals) ; true ).
om_holds(all_different(L, _), Env) :- !, om_evs(L, Env, Vs), sort(Vs, S), same_length(S, Vs).
om_holds(all_distinct(L, _), Env) :- !, om_evs(L, Env, Vs), sort(Vs, S), same_length(S, Vs).
om_holds(global_cardinality(L, Ps, [cost(C0, M)]), Env) :- !,
    om_holds(local_cardinality(L, Ps), Env),
    om_evs(L, Env, Vs), pairs_keys(Ps, Ks),
    findall(X, ( nth1(I, Vs, V), nth1(I, M, Row), nth1(J, Ks, V), nth1(J, Row, X) ), Xs), sum_list(Xs, Cost),
    om_ev(C0, Env, Cost).
om_holds(global_cardinality(L, Ps, _), Env) :- !, om_holds(local_cardinality(L, Ps), Env).
om_holds(local_cardinality(L, Ps), Env) :- !,
    om_evs(L, Env, Vs), pairs_keys(Ps, Ks),
    forall(member(V, Vs), memberchk(V, Ks)),
    forall(member(K-C, Ps), ( om_ev(C, Env, VC), om_count(Vs, K, VC) )).
om_holds(atleast_le(K, D, L, Cf, Lim), Env) :- !,
    om_evs(L, Env, Vs), findall(x, ( member(V, Vs), om_in_dom(V, D) ), In), length(In, NIn), NIn >= K,
    om_dot(Cf, Vs, S), S =< Lim.
om_holds(value_precede_chain(Vals, L, _), Env) :- !, om_evs(L, Env, Vs), sm_precede(Vals, Vs).
om_holds(circuit(L, P), Env) :- !,
    om_evs(L, Env, Vs), om_evs(P, Env, VP), sm_permutation(Vs), length(Vs, N), sm_walk(Vs, 1, N, 1),
    forall(nth1(I, Vs, J), nth1(J, VP, I)).
om_holds(domain(L, Lo, Hi), Env) :- !, om_evs(L, Env, Vs), forall(member(V, Vs), ( V >= Lo, V =< Hi )).
om_holds(zcompare(O, A, B), Env) :- !, om_ev(A, Env, VA), om_ev(B, Env, VB), compare(O, VA, VB).
om_holds(cumulative(Ts, O), Env) :- Ts = [vtask(_, _, _, _)|_], !,
    memberchk(limit(LimE), O), om_ev(LimE, Env, Lim), Lim >= 0,
    findall(t(S, D, H), ( member(vtask(S0, D0, E0, H0), Ts), om_ev(S0, Env, S), om_ev(D0, Env, D), om_ev(H0, Env, H),
                          D >= 0, H >= 0, ( E0 == '$end' -> true ; om_ev(E0, Env, E), E =:= S + D ) ), VTs),
    length(VTs, NT), length(Ts, NT),
    forall(( member(t(S, D, _), VTs), D > 0, T is S ),
           ( findall(H, ( member(t(S2, D2, H), VTs), S2 =< T, T < S2 + D2 ), Hs), sum_list(Hs, U), U =< Lim )),
    (   memberchk(bounding_box(B0, F0), O)
    ->  om_ev(B0, Env, B), om_ev(F0, Env, F),
        findall(S, member(t(S, _, _), VTs), Ss), min_list(Ss, B),
        findall(E, ( member(t(S, D, _), VTs), E is S + D ), Es), max_list(Es, F)
    ;   true
    ).
om_holds(cumulative(Ts, O), Env) :- !,
    ( memberchk(limit(Lim), O) -> true ; Lim = 1 ), om_tasks_ok(Ts, Env, Lim, height).
om_holds(ttef_cumulative(Ts, O), Env) :- !, om_holds(cumulative(Ts, O), Env).
om_holds(cumulatives(Ts, Ms, [bound(Bd)]), Env) :- !,
    findall(t(S, D, H, M), ( member(mtask(S0, D, _, H, M0), Ts), om_ev(S0, Env, S), om_ev(M0, Env, M) ), VTs),
    forall(member(t(_, _, _, M), VTs), memberchk(machine(M, _), Ms)),
    forall(( member(t(S, D, _, M), VTs), D > 0, S1 is S + D - 1, between(S, S1, T) ),
           ( findall(H, ( member(t(S2, D2, H, M), VTs), S2 =< T, T < S2 + D2 ), Hs), sum_list(Hs, U),
             memberchk(machine(M, Lim), Ms), ( Bd == upper -> U =< Lim ; U >= Lim ) )).
om_holds(in_set(X, Set), Env) :- !,
    om_ev(X, Env, V), member([A|B], Set), ( A == inf -> true ; V >= A ), ( B == sup -> true ; V =< B ), !.
om_holds(ins(L, D), Env) :- !, om_evs(L, Env, Vs), forall(member(V, Vs), om_in_dom(V, D)).
% A colour resource: at most its limit of distinct colours other than 0 at
% any time.
om_holds(multi_cumulative(Ts, [cumulative(L1), R2]), Env) :- !,
    findall(t(S, D, U1, U2), ( member(task(S0, D, _, [U1, U2]), Ts), om_ev(S0, Env, S) ), VTs),
    forall(( member(t(S, D, _, _), VTs), D > 0, S1 is S + D - 1, between(S, S1, T) ),
           ( findall(U1-U2, ( member(t(S2, D2, U1, U2), VTs), S2 =< T, T < S2 + D2 ), Us),
             pairs_keys_values(Us, U1s, U2s), sum_list(U1s, Sum1), Sum1 =< L1,
             (   R2 = cumulative(L2) -> sum_list(U2s, Sum2), Sum2 =< L2
             ;   R2 = colored(L2), sort(U2s, Cs0), subtract(Cs0, [0], Cs), length(Cs, NCs), NCs =< L2
             ) )).
om_holds(bin_packing(Is, Bins), Env) :- !,
    findall(B-Sz, ( member(item(B0, Sz), Is), om_ev(B0, Env, B) ), BSs),
    forall(member(B-_, BSs), memberchk(bin(B, _), Bins)),
    forall(member(bin(B, L0), Bins),
           ( findall(Sz, member(B-Sz, BSs), Szs), sum_list(Szs, Load), om_ev(L0, Env, Load) )).
om_holds(disjunctive(Ts, _), Env) :- !, om_tasks_ok(Ts, Env, 1, one).
om_holds(serialized(L, Ds), Env) :- !,
    om_evs(L, Env, Ss),
    forall(( nth1(I, Ss, SI), nth1(J, Ss, SJ), I < J ),
           ( nth1(I, Ds, DI), nth1(J, Ds, DJ), ( SI + DI =< SJ ; SJ + DJ =< SI ) )).
om_holds(diffn(Bs), Env) :- !,
    findall(B, ( member(B0, Bs), om_box(B0, Env, B) ), VBs),
    forall(( nth1(I, VBs, BI), nth1(J, VBs, BJ), I < J ), om_apart(BI, BJ)).
om_holds(keysorting(Xs, Ys, O), Env) :- !,
    ( memberchk(keys(K), O) -> true ; K = 1 ),
    om_maplist(om_evs_env(Env), Xs, VXs), om_maplist(om_evs_env(Env), Ys, VYs),
    findall(Key-I-T, ( nth1(I, VXs, T), length(Key, K), append(Key, _, T) ), KTs),
    msort(KTs, Sorted), findall(T, member(_-_-T, Sorted), VYs).
om_holds(element(I, L, V), Env) :- !,
    om_ev(I, Env, VI), om_ev(V, Env, VV), length(L, Len), VI >= 1, VI =< Len,
    nth1(VI, L, X), om_ev(X, Env, VX), VX =:= VV.
om_holds(C, Env) :- om_truth(C, Env, 1).

om_evs_env(Env, L, Vs) :- om_evs(L, Env, Vs).
om_in_entry(V, E) :- om_in_dom(V, E).
om_box([[X, LX], [Y, LY]], Env, b(VX, LX, VY, LY)) :- om_ev(X, Env, VX), om_ev(Y, Env, VY).
% Boxes of length 0 may lie anywhere (not strict).
om_apart(b(X1, L1, Y1, M1), b(X2, L2, Y2, M2)) :-
    (   ( L1 =:= 0 ; M1 =:= 0 ; L2 =:= 0 ; M2 =:= 0 ) -> true
    ;   X1 + L1 =< X2 -> true ; X2 + L2 =< X1 -> true ; Y1 + M1 =< Y2 -> true ; Y2 + M2 =< Y1 ).
om_tasks_ok(Ts, Env, Lim, HK) :-
    findall(t(S, D, H), ( member(task(S0, D, E0, H0, _), Ts), om_ev(S0, Env, S),
                          ( E0 == '$end' -> true ; om_ev(E0, Env, E), E =:= S + D ),
                          ( HK == one -> H = 1 ; H = H0 ) ), VTs),
    length(VTs, NT), length(Ts, NT),
    (   HK == one
    ->  forall(( nth1(I, VTs, t(SI, DI, _)), nth1(J, VTs, t(SJ, DJ, _)), I < J, DI > 0, DJ > 0 ),
               ( SI + DI =< SJ ; SJ + DJ =< SI ))
    ;   forall(( member(t(S, D, _), VTs), D > 0, T is S ),
               ( findall(H, ( member(t(S2, D2, H), VTs), S2 =< T, T < S2 + D2 ), Hs), sum_list(Hs, U), U =< Lim ))
    ).
om_dot([], [], 0).
om_dot([C|Cs], [V|Vs], S) :- om_dot(Cs, Vs, S0), S is S0 + C * V.
om_count(Vs, K, N) :- findall(x, member(K, Vs), Os), length(Os, N0), N0 =:= N.
om_increasing([]).
om_increasing([_]) :- !.
om_increasing([A, B|T]) :- A < B, om_increasing([B|T]).
om_among(Vs, Lo, Hi, Vals) :- findall(x, ( member(V, Vs), memberchk(V, Vals) ), Xs), length(Xs, K), K >= Lo, K =< Hi.

om_got(M, Got) :-
    bb_get(om_debug, D),
    fd_flag(debug, Old, D),
    catch(om_got1(M, Got), B, ( fd_flag(debug, _, Old), throw(B) )),
    fd_flag(debug, _, Old).
om_got1(M, Got) :-
    M = model(N, _, _, _, _, Opts),
    length(Vs, N),
    findall(Vs, om_run(M, Vs), Sols0),
    msort(Sols0, Sols),
    (   \+ om_in_order(M, Opts, Sols0) -> Got = unordered(Sols0)
    ;   om_restored(M, R), R \== true -> Got = R
    ;   Got = Sols
    ).

om_run(model(_, Doms, Cs, Us, copied, Opts), Vs) :- !,
    om_insts(Cs, Ws, ICs), same_length(Vs, Ws),
    om_domains(Doms, Ws), sm_post(ICs), sm_unify(Us, Ws),
    copy_term(Ws, Vs, Gs), sm_post(Gs),
    sm_options(Opts, Vs, Opts1),
    Vs = [F|_], append(Vs, [F], Labeled),
    labeling(Opts1, Labeled).
om_run(model(_, Doms, Cs, Us, When, Opts), Vs) :-
    om_insts(Cs, Vs, ICs),
    om_run(When, Doms, ICs, Us, Vs, Opts),
    sm_options(Opts, Vs, Opts1),
    Vs = [F|_], append(Vs, [F], Labeled),
    labeling(Opts1, Labeled).

om_run(before, Doms, Cs, Us, Vs, _) :- om_domains(Doms, Vs), sm_unify(Us, Vs), sm_post(Cs).
om_run(after, Doms, Cs, Us, Vs, _) :- om_domains(Doms, Vs), sm_post(Cs), sm_unify(Us, Vs).
om_run(undone, Doms, Cs, Us, Vs, _) :-
    om_domains(Doms, Vs),
    (   sm_post(Cs), sm_unify(Us, Vs), label(Vs), fail ; true ),
    sm_post(Cs), sm_unify(Us, Vs).
% Post half, label into a choice point, fail back, post the rest.
om_run(relabel, Doms, Cs, Us, Vs, Opts) :-
    om_domains(Doms, Vs),
    length(Cs, NC), K is NC // 2, length(H, K), append(H, T, Cs),
    sm_post(H),
    sm_options(Opts, Vs, Opts1),
    (   catch(labeling(Opts1, Vs), error(representation_error(_), _), fail), fail ; true ),
    sm_post(T), sm_unify(Us, Vs).

% lex_chain/2 with side conditions needs bounded domains: posted last.
om_run(late, Doms, Cs, Us, Vs, _) :-
    partition(om_needs_bounds, Cs, Bounded, Free),
    sm_post(Free), sm_unify(Us, Vs), om_domains(Doms, Vs), sm_post(Bounded).
% Post half, label the first variables with the options, post the rest
% within those choices.
om_run(twolevel, Doms, Cs, Us, Vs, Opts) :-
    om_domains(Doms, Vs),
    length(Cs, NC), K is NC // 2, length(H, K), append(H, T, Cs),
    sm_post(H), sm_options(Opts, Vs, Opts1), Vs = [A, B|_], labeling(Opts1, [A, B]),
    catch(sm_post(T), error(domain_error(_, _), _), fail), sm_unify(Us, Vs).
% Post half, label the first variable, post the rest within its choice.
om_run(inside, Doms, Cs, Us, Vs, _) :-
    om_domains(Doms, Vs),
    length(Cs, NC), K is NC // 2, length(H, K), append(H, T, Cs),
    sm_post(H), Vs = [X|_], indomain(X),
    catch(sm_post(T), error(domain_error(_, _), _), fail), sm_unify(Us, Vs).

om_needs_bounds(lex_chain(_, [_|_])).

om_domains([], []).
om_domains([L-H|Ds], [X|Xs]) :- X in L..H, om_domains(Ds, Xs).
om_domains([hole(L, H, O)|Ds], [X|Xs]) :- X in L..H, X #\= O, om_domains(Ds, Xs).

om_in_order(model(_, _, _, _, inside, _), _, _) :- !.
om_in_order(model(_, _, _, _, twolevel, _), _, _) :- !.
om_in_order(model(_, _, _, _, _, _), Opts, Sols) :-
    (   sm_orderings(Opts, Ks), Ks \== []
    ->  findall(Key, ( member(S, Sols), sm_ordering_key(Ks, S, Key) ), Keys), msort(Keys, Keys)
    ;   memberchk(Opts, [[step], [up], [step, up], [enum, up], [bisect, up]]) -> sort(Sols, Sols)
    ;   memberchk(Opts, [[bisect, down]]) -> reverse(Sols, R), sort(R, R)
    ;   true
    ).

% The state after a branch that posts the rest, unifies and labels, undone,
% is the state before it.
om_restored(model(N, Doms, Cs, Us, _, Opts), R) :-
    length(Vs, N), om_domains(Doms, Vs), om_insts(Cs, Vs, ICs),
    length(Cs, NC), K is (NC + 1) // 2, length(H, K), append(H, T, ICs),
    (   catch(sm_post(H), _, fail)
    ->  om_state(Vs, S0),
        sm_options(Opts, Vs, Opts1),
        G = catch(( sm_post(T), sm_unify(Us, Vs), labeling(Opts1, Vs) ), _, fail),
        random(5, UK),
        (   UK =:= 0 -> ( G, fail ; true )
        ;   UK =:= 1 -> \+ G
        ;   UK =:= 2 -> findall(x, G, _)
        ;   UK =:= 3 -> catch(( G, throw(undo) ), undo, true)
        ;   forall(G, true)
        ),
        om_state(Vs, S1),
        (   variant(S0, S1) -> R = true ; R = state_changed(S0, S1) )
    ;   R = true
    ).
om_state(Vs, st(C, Ds, Gs)) :-
    findall(D, ( member(V, Vs), om_var_state(V, D) ), Ds),
    copy_term(Vs, C, Gs).

om_var_state(V, D) :-
    (   var(V)
    ->  fd_dom(V, D0), fd_size(V, Sz), fd_inf(V, I), fd_sup(V, U), fd_degree(V, G), D = D0-Sz-I-U-G
    ;   D = V
    ).

om_maplist(_, []).
om_maplist(G, [X|Xs]) :- call(G, X), om_maplist(G, Xs).
om_maplist(_, [], []).
om_maplist(G, [X|Xs], [Y|Ys]) :- call(G, X, Y), om_maplist(G, Xs, Ys).
