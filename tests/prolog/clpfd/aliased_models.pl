% A seeded random hunt through small models that mix reified formulas
% (the truth variable also among the arguments, formulas nested), linear
% and nonlinear comparisons and global constraints, with variables
% unified with each other or with integers: before posting, after it,
% after the first variable is labeled, after the others are, or after a
% failed branch that posted the same model; some post the constraints on
% unbounded variables and give the domains last. Labeled with one set of
% options (variable choice, branching, order, min(E)/max(E) orderings,
% minimize/maximize) on a list holding a variable twice, the solutions are
% those of an enumeration that evaluates the ground model here, in the
% order the options ask for. Besides, a failed branch that posted the
% whole model and unified leaves the domains and residual goals of a
% fresh post of half of it. An overflow (a bound pushed past the small
% integers while a variable was unbounded) and a domain error for an
% integer other than 0 or 1 used as a truth stand for no solution (the
% overflow also for the failure of the branch).
% LV_MODEL_SEED sets the seed, LV_MODEL_INSTANCES the instances (2000).

:- ensure_loaded(seeded_hunt).
:- ensure_loaded(seeded_models).

test(random_aliased_models, random_aliased_models).

random_aliased_models :-
    seeded_hunt('random aliased models', 'LV_MODEL_SEED'-4111, 'LV_MODEL_INSTANCES'-2000,
                am_model, am_expected, am_got, am_excused).

am_excused([], raised(error(representation_error(_), _))).
am_excused([], raised(error(domain_error(clpfd_reifiable_expression, _), _))).

% model(N, Domains, Constraints, Unifications, When, Options): variables
% v(1)..v(N); a unification I-c(K) binds v(I) to K, I-v(J) unifies v(I)
% and v(J).
am_model(model(N, Doms, Cs, Us, When, Opts)) :-
    random_between(2, 4, N),
    length(Doms, N), am_maplist(am_gen_dom, Doms),
    random_between(1, 3, NC), length(Cs, NC), am_maplist(am_gen_con(N), Cs),
    random_between(0, 2, NU), length(Us, NU), am_maplist(am_gen_unify(N), Us),
    pick([before, after, first, rest, undone, late, late_undone], When0),
    am_gen_opts(Opts),
    (   am_optimises(Opts), ( When0 == first ; When0 == rest ) -> When = after ; When = When0 ).

am_optimises(Opts) :- ( memberchk(minimize(_), Opts) ; memberchk(maximize(_), Opts) ), !.

am_gen_dom(L-H) :- random_between(-1, 2, L), random_between(0, 3, W), H is L + W.
am_gen_unify(N, I-U) :-
    random_between(1, N, I), random(3, K),
    (   K =:= 0 -> random_between(-1, 3, C), U = c(C) ; random_between(1, N, J), U = v(J) ).
am_gen_opts(O) :-
    pick([[], [ff], [ffc], [min], [max], [down], [bisect], [enum], [enum, down], [median], [middle],
          [anti_first_fail], [occurrence], [max_regret], [impact], [dom_w_deg], [dom_w_deg, bisect, down],
          [leftmost, up], [ff, down], [min(e)], [max(e)], [min(e), max(f)], [max(e), min(f), ff],
          [max_regret, min(e)], [minimize(e)], [maximize(e)], [ff, minimize(e)], [min(f), minimize(e)]], O).

am_var(N, v(I)) :- random_between(1, N, I).
am_vars(N, L) :- random_between(1, 4, K), length(L, K), am_maplist(am_var(N), L).

am_gen_expr(N, D, E) :-
    (   D =< 0 -> K = 0 ; random(7, K) ),
    D1 is D - 1,
    (   K =< 2 -> am_var(N, E)
    ;   K =:= 3 -> random_between(-1, 3, E)
    ;   K =:= 4 -> am_gen_expr(N, D1, A), am_gen_expr(N, D1, B), pick([+, -, *], Op), E =.. [Op, A, B]
    ;   K =:= 5 -> am_gen_expr(N, D1, A), am_gen_expr(N, D1, B), pick([min, max], Op), E =.. [Op, A, B]
    ;   am_gen_expr(N, D1, A), pick([abs, -], Op), E =.. [Op, A]
    ).
