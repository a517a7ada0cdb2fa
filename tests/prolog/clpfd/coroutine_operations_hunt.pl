% Seeded random models over two or three variables with small domains
% around 0, their solutions against enumeration in plain Prolog: clpfd
% constraints beside dif/2, freeze/2 and when/2 on the same variables,
% unifications among the postings, comparisons over operations that read
% one variable twice (X mod X, X rem X, X // X, X div X, X^X, min(X, X),
% max(X, X), abs(X - X)), reified and negated comparisons, zcompare/3,
% tuples_in/2 with a reification on its variables, and equations between
% sums that share variables. Each model is solved plainly, inside catch/3,
% and after a \+ \+ run of its postings (LV_COROUTINE_HUNT_SEED,
% LV_COROUTINE_HUNT_INSTANCES).
% The same models are also posted once and then searched and backed out of
% (findall/3 of a labeling, \+, a labeling that fails after a unification
% or a further constraint, a throw out of a labeling, the best answer of an
% objective found under \+ \+): the domains and the residual goals
% (copy_term/3) afterwards are those from before, and the labeling that
% follows gives the answers of enumeration (LV_UNDONE_HUNT_SEED,
% LV_UNDONE_HUNT_INSTANCES).

test(coroutines_and_operations, seeded_series(coroutine_hunt, 'LV_COROUTINE_HUNT_SEED'-20261218,
                                              'LV_COROUTINE_HUNT_INSTANCES'-400, model_matches)).

test(undone_searches, seeded_series(undone_hunt, 'LV_UNDONE_HUNT_SEED'-20261219,
                                    'LV_UNDONE_HUNT_INSTANCES'-300, undone_matches)).

model_matches(I) :-
    random_between(2, 3, N), length(Vs, N),
    random_between(1, 2, M), length(Bs, M),
    findall(L..H, ( between(1, N, _), random_between(-3, 0, L), random_between(0, 3, W), H is L + W ), Doms),
    random_between(1, 3, K),
    constraints(K, Vs, Bs, Cs),
    pick([plain, caught, twice], Way),
    copy_term(Vs-Bs-Cs-Doms, Vs1-Bs1-Cs1-Doms1),
    findall(Vs1-Bs1, enumerated(Vs1, Bs1, Cs1, Doms1), E0), sort(E0, Expected),
    copy_term(Vs-Bs-Cs-Doms, Vs2-Bs2-Cs2-Doms2),
    catch(findall(Vs2-Bs2, solved(Way, Vs2, Bs2, Cs2, Doms2), G0), Ball, G0 = ball(Ball)),
    ( G0 = ball(_) -> Got = G0 ; sort(G0, Got) ),
    (   Got == Expected -> true
    ;   format("instance ~d (~w): ~q~n  domains ~q~n  expected ~q~n  got ~q~n", [I, Way, Cs, Doms, Expected, Got]),
        fail
    ).

undone_matches(I) :-
    random_between(2, 3, N), length(Vs, N),
    random_between(1, 2, M), length(Bs, M),
    findall(L..H, ( between(1, N, _), random_between(-3, 0, L), random_between(0, 3, W), H is L + W ), Doms),
    random_between(1, 3, K),
    constraints(K, Vs, Bs, Cs),
    random_between(1, 2, NU), length(Undos, NU), maplist(undo_step(Vs, Bs), Undos),
    copy_term(Vs-Bs-Cs-Doms, Vs1-Bs1-Cs1-Doms1),
    findall(Vs1-Bs1, enumerated(Vs1, Bs1, Cs1, Doms1), E0), sort(E0, Expected),
    copy_term(Vs-Bs-Cs-Doms-Undos, Vs2-Bs2-Cs2-Doms2-Undos2),
    catch(undone_answers(Vs2, Bs2, Cs2, Doms2, Undos2, Got), Ball, Got = ball(Ball)),
    (   Got == Expected -> true
    ;   format("instance ~d: ~q~n  domains ~q~n  undone by ~q~n  expected ~q~n  got ~q~n",
               [I, Cs, Doms, Undos, Expected, Got]),
        fail
    ).

