% table/2,3 and tuples_in/2 through library(clpfd) against enumeration
% (see library_differential.pl): one tuple of variables and integers over a
% random relation is domain-consistent with every method, also with a
% variable repeated in the tuple; several tuples over one shared relation
% give exactly the solutions.

:- use_module(library_differential).

test(table_compact, differential(constraint(table_compact, gen_table(1), post_table(compact), holds_table,
                                            [consistency(domain), repeated(domain), limits]))).
test(table_ac3, differential(constraint(table_ac3, gen_table(ac3), post_table(ac3), holds_table,
                                        [consistency(domain), repeated(domain), limits]))).
test(table_mdd, differential(constraint(table_mdd, gen_table(1), post_table(mdd), holds_table,
                                        [consistency(domain), repeated(domain), limits]))).
test(table_default, differential(constraint(table_default, gen_table(1), post_table(default), holds_table,
                                            [consistency(domain), repeated(domain), limits]))).
test(table_mdd_expressions, differential(constraint(table_mdd_expressions, gen_table_exprs, post_table(mdd),
                                                    holds_table, [consistency(domain), repeated(domain)]))).
test(tuples_in, differential(constraint(tuples_in, gen_table(rows), post_tuples_in, holds_table,
                                        [consistency(none), limits]))).
test(table_rows, differential(constraint(table_rows, gen_table(rows), post_table(default), holds_table, []))).
test(table_rows_compact, differential(constraint(table_rows_compact, gen_table(rows), post_table(compact),
                                                 holds_table, []))).

% t(Tuples, Relation): the tuples of one length K (2 for ac3), 1 to 3 of
% them with rows, else one.
gen_table(How, S, t(Tuples, Relation)) :-
    (   How == ac3 -> K = 2 ; ld_between(1, 3, K) ),
    (   How == rows -> ld_between(1, 3, NT) ; NT = 1 ),
    length(Tuples, NT),
    tuples(Tuples, S, K),
    ld_between(1, 8, NR),
    length(Relation, NR),
    rows(Relation, S, K).

tuples([], _, _).
tuples([T|Ts], S, K) :- ld_values(S, K, T), tuples(Ts, S, K).

rows([], _, _).
rows([R|Rs], S, K) :- length(R, K), ints(R, S), rows(Rs, S, K).

ints([], _).
ints([I|Is], S) :- ld_int(S, I), ints(Is, S).

% Relations whose entries are domain expressions too.
gen_table_exprs(S, t([T], Relation)) :-
    ld_between(1, 3, K),
    ld_values(S, K, T),
    ld_between(1, 6, NR),
    length(Relation, NR),
    expr_rows(Relation, S, K).

expr_rows([], _, _).
expr_rows([R|Rs], S, K) :- length(R, K), exprs(R, S), expr_rows(Rs, S, K).

exprs([], _).
exprs([E|Es], S) :-
    ld_random(6, C),
    ld_int(S, A), ld_int(S, B),
    L is min(A, B), H is max(A, B),
    (   C =:= 0 -> E = L..H
    ;   C =:= 1 -> E = {A, B}
    ;   C =:= 2 -> E = \(L..H)
    ;   C =:= 3 -> E = (A..A) \/ (H..sup)
    ;   E = A
    ),
    exprs(Es, S).

post_tuples_in(t(Tuples, Relation)) :- tuples_in(Tuples, Relation).

post_table(default, t(Tuples, Relation)) :- !, table(Tuples, Relation).
post_table(Method, t(Tuples, Relation)) :- table(Tuples, Relation, [method(Method)]).

holds_table(t(Tuples, Relation)) :- forall(member(T, Tuples), ( member(R, Relation), row_matches(T, R) )).

row_matches([], []).
row_matches([V|Vs], [E|Es]) :- in_expr(E, V), row_matches(Vs, Es).

in_expr(E, V) :- integer(E), !, V =:= E.
in_expr(L..H, V) :- !, ( L == inf -> true ; V >= L ), ( H == sup -> true ; V =< H ).
in_expr({A, B}, V) :- !, ( V =:= A ; V =:= B ), !.
in_expr(\E, V) :- !, \+ in_expr(E, V).
in_expr(E1 \/ E2, V) :- ( in_expr(E1, V) ; in_expr(E2, V) ), !.