am_gen_rel(N, D, C) :-
    pick([#=, #\=, #<, #=<, #>, #>=], Op), D1 is D - 1,
    am_gen_expr(N, D1, A), am_gen_expr(N, D1, B), C =.. [Op, A, B].
am_gen_formula(N, D, C) :-
    (   D =< 0 -> K = 0 ; random(9, K) ),
    D1 is D - 1,
    (   K =< 3 -> am_gen_rel(N, 1, C)
    ;   K =:= 4 -> am_var(N, C)
    ;   K =:= 5 -> am_var(N, X), random_between(-1, 1, L), random_between(0, 2, W), H is L + W, C = in(X, L, H)
    ;   K =:= 6 -> am_gen_formula(N, D1, A), C = neg(A)
    ;   am_gen_formula(N, D1, A), am_gen_formula(N, D1, B),
        pick([#<==>, #==>, #<==, #\/, #/\, #\], Op), C =.. [Op, A, B]
    ).
am_gen_con(N, C) :-
    random(12, K),
    (   K =< 2 -> am_gen_rel(N, 2, C)
    ;   K =< 6 -> am_var(N, B), am_gen_formula(N, 2, F), pick([#<==>, #==>, #<==, #\/], Op), C =.. [Op, B, F]
    ;   K =< 8 -> am_gen_formula(N, 2, F), am_gen_formula(N, 2, G), pick([#<==>, #==>, #\/, #\], Op), C =.. [Op, F, G]
    ;   am_gen_global(N, C)
    ).
am_gen_global(N, C) :-
    random(19, K), am_vars(N, L), length(L, Len),
    (   K =:= 0 -> C = all_different(L)
    ;   K =:= 1 -> C = all_distinct(L)
    ;   K =:= 2 -> pick([#=, #\=, #<, #=<, #>, #>=], Op), am_var(N, E), C = sum(L, Op, E)
    ;   K =:= 3 -> am_var(N, I), am_var(N, V), C = element(I, L, V)
    ;   K =:= 4 -> am_gen_rows(Len, Ts), C = tuples_in([L], Ts)
    ;   K =:= 5 -> am_var(N, X), C = nvalue(X, L)
    ;   K =:= 6 -> random_between(0, 2, A), B is A + 1, am_var(N, CA), am_var(N, CB),
                   C = global_cardinality(L, [A-CA, B-CB])
    ;   K =:= 7 -> am_var(N, B), C = all_equal_reif(L, B)
    ;   K =:= 8 -> am_var(N, M), pick([maximum, minimum], F), C =.. [F, M, L]
    ;   K =:= 9 -> am_var(N, I), pick([maximum_arg, minimum_arg], F), C =.. [F, L, I]
    ;   K =:= 10 -> length(Ls, Len), am_maplist(am_gen_literal(N), Ls), am_var(N, R),
                    pick([bool_and, bool_or, bool_xor], F), C =.. [F, Ls, R]
    ;   K =:= 11 -> am_var(N, A), am_var(N, B), am_var(N, D), am_var(N, E), C = if_then_else(A, B, D, E)
    ;   K =:= 12 -> am_var(N, Y), pick([#=, #\=, #<, #=<, #>, #>=], Rel), random_between(-2, 1, Off),
                    C = bool_channel(L, Y, Rel, Off)
    ;   K =:= 13 -> pick([circuit, subcircuit], F), C =.. [F, L]
    ;   K =:= 14 -> pick([#<, #=<, #>, #>=, #=], Rel), C = chain(L, Rel)
    ;   K =:= 15 -> length(Ps, Len), am_maplist(am_var(N), Ps), length(Ys, Len), am_maplist(am_var(N), Ys),
                    C = sorting(L, Ps, Ys)
    ;   K =:= 16 -> length(Ys, Len), am_maplist(am_var(N), Ys), C = assignment(L, Ys)
    ;   K =:= 17 -> am_var(N, X), C = element_member(X, L)
    ;   pick([[1, 2], [0, 1, 2], [2, 1], [1, 2, 3]], Vals), C = value_precede_chain(Vals, L)
    ).
am_gen_literal(N, L) :- am_var(N, X), random(2, K), ( K =:= 0 -> L = X ; L = neg(X) ).
am_gen_rows(Len, Ts) :- random_between(0, 4, Nt), length(Ts, Nt), am_maplist(am_gen_row(Len), Ts).
am_gen_row(Len, T) :- length(T, Len), am_maplist(am_gen_value, T).
am_gen_value(X) :- random_between(-1, 3, X).

% The model over the variables Vs.
am_inst(v(I), Vs, X) :- !, nth1(I, Vs, X).
am_inst(in(X0, L, H), Vs, X in L..H) :- !, am_inst(X0, Vs, X).
am_inst(neg(A0), Vs, #\ A) :- !, am_inst(A0, Vs, A).
am_inst(T, _, T) :- atomic(T), !.
am_inst(T0, Vs, T) :- T0 =.. [F|As0], am_insts(As0, Vs, As), T =.. [F|As].
am_insts([], _, []).
am_insts([A0|As0], Vs, [A|As]) :- am_inst(A0, Vs, A), am_insts(As0, Vs, As).

% The enumeration.
am_expected(model(N, Doms, Cs, Us, When, Opts), Sols) :-
    (   When == late_undone -> Us1 = [] ; Us1 = Us ),
    findall(Env, ( am_values(Doms, Env), sm_unified(Us1, Env), am_all_hold(Cs, Env) ), Sols0),
    (   select(Opt, Opts, _), ( Opt = minimize(e) ; Opt = maximize(e) )
    ->  findall(V-S, ( member(S, Sols0), sm_key(e, S, V) ), VSs),
        pairs_keys(VSs, Vals),
        (   Vals == [] -> Sols1 = []
        ;   ( Opt = minimize(_) -> min_list(Vals, Best) ; max_list(Vals, Best) ),
            findall(S, member(Best-S, VSs), Sols1)
        )
    ;   Sols1 = Sols0
    ),
    msort(Sols1, Sols),
    _ = N.

am_values([], []).
am_values([L-H|Ds], [X|Xs]) :- between(L, H, X), am_values(Ds, Xs).
am_all_hold([], _).
am_all_hold([C|Cs], Env) :- am_holds(C, Env), am_all_hold(Cs, Env).

am_ev(v(I), Env, X) :- !, nth1(I, Env, X).
am_ev(X, _, X) :- integer(X), !.
am_ev(E, Env, X) :- E =.. [F|As], am_evs(As, Env, Vs), G =.. [F|Vs], X is G.
am_evs([], _, []).
am_evs([A|As], Env, [V|Vs]) :- am_ev(A, Env, V), am_evs(As, Env, Vs).

% The truth of a formula: a variable used as a truth must be 0 or 1.
am_truth(v(I), Env, T) :- !, nth1(I, Env, T), ( T =:= 0 ; T =:= 1 ), !.
am_truth(in(X, L, H), Env, T) :- !, am_ev(X, Env, V), ( V >= L, V =< H -> T = 1 ; T = 0 ).
am_truth(neg(A), Env, T) :- !, am_truth(A, Env, TA), T is 1 - TA.
am_truth(C, Env, T) :-
    C =.. [Op, A, B], memberchk(Op, [#=, #\=, #<, #=<, #>, #>=]), !,
    am_ev(A, Env, VA), am_ev(B, Env, VB),
    (   compare_values(Op, VA, VB) -> T = 1 ; T = 0 ).
am_truth(C, Env, T) :-
    C =.. [Op, A, B], am_truth(A, Env, TA), am_truth(B, Env, TB), sm_connective(Op, TA, TB, T).

am_holds(all_different(L), Env) :- !, am_evs(L, Env, Vs), sort(Vs, S), same_length(S, Vs).
am_holds(all_distinct(L), Env) :- !, am_holds(all_different(L), Env).
am_holds(sum(L, Op, E), Env) :- !, am_evs(L, Env, Vs), sum_list(Vs, S), am_ev(E, Env, V), compare_values(Op, S, V).
am_holds(element(I, L, V), Env) :- !,
    am_ev(I, Env, VI), am_ev(V, Env, VV), length(L, Len), VI >= 1, VI =< Len,
    nth1(VI, L, X), am_ev(X, Env, VX), VX =:= VV.
am_holds(tuples_in([L], Ts), Env) :- !, am_evs(L, Env, Vs), memberchk(Vs, Ts).
am_holds(nvalue(X, L), Env) :- !, am_evs(L, Env, Vs), sort(Vs, S), length(S, K), am_ev(X, Env, K).
am_holds(global_cardinality(L, Ps), Env) :- !,
    am_evs(L, Env, Vs), pairs_keys(Ps, Ks),
    forall(member(V, Vs), memberchk(V, Ks)),
    forall(member(K-C, Ps), ( am_ev(C, Env, VC), am_occurrences(Vs, K, VC) )).
am_holds(all_equal_reif(L, B), Env) :- !,
    am_evs(L, Env, Vs), am_ev(B, Env, VB), sort(Vs, S), length(S, K),
    (   K =< 1 -> VB =:= 1 ; VB =:= 0 ).
am_holds(maximum(M, L), Env) :- !, am_evs(L, Env, Vs), am_ev(M, Env, VM), max_list(Vs, VM).
am_holds(minimum(M, L), Env) :- !, am_evs(L, Env, Vs), am_ev(M, Env, VM), min_list(Vs, VM).
am_holds(maximum_arg(L, I), Env) :- !, am_evs(L, Env, Vs), am_ev(I, Env, VI), max_list(Vs, X), nth1(P, Vs, X), !, P =:= VI.
am_holds(minimum_arg(L, I), Env) :- !, am_evs(L, Env, Vs), am_ev(I, Env, VI), min_list(Vs, X), nth1(P, Vs, X), !, P =:= VI.
am_holds(bool_and(Ls, R), Env) :- !, am_literals(Ls, Env, Vs), am_truth(R, Env, T), ( memberchk(0, Vs) -> T =:= 0 ; T =:= 1 ).
am_holds(bool_or(Ls, R), Env) :- !, am_literals(Ls, Env, Vs), am_truth(R, Env, T), ( memberchk(1, Vs) -> T =:= 1 ; T =:= 0 ).
am_holds(bool_xor(Ls, R), Env) :- !, am_literals(Ls, Env, Vs), am_truth(R, Env, T), sum_list(Vs, S), T =:= S mod 2.
am_holds(if_then_else(C, X, Y, R), Env) :- !,
    am_truth(C, Env, TC), am_ev(X, Env, VX), am_ev(Y, Env, VY), am_ev(R, Env, VR),
    (   TC =:= 1 -> VR =:= VX ; VR =:= VY ).
am_holds(bool_channel(Ls, Y, Rel, Off), Env) :- !,
    am_literals(Ls, Env, Vs), am_ev(Y, Env, VY),
    forall(nth1(I, Vs, B), ( IO is I + Off, ( compare_values(Rel, VY, IO) -> B =:= 1 ; B =:= 0 ) )).
am_holds(circuit(L), Env) :- !, am_evs(L, Env, Vs), sm_permutation(Vs), length(Vs, N), sm_walk(Vs, 1, N, 1).
am_holds(subcircuit(L), Env) :- !,
    am_evs(L, Env, Vs), sm_permutation(Vs),
    findall(I, ( nth1(I, Vs, V), V =\= I ), Moved),
    (   Moved == [] -> true ; Moved = [S|_], length(Moved, N), sm_walk(Vs, S, N, S) ).
am_holds(chain(L, Rel), Env) :- !, am_evs(L, Env, Vs), am_chain(Vs, Rel).
am_holds(sorting(L, Ps, Ys), Env) :- !,
    am_evs(L, Env, Vs), am_evs(Ps, Env, VPs), am_evs(Ys, Env, VYs),
    sm_permutation(VPs), msort(Vs, VYs),
    forall(nth1(I, Vs, X), ( nth1(I, VPs, P), nth1(P, VYs, Y), X =:= Y )).
am_holds(assignment(L, Ys), Env) :- !,
    am_evs(L, Env, Vs), am_evs(Ys, Env, VYs), sm_permutation(Vs), sm_permutation(VYs),
    forall(nth1(I, Vs, J), nth1(J, VYs, I)).
am_holds(element_member(X, L), Env) :- !, am_evs(L, Env, Vs), am_ev(X, Env, VX), memberchk(VX, Vs).
am_holds(value_precede_chain(Vals, L), Env) :- !, am_evs(L, Env, Vs), sm_precede(Vals, Vs).
am_holds(C, Env) :- am_truth(C, Env, 1).

am_occurrences(Vs, K, N) :- findall(x, member(K, Vs), Os), length(Os, N0), N0 =:= N.
am_literals([], _, []).
am_literals([neg(X)|Ls], Env, [V|Vs]) :- !, am_truth(X, Env, T), V is 1 - T, am_literals(Ls, Env, Vs).
am_literals([X|Ls], Env, [V|Vs]) :- am_truth(X, Env, V), am_literals(Ls, Env, Vs).
am_chain([], _).
am_chain([_], _) :- !.
am_chain([A, B|T], Rel) :- compare_values(Rel, A, B), am_chain([B|T], Rel).

% The library.
am_got(M, Got) :-
    M = model(N, _, _, _, _, Opts),
    length(Vs, N),
    findall(Vs, am_run(M, Vs), Sols0),
    msort(Sols0, Sols),
    (   \+ am_in_order(M, Opts, Sols0) -> Got = unordered(Sols0)
    ;   \+ am_restored(M) -> Got = not_restored
    ;   Got = Sols
    ).

am_run(model(_, Doms, Cs, Us, When, Opts), Vs) :-
    am_insts(Cs, Vs, ICs),
    am_run(When, Doms, ICs, Us, Vs),
    sm_options(Opts, Vs, Opts1),
    Vs = [F|_], append(Vs, [F], Labeled),
    labeling(Opts1, Labeled).

am_run(before, Doms, Cs, Us, Vs) :- am_domains(Doms, Vs), sm_unify(Us, Vs), sm_post(Cs).
am_run(after, Doms, Cs, Us, Vs) :- am_domains(Doms, Vs), sm_post(Cs), sm_unify(Us, Vs).
am_run(first, Doms, Cs, Us, Vs) :- am_domains(Doms, Vs), sm_post(Cs), Vs = [X|_], indomain(X), sm_unify(Us, Vs).
am_run(rest, Doms, Cs, Us, Vs) :- am_domains(Doms, Vs), sm_post(Cs), Vs = [_|Xs], label(Xs), sm_unify(Us, Vs).
am_run(undone, Doms, Cs, Us, Vs) :-
    am_domains(Doms, Vs),
    (   sm_post(Cs), sm_unify(Us, Vs), label(Vs), fail ; true ),
    sm_post(Cs), sm_unify(Us, Vs).
am_run(late, Doms, Cs, Us, Vs) :- sm_post(Cs), sm_unify(Us, Vs), am_domains(Doms, Vs).
am_run(late_undone, Doms, Cs, Us, Vs) :-
    (   catch(( sm_post(Cs), sm_unify(Us, Vs) ), error(representation_error(_), _), fail), fail ; true ),
    sm_post(Cs), am_domains(Doms, Vs).

am_domains([], []).
am_domains([L-H|Ds], [X|Xs]) :- X in L..H, am_domains(Ds, Xs).

% Solutions come in the order of the min/max keys, else, labeled leftmost
% with up or down, in the order of the values.
am_in_order(model(_, _, _, _, When, _), Opts, Sols) :-
    memberchk(When, [before, after, undone]), !,
    (   sm_orderings(Opts, Ks), Ks \== []
    ->  findall(Key, ( member(S, Sols), sm_ordering_key(Ks, S, Key) ), Keys), msort(Keys, Keys)
    ;   memberchk(Opts, [[], [enum], [bisect], [leftmost, up]]) -> sort(Sols, Sols)
    ;   memberchk(Opts, [[down], [enum, down]]) -> reverse(Sols, R), sort(R, R)
    ;   true
    ).
am_in_order(_, _, _).

% After a failed branch that posted the model and unified, posting the
% first half again leaves what a fresh post of that half leaves.
am_restored(model(N, Doms, Cs, Us, _, _)) :-
    length(Cs, NC), K is (NC + 1) // 2, length(Half, K), append(Half, _, Cs),
    length(Vs, N), am_domains(Doms, Vs), am_insts(Cs, Vs, ICs), am_insts(Half, Vs, IHalf),
    length(Ws, N), am_domains(Doms, Ws), am_insts(Half, Ws, JHalf),
    (   catch(( sm_post(ICs), sm_unify(Us, Vs) ), _, fail), fail ; true ),
    (   catch(sm_post(IHalf), _, fail)
    ->  catch(sm_post(JHalf), _, fail),
        am_state(Vs, S1), am_state(Ws, S2), S1 == S2
    ;   \+ catch(sm_post(JHalf), _, fail)
    ).
am_state(Vs, Ds-N) :- findall(D, ( member(V, Vs), fd_dom(V, D) ), Ds), copy_term(Vs, _, Gs), length(Gs, N).

am_maplist(_, []).
am_maplist(G, [X|Xs]) :- call(G, X), am_maplist(G, Xs).
