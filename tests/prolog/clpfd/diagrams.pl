% Tables as decision diagrams (table/3 with method(mdd)): cases and errors
% as a table, and seeded random tables whose solutions through labeling
% must equal those of enumerating the domains and checking each tuple.

case(mdd_prunes, [DX, DY], ( [X, Y] ins 0..5, table([[X, Y]], [[1, 2], [1, 3], [2, 3], [4, 0..1]], [method(mdd)]),
     fd_dom(X, DX), fd_dom(Y, DY) ), [[1..2\/4, 0..3]]).
case(mdd_labels, X-Y, ( table([[X, Y]], [[1, 2], [1, 3], [2, 3], [4, 0..1]], [method(mdd)]), label([X, Y]) ),
     [1-2, 1-3, 2-3, 4-0, 4-1]).
case(mdd_expressions, D, ( X in 0..20, table([[X]], [[{1, 3}], [\(inf..9) /\ (12..14)], [{} \/ 17], [{}]], [method(mdd)]),
     fd_dom(X, D) ), [1\/3\/12..14\/17]).
case(mdd_shared, [DX, DY], ( table([[X, 1], [2, Y]], [[1, 1], [2, 5], [3, 1]], [method(mdd)]), fd_dom(X, DX),
     fd_dom(Y, DY) ), [[1\/3, 5..5]]).
case(mdd_fixed_row, x, table([[1, 2]], [[1, 3]], [method(mdd)]), []).
case(mdd_no_rows, x, table([], [[1]], [method(mdd)]), [x]).
case(mdd_empty_relation, x, table([[_]], [], [method(mdd)]), []).
case(mdd_open_ends, D, ( table([[X, Y]], [[1..sup, 1], [inf..5, 2]], [method(mdd)]), Y = 1, X #< 9, fd_dom(X, D) ), [1..8]).
case(mdd_bad_entry, x, table([[_]], [[foo]], [method(mdd)]), error(domain_error(table_entry, foo))).
case(mdd_bad_set, x, table([[_]], [[{1, b}]], [method(mdd)]), error(domain_error(table_entry, {1, b}))).
case(mdd_bad_range, x, table([[_]], [[1..a]], [method(mdd)]), error(domain_error(table_entry, 1..a))).
case(mdd_row_length, x, table([[_]], [[1, 2]], [method(mdd)]), error(domain_error(table_row_length(1), [1, 2]))).
case(mdd_relation_list, x, table([[_]], foo, [method(mdd)]), error(type_error(list, foo))).
case(table_option, x, table([[_]], [[1]], [method(foo)]), error(domain_error(table_option, method(foo)))).
case(table_option_var, x, table([[_]], [[1]], [_]), error(instantiation_error)).

test(differential, differential).

differential :-
    bb_put(seed, 210),
    forall(between(1, 300, I), labeling_matches_enumeration(I)).

holds(table(Rows, Relation, _)) :- forall(member(R, Rows), ( member(T, Relation), matches(R, T) )).

matches([], []).
matches([X|Xs], [E|Es]) :- ( integer(E) -> X =:= E ; E = L..H, X >= L, X =< H ), matches(Xs, Es).

% The generator: one or two rows of K variables (some shared), a relation of
% 1 to 6 tuples over -1..3 with ranges now and then.
problem(Vars, Doms, table(Rows, Relation, [method(mdd)])) :-
    random_between(1, 3, K),
    random(2, Two),
    N is K * (1 + Two),
    length(Vars, N),
    domains(Vars, Doms),
    (   Two =:= 0 -> Rows = [Vars]
    ;   length(R1, K), append(R1, R2, Vars), Rows = [R1, R2]
    ),
    random_between(1, 6, T),
    length(Relation, T),
    tuples(Relation, K).

domains([], []).
domains([_|Vs], [L..H|Ds]) :- random_between(-1, 2, L), random_between(0, 2, W), H is L + W, domains(Vs, Ds).

tuples([], _).
tuples([T|Ts], K) :- length(T, K), entries(T), tuples(Ts, K).

entries([]).
entries([E|Es]) :-
    random_between(-1, 3, L),
    random(4, R),
    (   R =:= 0 -> random_between(0, 2, W), H is L + W, E = L..H ; E = L ),
    entries(Es).
