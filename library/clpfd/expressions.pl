% library(clpfd): non-linear arithmetic expressions.
%
% The linear reader hands every non-linear subexpression here. It gets an
% auxiliary variable that a propagator of the plug-in ties to its value,
% and stands in the linear form as that variable:
%   X*Y*...        its factors gathered through * and unary minus: the
%                  integers multiplied into a coefficient of the linear
%                  form, a variable met N times its power (x*x=y for 2,
%                  x^y=z beyond), the powers multiplied by x*y=z
%   abs(X)         abs(x)=y (on whole domains)
%   X//Y, X/Y      x/y=z (truncating)        X div Y    x div y=z (floor)
%   X mod Y        x mod y=z                 X rem Y    x rem y=z
%   X^Y            x^y=z, or x*x=y for X^2
%   min(X, Y)      an indexical of the library, exact once two of X, Y
%                  and the value are fixed (max alike)
%   X/\Y, X\/Y, X xor Y   the bitwise propagators (their 0/1 variant when
%                  both operands are 0/1)
% An operand that is a variable or an integer stands for itself; any other
% expression gets an auxiliary variable of its own, equal to it (a linear
% one through the linear propagators). Operands that are all integers are
% evaluated. X #= E with E such an operation posts it with X as its value.
%
% Division, mod and rem by 0, and a negative power of a base other than 1
% and -1, have no value: a constraint over them does not hold. Posted, it
% fails (the divisor loses 0). Reified or negated, its truth is false when
% the value is missing: each such divisor (exponent) gets a stand-in that
% equals it while the operation is defined, the definedness a 0/1
% variable, and B <=> C becomes B <=> (Defined /\ C).

