% Goals that a unification of two domain variables wakes through
% propagation, and that suspend again on the variable being bound: the
% solver's check binds A (A #<==> C #>= 1 with C and B in 1..2 once
% unified), A's goal then waits on C, and must wake when C (now B) is
% bound. They were dropped with the goal list of the bound variable, so
% dif/2, freeze/2 and when/2 stopped holding.

case(dif_unified, B, ( A in 0..1, B in 1..2, C in 0..2, dif(A-C, 1-1), A #<==> C #>= 1, B = C, label([B]) ), [2]).
case(dif_unified_back, B, ( A in 0..1, B in 1..2, C in 0..2, dif(A-C, 1-1), A #<==> C #>= 1, C = B, label([B]) ),
     [2]).
case(freeze_nested, W, ( A in 0..1, B in 1..2, C in 0..2, freeze(A, freeze(C, W = woken)), A #<==> C #>= 1,
     B = C, B = 1 ), [woken]).
case(when_ground, W, ( A in 0..1, B in 1..2, C in 0..2, when(ground(A-C), W = woken), A #<==> C #>= 1, B = C,
     B = 2 ), [woken]).
case(when_nonvars, W, ( A in 0..1, B in 1..2, C in 0..2, when(( nonvar(A), nonvar(C) ), W = woken),
     A #= min(C, 1), B = C, B = 1 ), [woken]).
% Through a table constraint and a labeling, as a random model found it.
case(when_table, [A, B], ( A in 0..1, B in 1..2, C in 0..2, when(ground(A-C), A + C =\= 2),
     tuples_in([[A, C]], [[0, 0], [1, 1], [1, 2]]), B = C, label([B]) ), [[1, 2]]).
% The goal waits on the variable through a residual goal too.
case(residual_goal, G, ( A in 0..1, B in 1..2, C in 0..2, dif(A-C, 1-1), A #<==> C #>= 1, B = C,
     copy_term(B, _, Gs), ( member(G0, Gs), G0 = dif(_, _) -> G = dif ; G = none ) ), [dif]).
% Bound to an integer: the solver's check binds the variable itself.
case(integer_binding, W, ( X in 0..1, A #= X, freeze(A, freeze(X, W = woken)), X = 1 ), [woken]).
% The woken goal undone with the unification, and the goals still wait.
case(undone, [B, W], ( A in 0..1, B in 1..2, C in 0..2, freeze(A, freeze(C, W = woken)), A #<==> C #>= 1,
     ( B = C, fail ; true ), C = 1 ), [[_, woken]]).