% Posts the model, backs out of each search of Undos, checking that the
% state is unchanged after each, then labels.
undone_answers(Vs, Bs, Cs, Doms, Undos, Got) :-
    (   posted(Vs, Bs, Cs, Doms)
    ->  state(Vs-Bs, S0),
        forall(member(U, Undos), ( ( \+ \+ call(U) -> true ; true ), state(Vs-Bs, S1), same_state(U, S0, S1) )),
        findall(Vs-Bs, ( label(Vs), label(Bs) ), G0),
        sort(G0, Got)
    ;   Got = []
    ).

same_state(_, S0, S1) :- variant(S0, S1), !.
same_state(U, S0, S1) :- throw(state_changed(U, S0, S1)).

% The domains of the variables and the residual goals over them.
state(Ts, state(Ds, Copy, Gs)) :-
    term_variables(Ts, Vs),
    maplist(fd_dom, Vs, Ds),
    copy_term(Ts, Copy, Gs).

% A search that ends by backtracking, by a caught throw, or fails.
undo_step(Vs, Bs, U) :-
    append(Vs, Bs, All),
    pick([ff, ffc, min, max, down, bisect, leftmost], O),
    pick(Vs, X), pick(Vs, Y),
    random_between(-2, 2, C),
    pick([findall(All, labeling([O], All), _),
          \+ ( labeling([O], Vs), label(Bs), fail ),
          ( X = Y, labeling([O], All), fail ; true ),
          ( X #= Y * Y + C, labeling([O], All), fail ; true ),
          ( X #\= Y mod 2, label([X]), fail ; true ),
          catch(( labeling([O], All), throw(found) ), found, true),
          \+ \+ ( labeling([min(X * Y + C)], Vs) -> true ; true ),
          ( once(labeling([max(abs(X - Y))], Vs)), fail ; true )], U).

% The solver: the domains, then the constraints in order, then labeling.
solved(plain, Vs, Bs, Cs, Doms) :- posted(Vs, Bs, Cs, Doms), label(Vs), label(Bs).
solved(caught, Vs, Bs, Cs, Doms) :- catch(( posted(Vs, Bs, Cs, Doms), label(Bs), label(Vs) ), Ball, throw(Ball)).
solved(twice, Vs, Bs, Cs, Doms) :- \+ \+ posted(Vs, Bs, Cs, Doms), posted(Vs, Bs, Cs, Doms), label(Vs), label(Bs).

posted(Vs, Bs, Cs, Doms) :-
    Bs ins 0..1,
    post_domains(Vs, Doms),
    forall_post(Cs).

forall_post([]).
forall_post([c(G, _)|Cs]) :- call(G), forall_post(Cs).

% Enumeration: every value of every variable, each constraint's check.
enumerated(Vs, Bs, Cs, Doms) :-
    values(Vs, Doms),
    booleans(Bs),
    checks(Cs).

values([], []).
values([V|Vs], [L..H|Ds]) :- between(L, H, V), values(Vs, Ds).

booleans([]).
booleans([B|Bs]) :- between(0, 1, B), booleans(Bs).

checks([]).
checks([c(_, Check)|Cs]) :- call(Check), checks(Cs).

% The value of an expression over integers as is/2 gives it; none where
% is/2 has none (a divisor 0, a negative power of a base other than 1 and
% -1).
value(E, V) :- catch(evaluated(E, V), error(_, _), fail).

evaluated(E, E) :- integer(E), !.
evaluated(A ^ B, V) :- !, evaluated(A, X), evaluated(B, Y), ( Y < 0, X =\= 1, X =\= -1 -> fail ; V is X ^ Y ).
evaluated(E, V) :- E =.. [Op|As], evaluated_list(As, Ws), E1 =.. [Op|Ws], V is E1.

evaluated_list([], []).
evaluated_list([A|As], [W|Ws]) :- evaluated(A, W), evaluated_list(As, Ws).

holds_comparison(L, Rel, R) :- value(L, A), value(R, B), compare_values(Rel, A, B).

chance(Percent) :- random(100, R), R < Percent.

% A random expression over Vs of depth at most D.
expression(Vs, 0, E) :- !, ( chance(80) -> pick(Vs, E) ; random_between(-3, 3, E) ).
expression(Vs, D, E) :-
    D1 is D - 1,
    pick([+, -, *, abs, min, max, mod, rem, //, div, ^, twice, leaf], Op),
    (   Op == leaf -> expression(Vs, 0, E)
    ;   Op == abs -> expression(Vs, D1, A), E = abs(A)
    ;   Op == twice -> pick(Vs, X), pick([X mod X, X rem X, X // X, X div X, X^X, min(X, X), max(X, X), abs(X - X)], E)
    ;   Op == (^) -> expression(Vs, D1, A), ( chance(30) -> pick(Vs, B) ; pick([0, 1, 2, 3, -1], B) ), E = A ^ B
    ;   expression(Vs, D1, A), expression(Vs, D1, B), E =.. [Op, A, B]
    ).

comparison(Vs, Rel, L, R) :-
    expression(Vs, 2, L), expression(Vs, 1, R),
    pick([#=, #\=, #<, #>, #=<, #>=], Rel).

constraints(0, _, _, []) :- !.
constraints(K, Vs, Bs, [C|Cs]) :-
    (   chance(20) -> pick(Vs, X), pick(Vs, Y), C = c(X = Y, X =:= Y)
    ;   pick([comparison, comparison, reified, negated, dif, freeze, when, zcompare, tuples, sums], Kind),
        constraint(Kind, Vs, Bs, C)
    ),
    K1 is K - 1,
    constraints(K1, Vs, Bs, Cs).

% c(Goal, Check): Goal posts the constraint, Check is its truth over
% integers.
constraint(comparison, Vs, _, c(G, holds_comparison(L, Rel, R))) :-
    comparison(Vs, Rel, L, R), G =.. [Rel, L, R].
constraint(negated, Vs, _, c(#\ G, \+ holds_comparison(L, Rel, R))) :-
    comparison(Vs, Rel, L, R), G =.. [Rel, L, R].
constraint(reified, Vs, Bs, c(B #<==> G, ( holds_comparison(L, Rel, R) -> B =:= 1 ; B =:= 0 ))) :-
    pick(Bs, B), comparison(Vs, Rel, L, R), G =.. [Rel, L, R].
constraint(dif, Vs, _, c(dif(X, Y), X \== Y)) :- pick(Vs, X), pick(Vs, Y).
constraint(freeze, Vs, _, c(freeze(X, X =\= K), X =\= K)) :- pick(Vs, X), random_between(-2, 2, K).
constraint(when, Vs, _, c(when(ground(X-Y), X + Y =\= K), X + Y =\= K)) :-
    pick(Vs, X), pick(Vs, Y), random_between(-2, 2, K).
constraint(zcompare, Vs, _, c(zcompare(O, X, Y), compare(O, X, Y))) :- pick(Vs, X), pick(Vs, Y), pick([<, =, >], O).
constraint(tuples, Vs, Bs, c(( tuples_in([[X, Y]], Ts), B #<==> (X #= Y) ),
                            ( memberchk([X, Y], Ts), ( X =:= Y -> B =:= 1 ; B =:= 0 ) ))) :-
    pick(Vs, X), pick(Vs, Y), pick(Bs, B),
    findall([P, Q], ( between(-2, 2, P), between(-2, 2, Q), chance(40) ), Ts0),
    ( Ts0 == [] -> Ts = [[0, 0]] ; Ts = Ts0 ).
constraint(sums, Vs, _, c(L #= R, L =:= R)) :-
    pick(Vs, X), pick(Vs, Y), pick(Vs, Z), pick(Vs, W), random_between(-2, 2, K),
    pick([X + Y - K, 2*X + Y - K, X - Y + Z - K], L),
    pick([Y + Z, X + W + Y, 3*Y - W, Z], R).
