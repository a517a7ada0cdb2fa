% Clauses of three literals or more whose 0/1 variables are unified after
% posting: the clause must propagate as if posted over the merged variable.
% Two literals of one sign on the variable are one literal (the clause may
% then be unit and fix it); two of opposite signs make the clause hold.

:- ensure_loaded(seeded_steps).

% The domain of the merged variable (an integer once fixed) right after
% the unifications, before any labeling.
case(reified_or_then_unified, D, ( B #<==> (X #\/ Y), B = 1, X = Y, fd_dom(X, D) ), [1..1]).
case(reified_or_unified_first, D, ( B #<==> (X #\/ Y), X = Y, B = 1, fd_dom(X, D) ), [1..1]).
case(or3_unified_then_fixed, D, ( X #\/ Y #\/ Z, X = Y, Z = 0, fd_dom(X, D) ), [1..1]).
case(or3_fixed_then_unified, D, ( X #\/ Y #\/ Z, Z = 0, X = Y, fd_dom(X, D) ), [1..1]).
case(nor3_unified, D, ( #\ X #\/ #\ Y #\/ Z, Z = 0, X = Y, fd_dom(X, D) ), [0..0]).
case(or4_unified, D, ( X #\/ Y #\/ Z #\/ W, Z = 0, W = 0, X = Y, fd_dom(X, D) ), [1..1]).
case(and_reified_unified, [D, E], ( B #<==> (X #/\ Y), X = Y, X = 1, fd_dom(B, D), fd_dom(X, E) ),
     [[1..1, 1..1]]).
% Complementary literals: the clause holds, whatever the value.
case(complementary_unified, X, ( X #\/ #\ Y #\/ Z, Z = 0, X = Y, label([X]) ), [0, 1]).
case(complementary_residual, Gs, ( X #\/ #\ Y #\/ Z, Z = 0, X = Y, copy_term(X, x, Gs) ), [[x in 0..1]]).
% Backtracking over the unification: the clause works again on the values
% of the variables apart.
case(retried_apart, [X, Y], ( X #\/ Y #\/ Z, Z = 0, ( X = Y ; true ), label([X, Y]) ),
     [[1, 1], [0, 1], [1, 0], [1, 1]]).
case(retried_forces_other, Y, ( X #\/ Y #\/ Z, ( X = Y, fail ; true ), Z = 0, X = 0 ), [1]).
case(retried_complementary, [X, Y], ( X #\/ #\ Y #\/ Z, ( X = Y, fail ; true ), Z = 0, X = 0, label([Y]) ),
     [[0, 0]]).

% Seeded: a clause of 3 to 5 literals over four 0/1 variables, some of them
% unified and some fixed, in a random order relative to each other. Once
% the clause over the merged variables has a single open literal and no
% true one (nor two of opposite signs on one variable), that literal's
% variable is fixed; every labeling is a solution of the clause over the
% substituted variables, and every such solution is found.
test(seeded_clauses, ( bb_put(seed, 4711), \+ ( between(1, 400, _), \+ seeded_clause ) )).

seeded_clause :-
    length(Vs, 4),
    random_between(3, 5, N),
    length(Lits, N),
    maplist(random_literal(Vs), Lits),
    random_steps(Vs, 2, 2, Pre, Post),
    findall(Vs, ( Vs ins 0..1, run(Pre), clause_formula(Lits, F), F, run(Post), forced(Lits), label(Vs) ), Got),
    findall(Vs, ( run(Pre), run(Post), label01(Vs), holds(Lits) ), Want),
    (   msort(Got, S), msort(Want, S) -> true
    ;   format("seeded clause ~q pre ~q post ~q: ~q against ~q~n", [Lits, Pre, Post, Got, Want]), fail
    ).

random_literal(Vs, L) :- pick(Vs, X), ( random(2, 0) -> L = pos(X) ; L = neg(X) ).

clause_formula([L], F) :- !, lit_formula(L, F).
clause_formula([L|Ls], F #\/ G) :- lit_formula(L, G), clause_formula(Ls, F).

lit_formula(pos(X), X).
lit_formula(neg(X), #\ X).

holds(Lits) :- member(L, Lits), lit_true(L), !.
