% Operations whose operands are one variable (or one expression) twice, or
% a constant that decides the value: X // X is 1 and X mod X is 0 where X
% is not 0, X xor X is 0, X /\ X is X. Their value is known when posted,
% over any domain, also unbounded ones and ones at the ends of the small
% integers; reified, their truth is that of X #\= 0. A seeded random part
% (LV_OPERANDS_SEED, LV_OPERANDS_INSTANCES) checks expressions with
% repeated operands, posted or reified, before or after the domains, with
% variables unified after posting and after a failed branch, against an
% enumeration. An operation met twice among the summands of one constraint
% stands for one value (abs(X) #< abs(X) fails at once).

top(T) :- T is 2^60 - 1.
bottom(B) :- B is -(2^60).

case(div_self, [X, Z], ( X // X #= Z, X = 7 ), [[7, 1]]).
case(div_self_zero, Z, ( X // X #= Z, X = 0 ), []).
case(div_self_value, Z, X // X #= Z, [1]).
case(truncating_self_value, Z, X / X #= Z, [1]).
case(floor_self_value, Z, X div X #= Z, [1]).
case(mod_self_value, Z, X mod X #= Z, [0]).
case(rem_self_value, Z, X rem X #= Z, [0]).
case(mod_self_one, x, X mod X #= 1, []).
case(rem_self_nonzero, x, X rem X #\= 0, []).
case(div_self_not_one, x, X // X #\= 1, []).
case(div_self_two, x, X div X #= 2, []).
case(mod_self_excludes_zero, x, ( X mod X #= 0, X = 0 ), []).
case(self_in_sum, Z, Z #= X mod X + 3 * (X // X), [3]).
case(self_at_top, [X, Z], ( top(T), X #= T, Z #= X // X ), [[T, 1]]) :- top(T).
case(self_at_bottom, [X, Z], ( bottom(B), X #= B, Z #= X rem X ), [[B, 0]]) :- bottom(B).
case(self_near_ends, Z, ( top(T), bottom(B), X in B..T, Z #= X div X - X mod X ), [1]).
case(zero_dividend, Z, ( 0 // _X #= Z ), [0]).
% A remainder equal to its divisor: no solution (with the divisor unbounded
% below, the propagator moved its bound one step a round to the end of the
% small integers and raised an overflow).
case(mod_equal_divisor, x, ( V in 1..4, D #< 0, V mod D #= D ), []).
case(mod_equal_divisor_open, x, ( _ mod D #= D ), []).
case(rem_equal_divisor_open, x, ( _ rem D #= D ), []).
case(mod_equal_divisor_later, x, ( V mod D #= D, V in 1..4 ), []).
case(mod_equal_divisor_unified, x, ( V in 1..4, D #< 0, Z #= V mod D, Z = D ), []).
case(mod_equal_divisor_reified, x, ( V in 1..4, D #< 0, B #<==> (V mod D #= D), B = 1 ), []).
case(zero_dividend_zero_divisor, z, ( 0 mod X #= _, X = 0 ), []).
case(rem_by_one, Z, _X rem 1 #= Z, [0]).
case(mod_by_minus_one, Z, _X mod -1 #= Z, [0]).
case(expression_self, Z, ( (X - Y) // (X - Y) #= Z ), [1]).
case(expression_self_zero, z, ( (X - Y) // (X - Y) #= _, X = Y ), []).
case(expression_self_unified, z, ( (X - Y) mod (X - Y) #= _, X = 3, Y = 3 ), []).
case(xor_self, Z, X xor X #= Z, [0]).
case(and_self, [X, Z], ( X /\ X #= Z, Z = 5 ), [[5, 5]]).
case(or_self_bottom, [X, Z], ( bottom(B), X \/ X #= Z, X = B ), [[B, B]]) :- bottom(B).
case(reified_self, [X, B], ( B #<==> (X mod X #= 0), X in -1..1, label([X, B]) ), [[-1, 1], [0, 0], [1, 1]]).
case(reified_self_fixed, X, ( B #<==> (X // X #= 1), B = 0 ), [0]).
case(reified_self_true, [X, B], ( B #<==> (X // X #= 1), X = 9 ), [[9, 1]]).
case(negated_self, X, ( #\ (X rem X #= 0) ), [0]).
case(reified_zero_dividend, [X, B], ( B #<==> (0 div X #= 0), X in 0..1, label([X]) ), [[0, 0], [1, 1]]).
% One operation met twice among the summands is one value.
case(abs_twice_less, x, abs(X) #< abs(X), []).
case(abs_twice_difference, Z, abs(X) - abs(X) #= Z, [0]).
case(mod_twice_difference, Z, ( X mod 3 - X mod 3 #= Z ), [0]).
case(product_twice_reified, B, ( B #<==> (X * Y #> X * Y) ), [0]).
case(abs_twice_scaled, [X, Z], ( 2 * abs(X) - abs(X) #= Z, X = -4 ), [[-4, 4]]).
case(abs_twice_after_failed_branch, x, ( ( abs(X) #= 2, X = 2, fail ; true ), abs(X) #> abs(X) ), []).
case(self_after_failed_branch, Z, ( ( X = 0, X // X #= _ ; X // X #= Z ) ), [1]).

% ---------------------------------------------------------------------------
% Random expressions with repeated operands against enumeration.

test(random_repeated_operands, random_instances).

random_instances :-
    (   getenv('LV_OPERANDS_SEED', S) -> atom_number(S, Seed) ; Seed = 4711 ),
    (   getenv('LV_OPERANDS_INSTANCES', N) -> atom_number(N, Count) ; Count = 300 ),
    format("repeated operands: seed ~d, ~d instances~n", [Seed, Count]),
    bb_put(seed, Seed),
    forall(between(1, Count, I), instance_matches(I)).

instance_matches(I) :-
    Vars = [X, Y, Z, B],
    Doms = [-3..3, -2..2, -4..4, 0..1],
    expression([X, Y], 2, E),
    pick([c(Z #= E), c(E #= Z), c(E #\= Z), c(E #< Z), c(E #>= 1), r(B #<==> (E #= Z)), r(B #<==> (E #\= 0)),
          r(B #==> (E #> Y)), n(#\ (E #= Z))], C0),
    constraint(C0, C),
    pick([domains_first, constraint_first, unified, failed_branch], How),
    brute_force(Vars, Doms, [C], Expected0),
    (   How == unified -> include(same_xy, Expected0, Expected) ; Expected = Expected0 ),
    copy_term(Vars-C, Vs-C1),
    catch(findall(Vs, ( post(How, Vs, Doms, C1), label(Vs) ), Got0), Ball, Got0 = ball(Ball)),
    (   Got0 = ball(_) -> Got = Got0 ; msort(Got0, Got) ),
    (   Got == Expected -> true
    ;   format("instance ~d (~w): ~q~n  expected ~q~n  got ~q~n", [I, How, Vars-C, Expected, Got]),
        fail
    ).

constraint(c(C), C).
constraint(r(C), C).
constraint(n(C), C).

same_xy([X, X|_]).

% The operands get their domains first (over unbounded operands, bounds
% propagation around X - abs(X) #>= 1 runs to the ends of the small
% integers), the value and the truth before or after the constraint.
post(domains_first, Vs, Doms, C) :- post_domains(Vs, Doms), call(C).
post(constraint_first, [X, Y|Vs], [DX, DY|Ds], C) :- post_domains([X, Y], [DX, DY]), call(C), post_domains(Vs, Ds).
post(unified, [X, Y|Vs], Doms, C) :- post_domains([X, Y|Vs], Doms), call(C), X = Y.
post(failed_branch, [X, Y|Vs], [DX, DY|Ds], C) :-
    post_domains([X, Y], [DX, DY]),
    (   call(C), X = 0, Y = 1, fail ; true ),
    call(C), post_domains(Vs, Ds).

% An expression over the variables, its binary operations often given one
% operand twice.
expression(Vars, D, E) :-
    (   D =:= 0 -> pick([var, var, var, int], K) ; pick([var, int, op, op, op, op], K) ),
    expression(K, Vars, D, E).

expression(var, Vars, _, E) :- pick(Vars, E).
expression(int, _, _, E) :- pick([0, 1, -1, 2, -3], E).
expression(op, Vars, D, E) :-
    D1 is D - 1,
    pick([+, -, *, //, /, div, mod, rem, min, max, xor, /\, \/, abs, ^], Op),
    (   Op == abs -> expression(Vars, D1, A), E = abs(A)
    ;   Op == (^) -> expression(Vars, D1, A), pick([0, 1, 2], N), E = A ^ N
    ;   expression(Vars, D1, A),
        (   random(2, 0) -> A1 = A ; expression(Vars, D1, A1) ),
        (   random(2, 0) -> E =.. [Op, A, A1] ; E =.. [Op, A1, A] )
    ).

% The truth of a ground constraint; an operation without a value makes a
% comparison false.
holds(C) :- truth(C, 1).

truth(B #<==> C, T) :- !, truth(C, TC), ( B =:= TC -> T = 1 ; T = 0 ).
truth(B #==> C, T) :- !, truth(C, TC), ( B =:= 0 -> T = 1 ; T = TC ).
truth(#\ C, T) :- !, truth(C, TC), T is 1 - TC.
truth(C, T) :-
    C =.. [Rel, L, R],
    (   value(L, VL), value(R, VR), compare_values(Rel, VL, VR) -> T = 1 ; T = 0 ).

value(E, V) :- integer(E), !, V = E.
value(abs(A), V) :- !, value(A, VA), V is abs(VA).
value(A ^ N, V) :- !, value(A, VA), V is VA ^ N.
value(E, V) :-
    E =.. [Op, A, B], value(A, VA), value(B, VB),
    apply_op(Op, VA, VB, V).

apply_op(+, A, B, V) :- V is A + B.
apply_op(-, A, B, V) :- V is A - B.
apply_op(*, A, B, V) :- V is A * B.
apply_op(//, A, B, V) :- B =\= 0, V is A // B.
apply_op(/, A, B, V) :- B =\= 0, V is A // B.
apply_op(div, A, B, V) :- B =\= 0, V is A div B.
apply_op(mod, A, B, V) :- B =\= 0, V is A mod B.
apply_op(rem, A, B, V) :- B =\= 0, V is A rem B.
apply_op(min, A, B, V) :- V is min(A, B).
apply_op(max, A, B, V) :- V is max(A, B).
apply_op(xor, A, B, V) :- V is A xor B.
apply_op(/\, A, B, V) :- V is A /\ B.
apply_op(\/, A, B, V) :- V is A \/ B.
