% library(clpfd): reification and the propositional combinators.
%
% A formula is a 0/1 variable or integer, an arithmetic comparison, X in
% Dom, a constraint defined by indexicals, or #\ P, P #/\ Q, P #\/ Q,
% P #\ Q, P #==> Q, P #<== Q, P #<==> Q (also #=>, #<= and #<=>) over
% formulas. Each formula that is not a 0/1 variable gets one: a comparison
% a reified linear constraint, a defined constraint its reified indexicals,
% X in Dom comparisons of X with the bounds of Dom's intervals. A formula is
% then a literal, its 0/1 variable or that variable negated, and the
% connectives become clauses over literals: P #\/ Q posted is the clause
% {P, Q}; B <=> (P #/\ Q) is {~B, P}, {~B, Q}, {B, ~P, ~Q}. A tree of
% disjunctions is one clause over the literals of its leaves (P #\/ (Q
% #\/ #\ R) is {P, Q, ~R}, (P #/\ Q) #==> R is {~P, ~Q, R}), and B <=>
% (P #\/ Q #\/ R) is {~B, P, Q, R}, {B, ~P}, {B, ~Q}, {B, ~R}; only a
% connective the clause cannot open (P #/\ Q inside a disjunction) gets a
% 0/1 variable of its own.

P #<==> Q :- '$fd_post_formula'(P #<==> Q).
P #<=> Q  :- '$fd_post_formula'(P #<=> Q).
P #==> Q  :- '$fd_post_formula'(P #==> Q).
P #=> Q   :- '$fd_post_formula'(P #=> Q).
P #<== Q  :- '$fd_post_formula'(P #<== Q).
P #<= Q   :- '$fd_post_formula'(P #<= Q).
P #\/ Q   :- '$fd_post_formula'(P #\/ Q).
P #/\ Q   :- '$fd_post_formula'(P #/\ Q).
P #\ Q    :- '$fd_post_formula'(P #\ Q).
#\ P      :- '$fd_post_formula'(#\ P).

'$fd_post_formula'(F) :-
    (   '$fd_reified_value'(F, B, X, K)
    ->  '$fd_boolean'(B, F),
        (   var(B), '$fd_binary_definition_of'('x=c'(X, K), Def, Tuple)
        ->  '$fd_post_binary'('x=c'(X, K), Def, Tuple, B)
        ;   '$fd_post_true'(F, F)
        )
    ;   '$fd_acyclic'(F, F),
        '$fd_formula_norm'(F, F1),
        '$fd_post_true'(F1, F)
    ),
    '$fd_propagate'.

% B #<==> (X #= K) (or the sides the other way), B and X variables, K an
% integer strictly inside the small integers: the indexical x=c reified
% with B, as the general reading ends in (a count of the places holding
% K, one per place).
'$fd_reified_value'(P #<==> Q, B, X, K) :-
    (   var(P) -> B = P, nonvar(Q), Q = (X #= K)
    ;   var(Q), B = Q, P = (X #= K)
    ),
    var(X), integer(K),
    K > -1152921504606846976, K < 1152921504606846975.

% The formula with its connectives in one spelling at every depth:
% #<=> and #=> as #<==> and #==>, P #<== Q and P #<= Q as Q #==> P. What
% lies below the connectives (comparisons, X in Dom, defined constraints)
% is left as it is.
'$fd_formula_norm'(F, N) :-
    (   var(F) -> N = F
    ;   F = (#\ A) -> N = (#\ A1), '$fd_formula_norm'(A, A1)
    ;   '$fd_spelling'(F, A, B, N, A1, B1)
    ->  '$fd_formula_norm'(A, A1),
        '$fd_formula_norm'(B, B1)
    ;   N = F
    ).

'$fd_spelling'(A #<==> B, A, B, A1 #<==> B1, A1, B1).
'$fd_spelling'(A #<=> B, A, B, A1 #<==> B1, A1, B1).
'$fd_spelling'(A #==> B, A, B, A1 #==> B1, A1, B1).
'$fd_spelling'(A #=> B, A, B, A1 #==> B1, A1, B1).
'$fd_spelling'(A #<== B, A, B, B1 #==> A1, A1, B1).
'$fd_spelling'(A #<= B, A, B, B1 #==> A1, A1, B1).
'$fd_spelling'(A #\/ B, A, B, A1 #\/ B1, A1, B1).
'$fd_spelling'(A #/\ B, A, B, A1 #/\ B1, A1, B1).
'$fd_spelling'(A #\ B, A, B, A1 #\ B1, A1, B1).

% zcompare(Order, A, B): Order is <, = or > as A is less than, equal to or
% greater than B, A and B variables or integers. A known Order posts its
% comparison (also once an open one is bound); an open one is bound once
% the domains decide it, through the 0/1 variables of A #< B and A #> B.
% The goal waiting on an open Order is zcompare/3 itself, so that it is the
% residual goal that stands for the whole constraint: the watchers on the
% 0/1 variables are suspended on variables that no residual goal shows,
% and posting the residual goals of a copy makes them anew.
zcompare(Order, A, B) :-
    Ctx = zcompare(Order, A, B),
    '$fd_var_or_int'(A, Ctx, 2),
    '$fd_var_or_int'(B, Ctx, 3),
    (   var(Order)
    ->  (   integer(A), integer(B) -> compare(Order, A, B)
        ;   '$fd_reify'(A #< B, Lt, Ctx),
            '$fd_reify'(A #> B, Gt, Ctx),
            prolog:'$disjunctive_geler'([Order], clpfd:zcompare(Order, A, B)),
            freeze(Lt, '$fd_zcompare_known'(Lt, Gt, Order)),
            freeze(Gt, '$fd_zcompare_known'(Lt, Gt, Order)),
            '$fd_propagate'
        )
    ;   atom(Order)
    ->  (   '$fd_order'(Order) -> true ; '$fd_domain_error'(order, Order, Ctx, 1) ),
        '$fd_order_comparison'(Order, A, B, C),
        call(C)
    ;   '$fd_type'(atom, Order, Ctx, 1)
    ).

'$fd_order'(<).
'$fd_order'(=).
'$fd_order'(>).

'$fd_order_comparison'(<, A, B, A #< B).
'$fd_order_comparison'(=, A, B, A #= B).
'$fd_order_comparison'(>, A, B, A #> B).

'$fd_zcompare_known'(Lt, Gt, Order) :-
    (   Lt == 1 -> Order = (<)
    ;   Gt == 1 -> Order = (>)
    ;   Lt == 0, Gt == 0 -> Order = (=)
    ;   true
    ).

% F holds.
'$fd_post_true'(F, Ctx) :- var(F), !, '$fd_boolean'(F, Ctx), '$fd_tell_interval'(F, 1, 1).
'$fd_post_true'(F, Ctx) :- integer(F), !, '$fd_boolean'(F, Ctx), F =:= 1.
'$fd_post_true'(A #/\ B, Ctx) :- !, '$fd_post_true'(A, Ctx), '$fd_post_true'(B, Ctx).
'$fd_post_true'(#\ A, Ctx) :- !, '$fd_post_false'(A, Ctx).
'$fd_post_true'(F, Ctx) :- '$fd_comparison'(F, Rel, L, R), !,
    (   '$fd_past_reading'(Rel, L, R, Reading) -> '$fd_past_truth'(Reading, F, 1)
    ;   '$fd_linear'(L - R, Ctx, Ts, K0), K is -K0,
        '$fd_norm_rel'(Rel, Ts, K, Rel1, Ts1, K1),
        '$fd_post_linear'(Rel1, Ts1, K1, Ctx, F)
    ).
'$fd_post_true'(X in Dom, Ctx) :- !,
    '$fd_var_or_int'(X, Ctx, 0),
    '$fd_dom_set'(Dom, Set, Ctx, 0),
    '$fd_restrict'(X, Set).
'$fd_post_true'(A #<==> B, Ctx) :- var(A), nonvar(B), !,
    '$fd_reify_recorded'(B, A, A #<==> B, Ctx).
'$fd_post_true'(A #<==> B, Ctx) :- var(B), nonvar(A), !,
    '$fd_reify_recorded'(A, B, A #<==> B, Ctx).
'$fd_post_true'(A #<==> B, Ctx) :- '$fd_negated_var'(A, V), nonvar(B), !,
    '$fd_reify_recorded'(#\ B, V, A #<==> B, Ctx).
'$fd_post_true'(A #<==> B, Ctx) :- '$fd_negated_var'(B, V), nonvar(A), !,
    '$fd_reify_recorded'(#\ A, V, A #<==> B, Ctx).
'$fd_post_true'(A #<==> B, Ctx) :- !,
    '$fd_literal'(A, LA, Ctx),
    '$fd_literal'(B, LB, Ctx),
    '$fd_post_same'(LA, LB, A #<==> B).
'$fd_post_true'(A #\ B, Ctx) :- var(A), nonvar(B), '$fd_formula'(B), !,
    '$fd_reify_recorded'(#\ B, A, A #\ B, Ctx).
'$fd_post_true'(A #\ B, Ctx) :- var(B), nonvar(A), '$fd_formula'(A), !,
    '$fd_reify_recorded'(#\ A, B, A #\ B, Ctx).
'$fd_post_true'(A #\ B, Ctx) :- !,
    '$fd_literal'(A, LA, Ctx),
    '$fd_literal'(B, LB0, Ctx),
    '$fd_negate_literal'(LB0, LB),
    '$fd_post_same'(LA, LB, A #\ B).
'$fd_post_true'(F, Ctx) :- '$fd_connective'(F), !,
    '$fd_formula_clauses'(F, Ctx, Clauses, []),
    '$fd_post_clauses'(Clauses, F).
'$fd_post_true'(F, Ctx) :- '$fd_defined_constraint'(F, M, Def), !,
    '$fd_post_defined'(Def, M, F, 1, Ctx).
'$fd_post_true'(F, Ctx) :- '$fd_not_reifiable'(F, Ctx).

% F does not hold.
'$fd_post_false'(F, Ctx) :- var(F), !, '$fd_boolean'(F, Ctx), '$fd_tell_interval'(F, 0, 0).
'$fd_post_false'(F, Ctx) :- integer(F), !, '$fd_boolean'(F, Ctx), F =:= 0.
'$fd_post_false'(#\ A, Ctx) :- !, '$fd_post_true'(A, Ctx).
'$fd_post_false'(A #\/ B, Ctx) :- !, '$fd_post_false'(A, Ctx), '$fd_post_false'(B, Ctx).
'$fd_post_false'(A #==> B, Ctx) :- !, '$fd_post_true'(A, Ctx), '$fd_post_false'(B, Ctx).
'$fd_post_false'(F, Ctx) :- '$fd_comparison'(F, Rel, L, R), !,
    (   '$fd_past_reading'(Rel, L, R, Reading) -> '$fd_past_truth'(Reading, F, 0)
    ;   '$fd_defined'(L - R, Ctx, E, D),
        '$fd_linear'(E, Ctx, Ts, K0), K is -K0,
        '$fd_norm_rel'(Rel, Ts, K, Rel1, Ts1, K1),
        '$fd_post_false_defined'(D, Rel1, Ts1, K1, F, Ctx)
    ).
'$fd_post_false'(X in Dom, Ctx) :- !,
    '$fd_var_or_int'(X, Ctx, 0),
    '$fd_dom_set'(Dom, Set, Ctx, 0),
    '$fd_dom_outside'(Set, Out, Ctx),
    '$fd_restrict'(X, Out).
'$fd_post_false'(A #/\ B, Ctx) :- !,
    '$fd_disjunct_literals'(A #/\ B, neg, Ctx, C),
    '$fd_post_clauses'([C], #\ (A #/\ B)).
'$fd_post_false'(A #<==> B, Ctx) :- !, '$fd_post_true'(A #\ B, Ctx).
'$fd_post_false'(A #\ B, Ctx) :- !, '$fd_post_true'(A #<==> B, Ctx).
'$fd_post_false'(F, Ctx) :- '$fd_defined_constraint'(F, M, Def), !,
    '$fd_post_defined'(Def, M, F, 0, Ctx).
'$fd_post_false'(F, Ctx) :- '$fd_not_reifiable'(F, Ctx).

'$fd_comparison'(L #= R, =, L, R).
'$fd_comparison'(L #\= R, \=, L, R).
'$fd_comparison'(L #< R, <, L, R).
'$fd_comparison'(L #> R, >, L, R).
'$fd_comparison'(L #=< R, =<, L, R).
'$fd_comparison'(L #>= R, >=, L, R).

'$fd_connective'(_ #\/ _).
'$fd_connective'(_ #==> _).
'$fd_connective'(_ #<==> _).
'$fd_connective'(_ #\ _).

'$fd_not_reifiable'(F, Ctx) :- '$fd_domain_error'(clpfd_reifiable_expression, F, Ctx, 0).

% A 0/1 variable or integer.
'$fd_boolean'(B, Ctx) :-
    (   var(B) -> '$fd_tell_interval'(B, 0, 1)
    ;   B == 0 -> true
    ;   B == 1 -> true
    ;   integer(B) -> '$fd_not_reifiable'(B, Ctx)
    ;   '$fd_type'(integer, B, Ctx, 0)
    ).

% ---------------------------------------------------------------------------
% Literals: pos(B) (B is 1), neg(B) (B is 0), or the constants true and
% false.

'$fd_literal'(F, L, Ctx) :- var(F), !, '$fd_boolean'(F, Ctx), '$fd_var_literal'(F, pos, L).
'$fd_literal'(F, L, Ctx) :- integer(F), !,
    '$fd_boolean'(F, Ctx),
    (   F =:= 1 -> L = true ; L = false ).
'$fd_literal'(#\ A, L, Ctx) :- !,
    '$fd_literal'(A, L0, Ctx),
    '$fd_negate_literal'(L0, L).
'$fd_literal'(F, L, Ctx) :-
    '$fd_reify'(F, B, Ctx),
    '$fd_var_literal'(B, pos, L).

'$fd_var_literal'(B, Sign, L) :-
    (   integer(B) -> ( B =:= 1, Sign == pos -> L = true ; B =:= 0, Sign == neg -> L = true ; L = false )
    ;   Sign == pos -> L = pos(B)
    ;   L = neg(B)
    ).

'$fd_negate_literal'(true, false).
'$fd_negate_literal'(false, true).
'$fd_negate_literal'(pos(B), neg(B)).
'$fd_negate_literal'(neg(B), pos(B)).

% '$fd_reify'(F, B, Ctx): B is a 0/1 variable (or integer) with B <=> F.
'$fd_reify'(F, B, Ctx) :- var(F), !, '$fd_boolean'(F, Ctx), B = F.
'$fd_reify'(F, B, Ctx) :- integer(F), !, '$fd_boolean'(F, Ctx), B = F.
'$fd_reify'(F, B, Ctx) :- var(B), '$fd_formula'(F), '$fd_names_var'(F, B), !,
    '$fd_reify_own'(F, B, Ctx).
'$fd_reify'(F, B, Ctx) :- '$fd_comparison'(F, Rel, L, R), !,
    (   '$fd_past_reading'(Rel, L, R, Reading) -> '$fd_boolean'(B, Ctx), '$fd_past_truth'(Reading, F, B)
    ;   '$fd_defined'(L - R, Ctx, E, D),
        '$fd_linear'(E, Ctx, Ts, K0), K is -K0,
        '$fd_norm_rel'(Rel, Ts, K, Rel1, Ts1, K1),
        '$fd_reify_defined'(D, Rel1, Ts1, K1, B, F, Ctx)
    ).
'$fd_reify'(X in Dom, B, Ctx) :- !,
    '$fd_var_or_int'(X, Ctx, 0),
    '$fd_dom_set'(Dom, Set, Ctx, 0),
    '$fd_reify_in'(X, Set, B, Ctx).
'$fd_reify'(F, B, Ctx) :- '$fd_defined_constraint'(F, M, Def), !,
    '$fd_boolean'(B, Ctx),
    '$fd_post_defined'(Def, M, F, B, Ctx).
'$fd_reify'(F, B, Ctx) :- '$fd_formula'(F), !,
    '$fd_boolean'(B, Ctx),
    '$fd_reified_clauses'(B, F, Ctx, Clauses, []),
    '$fd_post_clauses'(Clauses, B #<==> F).
'$fd_reify'(F, _, Ctx) :- '$fd_not_reifiable'(F, Ctx).

'$fd_formula'(#\ _).
'$fd_formula'(_ #/\ _).
'$fd_formula'(F) :- '$fd_connective'(F).

'$fd_negated_var'(F, V) :- nonvar(F), F = (#\ V), var(V).

% B <=> F posted as Shown. A formula of connectives is also recorded, so
% that unifying B with a variable inside F after posting posts Shown again
% over the one variable, as it would have been posted had the unification
% come first (the clauses of F alone keep the loop through B, see below).
'$fd_reify_recorded'(F, B, Shown, Ctx) :-
    '$fd_reify'(F, B, Ctx),
    (   var(B), '$fd_formula'(F) -> '$fd_defined_record'(Shown) ; true ).

% B <=> F with B inside F: B = 1 where F holds with 1 in B's places, and
% B = 0 where F fails with 0 there, as (B #==> F1) #/\ (#\ B #==> #\ F0).
% Read as it stands, B's literal would both follow from the formula's and
% feed it, and unit propagation over such a loop misses what a case split
% on B finds (C #<==> ((C #\/ D) #==> (Z #= 2)) with D = 0 has C = 1: the
% formula is false with C = 0). The parts of F without B get their 0/1
% variables once, shared by F1 and F0.
'$fd_reify_own'(F, B, Ctx) :-
    '$fd_boolean'(B, Ctx),
    '$fd_formula_norm'(F, N2),
    '$fd_own_parts'(N2, B, Ctx, N),
    '$fd_put_value'(N, B, 1, N1), '$fd_formula_folded'(N1, F1),
    '$fd_put_value'(N, B, 0, N0), '$fd_formula_folded'(#\ N0, F0),
    (   F1 == F0 -> '$fd_post_true'(F1, Ctx)
    ;   '$fd_post_true'(B #==> F1, Ctx),
        '$fd_post_true'(#\ B #==> F0, Ctx)
    ).

% B <=> F for a comparison F over an operation that reaches past the small
% integers, as '$fd_past_reading' reads it: B gets the truth the ranges
% decide; else B #<==> F waits until a variable of F is bound, and is
% posted again (read again, it waits anew or is decided). Its residual
% goal is that when/2 goal.
'$fd_past_truth'(truth(T), _, B) :- B = T.
'$fd_past_truth'(wait, F, B) :-
    term_variables(F, [V|Vs]),
    '$fd_any_bound'(Vs, nonvar(V), Cond),
    when(Cond, B #<==> F).

'$fd_any_bound'([], C, C).
'$fd_any_bound'([V|Vs], C0, C) :- '$fd_any_bound'(Vs, ( C0 ; nonvar(V) ), C).

'$fd_names_var'(F, B) :- compound(F), term_variables(F, Vs), '$fd_memq'(B, Vs).

% F with each greatest part that does not name B replaced by its 0/1
% variable.
'$fd_own_parts'(F, B, Ctx, G) :-
    (   var(F) -> G = F
    ;   integer(F) -> G = F
    ;   \+ '$fd_names_var'(F, B) -> '$fd_reify'(F, G, Ctx)
    ;   F = (#\ A) -> G = (#\ A1), '$fd_own_parts'(A, B, Ctx, A1)
    ;   '$fd_binary_connective'(F, Op, A, C)
    ->  '$fd_own_parts'(A, B, Ctx, A1),
        '$fd_own_parts'(C, B, Ctx, C1),
        G =.. [Op, A1, C1]
    ;   G = F
    ).

% T with the integer V in the places of the variable B.
'$fd_put_value'(T, B, V, T1) :-
    (   T == B -> T1 = V
    ;   compound(T)
    ->  T =.. [F|As],
        '$fd_put_values'(As, B, V, As1),
        T1 =.. [F|As1]
    ;   T1 = T
    ).

'$fd_put_values'([], _, _, []).
'$fd_put_values'([A|As], B, V, [A1|As1]) :-
    '$fd_put_value'(A, B, V, A1),
    '$fd_put_values'(As, B, V, As1).

% A normal formula with its connectives over the constants 0 and 1 taken
% out (0 #\/ P is P, P #==> 0 is #\ P), and #\ #\ P as P, so that a
% formula with a value put in gets no 0/1 variable for what has become
% one of its parts.
'$fd_formula_folded'(F, G) :-
    (   var(F) -> G = F
    ;   F = (#\ A)
    ->  '$fd_formula_folded'(A, A1),
        (   A1 == 0 -> G = 1
        ;   A1 == 1 -> G = 0
        ;   nonvar(A1), A1 = (#\ A2) -> G = A2
        ;   G = (#\ A1)
        )
    ;   '$fd_binary_connective'(F, Op, A, B)
    ->  '$fd_formula_folded'(A, A1),
        '$fd_formula_folded'(B, B1),
        (   '$fd_folded_connective'(Op, A1, B1, G0) -> G = G0
        ;   G =.. [Op, A1, B1]
        )
    ;   G = F
    ).

'$fd_binary_connective'(A #\/ B, #\/, A, B).
'$fd_binary_connective'(A #/\ B, #/\, A, B).
'$fd_binary_connective'(A #==> B, #==>, A, B).
'$fd_binary_connective'(A #<==> B, #<==>, A, B).
'$fd_binary_connective'(A #\ B, #\, A, B).

'$fd_folded_connective'(Op, A, B, G) :-
    (   '$fd_truth'(A, VA) -> '$fd_folded_left'(Op, VA, B, G)
    ;   '$fd_truth'(B, VB), '$fd_folded_right'(Op, A, VB, G)
    ).

'$fd_truth'(X, X) :- X == 0, !.
'$fd_truth'(X, X) :- X == 1.

'$fd_folded_left'(#\/, V, B, G) :- ( V =:= 1 -> G = 1 ; G = B ).
'$fd_folded_left'(#/\, V, B, G) :- ( V =:= 0 -> G = 0 ; G = B ).
'$fd_folded_left'(#==>, V, B, G) :- ( V =:= 0 -> G = 1 ; G = B ).
'$fd_folded_left'(#<==>, V, B, G) :- ( V =:= 1 -> G = B ; G = (#\ B) ).
'$fd_folded_left'(#\, V, B, G) :- ( V =:= 0 -> G = B ; G = (#\ B) ).

'$fd_folded_right'(#==>, A, V, G) :- !, ( V =:= 1 -> G = 1 ; G = (#\ A) ).
'$fd_folded_right'(Op, A, V, G) :- '$fd_folded_left'(Op, V, A, G).

% B <=> Sum(Ts) Rel K: decided at once without variables, or over two
% coreferences X - Y (X #= Y + 2, B #<==> (X #= Y) gives B = 0: with B = 1
% the reified equality and the coreference would push the edges of a
% hole in their domains a step a round without end); otherwise the linear
% propagator with B, or the constraint or its negation when B is known.
'$fd_reify_linear'(Rel, Ts, K, B, F, Ctx) :-
    (   Ts == []
    ->  (   '$fd_holds'(Rel, 0, K) -> B = 1 ; B = 0 )
    ;   '$fd_reduce_terms'(Rel, Ts, K, Ts1, K1)
    ->  '$fd_boolean'(B, Ctx),
        (   '$fd_coreferent_sum'(Ts1, V) -> ( '$fd_holds'(Rel, V, K1) -> B = 1 ; B = 0 )
        ;   B == 1 -> '$fd_post_terms'(Rel, Ts1, K1, Ctx, F)
        ;   B == 0
        ->  '$fd_negate_rel'(Rel, Ts1, K1, Rel2, Ts2, K2),
            '$fd_post_linear'(Rel2, Ts2, K2, Ctx, #\ F)
        ;   '$fd_reified_terms'(Rel, Ts1, K1, B, F, Ctx),
            '$fd_unify_when_decided'(Rel, Ts1, K1, B)
        )
    ;   Rel == (\=) -> B = 1
    ;   B = 0
    ).

% X = Y reified, once known to hold, unifies X and Y, as X #= Y posted
% does (library(clpfd/decided)).
'$fd_unify_when_decided'(Rel, Ts, K, B) :-
    (   K =:= 0, Ts = [X-A, Y-C], A =:= -C, var(B)
    ->  (   Rel == (=) -> '$fd_unify_when'(B, 1, X, Y)
        ;   Rel == (\=) -> '$fd_unify_when'(B, 0, X, Y)
        ;   true
        )
    ;   true
    ).

% The terms divided by their gcd (unit coefficients are left as they are);
% fails for an equation or disequation whose constant the gcd does not
% divide.
'$fd_reduce_terms'(Rel, Ts, K, Ts1, K1) :-
    (   '$fd_unit_terms'(Ts) -> Ts1 = Ts, K1 = K
    ;   '$fd_terms_gcd'(Ts, G), '$fd_divide'(Rel, G, Ts, K, Ts1, K1)
    ).

% A constant past the small integers needs no value of a variable there:
% the linear propagator takes it as it is, as a truth it decides (B #<==>
% (X #= Y + 1) with Y = 2^60 - 1 is false, whichever comes first).
% The indexicals work on K, -K and K + 1 (for the negation): a constant at
% an end of the small integers goes to the linear propagator.
'$fd_reified_terms'(Rel, Ts, K, B, _, _) :-
    K > -1152921504606846976, K < 1152921504606846975,
    '$fd_binary_definition'(Rel, Ts, K, G, Def, Tuple), !,
    '$fd_post_binary'(G, Def, Tuple, B).
'$fd_reified_terms'(Rel, Ts, K, B, F, _) :-
    '$fd_post_scalar'(Rel, Ts, K, B, B #<==> F).

% B <=> X in Set: X in Min..Max is Min #=< X #/\ X #=< Max, and a set of
% several intervals the disjunction of its intervals. Once B is known, X
% is restricted to Set or to the small integers outside it
% (library(clpfd/decided)).
'$fd_reify_in'(X, Set, B, Ctx) :-
    (   integer(X)
    ->  (   '$fd_dom_contains'(Set, X) -> B = 1 ; B = 0 )
    ;   Set == [] -> B = 0
    ;   '$fd_interval_formulas'(Set, X, F)
    ->  '$fd_reify'(F, B, Ctx),
        '$fd_outside'(Set, inf, Out, _),
        '$fd_restrict_when'(B, 1, X, Set),
        '$fd_restrict_when'(B, 0, X, Out)
    ).

'$fd_interval_formulas'([I], X, F) :- !, '$fd_interval_formula'(I, X, F).
'$fd_interval_formulas'([I|Is], X, F0 #\/ F) :-
    '$fd_interval_formula'(I, X, F0),
    '$fd_interval_formulas'(Is, X, F).

'$fd_interval_formula'([inf|sup], _, 1) :- !.
'$fd_interval_formula'([inf|H], X, X #=< H) :- !.
'$fd_interval_formula'([L|sup], X, X #>= L) :- !.
'$fd_interval_formula'([L|L], X, X #= L) :- !.
'$fd_interval_formula'([L|H], X, X #>= L #/\ X #=< H).

% ---------------------------------------------------------------------------
% Clauses: a formula that holds, as clauses over literals (each a list of
% literals of which one at least holds).

'$fd_formula_clauses'(A #\/ B, Ctx, [C|Cs], Cs) :- !,
    '$fd_disjunct_literals'(A #\/ B, pos, Ctx, C).
'$fd_formula_clauses'(A #==> B, Ctx, Cs0, Cs) :- !,
    '$fd_conjunct_forms'(A, neg, As, []),
    '$fd_forms_literals'(As, Ctx, Ls),
    '$fd_disjunct_literals'(B, pos, Ctx, D),
    '$fd_implied_clauses'(Ls, D, Cs0, Cs).
'$fd_formula_clauses'(A #<==> B, Ctx, [[NA, LB], [LA, NB]|Cs], Cs) :- !,
    '$fd_literal'(A, LA, Ctx),
    '$fd_literal'(B, LB, Ctx),
    '$fd_negate_literal'(LA, NA),
    '$fd_negate_literal'(LB, NB).
'$fd_formula_clauses'(A #\ B, Ctx, [[LA, LB], [NA, NB]|Cs], Cs) :- !,
    '$fd_literal'(A, LA, Ctx),
    '$fd_literal'(B, LB, Ctx),
    '$fd_negate_literal'(LA, NA),
    '$fd_negate_literal'(LB, NB).
'$fd_formula_clauses'(A #/\ B, Ctx, [[LA], [LB]|Cs], Cs) :- !,
    '$fd_literal'(A, LA, Ctx),
    '$fd_literal'(B, LB, Ctx).
'$fd_formula_clauses'(#\ A, Ctx, [[NA]|Cs], Cs) :-
    '$fd_literal'(A, LA, Ctx),
    '$fd_negate_literal'(LA, NA).

% The clauses of B <=> F for B a 0/1 variable: the Tseitin clauses of F's
% connective. B <=> (P #<==> Q) and B <=> (P #\ Q) hold as
% B #<==> P #<==> Q over the literals.
'$fd_reified_clauses'(B, F, Ctx, Cs0, Cs) :-
    '$fd_var_literal'(B, pos, LB),
    '$fd_negate_literal'(LB, NB),
    (   '$fd_disjunct_forms'(F, pos, [F1, F2|Fs], [])
    ->  '$fd_forms_literals'([F1, F2|Fs], Ctx, Ls),
        '$fd_reified_disjunction'(Ls, LB, NB, Cs0, Cs)
    ;   '$fd_disjunct_forms'(F, neg, [F1, F2|Fs], [])
    ->  '$fd_forms_literals'([F1, F2|Fs], Ctx, Ls),
        '$fd_reified_disjunction'(Ls, NB, LB, Cs0, Cs)
    ;   '$fd_reified_connective'(F, LB, NB, Ctx, Cs0, Cs)
    ).

'$fd_reified_connective'(P #/\ Q, LB, NB, Ctx, [[NB, LP], [NB, LQ], [LB, NP, NQ]|Cs], Cs) :- !,
    '$fd_literal_pair'(P, LP, NP, Ctx),
    '$fd_literal_pair'(Q, LQ, NQ, Ctx).
'$fd_reified_connective'(P #\/ Q, LB, NB, Ctx, [[NB, LP, LQ], [LB, NP], [LB, NQ]|Cs], Cs) :- !,
    '$fd_literal_pair'(P, LP, NP, Ctx),
    '$fd_literal_pair'(Q, LQ, NQ, Ctx).
'$fd_reified_connective'(P #==> Q, LB, NB, Ctx, [[NB, NP, LQ], [LB, LP], [LB, NQ]|Cs], Cs) :- !,
    '$fd_literal_pair'(P, LP, NP, Ctx),
    '$fd_literal_pair'(Q, LQ, NQ, Ctx).
'$fd_reified_connective'(P #<==> Q, LB, NB, Ctx, Cs0, Cs) :- !,
    '$fd_literal_pair'(P, LP, NP, Ctx),
    '$fd_literal_pair'(Q, LQ, NQ, Ctx),
    Cs0 = [[NB, NP, LQ], [NB, LP, NQ], [LB, LP, LQ], [LB, NP, NQ]|Cs].
'$fd_reified_connective'(P #\ Q, LB, NB, Ctx, Cs0, Cs) :- !,
    '$fd_literal_pair'(P, LP, NP, Ctx),
    '$fd_literal_pair'(Q, LQ, NQ, Ctx),
    Cs0 = [[NB, LP, LQ], [NB, NP, NQ], [LB, NP, LQ], [LB, LP, NQ]|Cs].
'$fd_reified_connective'(#\ P, LB, NB, Ctx, [[NB, NP], [LB, LP]|Cs], Cs) :-
    '$fd_literal_pair'(P, LP, NP, Ctx).

'$fd_literal_pair'(F, L, N, Ctx) :-
    '$fd_literal'(F, L, Ctx),
    '$fd_negate_literal'(L, N).

% Trees of connectives read as one clause or as a conjunction of clauses,
% so that the literals a tree joins are watched together, and unifying two
% of its variables is seen by the one clause that holds them both (a helper
% variable per nested connective splits them over clauses that cannot).
% A form is Sign-G, G a formula read as it is (pos) or negated (neg).
% '$fd_disjunct_forms'(F, Sign, Fs0, Fs): the forms whose disjunction is F
% read with Sign: P #\/ Q and P #==> Q read as they are, P #/\ Q negated,
% and #\ P are opened; anything else is one form. No constraint is posted
% here, so that the shape can be looked at before any literal is made.
'$fd_disjunct_forms'(F, Sign, Fs0, Fs) :-
    (   var(F) -> Fs0 = [Sign-F|Fs]
    ;   F = (#\ A) -> '$fd_opposite_sign'(Sign, S), '$fd_disjunct_forms'(A, S, Fs0, Fs)
    ;   '$fd_disjunct_parts'(Sign, F, A, SA, B, SB)
    ->  '$fd_disjunct_forms'(A, SA, Fs0, Fs1),
        '$fd_disjunct_forms'(B, SB, Fs1, Fs)
    ;   Fs0 = [Sign-F|Fs]
    ).

'$fd_disjunct_parts'(pos, A #\/ B, A, pos, B, pos).
'$fd_disjunct_parts'(pos, A #==> B, A, neg, B, pos).
'$fd_disjunct_parts'(neg, A #/\ B, A, neg, B, neg).

% The clauses, each a list of forms, whose conjunction is F read with
% Sign: P #/\ Q read as it is, P #\/ Q and P #==> Q negated, and #\ P
% are opened; anything else is the one clause of its disjunct forms.
'$fd_conjunct_forms'(F, Sign, Cs0, Cs) :-
    (   var(F) -> Cs0 = [[Sign-F]|Cs]
    ;   F = (#\ A) -> '$fd_opposite_sign'(Sign, S), '$fd_conjunct_forms'(A, S, Cs0, Cs)
    ;   '$fd_conjunct_parts'(Sign, F, A, SA, B, SB)
    ->  '$fd_conjunct_forms'(A, SA, Cs0, Cs1),
        '$fd_conjunct_forms'(B, SB, Cs1, Cs)
    ;   '$fd_disjunct_forms'(F, Sign, C, []),
        Cs0 = [C|Cs]
    ).

'$fd_conjunct_parts'(pos, A #/\ B, A, pos, B, pos).
'$fd_conjunct_parts'(neg, A #\/ B, A, neg, B, neg).
'$fd_conjunct_parts'(neg, A #==> B, A, pos, B, neg).

'$fd_opposite_sign'(pos, neg).
'$fd_opposite_sign'(neg, pos).

% The literals of forms (or of lists of forms), left to right: a formula
% below gets its 0/1 variable here.
'$fd_forms_literals'([], _, []).
'$fd_forms_literals'([F|Fs], Ctx, [L|Ls]) :-
    (   F = [_|_] -> '$fd_forms_literals'(F, Ctx, L)
    ;   F == [] -> L = []
    ;   F = Sign-G,
        '$fd_literal'(G, L0, Ctx),
        (   Sign == pos -> L = L0 ; '$fd_negate_literal'(L0, L) )
    ),
    '$fd_forms_literals'(Fs, Ctx, Ls).

'$fd_disjunct_literals'(F, Sign, Ctx, Ls) :-
    '$fd_disjunct_forms'(F, Sign, Fs, []),
    '$fd_forms_literals'(Fs, Ctx, Ls).

% P #==> Q as clauses: each clause of #\ P joined with the literals D of Q.
'$fd_implied_clauses'([], _, Cs, Cs).
'$fd_implied_clauses'([C|Cs1], D, [CD|Cs0], Cs) :-
    append(C, D, CD),
    '$fd_implied_clauses'(Cs1, D, Cs0, Cs).

% LB <=> (L1 #\/ ... #\/ Ln): {NB, L1, ..., Ln} and {LB, ~Li} for each Li
% once. A literal that holds, or two complementary ones, make the
% disjunction true, and LB is told at once.
'$fd_reified_disjunction'(Ls0, LB, NB, Cs0, Cs) :-
    '$fd_distinct_literals'(Ls0, Ls),
    (   '$fd_tautology'(Ls) -> Cs0 = [[LB]|Cs]
    ;   Cs0 = [[NB|Ls]|Cs1],
        '$fd_literal_implies'(Ls, LB, Cs1, Cs)
    ).

'$fd_literal_implies'([], _, Cs, Cs).
'$fd_literal_implies'([L|Ls], LB, [[LB, N]|Cs0], Cs) :-
    '$fd_negate_literal'(L, N),
    '$fd_literal_implies'(Ls, LB, Cs0, Cs).

'$fd_distinct_literals'(Ls, Ms) :- '$fd_distinct_vars'(Ls, Ms).

'$fd_tautology'(Ls) :-
    member(L, Ls),
    (   L == true -> true
    ;   L = pos(B), B == 1 -> true
    ;   L = neg(B), B == 0 -> true
    ;   '$fd_negate_literal'(L, N), '$fd_memq'(N, Ls)
    ), !.

% Clauses posted: a clause with a literal that holds, or with a variable
% both positive and negative, is dropped; literals that fail are left out,
% and a literal met twice is kept once; no literal left fails, one literal
% left is told, two or more make a clause of the plug-in.
'$fd_post_clauses'([], _).
'$fd_post_clauses'([C|Cs], Shown) :-
    '$fd_clause_literals'(C, Pos0, Neg0, Holds),
    (   Holds == true -> true
    ;   '$fd_distinct_vars'(Pos0, Pos),
        '$fd_distinct_vars'(Neg0, Neg),
        (   '$fd_share_var'(Pos, Neg) -> true
        ;   '$fd_post_clause_lits'(Pos, Neg, Shown)
        )
    ),
    '$fd_post_clauses'(Cs, Shown).

% Xs without the elements met again later (compared with ==), in order. A
% long list is sorted rather than searched, as a clause over many literals
% is posted again after each unification of two of its variables.
'$fd_distinct_vars'(Xs, Ys) :-
    (   '$fd_longer_than'(Xs, 8)
    ->  (   sort(Xs, S), '$fd_same_length'(S, Xs) -> Ys = Xs
        ;   '$fd_numbered'(Xs, 0, Ps),
            keysort(Ps, Sorted),
            '$fd_last_of_runs'(Sorted, Kept),
            '$fd_swap_pairs'(Kept, ByPlace0),
            keysort(ByPlace0, ByPlace),
            '$fd_pairs_values'(ByPlace, Ys)
        )
    ;   '$fd_distinct_few'(Xs, Ys)
    ).

'$fd_distinct_few'([], []).
'$fd_distinct_few'([X|Xs], Ys) :-
    (   '$fd_memq'(X, Xs) -> Ys = Ys1 ; Ys = [X|Ys1] ),
    '$fd_distinct_few'(Xs, Ys1).

'$fd_longer_than'(Xs, N) :-
    (   N =:= 0 -> Xs = [_|_]
    ;   Xs = [_|Xs1], N1 is N - 1, '$fd_longer_than'(Xs1, N1)
    ).

'$fd_numbered'([], _, []).
'$fd_numbered'([X|Xs], I, [X-I|Ps]) :- I1 is I + 1, '$fd_numbered'(Xs, I1, Ps).

'$fd_last_of_runs'([], []).
'$fd_last_of_runs'([P|Ps], Kept) :-
    (   Ps = [Q|_], P = X-_, Q = Y-_, X == Y -> Kept = Kept1 ; Kept = [P|Kept1] ),
    '$fd_last_of_runs'(Ps, Kept1).

'$fd_swap_pairs'([], []).
'$fd_swap_pairs'([X-I|Ps], [I-X|Qs]) :- '$fd_swap_pairs'(Ps, Qs).

'$fd_pairs_values'([], []).
'$fd_pairs_values'([_-X|Ps], [X|Xs]) :- '$fd_pairs_values'(Ps, Xs).

% A variable in both lists (each without repeats).
'$fd_share_var'(Xs, Ys) :-
    (   ( '$fd_longer_than'(Xs, 8) ; '$fd_longer_than'(Ys, 8) )
    ->  sort(Xs, SX), sort(Ys, SY), '$fd_ord_share'(SX, SY)
    ;   '$fd_share_few'(Xs, Ys)
    ).

'$fd_share_few'([X|Xs], Ys) :- ( '$fd_memq'(X, Ys) -> true ; '$fd_share_few'(Xs, Ys) ).

'$fd_ord_share'([X|Xs], [Y|Ys]) :-
    compare(O, X, Y),
    (   O == (=) -> true
    ;   O == (<) -> '$fd_ord_share'(Xs, [Y|Ys])
    ;   '$fd_ord_share'([X|Xs], Ys)
    ).

'$fd_clause_literals'([], [], [], _).
'$fd_clause_literals'([L|Ls], Pos, Neg, Holds) :-
    (   L == true -> Holds = true, Pos = Pos1, Neg = Neg1
    ;   L == false -> Pos = Pos1, Neg = Neg1
    ;   L = pos(B), integer(B) -> ( B =:= 1 -> Holds = true ; true ), Pos = Pos1, Neg = Neg1
    ;   L = neg(B), integer(B) -> ( B =:= 0 -> Holds = true ; true ), Pos = Pos1, Neg = Neg1
    ;   L = pos(B) -> Pos = [B|Pos1], Neg = Neg1
    ;   L = neg(B), Pos = Pos1, Neg = [B|Neg1]
    ),
    '$fd_clause_literals'(Ls, Pos1, Neg1, Holds).

'$fd_post_clause_lits'([], [], _) :- !, fail.
'$fd_post_clause_lits'([B], [], _) :- !, '$fd_tell_interval'(B, 1, 1).
'$fd_post_clause_lits'([], [B], _) :- !, '$fd_tell_interval'(B, 0, 0).
'$fd_post_clause_lits'(Pos, Neg, Shown) :-
    '$fd_clause'(Pos, Neg, Shown).

% Two literals that hold together: for variables of the same sign a
% coreference (X = Y), of opposite signs a disequation over 0/1 variables
% (X - Y =\= 0).
'$fd_post_same'(LA, LB, Shown) :-
    (   '$fd_constant_literal'(LA) -> '$fd_post_same_constant'(LA, LB)
    ;   '$fd_constant_literal'(LB) -> '$fd_post_same_constant'(LB, LA)
    ;   '$fd_literal_var'(LA, SA, X), '$fd_literal_var'(LB, SB, Y),
        (   X == Y -> SA == SB
        ;   SA == SB -> '$fd_equal_plus'(X, Y, 0, Shown)
        ;   '$fd_literal_term'(X, TX), '$fd_literal_term'(Y, TY),
            '$fd_post_disequation'([1, -1], [TX, TY], 0)
        )
    ).

'$fd_constant_literal'(true).
'$fd_constant_literal'(false).

'$fd_post_same_constant'(C, L) :-
    (   C == true -> '$fd_post_clauses'([[L]], true) ; '$fd_negate_literal'(L, N), '$fd_post_clauses'([[N]], true) ).

'$fd_literal_var'(pos(X), pos, X).
'$fd_literal_var'(neg(X), neg, X).

% A literal for the plug-in: lit(X, Attribute, _).
'$fd_literal_term'(X, lit(X, A, _)) :- '$fd_arg_attribute'(X, 0, A).

% A clause of two or more literals, {P1, ..., Pa, ~N1, ..., ~Nb}: the
% plug-in watches two of them (or, with two, posts two implications).
'$fd_clause'(Pos, Neg, _) :-
    '$fd_literal_terms'(Pos, PTs),
    '$fd_literal_terms'(Neg, NTs),
    '$fd_post_clause'(PTs, NTs).

'$fd_literal_terms'([], []).
'$fd_literal_terms'([X|Xs], [T|Ts]) :- '$fd_literal_term'(X, T), '$fd_literal_terms'(Xs, Ts).
