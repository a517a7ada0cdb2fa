% Boolean formulas whose 0/1 variables are unified after posting: a tree
% of disjunctions (an implication, a reified disjunction) joins its
% literals in one clause, so unifying two of them is seen as if the
% formula had been posted over the merged variable.

:- ensure_loaded(seeded_steps).

% The domain of a variable (an integer once fixed) right after the steps,
% before any labeling.
case(or_negated_pair, D, ( X #\/ #\ Y #\/ #\ Z #\/ W, W = 0, Y = Z, X = 0, fd_dom(Y, D) ), [0..0]).
case(or_chain_shifted, D, ( X #\/ Y #\/ Z, f(X, Y) = f(Y, Z), fd_dom(X, D) ), [1..1]).
case(and_implies, D, ( (X #/\ Y) #==> Z, X = Y, Z = 0, fd_dom(X, D) ), [0..0]).
case(reified_or_complementary, D, ( B #<==> (X #\/ #\ Y #\/ _), X = Y, fd_dom(B, D) ), [1..1]).
case(reified_or_complementary_first, D, ( X = Y, B #<==> (X #\/ #\ Y #\/ _), fd_dom(B, D) ), [1..1]).
case(or_implies_or, D-E, ( (X #\/ Y) #==> (Z #\/ W), Z = 0, W = 0, fd_dom(X, D), fd_dom(Y, E) ), [0..0-(0..0)]).
case(implies_or_unified, D, ( X #==> (Y #\/ Z #\/ W), Z = 0, W = 0, X = 1, fd_dom(Y, D) ), [1..1]).
case(nand3_unified, D, ( #\ (X #/\ Y #/\ Z), Y = Z, X = 1, Y = W, fd_dom(W, D) ), [0..0]).
case(reified_and3_unified, D, ( B #<==> (X #/\ Y #/\ Z), X = Y, Z = 1, B = 0, fd_dom(X, D) ), [0..0]).
case(reified_nor_unified, D, ( B #<==> #\ (X #\/ Y #\/ Z), X = Y, Z = 0, B = 0, fd_dom(X, D) ), [1..1]).
% Constants, repeated and complementary literals.
case(constant_false_dropped, D, ( 0 #\/ X #\/ 0 #\/ Y, Y = 0, fd_dom(X, D) ), [1..1]).
case(constant_true_holds, Gs, ( 1 #\/ X #\/ Y, copy_term(X-Y, x-y, Gs) ), [[x in 0..1, y in 0..1]]).
case(repeated_literal, D, ( X #\/ Y #\/ X #\/ Z, Z = 0, Y = 0, fd_dom(X, D) ), [1..1]).
case(complementary_holds, Gs, ( X #\/ #\ X #\/ Y, copy_term(X-Y, x-y, Gs) ), [[x in 0..1, y in 0..1]]).
case(reified_constant_true, B, ( B #<==> (X #\/ 1 #\/ _), X = 0 ), [1]).
case(reified_constants_false, B, ( B #<==> (0 #\/ 0) ), [0]).
case(reified_tautology_false, _, ( B #<==> (X #\/ #\ X), B = 0 ), []).
case(reified_self, Gs, ( B #<==> (B #\/ X), copy_term(B-X, b-x, Gs) ), [[b in 0..1, x #==> b, x in 0..1]]).
case(comparison_literal, X, ( X #= 3 #\/ Y #\/ X #= 3, X in 0..5, Y = 0, ( X = 2 ; X = 3 ) ), [3]).
case(comparison_literal_unified, D, ( B #\/ (X #> 2) #\/ C, B = C, X in 0..2, fd_dom(B, D) ), [1..1]).
% Long clauses (repeats found by sorting): the last of repeated literals
% is kept in place.
case(long_repeated_shown, Gs, ( Vs = [A, B, C, D, E, F, G, H],
                                A #\/ B #\/ C #\/ D #\/ E #\/ A #\/ F #\/ G #\/ H #\/ B,
                                copy_term(Vs, [a, b, c, d, e, f, g, h], Gs) ),
     [[a in 0..1, c #\/ d #\/ e #\/ a #\/ f #\/ g #\/ h #\/ b, b in 0..1, c in 0..1, d in 0..1,
       e in 0..1, f in 0..1, g in 0..1, h in 0..1]]).
case(long_repeated_unit, A, ( A #\/ B #\/ C #\/ D #\/ E #\/ A #\/ F #\/ G #\/ H #\/ B,
                              [B, C, D, E, F, G, H] = [0, 0, 0, 0, 0, 0, 0] ), [1]).
case(long_complementary, Gs, ( Vs = [A, B, C, D, E, F, G, H],
                               A #\/ #\ B #\/ C #\/ D #\/ E #\/ A #\/ F #\/ G #\/ H #\/ B,
                               copy_term(Vs, _, Gs0), length(Gs0, Gs) ), [8]).
case(long_reified_complementary, X, ( X #<==> (A #\/ B #\/ _ #\/ _ #\/ _ #\/ A #\/ _ #\/ _ #\/ _ #\/ #\ B) ), [1]).
case(long_unified_unit, D, ( Vs = [A, B, C, E, F, G, H, I, J], A #\/ B #\/ C #\/ E #\/ F #\/ G #\/ H #\/ I #\/ J,
                             [C, E, F, G, H, I, J] = [0, 0, 0, 0, 0, 0, 0], A = B, fd_dom(A, D), Vs = _ ), [1..1]).
% One clause is shown for a whole tree of disjunctions (no helper variable).
case(tree_one_clause, Gs, ( (X #\/ Y) #\/ (#\ Z #\/ W), copy_term([X, Y, Z, W], [x, y, z, w], Gs) ),
     [[x in 0..1, x #\/ y #\/ w #\/ #\ z, y in 0..1, z in 0..1, w in 0..1]]).
case(implication_one_clause, Gs, ( (X #/\ Y) #==> Z, copy_term([X, Y, Z], [x, y, z], Gs) ),
     [[x in 0..1, z #\/ #\ x #\/ #\ y, y in 0..1, z in 0..1]]).
% A conjunction inside a disjunction still has a helper variable: its
% literals are not one clause with the others.
case(nested_and, D-E, ( X #\/ (Y #/\ Z) #\/ W, X = 0, W = 0, fd_dom(Y, D), fd_dom(Z, E) ), [1..1-(1..1)]).
case(nested_and_unified, D, ( X #\/ (Y #/\ _) #\/ W, X = W, Y = 0, fd_dom(X, D) ), [1..1]).
% Backtracking over the unification: the second branch is the model
% without it.
case(retried_reified, D, ( B #<==> (X #\/ #\ Y #\/ _), ( X = Y ; true ), fd_dom(B, D) ), [1..1, 0..1]).
case(retried_tree, [Y, Z], ( X #\/ #\ Y #\/ #\ Z #\/ W, W = 0, ( Y = Z ; true ), X = 0, label([Y, Z]) ),
     [[0, 0], [0, 0], [0, 1], [1, 0]]).
case(retried_and_implies, [X, Y], ( (X #/\ Y) #==> Z, Z = 0, ( X = Y, fail ; true ), label([X, Y]) ),
     [[0, 0], [0, 1], [1, 0]]).

% Seeded: a random formula over four 0/1 variables (and constants), held
% or reified, then some variables unified and some fixed, before or after
% posting, possibly inside a choice undone. The labelings are the models
% of the formula over the substituted variables, and no value is pruned
% that a model has.
test(seeded_formulas, ( bb_put(seed, 90210), \+ ( between(1, 500, _), \+ seeded_formula ) )).
test(seeded_clause_trees, ( bb_put(seed, 1357), \+ ( between(1, 600, _), \+ seeded_clause_tree ) )).

seeded_formula :-
    length(Vs, 4),
    random_between(1, 3, Depth),
    random_formula(Depth, Vs, F0),
    (   random(3, 0) -> Vs = [B|_], Post0 = (B #<==> F0) ; Post0 = F0 ),
    random_steps(Vs, 2, 2, Pre, Post),
    copy_term(Vs-Post0-Pre-Post, Ws-G-Pre1-Post1),
    findall(Ws, ( Ws ins 0..1, run(Pre1), post(G), run(Post1), sound(Ws, Post0, Vs, Pre, Post), label(Ws) ), Got),
    findall(Vs, ( run(Pre), run(Post), label01(Vs), holds(Post0) ), Want),
    (   msort(Got, S), msort(Want, S) -> true
    ;   format("seeded formula ~q pre ~q post ~q: ~q against ~q~n", [Post0, Pre, Post, Got, Want]), fail
    ).

% Every value a model gives a variable is still in its domain.
sound(Ws, F, Vs, Pre, Post) :-
    findall(Vs, ( run(Pre), run(Post), label01(Vs), holds(F) ), Models),
    \+ ( member(M, Models), nth0(I, M, V), nth0(I, Ws, W), \+ fd_member(W, V) ).

fd_member(W, V) :- ( integer(W) -> W =:= V ; fd_dom(W, D), V in D ).

random_formula(0, Vs, F) :- !, random_leaf(Vs, F).
random_formula(D, Vs, F) :-
    random(8, K),
    D1 is D - 1,
    (   K < 2 -> random_leaf(Vs, F)
    ;   K =:= 2 -> random_formula(D1, Vs, A), F = (#\ A)
    ;   random_formula(D1, Vs, A),
        random_formula(D1, Vs, B),
        connective(K, A, B, F)
    ).

connective(3, A, B, A #\/ B).
connective(4, A, B, A #\/ B).
connective(5, A, B, A #/\ B).
connective(6, A, B, A #==> B).
connective(7, A, B, A #<==> B).

random_leaf(Vs, F) :-
    random(10, K),
    (   K =:= 0 -> random(2, F)
    ;   K < 4 -> pick(Vs, X), F = (#\ X)
    ;   pick(Vs, F)
    ).


% A formula that is a single variable or constant holds.
post(F) :- ( var(F) -> F = 1 ; integer(F) -> F =:= 1 ; call(F) ).


% Seeded: a random tree that is one clause (disjunctions, implications
% from conjunctions, negations), some variables unified and fixed, before
% or after posting. Once the literals of the clause over the merged
% variables leave one variable open and none true (nor two complementary),
% that variable is fixed.

seeded_clause_tree :-
    length(Vs, 4),
    random_between(2, 4, Depth),
    clause_tree(Depth, Vs, F),
    tree_literals(F, pos, Lits, []),
    random_steps(Vs, 3, 3, Pre, Post),
    (   Vs ins 0..1, run(Pre), post(F), run(Post)
    ->  (   forced(Lits) -> true
        ;   format("seeded clause tree ~q pre ~q post ~q: not forced~n", [F, Pre, Post]), fail
        )
    ;   \+ ( run(Pre), run(Post), label01(Vs), holds(F) )
    ).

clause_tree(D, Vs, F) :-
    random(4, K),
    D1 is D - 1,
    (   ( D =:= 0 ; K =:= 0 ) -> random_leaf(Vs, F)
    ;   K =:= 1 -> clause_tree(D1, Vs, A), clause_tree(D1, Vs, B), F = (A #\/ B)
    ;   K =:= 2 -> conjunction_tree(D1, Vs, A), clause_tree(D1, Vs, B), F = (A #==> B)
    ;   conjunction_tree(D1, Vs, A), F = (#\ A)
    ).

% A tree whose negation is one clause.
conjunction_tree(D, Vs, F) :-
    random(3, K),
    D1 is D - 1,
    (   ( D =:= 0 ; K =:= 0 ) -> random_leaf(Vs, F)
    ;   K =:= 1 -> conjunction_tree(D1, Vs, A), conjunction_tree(D1, Vs, B), F = (A #/\ B)
    ;   clause_tree(D1, Vs, A), F = (#\ A)
    ).

% The literals of the clause a tree is (Sign pos) or its negation is (neg).
tree_literals(F, Sign, Ls0, Ls) :-
    (   var(F) -> literal(Sign, F, L), Ls0 = [L|Ls]
    ;   integer(F) -> literal(Sign, F, L), Ls0 = [L|Ls]
    ;   F = (#\ A) -> opposite(Sign, S), tree_literals(A, S, Ls0, Ls)
    ;   F = (A #\/ B), Sign == pos -> tree_literals(A, pos, Ls0, Ls1), tree_literals(B, pos, Ls1, Ls)
    ;   F = (A #==> B), Sign == pos -> tree_literals(A, neg, Ls0, Ls1), tree_literals(B, pos, Ls1, Ls)
    ;   F = (A #/\ B), Sign == neg -> tree_literals(A, neg, Ls0, Ls1), tree_literals(B, neg, Ls1, Ls)
    ).

literal(pos, X, pos(X)).
literal(neg, X, neg(X)).

opposite(pos, neg).
opposite(neg, pos).


% The truth of a formula over 0/1 integers.
holds(F) :- value(F, 1).

value(F, V) :- integer(F), !, V = F.
value(#\ A, V) :- value(A, VA), V is 1 - VA.
value(A #\/ B, V) :- value(A, VA), value(B, VB), V is max(VA, VB).
value(A #/\ B, V) :- value(A, VA), value(B, VB), V is min(VA, VB).
value(A #==> B, V) :- value(A, VA), value(B, VB), V is max(1 - VA, VB).
value(A #<==> B, V) :- value(A, VA), value(B, VB), ( VA =:= VB -> V = 1 ; V = 0 ).