'$fd_evaluable'(_ * _).
'$fd_evaluable'(abs(_)).
'$fd_evaluable'(min(_, _)).
'$fd_evaluable'(max(_, _)).
'$fd_evaluable'(_ // _).
'$fd_evaluable'(_ / _).
'$fd_evaluable'(_ div _).
'$fd_evaluable'(_ mod _).
'$fd_evaluable'(_ rem _).
'$fd_evaluable'(_ ^ _).
'$fd_evaluable'(_ /\ _).
'$fd_evaluable'(_ \/ _).
'$fd_evaluable'(_ xor _).

% '$fd_nonlinear'(E, Ctx, V): V is an auxiliary variable (or an integer)
% with V = E.
'$fd_nonlinear'(E, Ctx, V) :- '$fd_nonlinear_into'(E, V, Ctx).

% L #= R is Z #= E for E a non-linear operation and Z a variable or an
% integer: E is then posted with Z as its value.
'$fd_direct_form'(L, R, Z, E) :-
    (   '$fd_result_term'(L), '$fd_operation'(R) -> Z = L, E = R
    ;   '$fd_result_term'(R), '$fd_operation'(L) -> Z = R, E = L
    ).

'$fd_result_term'(X) :- var(X), !.
'$fd_result_term'(X) :- integer(X), '$fd_small'(X).

% A non-linear operation that is not evaluated when read (a product with a
% constant factor is linear).
'$fd_operation'(E) :-
    nonvar(E), \+ ground(E), '$fd_evaluable'(E),
    (   E = A * B -> \+ ground(A), \+ ground(B) ; true ).

% E = Z posted, Z a variable or an integer.
'$fd_nonlinear_into'(A * B, Z, Ctx) :- !,
    '$fd_product_parts'(A * B, Ctx, C, Ps),
    (   Ps == [] -> '$fd_equal_value'(Z, C, Ctx)
    ;   C =:= 0 -> '$fd_equal_value'(Z, 0, Ctx)
    ;   C =:= 1 -> '$fd_powers_into'(Ps, Z, Ctx)
    ;   '$fd_powers_product'(Ps, P),
        '$fd_scaled'(C, P, Z, Ctx)
    ).
'$fd_nonlinear_into'(E, Z, Ctx) :-
    E =.. [Op, A|Bs],
    (   Bs = [B], B == A
    ->  '$fd_operand'(A, VA, Ctx), Vs = [VA, VA]
    ;   '$fd_operands'([A|Bs], Vs, Ctx)
    ),
    (   '$fd_integers'(Vs)
    ->  E1 =.. [Op|Vs],
        '$fd_eval'(E1, Ctx, V),
        '$fd_equal_value'(Z, V, Ctx)
    ;   '$fd_post_operation'(Op, Vs, Z, E, Ctx)
    ).

'$fd_integers'([]).
'$fd_integers'([V|Vs]) :- integer(V), '$fd_integers'(Vs).

% Z = V for an integer V.
'$fd_equal_value'(Z, V, Ctx) :-
    (   '$fd_small'(V) -> '$fd_tell_interval'(Z, V, V) ; '$fd_past_small'(V, Ctx) ).

% Each operand as a variable or an integer.
'$fd_operands'([], [], _).
'$fd_operands'([E|Es], [V|Vs], Ctx) :-
    '$fd_operand'(E, V, Ctx),
    '$fd_operands'(Es, Vs, Ctx).

'$fd_operand'(E, V, Ctx) :-
    (   var(E) -> V = E
    ;   integer(E) -> ( '$fd_small'(E) -> V = E ; '$fd_past_small'(E, Ctx) )
    ;   ground(E) -> '$fd_eval'(E, Ctx, V0), '$fd_operand'(V0, V, Ctx)
    ;   '$fd_operation'(E) -> '$fd_nonlinear_into'(E, V, Ctx)
    ;   '$fd_linear'(E, Ctx, Ts, K),
        '$fd_linear_value'(Ts, K, V, Ctx)
    ).

% V = Sum(Ts) + K: the variable itself for 1*X + 0, the constant without
% terms, else a new variable posted equal to it.
'$fd_linear_value'([], K, K, _) :- !.
'$fd_linear_value'([X-1], 0, X, _) :- !.
'$fd_linear_value'(Ts, K, V, Ctx) :-
    K1 is -K,
    '$fd_post_linear'(=, [V-(-1)|Ts], K1, Ctx, Ctx).

% '$fd_nonlinear_product'(E, Ctx, C, P): the product E is C*P, C an
% integer and P the product of E's factors that are not (a variable, or 1).
'$fd_nonlinear_product'(E, Ctx, C, P) :-
    '$fd_product_parts'(E, Ctx, C, Ps),
    (   Ps == [] -> P = 1
    ;   C =:= 0 -> P = 0
    ;   '$fd_powers_product'(Ps, P)
    ).

% The product E is C times the powers Ps (X-N: X met N times).
'$fd_product_parts'(E, Ctx, C, Ps) :-
    '$fd_factors'(E, Ctx, 1, C, Vs, []),
    msort(Vs, Sorted),
    '$fd_powers'(Sorted, Ps).

'$fd_factors'(E, Ctx, C0, C, Vs0, Vs) :-
    (   var(E) -> C = C0, Vs0 = [E|Vs]
    ;   integer(E) -> C is C0 * E, Vs0 = Vs
    ;   E = A * B
    ->  '$fd_factors'(A, Ctx, C0, C1, Vs0, Vs1),
        '$fd_factors'(B, Ctx, C1, C, Vs1, Vs)
    ;   E = - A -> C1 is -C0, '$fd_factors'(A, Ctx, C1, C, Vs0, Vs)
    ;   '$fd_operand'(E, V, Ctx),
        '$fd_factors'(V, Ctx, C0, C, Vs0, Vs)
    ).

% A sorted list of variables as X-N, N the times X is met.
'$fd_powers'([], []).
'$fd_powers'([X|Xs], [X-N|Ps]) :- '$fd_same_run'(Xs, X, 1, N, Rest), '$fd_powers'(Rest, Ps).

'$fd_same_run'([Y|Ys], X, N0, N, Rest) :- Y == X, !, N1 is N0 + 1, '$fd_same_run'(Ys, X, N1, N, Rest).
'$fd_same_run'(Ys, _, N, N, Ys).

% P, a new variable (or a variable of Ps), is the product of the powers.
'$fd_powers_product'(Ps, P) :-
    (   Ps = [X-N] -> '$fd_power'(X, N, P) ; '$fd_powers_into'(Ps, P, _) ).

% Z, a variable or an integer, is the product of the powers.
'$fd_powers_into'([X-N], Z, Ctx) :- !,
    (   N =:= 1 -> '$fd_scaled'(1, X, Z, Ctx) ; '$fd_power_into'(X, N, Z) ).
'$fd_powers_into'([X-N|Ps], Z, _) :-
    '$fd_power'(X, N, P1),
    '$fd_powers_product'(Ps, P2),
    '$fd_post_op'('x*y=z', [P1, P2, Z], minmax, 0, Z #= P1 * P2).

'$fd_power'(X, N, P) :- ( N =:= 1 -> P = X ; '$fd_power_into'(X, N, P) ).

% X^N = X holds for 0 and 1, and for -1 when N is odd: the propagators,
% which take the base and the power apart, would leave X in 0..sup.
'$fd_power_into'(X, N, Z) :-
    (   Z == X -> ( N mod 2 =:= 0 -> X in 0..1 ; X in -1..1 )
    ;   N =:= 2 -> '$fd_post_op'('x*x=y', [X, Z], minmax, 0, Z #= X * X)
    ;   '$fd_post_op'('x^y=z', [X, N, Z], dom, 0, Z #= X ^ N)
    ).

% The operation Op over the operands Vs (not all integers) with value Z.
'$fd_post_operation'(abs, [X], Z, E, _) :- !,
    '$fd_post_op'('abs(x)=y', [X, Z], dom, 0, Z #= E).
% A division whose value is plain: X op X (1 for the quotients, 0 for the
% remainders) and 0 op Y (0) are defined where the divisor is not 0, and a
% remainder by 1 or -1 is 0. A remainder is smaller than its divisor in
% magnitude, so X mod Y = Y and X rem Y = Y have no solution (the
% propagator would move Y's bound one step a round to the end of the small
% integers where Y is unbounded).
'$fd_post_operation'(Op, [X, Y], Z, E, Ctx) :-
    '$fd_division'(Op, Key), !,
    (   Y == 0 -> fail
    ;   ( X == Y ; X == 0 )
    ->  '$fd_exclude'([Y], [0], Ctx),
        '$fd_self_division'(Op, V),
        (   X == 0 -> '$fd_equal_value'(Z, 0, Ctx) ; '$fd_equal_value'(Z, V, Ctx) )
    ;   ( Y == 1 ; Y == -1 ), '$fd_self_division'(Op, 0)
    ->  '$fd_equal_value'(Z, 0, Ctx)
    ;   Y == 1 -> '$fd_scaled'(1, X, Z, Ctx)
    ;   Y == -1 -> '$fd_scaled'(-1, X, Z, Ctx)
    ;   Z == Y, '$fd_self_division'(Op, 0) -> fail
    ;   Z == X -> '$fd_division_keeps'(Op, X, Y)
    ;   '$fd_post_op'(Key, [X, Y, Z], minmax, 0, Z #= E)
    ).
'$fd_post_operation'(^, [X, Y], Z, E, Ctx) :- !,
    (   Y == 0 -> '$fd_equal_value'(Z, 1, Ctx)
    ;   Y == 1 -> '$fd_scaled'(1, X, Z, Ctx)
    ;   Z == X, integer(Y), Y >= 2 -> '$fd_power_into'(X, Y, Z)
    ;   Z == X, Y == X -> X in -1 \/ 1    % 0^0 is 1
    ;   Y == 2 -> '$fd_post_op'('x*x=y', [X, Z], minmax, 0, Z #= E)
    ;   '$fd_post_op'('x^y=z', [X, Y, Z], dom, 0, Z #= E)
    ).
% min(X, X) and max(X, X) are X: the indexicals, which take each argument
% apart from the other, would leave X's domain wider than Z's.
'$fd_post_operation'(Op, [X, Y], Z, _, Ctx) :-
    ( Op == min ; Op == max ), X == Y, !,
    '$fd_scaled'(1, X, Z, Ctx).
% An argument held at a fixed offset C from the value (a coreference, Z - 1
% for Z, say) is never the value: max(Z + C, Y) = Z is Z = Y for C below
% 0 and has no solution above (min the other way round). The indexicals,
% which take the two apart, would leave Z's domain wide, and a hole in it
% would widen one value a round.
'$fd_post_operation'(Op, [X, Y], Z, _, Ctx) :-
    ( Op == min ; Op == max ),
    (   '$fd_coreference_offset'(X, Z, C), Other = Y
    ;   '$fd_coreference_offset'(Y, Z, C), Other = X
    ),
    C =\= 0, !,
    ( Op == max -> C < 0 ; C > 0 ),
    '$fd_scaled'(1, Other, Z, Ctx).
'$fd_post_operation'(min, [X, Y], Z, _, _) :- !,
    '$fd_post_library'('min(x,y)=z'(X, Y, Z)).
'$fd_post_operation'(max, [X, Y], Z, _, _) :- !,
    '$fd_post_library'('max(x,y)=z'(X, Y, Z)).
% X /\ X and X \/ X are X, X xor X is 0.
'$fd_post_operation'(Op, [X, Y], Z, _, Ctx) :-
    '$fd_bitwise'(Op, _), X == Y, !,
    (   Op == (xor) -> '$fd_equal_value'(Z, 0, Ctx) ; '$fd_scaled'(1, X, Z, Ctx) ).
'$fd_post_operation'(Op, [X, Y], Z, E, _) :-
    '$fd_bitwise'(Op, Key),
    (   var(Z), '$fd_within_boolean'(X), '$fd_within_boolean'(Y), \+ '$fd_attribute'(Z, _)
    ->  '$fd_tell_interval'(Z, 0, 1),
        Kind = 1
    ;   Kind = 0
    ),
    '$fd_post_op'(Key, [X, Y, Z], dom, Kind, Z #= E).

% An indexical constraint of the library, posted.
'$fd_post_library'(G) :-
    functor(G, N, _),
    '$fd_library_def'(N, Def),
    '$fd_check_arguments'(G, Tuple),
    '$fd_arg_attribute'(1, 0, BA),
    '$fd_post_reified'(Def, G, Tuple, 1, BA).

% X op Y = X, posted as what it says of X and Y: the propagators, which
% take the dividend and the value apart, would leave X = X // -1 with X
% open. A quotient keeps 0 and keeps X when Y is 1 (floored, -1 by any
% Y >= 2 too); a remainder keeps the X smaller than Y in magnitude (for
% mod, of Y's sign or 0: compared linearly, as a product of the two could
% pass the integer limit).
'$fd_division_keeps'(Op, X, Y) :-
    (   ( Op == (//) ; Op == (/) ) -> Y #\= 0, X #= 0 #\/ Y #= 1
    ;   Op == (div) -> Y #\= 0, Y #= 1 #\/ (X #>= -1 #/\ X #=< 0 #/\ (X #= 0 #\/ Y #>= 2))
    ;   Op == (rem) -> abs(X) #< abs(Y)
    ;   X #>= 0 #/\ Y #> X #\/ X #=< 0 #/\ Y #< X
    ).

% X op X for a division op.
'$fd_self_division'(//, 1).
'$fd_self_division'(/, 1).
'$fd_self_division'(div, 1).
'$fd_self_division'(mod, 0).
'$fd_self_division'(rem, 0).

'$fd_division'(//, 'x/y=z').
'$fd_division'(/, 'x/y=z').
'$fd_division'(div, 'x div y=z').
'$fd_division'(mod, 'x mod y=z').
'$fd_division'(rem, 'x rem y=z').

'$fd_bitwise'(/\, 'x/\\y=z').
'$fd_bitwise'(\/, 'x\\/y=z').
'$fd_bitwise'(xor, 'x\\y=z').

'$fd_within_boolean'(X) :-
    '$fd_bounds'(X, Min, Max),
    integer(Min), Min >= 0,
    integer(Max), Max =< 1.

% Z = C * X, linear (C gathered from the factors of a product may pass the
% small integers: Y #= 2 * X * (2^60 - 5) * X).
'$fd_scaled'(C, X, Z, Ctx) :-
    (   integer(X) -> V is C * X, '$fd_equal_value'(Z, V, Ctx)
    ;   C =:= 0 -> '$fd_equal_value'(Z, 0, Ctx)
    ;   Z == X -> ( C =:= 1 -> true ; '$fd_equal_value'(X, 0, Ctx) )
    ;   '$fd_coefficient'(C, Ctx),
        '$fd_post_linear'(=, [Z-(-1), X-C], 0, Ctx, Ctx)
    ).

% A propagator of the plug-in over the variables (pairs of a variable and
% its attribute in its state), woken by Event on each, requeued by its own
% changes (flag 4). The bitwise ones carry the kind in their seventh state
% argument.
'$fd_post_op'(Key, Xs, Event, Kind, Shown) :-
    '$fd_op_pairs'(Xs, Event, Pairs, Events),
    (   Pairs = [P1, P2, P3], '$fd_bitwise'(_, Key)
    ->  State = s(P1, P2, P3, 0, 0, 0, Kind, _, 0)
    ;   Pairs = [P1, P2, P3] -> State = s(P1, P2, P3, _, 0)
    ;   Pairs = [P1, P2], State = s(P1, P2, _, 0)
    ),
    Goal =.. [Key|Xs],
    '$fd_post_global'(Goal, State, 4, Shown, Events, _).

'$fd_op_pairs'([], _, [], []).
'$fd_op_pairs'([X|Xs], Event, [p(X, A)|Ps], [E|Es]) :-
    '$fd_arg_attribute'(X, 0, A),
    E =.. [Event, X],
    '$fd_op_pairs'(Xs, Event, Ps, Es).

% ---------------------------------------------------------------------------
% Definedness, for a comparison whose truth is reified or negated.

% '$fd_defined'(E, Ctx, E1, D): E1 is E with every divisor (and exponent)
% of a partial operation replaced by a stand-in that equals it while the
% operation is defined; D is 1 (always defined), 0 (never) or a formula
% over 0/1 variables that holds exactly when every operation is defined.
'$fd_defined'(E, Ctx, E1, D) :-
    (   '$fd_plain_operands'(E)
    ->  E1 = E, D = 1
    ;   '$fd_defined'(E, Ctx, E1, Ds, []),
        '$fd_conjunction'(Ds, D)
    ).

% A - B over a variable and a variable or integer (a reified comparison of
% two of them, B #<==> (X #= 3)): no operation to define.
'$fd_plain_operands'(E) :-
    nonvar(E), E = A - B,
    (   var(A) -> ( var(B) -> true ; integer(B) )
    ;   integer(A), var(B)
    ).

'$fd_defined'(E, _, E, Ds, Ds) :- var(E), !.
'$fd_defined'(E, _, E, Ds, Ds) :- integer(E), !.
'$fd_defined'(E, Ctx, E1, Ds0, Ds) :- ground(E), !,
    (   '$fd_eval'(E, Ctx, V)
    ->  ( '$fd_small'(V) -> true ; '$fd_operation_values'(E, Ctx) ),
        E1 = V, Ds0 = Ds
    ;   E1 = 0, Ds0 = [0|Ds]
    ).
'$fd_defined'(E, Ctx, E1, Ds0, Ds) :-
    compound(E), '$fd_partial'(E, Op, A, B), !,
    '$fd_defined'(A, Ctx, A1, Ds0, Ds1),
    '$fd_defined'(B, Ctx, B1, Ds1, Ds2),
    '$fd_defined_op'(Op, A1, B1, Ctx, E1, Ds2, Ds).
'$fd_defined'(E, Ctx, E1, Ds0, Ds) :-
    compound(E), ( '$fd_evaluable'(E) ; '$fd_linear_op'(E) ), !,
    E =.. [Op|As],
    '$fd_defined_args'(As, Ctx, As1, Ds0, Ds),
    E1 =.. [Op|As1].
'$fd_defined'(E, _, E, Ds, Ds).

'$fd_defined_args'([], _, [], Ds, Ds).
'$fd_defined_args'([A|As], Ctx, [A1|As1], Ds0, Ds) :-
    '$fd_defined'(A, Ctx, A1, Ds0, Ds1),
    '$fd_defined_args'(As, Ctx, As1, Ds1, Ds).

'$fd_linear_op'(_ + _).
'$fd_linear_op'(_ - _).
'$fd_linear_op'(- _).
'$fd_linear_op'(+ _).

'$fd_partial'(A // B, //, A, B).
'$fd_partial'(A / B, /, A, B).
'$fd_partial'(A div B, div, A, B).
'$fd_partial'(A mod B, mod, A, B).
'$fd_partial'(A rem B, rem, A, B).
'$fd_partial'(A ^ B, ^, A, B).

% A partial operation over defined operands: a constant divisor is kept
% (0 makes it undefined); otherwise the divisor's stand-in G, with
% D <=> (B #\= 0) and D #==> (G #= B). A power is defined for an exponent
% >= 0 and for the bases 1 and -1. X op X and 0 op Y are defined where
% the divisor is not 0, and their value is plain.
'$fd_defined_op'(Op, A, B, Ctx, E1, Ds0, Ds) :-
    (   Op \== (^), integer(B)
    ->  (   B =:= 0 -> E1 = 0, Ds0 = [0|Ds] ; E1 =.. [Op, A, B], Ds0 = Ds )
    ;   Op \== (^), ( A == B ; A == 0 )
    ->  '$fd_operand'(B, VB, Ctx),
        '$fd_reify'(VB #\= 0, D, Ctx),
        (   A == 0 -> E1 = 0 ; '$fd_self_division'(Op, E1) ),
        Ds0 = [D|Ds]
    ;   Op == (^), integer(B), B >= 0
    ->  E1 = A ^ B, Ds0 = Ds
    ;   Op == (^), integer(A), integer(B)
    ->  (   abs(A) =:= 1 -> E1 = A ^ B, Ds0 = Ds ; E1 = 0, Ds0 = [0|Ds] )
    ;   '$fd_operand'(B, VB, Ctx),
        (   Op == (^)
        ->  '$fd_operand'(A, VA, Ctx),
            '$fd_reify'(VB #>= 0 #\/ VA #= 1 #\/ VA #= -1, D, Ctx)
        ;   VA = A,
            '$fd_reify'(VB #\= 0, D, Ctx)
        ),
        '$fd_post_true'(D #==> (G #= VB), Ctx),
        E1 =.. [Op, VA, G],
        Ds0 = [D|Ds]
    ).

'$fd_conjunction'(Ds, D) :-
    (   '$fd_member_eq'(0, Ds) -> D = 0
    ;   '$fd_conjoin'(Ds, 1, D)
    ).

'$fd_member_eq'(X, [Y|Ys]) :- ( X == Y -> true ; '$fd_member_eq'(X, Ys) ).

'$fd_conjoin'([], D, D).
'$fd_conjoin'([X|Xs], D0, D) :-
    (   X == 1 -> D1 = D0 ; D0 == 1 -> D1 = X ; D1 = (D0 #/\ X) ),
    '$fd_conjoin'(Xs, D1, D).

% B <=> (D /\ Sum(Ts) Rel K) for a comparison with definedness D.
'$fd_reify_defined'(D, Rel, Ts, K, B, F, Ctx) :-
    (   D == 1 -> '$fd_reify_linear'(Rel, Ts, K, B, F, Ctx)
    ;   D == 0 -> '$fd_boolean'(B, Ctx), B = 0
    ;   '$fd_reify_linear'(Rel, Ts, K, B1, F, Ctx),
        '$fd_reify'(D #/\ B1, B, Ctx),
        '$fd_defined_record'(B #<==> F)
    ).

% not (D /\ Sum(Ts) Rel K).
'$fd_post_false_defined'(D, Rel, Ts, K, F, Ctx) :-
    (   D == 1
    ->  '$fd_negate_rel'(Rel, Ts, K, Rel2, Ts2, K2),
        '$fd_post_linear'(Rel2, Ts2, K2, Ctx, #\ F)
    ;   D == 0 -> true
    ;   '$fd_reify_linear'(Rel, Ts, K, B1, F, Ctx),
        '$fd_post_false'(D #/\ B1, Ctx),
        '$fd_defined_record'(#\ F)
    ).

% A comparison read over stand-ins is recorded on its own variables, as G:
% a stand-in is a variable of its own, which the constraints that name it
% hold apart from the divisor (B #<==> (1 #= Z mod X), Z = X would leave
% B open, where Z mod Z is 0 wherever it is defined). Once two of the
% variables are unified, the merge (library(clpfd/domsolve)) retires the
% record and posts G again over the one variable; the constraints posted
% for G before stay, and still hold. The record prunes nothing, and goes
% once fewer than two of its variables are open (no unification of two of
% them is left to see). It shows no residual goal: the constraints posted
% for G show it.
'$fd_defined_record'(G) :-
    term_variables(G, Vs),
    (   Vs = [_, _|_]
    ->  '$fd_value_events'(Vs, Events),
        '$fd_post_global'(defined_record(G), Vs, 0, true, Events, _)
    ;   true
    ).

'$fd_value_events'([], []).
'$fd_value_events'([X|Xs], [val(X)|Es]) :- '$fd_value_events'(Xs, Es).

% U and V are held at a fixed offset by a coreference: U = V + C. (The
% entries of a coreference list are K-Attribute, a variable's value the
% list's base less its K.)
'$fd_coreference_offset'(U, V, C) :-
    var(U), var(V), U \== V,
    '$fd_attribute'(U, A), '$fd_attribute'(V, B),
    arg(6, A, AM), get_mutable(L, AM),
    arg(6, B, BM), get_mutable(M, BM),
    L == M,
    '$fd_coreference_key'(L, U, KU),
    '$fd_coreference_key'(L, V, KV),
    C is KV - KU.

'$fd_coreference_key'(L, V, K) :-
    nonvar(L), L = [K0-A|T],
    (   arg(2, A, W), W == V -> K = K0 ; '$fd_coreference_key'(T, V, K) ).

% ---------------------------------------------------------------------------
% Comparisons decided past the small integers.

% '$fd_past_reading'(Rel, L, R, Reading): L Rel R holds an operation whose
% values reach past the small integers for some values of its operands
% (X^3 with X in 1048570..1048580 passes 2^60 at X = 2^20; over integers
% only, 1073741825^3). Its auxiliary variable could hold none of those
% values, and its propagator would report the overflow where no variable
% of the model takes one. Reading is truth(T) when the ranges of L and R,
% read in exact arithmetic, decide the truth T (0 or 1): B #<==> (X^3 #= 5)
% is B = 0 for X near 2^30, bound or not. Otherwise it is wait: the
% comparison is read again once a variable of it is bound, and a bound
% operand either decides it or leaves an operation whose values are all
% small integers. Fails when no operation reaches past the small integers
% (the propagators decide the comparison), and for an operation whose
% range is not read here (a partial one may have no value).
'$fd_past_reading'(Rel, L, R, Reading) :-
    (   '$fd_has_operation'(L) -> true ; '$fd_has_operation'(R) ),
    '$fd_exact_range'(L, LL, LH, 0, P1),
    '$fd_exact_range'(R, RL, RH, P1, P),
    P == 1,
    DL is LL - RH, DH is LH - RL,
    (   '$fd_range_truth'(Rel, DL, DH, T) -> Reading = truth(T)
    ;   '$fd_bounded_operands'(L), '$fd_bounded_operands'(R), Reading = wait
    ).

% Every variable that is an operand of a non-linear operation in E has a
% bounded domain.
'$fd_bounded_operands'(E) :-
    (   var(E) -> true
    ;   integer(E) -> true
    ;   '$fd_linear_op'(E) -> E =.. [_|As], '$fd_all_bounded_operands'(As)
    ;   term_variables(E, Vs), '$fd_bounded_vars'(Vs)
    ).

'$fd_all_bounded_operands'([]).
'$fd_all_bounded_operands'([E|Es]) :- '$fd_bounded_operands'(E), '$fd_all_bounded_operands'(Es).

'$fd_bounded_vars'([]).
'$fd_bounded_vars'([V|Vs]) :- '$fd_bounds'(V, L, H), integer(L), integer(H), '$fd_bounded_vars'(Vs).

% E holds a non-linear operation (looked for first: most comparisons have
% none).
'$fd_has_operation'(E) :-
    compound(E),
    (   '$fd_linear_op'(E) -> arg(1, E, A), ( '$fd_has_operation'(A) -> true ; arg(2, E, B), '$fd_has_operation'(B) )
    ;   E = A * B, ( integer(A) ; integer(B) ), \+ ground(E)
    ->  ( '$fd_has_operation'(A) -> true ; '$fd_has_operation'(B) )
    ;   '$fd_evaluable'(E)
    ).

'$fd_range_truth'(=, DL, DH, T) :- ( DL > 0 ; DH < 0 ), !, T = 0.
'$fd_range_truth'(=, 0, 0, 1).
'$fd_range_truth'(\=, DL, DH, T) :- '$fd_range_truth'(=, DL, DH, T0), T is 1 - T0.
'$fd_range_truth'(<, DL, DH, T) :- ( DH < 0 -> T = 1 ; DL >= 0, T = 0 ).
'$fd_range_truth'(>, DL, DH, T) :- ( DL > 0 -> T = 1 ; DH =< 0, T = 0 ).
'$fd_range_truth'(=<, DL, DH, T) :- ( DH =< 0 -> T = 1 ; DL > 0, T = 0 ).
'$fd_range_truth'(>=, DL, DH, T) :- ( DL >= 0 -> T = 1 ; DH < 0, T = 0 ).

% '$fd_exact_range'(E, Lo, Hi, P0, P): every value of E lies in Lo..Hi;
% P is 1 when P0 is, or when some values of an operation of E lie past the
% small integers. A variable is read as the small integers of its domain
% (an open one holds no value past them); a repeated one as independent
% occurrences, which widens the range and keeps it sound.
'$fd_exact_range'(E, Lo, Hi, P0, P) :-
    (   var(E) -> '$fd_bounds'(E, Lo0, Hi0), '$fd_small_bounds'(Lo0, Hi0, Lo, Hi), P = P0
    ;   integer(E) -> Lo = E, Hi = E, P = P0
    ;   '$fd_range_op'(E, A, B, Op)
    ->  '$fd_exact_range'(A, AL, AH, P0, P1),
        '$fd_exact_range'(B, BL, BH, P1, P2),
        '$fd_op_range'(Op, AL, AH, BL, BH, Lo, Hi),
        '$fd_range_past'(Op, Lo, Hi, P2, P)
    ;   E = A ^ Y
    ->  '$fd_exact_range'(Y, YL, YH, P0, P1), YL >= 0, YH =< 256,
        '$fd_exact_range'(A, AL, AH, P1, P2),
        '$fd_powers_range'(AL, AH, YL, YH, Lo, Hi),
        '$fd_range_past'(^, Lo, Hi, P2, P)
    ;   E = abs(A)
    ->  '$fd_exact_range'(A, AL, AH, P0, P1),
        (   AL >= 0 -> Lo = AL, Hi = AH
        ;   AH =< 0 -> Lo is -AH, Hi is -AL
        ;   Lo = 0, Hi is max(-AL, AH)
        ),
        '$fd_range_past'(abs, Lo, Hi, P1, P)
    ;   E = - A -> '$fd_exact_range'(A, AL, AH, P0, P), Lo is -AH, Hi is -AL
    ;   E = + A -> '$fd_exact_range'(A, Lo, Hi, P0, P)
    ).

'$fd_small_bounds'(Lo0, Hi0, Lo, Hi) :-
    ( Lo0 == inf -> Lo = -1152921504606846976 ; Lo = Lo0 ),
    ( Hi0 == sup -> Hi = 1152921504606846975 ; Hi = Hi0 ).

'$fd_range_op'(A + B, A, B, +).
'$fd_range_op'(A - B, A, B, -).
'$fd_range_op'(A * B, A, B, Op) :- ( ( integer(A) ; integer(B) ) -> Op = scaled ; Op = (*) ).
'$fd_range_op'(min(A, B), A, B, min).
'$fd_range_op'(max(A, B), A, B, max).
'$fd_range_op'(A // B, A, B, //).
'$fd_range_op'(A / B, A, B, //).
'$fd_range_op'(A div B, A, B, div).

% A quotient over the divisor's values of one sign is monotone in each
% operand: its range is the hull of the corners over the divisor's
% negative and positive parts. A divisor that may be 0 leaves the
% quotient's definedness open: no range.
'$fd_op_range'(Op, AL, AH, BL, BH, Lo, Hi) :-
    ( Op == (//) ; Op == (div) ), !,
    ( BL > 0 ; BH < 0 ),
    findall(V, ( member(A, [AL, AH]), member(D, [BL, BH]), Q =.. [Op, A, D], V is Q ), Vs),
    min_list(Vs, Lo), max_list(Vs, Hi).
'$fd_op_range'(+, AL, AH, BL, BH, Lo, Hi) :- Lo is AL + BL, Hi is AH + BH.
'$fd_op_range'(-, AL, AH, BL, BH, Lo, Hi) :- Lo is AL - BH, Hi is AH - BL.
'$fd_op_range'(scaled, AL, AH, BL, BH, Lo, Hi) :- '$fd_op_range'(*, AL, AH, BL, BH, Lo, Hi).
'$fd_op_range'(*, AL, AH, BL, BH, Lo, Hi) :-
    P1 is AL * BL, P2 is AL * BH, P3 is AH * BL, P4 is AH * BH,
    Lo is min(min(P1, P2), min(P3, P4)),
    Hi is max(max(P1, P2), max(P3, P4)).
'$fd_op_range'(min, AL, AH, BL, BH, Lo, Hi) :- Lo is min(AL, BL), Hi is min(AH, BH).
'$fd_op_range'(max, AL, AH, BL, BH, Lo, Hi) :- Lo is max(AL, BL), Hi is max(AH, BH).

% A range holding A^Y for A in AL..AH and Y in YL..YH (YL >= 0): exact
% for a fixed exponent and for a base of one sign at least 1, wider
% otherwise.
'$fd_powers_range'(AL, AH, YL, YH, Lo, Hi) :-
    Mag is max(abs(AL), abs(AH)),
    (   YL =:= YH -> '$fd_power_range'(YL, AL, AH, Lo, Hi)
    ;   Mag =< 1 -> Lo = -1, Hi = 1
    ;   AL >= 1 -> Lo is AL ^ YL, Hi is AH ^ YH
    ;   Hi is Mag ^ YH,
        ( AL < 0 -> Lo is -Hi ; Lo = 0 )
    ).

% The range of A^N over A in AL..AH (N >= 0; 0^0 is 1).
'$fd_power_range'(N, AL, AH, Lo, Hi) :-
    (   N =:= 0 -> Lo = 1, Hi = 1
    ;   N mod 2 =:= 1 -> Lo is AL ^ N, Hi is AH ^ N
    ;   AL >= 0 -> Lo is AL ^ N, Hi is AH ^ N
    ;   AH =< 0 -> Lo is AH ^ N, Hi is AL ^ N
    ;   Lo = 0, Hi is max(AL ^ N, AH ^ N)
    ).

% P is 1 when P0 is, or when some of the values Lo..Hi of the operation E
% lie past the small integers. A sum and a product by an integer are left
% out: they are linear, and the linear propagator takes their terms past
% the small integers.
'$fd_range_past'(Op, Lo, Hi, P0, P) :-
    (   P0 == 1 -> P = 1
    ;   ( Hi > 1152921504606846975 ; Lo < -1152921504606846976 ),
        \+ '$fd_linear_range_op'(Op)
    ->  P = 1
    ;   P = P0
    ).

'$fd_linear_range_op'(+).
'$fd_linear_range_op'(-).
'$fd_linear_range_op'(scaled).
