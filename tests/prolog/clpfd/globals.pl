% The element, extensional, cardinality and circuit constraints of
% library(clpfd): their cases and errors as a table, and seeded random
% problems whose solutions through labeling must equal those of enumerating
% the domains and checking each constraint.

case(element_ints, [I, V], ( element(I, [5, 3, 5], V), label([I, V]) ), [[1, 5], [2, 3], [3, 5]]).
case(element_dom, [DI, DV], ( element(I, [5, 3, 5, 1], V), V #\= 1, fd_dom(I, DI), fd_dom(V, DV) ),
     [[1..3, 3\/5]]).
case(element_index_fixed, [DB, DV], ( B in 1..3, V in 2..5, element(2, [_, B, 7], V), fd_dom(B, DB), fd_dom(V, DV) ),
     [[2..3, 2..3]]).
case(element_vars, [DI, DV], ( [A, B] ins 0..2, C in 5..6, element(I, [A, B, C], V), V #> 4, fd_dom(I, DI), fd_dom(V, DV) ),
     [[3..3, 5..6]]).
case(element_bools, V, ( Bs = [1, _, 1], Bs ins 0..1, element(I, Bs, V), I #\= 2 ), [1]).
case(element_empty, x, element(_, [], _), []).
case(element_type, x, element(_, [a], _), error(type_error(integer, a))).
case(element_list, x, element(_, _, _), error(instantiation_error)).
case(member_dom, D, ( X in 0..9, element_member(X, [2, Y, 7]), Y in 4..5, fd_dom(X, D) ), [2\/4..5\/7]).
case(member_one_left, D, ( Y in 1..5, element_member(3, [Y, 9]), fd_dom(Y, D) ), [3..3]).
case(member_bools, X, ( element_member(X, [0, 1]), X in 0..1, label([X]) ), [0, 1]).
case(member_none, x, element_member(_, []), []).
% A list of one element (of one variable for element_member/2) makes the
% two equal at once, over unbounded domains too.
case(element_one, [I, S], ( element(I, [Y], X), ( X == Y -> S = same ; S = apart ) ), [[1, same]]).
case(member_one, S, ( element_member(X, [Y, Y]), ( X == Y -> S = same ; S = apart ) ), [same]).
case(member_self, D, ( X in 0..3, element_member(X, [X, 7]), fd_dom(X, D) ), [0..3]).
case(element_one_offset, x, ( element(_, [Y], X), Y #= X + 2 ), []).
% Once the index is fixed (given, bound later, or left one value by
% propagation) the value and that element are unified, so that another
% constraint between the two over unbounded domains fails at once.
case(element_index_fixed_same, [I, S],
     ( member(G, [( I = 1, element(I, [Y, Z], X) ), ( element(I, [Y, Z], X), I = 1 ), ( X #< 0, element(I, [Y, 0], X) ),
                  ( element(I, [Z, Y, 0], X), I #> 1, X #\= 0 )]),
       call(G), ( X == Y -> S = same ; S = apart ) ),
     [[1, same], [1, same], [1, same], [2, same]]).
case(element_index_fixed_offset, G, ( member(G, [i, later, pruned]), element(I, [Y, Z], X),
                                      ( G == i -> I = 1 ; G == later -> Y #= X + 2, I = 1 ; Z = 0, X #< 0 ),
                                      Y #= X + 2 ), []).
case(member_one_offset, x, ( element_member(X, [Y]), Y #= X + 2 ), []).
case(member_one_tasks, x, ( element_member(S, [E]), cumulative([task(A, A, _, 2, 0), task(S, 2, E, 1, 1),
     task(S, 2, A, 1, 2)], [limit(2)]) ), []).
case(table_solutions, [X, Y], ( table([[X, Y]], [[1, 2], [2, 3], [3, 1], [1, 3]]), label([X, Y]) ),
     [[1, 2], [1, 3], [2, 3], [3, 1]]).
case(table_prunes, [DX, DY], ( table([[X, Y]], [[1, 2], [2, 3], [3, 1], [1, 3]]), Y #\= 3, fd_dom(X, DX), fd_dom(Y, DY) ),
     [[1\/3, 1..2]]).
case(table_shared, [A, B, C], ( table([[A, B], [B, C]], [[1, 2], [2, 3]]), label([A, B, C]) ), [[1, 2, 3]]).
case(table_integers, X, ( table([[X, 2, 5]], [[1, 2, 5], [3, 2, 5], [4, 2, 6]]), label([X]) ), [1, 3]).
case(table_entailed_last, D, ( table([[1, 2, Z]], [[1, 2, 5], [1, 2, 7], [1, 3, 6]]), fd_dom(Z, D) ), [5\/7]).
case(table_64, N, ( numlist(1, 64, L), findall([V], member(V, L), R), table([[X]], R), fd_size(X, N) ), [64]).
case(table_65, [Min, Max], ( numlist(1, 65, L), findall([V, W], ( member(V, L), W is V mod 2 ), R), table([[X, 1]], R),
     fd_inf(X, Min), fd_sup(X, Max) ), [[1, 65]]).
case(table_65_word2, D, ( numlist(1, 65, L), findall([V, W], ( member(V, L), W is V // 65 ), R), table([[X, 1]], R),
     fd_dom(X, D) ), [65..65]).
case(table_backtrack, Ds, ( table([[X, Y]], [[1, 1], [2, 2], [3, 3], [3, 1]]),
     findall(D, ( ( X = 3 ; X #\= 3 ), fd_dom(Y, D) ), Ds) ), [[1\/3, 1..2]]).
case(table_no_rows, x, table([[_]], []), []).
case(table_no_vars, x, table([], [[1]]), [x]).
case(table_length, x, table([[_, _]], [[1]]), error(domain_error(table_row_length(2), [1]))).
case(table_relation_type, x, table([[_]], [[a]]), error(type_error(integer, a))).
case(circuit_3, Xs, ( length(Xs, 3), circuit(Xs), label(Xs) ), [[2, 3, 1], [3, 1, 2]]).
case(circuit_count, N, ( length(Xs, 5), circuit(Xs), findall(x, label(Xs), L), length(L, N) ), [24]).
case(circuit_one, X, circuit([X]), [1]).
case(circuit_empty, x, circuit([]), [x]).
case(circuit_closed_early, x, ( circuit([2, 1, _]) ), []).
case(circuit_chain, D, ( Xs = [2, X2, _, _], circuit(Xs), fd_dom(X2, D) ), [3..4]).
case(circuit_preds, [Xs, Ys], ( Xs = [_, _, _], Ys = [_, _, _], circuit(Xs, Ys), Xs = [2|_], label(Xs) ), [[[2, 3, 1], [3, 1, 2]]]).
case(subcircuit_off, [X3, X4], ( subcircuit([2, 1, X3, X4]), [X3, X4] ins 3..4 ), [[3, 4]]).
case(subcircuit_count, N, ( length(Xs, 4), subcircuit(Xs), findall(x, label(Xs), L), length(L, N) ), [21]).
case(bounds_hall, [DC, DD], ( [A, B] ins 1..2, C in 1..3, D in 1..10, all_distinct([A, B, C, D], [consistency(bounds)]),
     fd_dom(C, DC), fd_dom(D, DD) ), [[3..3, 4..10]]).
case(bounds_hole, D, ( [A, B] ins 1..2, C in 1..2\/5..9, all_different([A, B, C], [consistency(bounds)]), fd_dom(C, D) ),
     [5..9]).
case(bounds_pigeons, x, ( [A, B, C] ins 1..2, all_distinct([A, B, C], [consistency(bounds)]) ), []).
case(bounds_option, x, all_distinct([_], [consistency(foo)]), error(domain_error(all_different_option, consistency(foo)))).
case(distinct_consistency_var, x, all_distinct([_], [consistency(_)]), error(instantiation_error)).
case(different_consistency_var, x, all_different([_], [consistency(_)]), error(instantiation_error)).
case(distinct_on_var, x, all_distinct([_], [on(_)]), error(instantiation_error)).
case(table_method_var, x, table([[_]], [[1]], [method(_)]), error(instantiation_error)).
case(items_sum, D, ( Xs = [_, _, _], Xs ins 1..3, all_distinct(Xs, [sum(S)]), fd_dom(S, D) ), [6..6]).
case(items_sum_caps, [DA, DC], ( [A, B, C] ins 1..9, all_distinct([A, B, C], [sum([A, B], S)]), S #=< 4,
                                 fd_dom(A, DA), fd_dom(C, DC) ), [[1..3, 1..9]]).
case(items_squares, [DA, DQ], ( [A, B] ins 0..9, all_different([A, B], [consistency(bounds), squares(Q)]), Q #=< 4,
                                fd_dom(A, DA), fd_dom(Q, DQ) ), [[0..2, 1..4]]).
case(items_product, D, ( Xs = [_, _, _], Xs ins 1..9, all_distinct(Xs, [product(P)]), P #=< 7, fd_dom(P, D) ), [6..6]).
case(items_negative_squares, N, ( [A, B] ins -3..3, all_distinct([A, B], [squares(1)]), findall(x, label([A, B]), L),
                                  length(L, N) ), [4]).
case(items_empty, [S, P], all_distinct([], [sum(S), product(P)]), [[0, 1]]).
case(items_integer_result, x, ( [A, B] ins 1..5, all_distinct([A, B], [sum(10)]) ), []).
case(items_result_type, x, all_distinct([_], [sum(a)]), error(type_error(integer, a))).
case(items_not_a_variable, x, all_distinct([1], [sum([2], 3)]), error(domain_error(all_different_option, sum([2], 3)))).
case(items_twice, x, all_distinct([1], [sum([1, 1], 2)]), error(domain_error(all_different_option, sum([1, 1], 2)))).
case(items_partial, x, all_distinct([_], [sum(_, 3)]), error(instantiation_error)).
case(items_kind, x, all_distinct([_], [cubes(3)]), error(domain_error(all_different_option, cubes(3)))).
case(all_equal_true, Xs, ( Xs = [_, _, _], Xs ins 1..3, all_equal_reif(Xs, 1), Xs = [2|_] ), [[2, 2, 2]]).
case(all_equal_false, D, ( X in 2..4, all_equal_reif([X, 3], 0), fd_dom(X, D) ), [2\/4]).
case(all_equal_decided, B, ( X in 1..2, Y in 3..4, all_equal_reif([X, Y], B) ), [0]).
case(all_equal_type, x, all_equal_reif([_], 2), []).
case(circuit_type, x, circuit([a]), error(type_error(integer, a))).
case(circuit_preds_shorter, x, circuit([_, _], [_]), error(domain_error(same_length, [_, _]-[_]))).
case(circuit_preds_longer, x, circuit([2, 1], [_, _, _]), error(domain_error(same_length, [2, 1]-[_, _, _]))).
case(circuit_preds_partial, x, circuit([_], _), error(instantiation_error)).
case(table_partial, x, table([[_]], [[1]|_]), error(instantiation_error)).
case(table_option, x, table([[_]], [[1]], [foo]), error(domain_error(table_option, foo))).
case(table_method, x, table([[_]], [[1]], [method(bits)]), error(domain_error(table_option, method(bits)))).
case(table_method_var, x, table([[_]], [[1]], [_]), error(instantiation_error)).
case(tuples_in, L, findall([X, Y], ( tuples_in([[X, Y], [Y, 2]], [[1, 2], [2, 2], [3, 1]]), label([X, Y]) ), L),
     [[[1, 2], [2, 2], [3, 1]]]).
case(tuples_in_length, x, tuples_in([[_, _]], [[1]]), error(domain_error(table_row_length(2), [1]))).
case(tuples_in_type, x, tuples_in([[_]], [[a]]), error(type_error(integer, a))).
case(tuples_in_partial, x, tuples_in(_, [[1]]), error(instantiation_error)).
% A variable in several places of the other constraints.
case(distinct_repeated, C, ( member(C, [all_different([X, Y, X]), all_distinct([X, Y, X]),
                                       all_distinct([X, Y, X], [consistency(bounds)]), circuit([X, Y, X])]),
                            call(C) ), []).
case(distinct_item_repeated, L, findall([X, Y], ( [X, Y] ins 0..3, all_distinct([X, Y], [sum(Y)]), label([X, Y]) ), L),
     [[[0, 1], [0, 2], [0, 3]]]).
case(element_repeated, L, findall(I, ( element(I, [3, 2, 1, 4], I), label([I]) ), L), [[2, 4]]).
case(element_repeated_vars, L, findall([I, X], ( [I, X] ins 1..3, element(I, [X, 2, X], X), label([I, X]) ), L),
     [[[1, 1], [1, 2], [1, 3], [2, 2], [3, 1], [3, 2], [3, 3]]]).
case(member_repeated, L, findall(X, ( X in 0..2, element_member(X, [1, X]), label([X]) ), L), [[0, 1, 2]]).
case(all_equal_repeated, B, all_equal_reif([X, X], B), [1]).
case(atleast_le_repeated, L, findall(X, ( X in -2..2, atleast_le(1, 1..2, [X, X], [1, 1], 2), label([X]) ), L), [[1]]).
% A variable twice in a tuple: the row's columns for it must agree, with
% every method, and the tuple's variables stay domain-consistent.
case(table_repeated, M, ( member(M, [ac3, mdd, compact]), table([[X, X]], [[1, 4], [4, 3]], [method(M)]), X = 4 ), []).
case(table_repeated_prunes, [DX, DY], ( X in 0..5, table([[X, X, Y]], [[1, 1, 1], [1, 2, 0], [4, 1, 2], [3, 3, 0]]),
     fd_dom(X, DX), fd_dom(Y, DY) ), [[1\/3, 0..1]]).
case(table_repeated_row, x, ( X in 0..5, table([[X, X, Y]], [[1, 1, 1], [1, 2, 0], [4, 1, 2]], [method(compact)]),
     X = 1, Y = 0 ), []).
case(table_repeated_none, x, table([[X, 3, X]], [[1, 3, 2], [2, 3, 1]]), []).
case(table_repeated_expressions, D, ( table([[X, X]], [[1..3, 2..5], [7, 7], [9, 8]], [method(mdd)]), fd_dom(X, D) ),
     [2..3\/7]).
% Two variables of a tuple unified after posting.
case(table_unified, [M, L], ( member(M, [ac3, mdd, compact]), table([[X, Y]], [[1, 2], [2, 2], [3, 1]], [method(M)]),
     X = Y, findall(X, label([X]), L) ), [[ac3, [2]], [mdd, [2]], [compact, [2]]]).
% An entry at the end of the small integers is that integer, not sup.
case(table_largest_entry, [M, D, L], ( member(M, [mdd, compact]), table([[X]], [[1152921504606846975], [3]], [method(M)]),
     fd_dom(X, D), findall(X, label([X]), L) ),
     [[mdd, 3\/1152921504606846975, [3, 1152921504606846975]], [compact, 3\/1152921504606846975, [3, 1152921504606846975]]]).
case(table_ac3_binary, x, table([[_, _, _]], [[1, 2, 3]], [method(ac3)]), error(domain_error(table_option, method(ac3)))).
case(table_ac3_solutions, [X, Y], ( table([[X, Y]], [[1, 2], [2, 3], [3, 1], [1, 3]], [method(ac3)]), label([X, Y]) ),
     [[1, 2], [1, 3], [2, 3], [3, 1]]).
case(table_ac3_prunes, [DX, DY], ( table([[X, Y]], [[1, 2], [2, 3], [3, 1], [1, 3]], [method(ac3)]), Y #\= 3,
                                   fd_dom(X, DX), fd_dom(Y, DY) ), [[1\/3, 1..2]]).
case(table_ac3_shared, [A, B, C], ( table([[A, B], [B, C]], [[1, 2], [2, 3]], [method(ac3)]), label([A, B, C]) ),
     [[1, 2, 3]]).
case(table_ac3_backtrack, Ds, ( table([[X, Y]], [[1, 1], [2, 2], [3, 3], [3, 1]], [method(ac3)]),
                                findall(DY, ( member(V, [1, 3]), X = V, fd_dom(Y, DY) ), Ds) ), [[1..1, 1\/3]]).
case(table_compact_method, [X, Y], ( table([[X, Y]], [[1, 2], [2, 3]], [method(compact)]), X #> 1 ), [[2, 3]]).
% 500 values per column: no method given, AC-3 is chosen; the answers are
% the same either way.
case(table_large_binary, [DX, N], ( numlist(1, 500, L), findall([V, W], ( member(V, L), W is V mod 7 ), R),
                                    table([[X, Y]], R), Y #= 3, X #< 30, fd_dom(X, DX), fd_size(X, N) ),
     [[3\/10\/17\/24, 4]]).
% The same on pairs given out of order, negative values among them and 50
% given twice: AC-3 by size, and the answers those of the compact table.
case(table_large_unsorted, [M, Same], ( spread_pairs(R), clpfd:'$fd_table_method'(_, 2, R, 1, M),
                                        table_answers(R, [], A), table_answers(R, [method(compact)], C),
                                        ( A == C -> Same = same ; Same = A-C ) ), [[ac3, same]]).
% A long relation of small integers is checked in one pass; one that is
% not (a row of another length, an atom, an integer past the small ones,
% a partial row, at its end) is reported as the short ones are.
case(table_large_wrong, E, ( member(T, [[1, 2, 3], [1, a], [1152921504606846976, 1], [1|_]]),
                             spread_pairs(R0), append(R0, [T], R),
                             catch(( table([[_, _]], R) -> E = posted ; E = failed ), error(E, _), true) ),
     [domain_error(table_row_length(2), [1, 2, 3]), type_error(integer, a), representation_error(max_clpfd_integer),
      instantiation_error]).

% Forcing into the domain fixes the last variables of a sum that was
% unbounded: the sum is tested then.
case(atleast_le_forced_single, x, atleast_le(1, 3..3, [_], [2], 0), []).
case(atleast_le_forced_pair, x, atleast_le(2, 3..3, [_, _], [2, -2], -2), []).
case(atleast_le_forced_repeated, x, atleast_le(3, 0..0, [X, X, _], [1, 1, 1], -2), []).
case(atleast_le_fail, x, ( [X, Y, Z] ins {1, 5}, atleast_le(2, 5, [X, Y, Z], [1, 1, 1], 10) ), []).
case(atleast_le_slack, [DX, DY], ( X in {1, 5}, Y in 1..9, atleast_le(1, 5, [X, Y], [1, 1], 7),
                                   fd_dom(X, DX), fd_dom(Y, DY) ), [[1\/5, 1..2\/5]]).
case(atleast_le_label, [X, Y], ( [X, Y] ins 0..3, atleast_le(1, 2..3, [X, Y], [1, 2], 4), label([X, Y]) ),
     [[0, 2], [2, 0], [2, 1], [3, 0]]).
case(atleast_le_ints, x, atleast_le(1, 5, [5, 1], [1, 1], 6), [x]).
case(atleast_le_k_var, x, atleast_le(_, 5, [_], [1], 6), error(instantiation_error)).
case(atleast_le_dom, x, atleast_le(1, foo, [_], [1], 6), error(type_error(integer, foo))).
case(atleast_le_coef, x, atleast_le(1, 5, [_], [a], 6), error(type_error(integer, a))).
case(atleast_le_length, x, atleast_le(1, 5, [_, _], [1], 6), error(domain_error(same_length, [1]-[_, _]))).
case(atleast_le_l, x, atleast_le(1, 5, [_], [1], x), error(type_error(integer, x))).

test(differential, differential).
% A table posted after backtracking over an earlier table post (see
% table_post/1).
test(table_after_backtracking, ( table_post(274), fail ; table_post(275) )).
% A propagator queued by a restriction that then failed (X in 1..2 woke
% all_distinct, 5 in 1..2 failed): after backtracking, a propagation with
% nothing posted (1 in 1..1) ran it over its dead state.
test(queued_after_failure, ( ( X in 0..3, Y in 0..3, Z in 0..3, all_distinct([X, Y, Z]), [X, 5] ins 1..2, fail ; true ),
                             1 in 1..1 )).
test(queued_after_failure_circuit, ( ( Xs = [A, _, _], Xs ins 0..3, circuit(Xs), [A, 5] ins 1..2, fail ; true ),
                                     subcircuit([1]) )).

differential :-
    bb_put(seed, 55),
    forall(between(1, 400, I), labeling_matches_enumeration(I)).

% 850 pairs: X's 400 values twice each, out of order, and the first 50
% pairs again.
spread_pairs(R) :-
    findall([X, Y], ( between(0, 799, I), X is (I * 37) mod 400 - 200, Y is (I * I) mod 353 ), R0),
    length(F, 50), append(F, _, R0),
    append(R0, F, R).

% The domains after pruning and the solutions of one tuple over R.
table_answers(R, Options, [DX, DY, L]) :-
    table([[X, Y]], R, Options), X #> 150, Y #< 100,
    fd_dom(X, DX), fd_dom(Y, DY),
    findall(X-Y, label([X, Y]), L).

holds(element(I, Xs, V)) :- nth1(I, Xs, X), X =:= V.
holds(element_member(X, Xs)) :- member(Y, Xs), Y =:= X, !.
holds(table(Rows, Relation)) :- forall(member(R, Rows), memberchk(R, Relation)).
holds(table(Rows, Relation, _)) :- holds(table(Rows, Relation)).
holds(circuit(Xs)) :- length(Xs, N), tour(Xs, 1, N, Nodes), msort(Nodes, All), numlist(1, N, All).
holds(subcircuit(Xs)) :-
    findall(I, ( nth1(I, Xs, X), X =\= I ), On),
    (   On = [] -> true ; On = [S|_], length(On, N), tour(Xs, S, N, Nodes), msort(Nodes, On) ).
holds(circuit([])).
holds(all_equal_reif(Xs, B)) :- ( Xs = [X|Ys], \+ ( member(Y, Ys), Y =\= X ) -> B =:= 1 ; Xs == [] -> B =:= 1 ; B =:= 0 ).
holds(atleast_le(K, Lo..Hi, Xs, As, L)) :-
    atleast_le_count(Xs, As, Lo, Hi, 0, N, 0, Sum),
    N >= K,
    Sum =< L.
holds(all_distinct(Xs, Os)) :- msort(Xs, S), sort(S, U), length(Xs, N), length(U, N), forall(member(O, Os), item_holds(O, Xs)).

item_holds(consistency(_), _) :- !.
item_holds(O, Xs) :- O =.. [K, R], item_holds(K, Xs, R).
item_holds(O, _) :- O =.. [K, Ys, R], item_holds(K, Ys, R).

item_holds(Kind, Ys, R) :- item_value(Ys, Kind, V), V =:= R.

item_value([], product, 1) :- !.
item_value([], _, 0).
item_value([Y|Ys], Kind, V) :-
    item_value(Ys, Kind, V0),
    (   Kind == sum -> V is V0 + Y ; Kind == squares -> V is V0 + Y * Y ; V is V0 * Y ).

% The nodes met following successors from S for N steps, when that comes
% back to S.
tour(Xs, S, N, Nodes) :- tour(Xs, S, S, N, Nodes).
tour(_, S, S, 0, []) :- !.
tour(Xs, S, I, N, [I|Nodes]) :- N > 0, nth1(I, Xs, J), N1 is N - 1, tour(Xs, S, J, N1, Nodes).

% The generator: 2 to 5 variables over small intervals, one constraint.
problem(Vars, Doms, C) :-
    random(9, K),
    random_between(2, 5, N),
    length(Vars, N),
    (   memberchk(K, [3, 4]) -> circuit_domains(Vars, N, Doms) ; domains(Vars, Doms0) ),
    % A side item's result (the first variable) over the values it can reach.
    (   K =:= 8 -> Doms0 = [_|Ds], Doms = [-2..40|Ds] ; Doms = Doms0 ),
    constraint(K, Vars, C).

domains([], []).
domains([_|Vs], [L..H|Ds]) :- random_between(-1, 3, L), random_between(0, 3, W), H is L + W, domains(Vs, Ds).

% Some elements of the list are integers.
constraint(0, [I, V|Xs0], element(I, Xs, V)) :- mixed(Xs0, Xs).
constraint(1, [X|Xs0], element_member(X, Xs)) :- mixed(Xs0, Xs).

% Binary relations take AC-3 now and then.
constraint(2, Vars, Table) :-
    random_between(1, 3, K),
    rows(Vars, K, Rows0),
    (   Rows0 = [] -> Rows = [Vars] ; Rows = Rows0 ),
    Rows = [R|_], length(R, K1),
    random_between(0, 12, NT),
    length(Relation0, NT),
    maplist(random_tuple(K1), Relation0),
    sort(Relation0, Relation),
    (   K1 =:= 2, random(2, A), A =:= 0
    ->  Table = table(Rows, Relation, [method(ac3)])
    ;   Table = table(Rows, Relation)
    ).

constraint(3, Vars, circuit(Vars)).
constraint(4, Vars, subcircuit(Vars)).
constraint(6, [B|Vars], all_equal_reif(Xs, B)) :- mixed(Vars, Xs).
constraint(5, Vars, all_distinct(Xs, [consistency(bounds)])) :- mixed(Vars, Xs).
% A sum, squares or product item over all the variables or some of them.
constraint(8, [S|Vars], all_distinct(Xs, [Item])) :-
    mixed(Vars, Xs),
    random(3, K), nth0(K, [sum, squares, product], Kind),
    random(2, A),
    (   A =:= 0 -> Item =.. [Kind, S] ; some_of(Xs, Ys), Item =.. [Kind, Ys, S] ).

constraint(7, Vars, atleast_le(K, Lo..Hi, Xs, As, L)) :-
    mixed(Vars, Xs),
    random_between(0, 3, K),
    random_between(-1, 3, Lo), random_between(Lo, 4, Hi),
    coefficients(Xs, As),
    random_between(-6, 10, L).

% Some of the elements, in order.
some_of([], []).
some_of([X|Xs], Ys) :- random(3, R), ( R =:= 0 -> Ys = Ys1 ; Ys = [X|Ys1] ), some_of(Xs, Ys1).

coefficients([], []).
coefficients([_|Xs], [A|As]) :- random_between(-2, 2, A), coefficients(Xs, As).

% How many of Xs lie in Lo..Hi, and the scalar product.
atleast_le_count([], [], _, _, N, N, S, S).
atleast_le_count([X|Xs], [A|As], Lo, Hi, N0, N, S0, S) :-
    (   between(Lo, Hi, X) -> N1 is N0 + 1 ; N1 = N0 ),
    S1 is S0 + A * X,
    atleast_le_count(Xs, As, Lo, Hi, N1, N, S1, S).

% Successor domains within 1..n, some narrowed.
circuit_domains([], _, []).
circuit_domains([_|Vs], N, [L..H|Ds]) :-
    random(3, R),
    (   R =:= 0 -> random_between(1, N, L), random_between(L, N, H) ; L = 1, H = N ),
    circuit_domains(Vs, N, Ds).

% Rows of K taken from the variables in order (the last one shorter rows
% dropped), now and then the same variable twice.
rows(Vs, K, [R|Rs]) :- length(R0, K), append(R0, Rest, Vs), !, mixed(R0, R), rows(Rest, K, Rs).
rows(_, _, []).

random_tuple(K, T) :- length(T, K), maplist(random_between(-1, 5), T).

mixed([], []).
mixed([X|Xs], [Y|Ys]) :- random(4, R), ( R =:= 0 -> random_between(-1, 4, Y) ; Y = X ), mixed(Xs, Ys).

% The sort of a column's values dropped duplicates whose list links kept
% stale heap words, and the next variable built after one could pass for an
% attributed one: the second post failed.
table_post(_, G, _) :- call(G).
table_post(274) :- table_post(274, (X0 in 3..4, X1 in {0,2}, X2 in 3..3,
                                    table([[X0,X1],[2,X2]], [[1,1],[2,3],[2,4],[3,2],[4,1]])), [X0,X1,X2]).
table_post(275) :- table_post(275, (X0 in {0,2,3,5}, table([[2,X0]], [[2,2],[2,3]])), [X0]).
