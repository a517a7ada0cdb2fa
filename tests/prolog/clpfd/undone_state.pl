% What the solver keeps after constraints are undone: constraints posted
% over the variables, partly labeled, and undone by backtracking in every
% way a program can (negation, findall/3, forall/2, if-then-else, once/1,
% catch/3 of a throw, of an error raised inside propagation, of a throw
% from a goal woken by propagation, of an overflow), then the model posted
% again: its answers are those of enumeration. The same for errors raised
% inside propagation and caught in the middle of a search that then goes
% on. And the degree that the variable choices read, after variables are
% unified.

:- use_module(library(lists)).

% A variable unified with another counts the constraints of both: X (2 of
% its own, 3 of Y's and X #\= Z) is chosen before Z (4 and X #\= Z), where
% X's own count alone is less. Labeling it first gives X = 0, Z = 1.
degree_model([X, Z]) :-
    Vs = [X, Y, Z, A, B, C, D, E, F, G],
    Vs ins 0..9,
    X #\= A, X #\= B,
    Y #\= C, Y #\= D, Y #\= E,
    Z #\= F, Z #\= G, Z #\= C, Z #\= D,
    X = Y, X #\= Z,
    [X, Z] ins 0..1.

case(degree_unified, [DX, DZ], ( degree_model([X, Z]), fd_degree(X, DX), fd_degree(Z, DZ) ), [[6, 5]]).
case(occurrence_unified, [X, Z], ( degree_model([X, Z]), labeling([occurrence], [Z, X]) ), [[0, 1], [1, 0]]).
case(ffc_unified, [X, Z], ( degree_model([X, Z]), labeling([ffc], [Z, X]) ), [[0, 1], [1, 0]]).
% Unified the other way, and through a chain of two unifications.
case(occurrence_unified_back, [X, Z], ( degree_model([X0, Z]), Y0 = X0, X = Y0, labeling([occurrence], [Z, X]) ),
     [[0, 1], [1, 0]]).
% A unification undone: X counts its own constraints again (2, against
% Z's 3), so Z is chosen first.
case(occurrence_unified_undone, [X, Z], ( [X, Y, Z, A, B, C, D, E, F] ins 0..9, X #\= A, Y #\= B, Y #\= C, Y #\= D,
     Z #\= E, Z #\= F, X #\= Z, ( X = Y, fail ; true ), [X, Z] ins 0..1, labeling([occurrence], [X, Z]) ),
     [[1, 0], [0, 1]]).

% A cleanup run by an exception sees the constraints posted after its
% registration undone, as after a failure: binding their variables there
% woke propagators already freed (a crash), and it saw bindings and domains
% made after it was registered.
case(cleanup_binds_after_throw_linear, [X, Y, Z],
     ( catch(call_cleanup(( X #= Y + Z, throw(x) ), Y = 1), x, true), [X, Y, Z] ins 0..1, X #= Y, Z = 0, label([X]) ),
     [[0, 0, 0], [1, 1, 0]]).
case(cleanup_binds_after_throw_lex_chain, [X, Y],
     ( catch(call_cleanup(( lex_chain([[X], [Y]]), throw(x) ), Y = 1), x, true), [X, Y] ins 0..1, X #> Y, label([X, Y]) ),
     [[1, 0]]).
case(cleanup_binds_after_error_sum, [A, B],
     ( catch(setup_call_cleanup(true, ( sum([A, B], #=, 1), atom_length(1, _) ), A = 1), error(_, _), true),
       [A, B] ins 0..1, A #= B, label([A]) ),
     [[0, 0], [1, 1]]).
case(cleanup_sees_state_after_throw, [S],
     ( catch(call_cleanup(( Y in 0..3, Q = 1, X #= Y + Z, W in 0..9, throw(x) ),
                          ( fd_dom(W, DW), fd_dom(Y, DY), ( var(Q) -> QS = free ; QS = Q ), bb_put(seen, QS-DW-DY) )),
             x, true),
       bb_get(seen, S), X = Z ),
     [[free-(inf..sup)-(inf..sup)]]).

% With the flag debug on every round of a long propagation goes through
% the Prolog level, whose collections move the heap while the solver builds
% the changes it hands back: they must still name the variables. Each model
% fails after thousands of rounds (inside catch/3, as in \+ it did not show),
% and leaves the domains as they were.
case(debug_long_failure_2, E, debug_on(( [X, Y] ins 0..20000, catch(( X #> Y, Y #> X ), E, true) )), []).
case(debug_long_failure_3, E, debug_on(( [X, Y, Z] ins 0..20000, catch(( X #> Y, Y #> Z, Z #> X ), E, true) )), []).
case(debug_long_failure_holes, E,
     debug_on(( [X, Y] ins 0..20000, X #\= 7, catch(( X #>= Y + 1, Y #>= X + 1 ), E, true) )), []).
case(debug_long_failure_undone, D,
     debug_on(( [X, Y] ins 0..20000, X #\= 7, \+ catch(( X #> Y, Y #> X ), _, true), fd_dom(X, D) )),
     [0..6\/8..20000]).

debug_on(G) :- setup_call_cleanup(fd_flag(debug, Old, on), G, fd_flag(debug, _, Old)).

% ---------------------------------------------------------------------------
% Random models over four variables of small domains (linear, abs, min,
% max, all_different/1, all_distinct/1, element/3, sum/3,
% global_cardinality/2, nvalue/2, lex_chain/1, tuples_in/2, cumulative/2,
% reified and combined comparisons), with noise before the domains, after
% them and after the model: other random constraints over the same
% variables, partly labeled and undone. LV_CLPFD_STRESS multiplies the
% count, LV_UNDONE_TRACE prints each model first.

test(random_undone, random_series(20261219, 150, undone_model)).
% Errors caught in the middle of a search (below); LV_ERRORS_SEED and
% LV_ERRORS_COUNT set the seed and the count.
test(errors_in_search,
     seeded_series(errors_in_search, 'LV_ERRORS_SEED'-20261214, 'LV_ERRORS_COUNT'-150, error_model)).

undone_model(I) :-
    length(Vars, 4),
    length(Doms, 4), maplist(small_domain, Doms),
    random_between(1, 3, NC), length(Cs, NC), maplist(random_constraint(Vars), Cs),
    noises(Vars, NA), noises(Vars, NB), noises(Vars, NN),
    (   getenv('LV_UNDONE_TRACE', _) -> format(user_error, "~d: ~q~n", [I, m(Vars, Doms, Cs, NA, NB, NN)]) ; true ),
    brute_force(Vars, Doms, Cs, Expected),
    copy_term(Vars-Cs-NA-NB-NN, Vs-Cs1-NA1-NB1-NN1),
    findall(Vs, ( run_noises(NA1), post_domains(Vs, Doms), run_noises(NB1), post_all(Cs1), run_noises(NN1),
                  label(Vs) ), Got0),
    msort(Got0, Got),
    (   Got == Expected -> true
    ;   format("model ~d: ~q~n  expected ~q~n  got ~q~n", [I, m(Vars, Doms, Cs, NA, NB, NN), Expected, Got]),
        fail
    ).

small_domain(L..H) :- random_between(-2, 1, L), random_between(1, 3, S), H is L + S.

pick_from(L, X) :- pick(L, X).
some_vars(Vars, Vs) :- random_between(2, 3, N), length(Vs, N), maplist(pick_from(Vars), Vs).
distinct_vars(Vars, Vs) :- random_between(2, 3, N), pick_distinct(N, Vars, Vs).
pick_distinct(0, _, []) :- !.
pick_distinct(N, Vars, [V|Vs]) :- pick(Vars, V), exclude(==(V), Vars, Rest), N1 is N - 1, pick_distinct(N1, Rest, Vs).

random_constraint(Vars, C) :-
    random(12, K),
    random_constraint(K, Vars, C).

random_constraint(K, Vars, C) :- K < 3, !,
    expression(2, Vars, L), expression(1, Vars, R), pick([#=, #\=, #<, #=<, #>=], Op), C =.. [Op, L, R].
random_constraint(3, Vars, C) :- distinct_vars(Vars, Vs), pick([all_different(Vs), all_distinct(Vs)], C).
random_constraint(4, Vars, element(I, L, V)) :-
    pick(Vars, I), some_vars(Vars, L0), random_between(-1, 2, N), append(L0, [N], L), pick(Vars, V).
random_constraint(5, Vars, sum(Vs, Op, N)) :-
    some_vars(Vars, Vs), pick([#=, #\=, #=<, #>=], Op), random_between(-2, 3, N).
random_constraint(6, Vars, global_cardinality(Vs, [-2-_, -1-_, 0-_, 1-_, 2-_, 3-_, 4-_])) :- distinct_vars(Vars, Vs).
random_constraint(7, Vars, nvalue(N, Vs)) :- distinct_vars(Vars, Vs), pick(Vars, N).
random_constraint(8, Vars, lex_chain([[A, B], [X, Y]])) :- maplist(pick_from(Vars), [A, B, X, Y]).
random_constraint(9, Vars, C) :-
    maplist(pick_from(Vars), [A, B, X, Y]),
    pick([#<, #=, #\=], O1), pick([#<, #=, #\=], O2), C1 =.. [O1, A, B], C2 =.. [O2, X, Y + 1],
    pick([(C1 #\/ C2), (C1 #<==> C2), (C1 #==> C2), (#\ C1 #\/ C2)], C).
random_constraint(10, Vars, tuples_in([[A, B]], [[0, 1], [1, 0], [-1, -1], [2, 2], [1, 3]])) :-
    maplist(pick_from(Vars), [A, B]).
random_constraint(11, Vars, cumulative([task(A, 1, _, 1, 1), task(B, 2, _, 1, 2), task(X, 1, _, 1, 3)], [limit(1)])) :-
    maplist(pick_from(Vars), [A, B, X]).

expression(D, Vars, E) :-
    random(10, K),
    (   ( D =:= 0 ; K < 4 )
    ->  random(5, J), ( J < 4 -> pick(Vars, E) ; random_between(-2, 2, E) )
    ;   D1 is D - 1,
        expression(D1, Vars, A),
        expression(D1, Vars, B),
        pick([abs(A), min(A, B), max(A, B), A + B, A - B, A * B], E)
    ).

% Noise: constraints over the same variables, posted, partly labeled and
% undone in one of several ways.
noises(Vars, Ns) :- random_between(0, 2, N), length(Ns, N), maplist(noise(Vars), Ns).

noise(Vars, noise(K, Cs, Ls)) :-
    random(11, K),
    random_between(1, 3, NC), length(Cs, NC), maplist(random_constraint(Vars), Cs),
    random_between(0, 4, NL), length(Ls, NL), maplist(pick_from(Vars), Ls).

run_noises([]).
run_noises([noise(K, Cs, Ls)|Ns]) :-
    catch(undone(K, Cs, Ls), error(_, _), true),
    !,
    run_noises(Ns).

% Labeling the listed variables, each given a small domain if it has none.
partly_labeled(Ls) :- maplist(bounded, Ls), label(Ls).
bounded(X) :- ( integer(X) -> true ; fd_size(X, S), S \== sup -> true ; X in -3..4 ).

undone(0, Cs, Ls) :- \+ \+ ( post_all(Cs), partly_labeled(Ls) ).
undone(1, Cs, Ls) :- findall(Ls, ( post_all(Cs), partly_labeled(Ls) ), _).
undone(2, Cs, Ls) :- forall(( post_all(Cs), partly_labeled(Ls) ), true).
undone(3, Cs, Ls) :- ( post_all(Cs), partly_labeled(Ls) -> fail ; true ).
undone(4, Cs, Ls) :- catch(( post_all(Cs), partly_labeled(Ls), throw(undone) ), undone, true).
% An overflow raised inside propagation, beside the constraints.
undone(5, Cs, _) :- catch(( post_all(Cs), X #>= 0, Y #>= 0, X #>= Y, Y #> X ), error(_, _), true).
% A woken goal throws in the middle of propagation.
undone(6, Cs, [L|_]) :- catch(( freeze(L, throw(woken)), post_all(Cs), L in 0..1, label([L]) ), woken, true).
undone(7, Cs, Ls) :- \+ ( post_all(Cs), once(partly_labeled(Ls)), fail ).
% An instantiation error from labeling a variable of no bounds.
undone(8, Cs, Ls) :- catch(( post_all(Cs), label([_|Ls]) ), error(_, _), true).
undone(9, Cs, [L|_]) :- catch(( post_all(Cs), Big is 2^59, L * Big * 8 #= Z, Z #> 0 ), error(_, _), true).
% A cycle ended by a failure under the flag overflow at fail.
undone(10, Cs, Ls) :- \+ \+ ( post_all(Cs), partly_labeled(Ls), fd_flag(overflow, Old, fail),
    ( X #>= 0, Y #>= 0, X #>= Y, Y #> X -> true ; true ), fd_flag(overflow, _, Old) ).
undone(_, _, _).

% ---------------------------------------------------------------------------
% Errors raised inside propagation and caught in the middle of a search:
% after the domains and a random model are posted, and again at every node
% of the labeling, a propagation over the model's variables ends in an
% error that is caught: an overflow reported once the propagators it woke
% have run, a type error or a throw from a goal the propagation wakes, or an
% overflow caught inside such a goal while the propagation that woke it
% still has work queued (the goal's catch lies inside that propagation).
% Once the first variable is fixed a second model is posted. The answers
% are those of enumeration of both models (the test errors_in_search
% above).

error_model(I) :-
    length(Vars, 4),
    length(Doms, 4), maplist(small_domain, Doms),
    random_between(1, 3, N1), length(C1, N1), maplist(random_constraint(Vars), C1),
    random_between(1, 2, N2), length(C2, N2), maplist(random_constraint(Vars), C2),
    random(5, K), maplist(pick_from(Vars), [A, B]), random_between(-2, 3, M1), random_between(-2, 3, M2),
    Err = caught(K, A, B, M1, M2, C2),
    append(C1, C2, Cs),
    brute_force(Vars, Doms, Cs, Expected),
    copy_term(Vars-C1-C2-Err, Vs-C1c-C2c-Errc),
    findall(Vs, ( post_domains(Vs, Doms), post_all(C1c), error_caught(Errc), Vs = [V|Rest],
                  indomain(V), error_caught(Errc), post_all(C2c), labeled_with_errors(Rest, Errc) ), Got0),
    msort(Got0, Got),
    (   Got == Expected -> true
    ;   format("model ~d: ~q~n  expected ~q~n  got ~q~n", [I, m(Vars, Doms, C1, C2, Err), Expected, Got]),
        fail
    ).

labeled_with_errors([], _).
labeled_with_errors([V|Vs], Err) :- indomain(V), error_caught(Err), labeled_with_errors(Vs, Err).

% The erring goal runs under the flag overflow at error; what it posts is
% undone by the unwinding, or by a failure when it raises nothing, except
% in kinds 3 and 4, whose goal posts the second model (early, which changes
% no answer) and lets the woken goal's catch do the rest.
error_caught(Err) :-
    fd_flag(overflow, Old, error),
    (   catch(erring(Err), Ball, true) -> true ; Ball = failed ),
    fd_flag(overflow, _, Old),
    (   var(Ball) -> true
    ;   Ball = error(_, _) -> true
    ;   Ball == woken -> true
    ;   Ball == failed -> true
    ;   throw(Ball)
    ).

% 0: Z > 0 then A * 2^62 = Z prunes A, whose propagators run before the
% overflow is reported; 1, 2: a goal woken when B >= M1 becomes true raises
% a type error or throws; 3: that goal catches an overflow of its own; 4:
% that goal catches a throw of a goal it wakes in turn.
erring(caught(0, A, _, _, M2, _)) :- A #>= M2, Z #> 0, Big is 2^59, A * Big * 8 #= Z, fail.
erring(caught(1, A, B, M1, M2, _)) :- freeze(R, B = a), R #<==> (B #>= M1), A #>= M2, fail.
erring(caught(2, A, B, M1, M2, _)) :- freeze(R, throw(woken)), R #<==> (B #>= M1), A #>= M2, fail.
erring(caught(3, A, B, M1, _, C2)) :- freeze(R, overflow_inside(A)), R #<==> (B #>= M1), post_all(C2).
erring(caught(4, A, B, M1, M2, C2)) :- freeze(R, thrown_inside(A, M2, C2)), R #<==> (B #>= M1), post_all(C2).

overflow_inside(A) :-
    (   catch(( Z #> 0, Big is 2^59, A * Big * 8 #= Z, fail ), error(_, _), true) -> true ; true ).

% The second model posted again, then A >= M2 wakes its propagators (made
% since the catch) and a goal that throws while they are still queued.
thrown_inside(A, M2, C2) :-
    (   catch(( freeze(S, throw(inside)), S #<==> (A #>= M2), post_all(C2), A #>= M2, fail ), inside, true)
    ->  true
    ;   true
    ).

holds(all_different(Vs)) :- !, sort(Vs, S), length(Vs, N), length(S, N).
holds(all_distinct(Vs)) :- !, sort(Vs, S), length(Vs, N), length(S, N).
holds(element(I, L, V)) :- !, nth1(I, L, V).
holds(sum(Vs, Op, N)) :- !, sum_list(Vs, S), compare_values(Op, S, N).
holds(global_cardinality(Vs, Pairs)) :- !, maplist(value_count(Vs), Pairs).
holds(nvalue(N, Vs)) :- !, sort(Vs, S), length(S, L), L =:= N.
holds(lex_chain([A, B])) :- !, A @=< B.
holds(tuples_in([T], Table)) :- !, memberchk(T, Table).
holds(cumulative(Ts, _)) :- !, \+ ( member(T1, Ts), member(T2, Ts), T1 \== T2, overlap(T1, T2) ).
holds(#\ C) :- !, \+ holds(C).
holds(A #\/ B) :- !, ( holds(A) -> true ; holds(B) ).
holds(A #<==> B) :- !, ( holds(A) -> holds(B) ; \+ holds(B) ).
holds(A #==> B) :- !, ( holds(A) -> holds(B) ; true ).
holds(C) :- C =.. [Op, L, R], A is L, B is R, compare_values(Op, A, B).

value_count(Vs, K-C) :- include(==(K), Vs, L), length(L, N), C = N.
overlap(task(S1, D1, _, _, _), task(S2, D2, _, _, _)) :- S1 < S2 + D2, S2 < S1 + D1.
