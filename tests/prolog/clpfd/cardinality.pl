% global_cardinality/2,3 of library(clpfd): cases and errors as a table,
% and seeded random problems (with and without costs) whose solutions
% through labeling must equal those of enumerating the domains.

case(gcc_label, [X, Y, N, M], ( global_cardinality([X, Y], [2-N, 1-M]), label([X, Y]) ),
     [[1, 1, 0, 2], [1, 2, 1, 1], [2, 1, 1, 1], [2, 2, 2, 0]]).
case(gcc_components, [DA, DC], ( [A, B] ins 1..2, C in 1..3, global_cardinality([A, B, C], [1-1, 2-1, 3-_]),
                                 fd_dom(A, DA), fd_dom(C, DC) ),
     [[1..2, 3..3]]).
case(gcc_keys_only, D, ( global_cardinality([X], [1-_, 4-_]), fd_dom(X, D) ), [1\/4]).
case(gcc_zero_count, D, ( X in 1..3, global_cardinality([X, _], [1-0, 2-_, 3-_]), fd_dom(X, D) ), [2..3]).
case(gcc_counts, [DN, DM], ( X = 1, Y in 1..2, global_cardinality([X, Y, 2], [1-N, 2-M]), fd_dom(N, DN), fd_dom(M, DM) ),
     [[1..2, 1..2]]).
case(gcc_count_too_big, x, ( [X, Y] ins 1..2, global_cardinality([X, Y], [1-3, 2-_]) ), []).
case(gcc_lower_bound_fails, x, ( X in 1..2, Y in 2..3, global_cardinality([X, Y], [1-2, 2-_, 3-_]) ), []).
case(gcc_empty, [N, M], global_cardinality([], [1-N, 2-M]), [[0, 0]]).
case(gcc_no_keys, x, global_cardinality([_], []), []).
case(gcc_integers, x, global_cardinality([1, 2, 2], [1-1, 2-2]), [x]).
case(gcc_integers_wrong, x, global_cardinality([1, 2, 2], [1-2, 2-1]), []).
case(gcc_cost_label, [X, Y, C], ( global_cardinality([X, Y], [1-_, 2-_], [cost(C, [[1, 5], [2, 7]])]), label([X, Y]) ),
     [[1, 1, 3], [1, 2, 8], [2, 1, 7], [2, 2, 12]]).
case(gcc_cost_bounds, D, ( global_cardinality([_, _], [1-_, 2-_], [cost(C, [[1, 5], [2, 7]])]), fd_dom(C, D) ),
     [3..12]).
case(gcc_cost_prunes, [DX, DY], ( global_cardinality([X, Y], [1-_, 2-_], [cost(C, [[1, 5], [2, 7]])]), C #< 8,
                                  fd_dom(X, DX), fd_dom(Y, DY) ),
     [[1..2, 1..1]]).
% The columns follow the order of the pairs, not of the keys.
case(gcc_cost_columns, [X, C], ( global_cardinality([X], [2-_, 1-_], [cost(C, [[10, 20]])]), X = 1 ), [[1, 20]]).
case(gcc_cost_helper, D, ( global_cardinality([X, _], [1-_, 2-_], [cost(C, [[1, 5], [2, 7]])]), X = 2, fd_dom(C, D) ),
     [7..12]).
case(gcc_consistency, x, global_cardinality([1], [1-1], [consistency(value), consistency(domain)]), [x]).
case(gcc_repeated_key, x, global_cardinality([_], [1-_, 1-_]),
     error(domain_error(gcc_unique_key_pairs, [1-_, 1-_]))).
case(gcc_not_pair, x, global_cardinality([_], [1]), error(domain_error(gcc_pair, 1))).
case(gcc_key_var, x, global_cardinality([_], [_-1]), error(instantiation_error)).
case(gcc_key_type, x, global_cardinality([_], [a-1]), error(type_error(integer, a))).
case(gcc_count_type, x, global_cardinality([_], [1-a]), error(type_error(integer, a))).
case(gcc_vars_type, x, global_cardinality([a], [1-1]), error(type_error(integer, a))).
case(gcc_vars_list, x, global_cardinality(foo, [1-1]), error(type_error(list, foo))).
case(gcc_pairs_partial, x, global_cardinality([_], [1-_|_]), error(instantiation_error)).
case(gcc_option, x, global_cardinality([_], [1-_], [foo]), error(domain_error(global_cardinality_option, foo))).
case(gcc_option_var, x, global_cardinality([_], [1-_], [_]), error(instantiation_error)).
case(gcc_consistency_var, x, global_cardinality([_], [1-_], [consistency(_)]), error(instantiation_error)).
case(gcc_consistency_unknown, x, global_cardinality([_], [1-_], [consistency(1)]),
     error(domain_error(global_cardinality_option, consistency(1)))).
case(gcc_options_list, x, global_cardinality([_], [1-_], foo), error(type_error(list, foo))).
case(gcc_matrix_rows, x, global_cardinality([_], [1-_], [cost(_, [[1], [2]])]),
     error(domain_error(cost_matrix, [[1], [2]]))).
