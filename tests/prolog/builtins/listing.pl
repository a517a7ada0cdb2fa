% portray_clause/1 and listing/0,1: the layout of facts, rules,
% conjunctions, if-then-else and disjunctions, variables named by letters,
% quoted atoms. Each case writes to a file and reads the text back as an
% atom; the layout is this system's own.

:- discontiguous x/4.
:- dynamic lst_fact/1, lst_rule/2.

lst_fact(a).
lst_fact('B c').

out(G, A) :-
    File = 'lv_listing_table.tmp',
    open(File, write, S),
    current_output(Old),
    set_output(S),
    (   catch(G, E, true) -> true ; true ),
    set_output(Old),
    close(S),
    open(File, read, R),
    get_codes(R, Cs),
    close(R),
    atom_codes(A, Cs),
    (   nonvar(E) -> throw(E) ; true ).

get_codes(R, Cs) :-
    get_code(R, C),
    (   C =:= -1 -> Cs = [] ; Cs = [C|Cs1], get_codes(R, Cs1) ).

x(fact, A, out(portray_clause(f(X, 'A b', [1, 2], X, _)), A), ['f(A,\'A b\',[1,2],A,B).\n']).
% A cyclic clause in the finite form write/1 gives it (the walk naming its
% variables did not end).
x(cyclic, A, out((T = f(T, b), portray_clause(T)), A), ['@(A,[A=f(A,b)]).\n']).
x(cyclic_rule, A, out((L = [a|L], portray_clause((p(L, X) :- q(X)))), A), ['@((p(A,B):-q(B)),[A=[a|A]]).\n']).
x(fact_true, A, out(portray_clause((f :- true)), A), ['f.\n']).
x(rule, A, out(portray_clause((h(X) :- p(X, Y), q(Y))), A), ['h(A) :-\n    p(A,B),\n    q(B).\n']).
x(if_then_else, A, out(portray_clause((h :- a, ( b -> c ; d ), e)), A),
  ['h :-\n    a,\n    (   b\n    ->  c\n    ;   d\n    ),\n    e.\n']).
x(operators, A, out(portray_clause((x :- Y is 1 + 2, Y > 0)), A), ['x :-\n    A is 1+2,\n    A>0.\n']).
x(listing, A, out(listing(lst_fact/1), A), [':- dynamic lst_fact/1.\n\nlst_fact(a).\nlst_fact(\'B c\').\n\n']).
x(listing_name, A, (assertz((lst_rule(X, Y) :- lst_fact(X), ( X == a -> Y = 1 ; Y = 2 ))), out(listing(lst_rule), A)),
  [':- dynamic lst_rule/2.\n\nlst_rule(A,B) :-\n    lst_fact(A),\n    (   A==a\n    ->  B=1\n    ;   B=2\n    ).\n\n']).
x(listing_unbound, x, listing(_), error(instantiation_error)).
x(listing_bad, x, listing(1), error(type_error(predicate_indicator, 1))).
% portray_clause/2 writes to its stream, leaving the current output as it was.
x(portray_clause_stream, A-Same, (out((current_output(C0), open('lv_listing_table2.tmp', write, S),
                                        portray_clause(S, (h(X) :- b(X, _))), close(S), current_output(C1),
                                        ( C0 == C1 -> Same = same ; Same = changed )), _),
                                   open('lv_listing_table2.tmp', read, R), get_codes(R, Cs), close(R),
                                   atom_codes(A, Cs)),
  ['h(A) :-\n    b(A,B).\n'-same]).
x(portray_clause_no_stream, x, portray_clause(nostream, a), error(existence_error(stream, nostream))).

% Static predicates are listed from their compiled code, read back.
lst_app([], L, L).
lst_app([H|T], L, [H|R]) :- lst_app(T, L, R).

lst_ctl(X, Y) :- X > 1, !, Y is (X + 1) * (X - 2), lst_fact(Y).
lst_ctl(X, Y) :- ( X == a -> Y = 1 ; X = b, ! ; \+ Y = c ), findall(Z, lst_fact(Z), _).

x(listing_static, A, out(listing(lst_app/3), A),
  ['lst_app([],A,A).\nlst_app([A|B],C,[A|D]) :-\n    lst_app(B,C,D).\n\n']).
x(listing_static_control, A, out(listing(lst_ctl), A),
  ['lst_ctl(A,B) :-\n    A>1,\n    !,\n    B is (A+1)*(A-2),\n    lst_fact(B).\nlst_ctl(A,B) :-\n    (   A==a\n    ->  B=1\n    ;   A=b,\n        !\n    ;   \\+B=c\n    ),\n    findall(C,lst_fact(C),D).\n\n']).

% Clauses of a consulted file read back from their code are variants of
% the clauses as written.
rt_source([
    (rt1([], L, L) :- true),
    (rt2([H|T], L, [H|R]) :- rt2(T, L, R)),
    (rt3(X, Y) :- X > 1, !, Y is (X + 1) * (X - 2) // 3, Y =\= 4, Y =:= -(X) + 2.5),
    (rt4(X) :- ( X == a -> true ; X = b, write(b) ), nl),
    (rt5(X, Y) :- ( X = 1 ; X = 2, ! ; Y = 3 ), atom(Y)),
    (rt6(X) :- \+ X = a, findall(Y, member(Y, [1, 2]), _)),
    (rt7(X, Y) :- ( call(X) *-> Y = 1 ; Y = 2 )),
    (rt8(f(X, "ab", 1.5, 100000000000000000000, -3), X) :- X @< b, functor(X, _, _), arg(1, X, _), X =.. _, compare(_, X, 1)),
    (rt9(X) :- call((rt1(X, _, _), !)), ( atom(X) -> true ), X \== [], var(_)),
    (rt10(X, Y) :- Y is max(X, 2) + abs(X) * sin(1.0) - 7 mod X, Y >= 0.0, Y < 1 << 3),
    (rt11(X) :- lists:append(X, [], X), catch(rt2(X, _, _), E, (print(E), nl))),
    (rt12(X, Y) :- X = f(Y, Z), rt1(Z, _, _), Y = [Z|X]),
    (rt13(X) :- ( X > 0, rt1(X, _, _) -> ! ; X < -1 -> rt1(X, X, X) ; true ), rt2(X, X, X))
]).

rt_round_trip(Bad) :-
    rt_source(Cs),
    File = 'lv_listing_rt.tmp',
    open(File, write, S),
    forall(rt_member(C, Cs), (writeq(S, C), write(S, '.\n'))),
    close(S),
    consult(File),
    findall(C-D, ( rt_member(C, Cs), C = (H :- _),
                   (   prolog:'$decompile_clauses'(H, user, Ds) -> true ; Ds = none ),
                   \+ ( Ds = [D], rt_variant(C, D) ) ), Bad).

rt_variant(A, B) :- subsumes_term(A, B), subsumes_term(B, A).

rt_member(X, [Y|Ys]) :- ( X = Y ; rt_member(X, Ys) ).

x(decompiled_clauses_are_variants, Bad, rt_round_trip(Bad), [[]]).