case(gcc_matrix_row, x, global_cardinality([_], [1-_], [cost(_, [[1, 2]])]), error(domain_error(cost_matrix_row, [1, 2]))).
case(gcc_matrix_entry, x, global_cardinality([_], [1-_], [cost(_, [[a]])]), error(type_error(integer, a))).
case(gcc_matrix_var, x, global_cardinality([_], [1-_], [cost(_, [[_]])]), error(instantiation_error)).
% Costs whose every total fits the small integers, though one of them is
% near the limit.
case(gcc_cost_large, C, ( global_cardinality([X, _, _], [1-_, 2-_], [cost(C, [[576460752303423488, 0], [0, 0], [0, 0]])]),
     X = 1 ), [576460752303423488]).
case(gcc_cost_limits, L, ( global_cardinality([X, Y], [1-_, 2-_],
     [cost(C, [[576460752303423488, 0], [576460752303423487, -1152921504606846976]])]), findall(C, label([X, Y]), L) ),
     [[1152921504606846975, -576460752303423488, 576460752303423487, -1152921504606846976]]).
case(gcc_cost_past, x, global_cardinality([_, _], [1-_], [cost(_, [[576460752303423488], [576460752303423488]])]),
     error(representation_error(max_clpfd_integer))).
% A variable in several places.
case(gcc_repeated, L, findall(X, ( X in 0..1, global_cardinality([X], [0-X, 1-X, -3-X]), label([X]) ), L), [[]]).
case(gcc_repeated_count, L, findall([X, C], ( global_cardinality([X, X, 1], [1-C, 2-X]), label([X, C]) ), L),
     [[[2, 1]]]).

test(differential, differential).

differential :-
    bb_put(seed, 104),
    forall(between(1, 500, I), labeling_matches_enumeration(I)).

% Vars are the variables, then the counts, then the cost.
holds(gcc(N, Keys, Matrix, Vars)) :-
    length(Xs, N), append(Xs, Rest, Vars),
    length(Keys, M), length(Counts, M), append(Counts, CostL, Rest),
    forall(member(X, Xs), memberchk(X, Keys)),
    forall(nth1(J, Keys, K), ( nth1(J, Counts, C), occurrences(Xs, K, C) )),
    (   Matrix == none -> true
    ;   CostL = [Cost], total(Xs, Keys, Matrix, T), Cost =:= T
    ).

occurrences(Xs, K, C) :- findall(x, member(K, Xs), L), length(L, C).

total([], _, [], 0).
total([X|Xs], Keys, [Row|Rows], Cost) :-
    nth1(J, Keys, X), nth1(J, Row, C0),
    total(Xs, Keys, Rows, C1),
    Cost is C0 + C1.

% The generator: 1 to 3 variables over intervals around the keys, 1 to 3
% keys in any order, counts and now and then a cost.
problem(Vars, Doms, gcc(N, Keys, Matrix, Vars)) :-
    random_between(1, 3, N),
    random_between(1, 3, M),
    length(Keys0, M), maplist(random_between(-1, 3), Keys0),
    sort(Keys0, Keys1), random_order(Keys1, Keys),
    length(Keys, M1),
    Keys1 = [Lo|_], last(Keys1, Hi), Lo1 is Lo - 1,
    length(XDoms, N), maplist(random_domain(Lo1, Hi), XDoms), length(Xs, N),
    length(Counts, M1), maplist(count_domain(N), Counts, CDoms),
    random(2, WithCost),
    (   WithCost =:= 0
    ->  Matrix = none, append(Xs, Counts, Vars0), append(XDoms, CDoms, Doms0)
    ;   length(Matrix, N), maplist(random_row(M1), Matrix),
        append([Xs, Counts, [_]], Vars0), cost_domain(CostDom), append([XDoms, CDoms, [CostDom]], Doms0)
    ),
    Vars = Vars0, Doms = Doms0.

random_domain(L0, H0, L..H) :- random_between(L0, H0, L), random_between(L, H0, H).
count_domain(N, _, D) :- random(4, R), ( R =:= 0 -> random_domain(0, N, D) ; D = 0..N ).
cost_domain(D) :- random(2, R), ( R =:= 0 -> D = -3..12 ; random_domain(-3, 9, D) ).
random_row(M, Row) :- length(Row, M), maplist(random_between(-1, 3), Row).
random_order([], []).
random_order(L, [X|Xs]) :- pick(L, X), selectchk(X, L, L1), random_order(L1, Xs).

% Posting from the problem's term.
gcc(N, Keys, Matrix, Vars) :-
    length(Xs, N), append(Xs, Rest, Vars),
    length(Keys, M), length(Counts, M), append(Counts, CostL, Rest),
    pairs(Keys, Counts, Pairs),
    (   Matrix == none -> global_cardinality(Xs, Pairs)
    ;   CostL = [Cost], global_cardinality(Xs, Pairs, [cost(Cost, Matrix)])
    ).

pairs([], [], []).
pairs([K|Ks], [C|Cs], [K-C|Ps]) :- pairs(Ks, Cs, Ps).
