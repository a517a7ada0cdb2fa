% Arithmetic constraints over non-linear expressions: a table of cases
% (each operation, definedness when a comparison is reified or negated,
% evaluation of integers, errors), and random problems against brute force:
% 2 or 3 variables with domains within -4..4, one or two comparisons between
% random expressions nested up to depth 2 (every operation of the language),
% posted, reified with a 0/1 variable, or negated. Labeling must give
% exactly the assignments that evaluating the expressions gives, an
% operation without a value (division by 0, a negative power of a base
% other than 1 and -1) making its comparison false. A second series checks
% the pruning of abs, min, max, sums and differences nested in
% comparisons, posted, negated or reified: once every variable but one is
% bound (in two orders, the second after backtracking over the first), the
% last one keeps exactly the values that make the constraint true when it
% occurs once (else at least those), and a binding fails only when nothing
% completes it. The generators are seeded; LV_CLPFD_STRESS set to a number
% multiplies the counts.

case(product_pairs, X-Y, (X in 0..10, Y in 0..10, X*Y #= 12, X #< Y, label([X, Y])), [2-6, 3-4]).
case(square_same_variable, X, (X*X #= 16, label([X])), [-4, 4]).
case(power_exponent, Y, (2^Y #= 32), [5]).
case(power_negative_exponent, X, (X #= (-1)^(-3)), [-1]).
case(power_no_integer_value, X, (X #= 2^(-1)), []).
case(power_zero_zero, X, (X #= 0^0), [1]).
case(truncating_division, X-Y, (X #= -7 // 2, Y #= -7 / 2), [-3-(-3)]).
case(floor_division, X, (X #= -7 div 2), [-4]).
case(modulo_remainder, X-Y, (X #= -7 mod 2, Y #= -7 rem 2), [1-(-1)]).
case(bitwise_integers, X-Y-Z, (X #= 5 /\ 3, Y #= 5 \/ 3, Z #= 5 xor 3), [1-7-6]).
case(bitwise_negative, X, (X #= -6 /\ -3), [-8]).
case(division_domains, X, (X in 1..20, X mod 3 #= 2, X // 4 #= 2, label([X])), [8, 11]).
% A remainder of one sign bounds the dividend to that sign at once, however
% far its other end lies (the bound used to move one period a round).
case(remainder_far_negative_end, D, (X in -1000000000000..100, X rem 7 #= 3, fd_dom(X, D)), [3..94]).
case(remainder_far_positive_end, D, (X in -100..1000000000000, X rem 7 #= -3, fd_dom(X, D)), [-94.. -3]).
case(max_bounds, D, (X #= max(Y, 3), Y in 0..5, fd_dom(X, D)), [3..5]).
case(min_bounds, D, (X #= min(Y, 3), Y in 0..5, fd_dom(X, D)), [0..3]).
case(min_mixed_signs, D, (Y in -3..2, Z in -1..4, X #= min(Y, Z), fd_dom(X, D)), [-3..2]).
case(max_mixed_signs, D, (Y in -3..2, Z in -1..4, X #= max(Y, Z), fd_dom(X, D)), [-1..4]).
case(min_max_integers, X-Y, (X #= min(-3, 2), Y #= max(-2, -5)), [-3-(-2)]).
case(max_from_the_only_side, Z, (X in -2..3, Z in 1..4, 4 #= max(Z, X)), [4]).
case(min_from_the_only_side, X, (X in -2..3, Z in 1..4, -2 #= min(Z, X)), [-2]).
case(min_fixed_false, t, (X in -3..3, Y in -3..3, min(X, Y) #= 2, X = 1), []).
case(max_fixed_false, t, (X in -3..3, Y in -3..3, max(X, Y) #= 2, X = 1, Y = 1), []).
% Constant factors gather into the linear form's coefficient; a variable
% met twice is a square.
case(constant_factors_around_a_square, Y1-Gs, (Y in 1..3, X #= 2*Y*3*Y, copy_term(Y, Y1, Gs)),
     [Y-[Y in 1..3, P #= Y*Y, P in 1..9, X #= 2*Y*3*Y, X in 6..54]]).
case(negated_factor, D, (Y in 1..3, X #= (-Y)*Y, fd_dom(X, D)), [-9.. -1]).
case(cube, X, (X*X*X #= -8), [-2]).
case(zero_factor_keeps_its_divisor, D, (X in 0..3, Y in 0..3, 0 #= X*(1//Y), fd_dom(Y, D)), [1..3]).
case(abs_bounds, D, (X #= abs(Y), Y in -3..2, fd_dom(X, D)), [0..3]).
case(nested_linear_parts, X-Y, (X in 0..5, Y in 0..5, (X + 1) * (Y - 1) #= 6, label([X, Y])), [1-4, 2-3, 5-2]).
case(divisor_never_zero, D, (_ #= 6 // Y, Y in -1..1, fd_dom(Y, D)), [-1\/1]).
case(posted_division_by_zero, t, (_ #= 1 // Y, Y = 0), []).
case(reified_division_by_zero, B, (B #<==> (_ #= 1 // Y), Y = 0), [0]).
case(reified_modulo_by_zero, B, (B #<==> (_ #= 1 mod Y), Y = 0), [0]).
case(negated_division_by_zero, t, (#\ (_ #= 1 // Y), Y = 0), [t]).
case(reified_negative_power, B, (B #<==> (_ #= X ^ -1), X = 2), [0]).
case(reified_product, B, (B #<==> (X*Y #= 5), X in 0..2, Y in 0..2), [0]).
case(reified_division_labeling, B-X-Y, (B #<==> (X #= 2 // Y), X in 0..2, Y in 0..1, label([B, X, Y])),
     [0-0-0, 0-0-1, 0-1-0, 0-1-1, 0-2-0, 1-2-1]).
case(not_an_expression, t, (_ #= foo(_)), error(type_error(evaluable, foo/1))).
% abs, min, max and sums of two variables prune values as soon as the
% other variables are fixed; abs(E) #\= D takes out E = D and E = -D.
case(abs_difference_apart, D, (X in 1..8, Y in 1..8, abs(X - Y) #\= 1, X = 4, fd_dom(Y, D)), [1..2\/4\/6..8]).
case(abs_difference_apart_variable, D, (X in 1..8, Y in 1..8, abs(X - Y) #\= Z, X = 4, Z = 2, fd_dom(Y, D)),
     [1\/3..5\/7..8]).
case(abs_difference_reified, D-E, (X in 1..8, Y in 1..8, B #<==> (abs(X - Y) #= 2), X = 4,
     ( B = 0, fd_dom(Y, D), E = no ; B = 1, fd_dom(Y, D), E = yes )), [(1\/3..5\/7..8)-no, (2\/6)-yes]).
case(abs_one_variable_apart, D, (Y in -8..8, abs(Y) #\= 3, fd_dom(Y, D)), [-8.. -4\/ -2..2\/4..8]).
case(abs_difference_greater, D, (X in 1..8, Y in 1..8, abs(X - Y) #> 2, X = 4, fd_dom(Y, D)), [1\/7..8]).
case(abs_apart_negative_distance, D, (X in 1..3, Y in 1..3, abs(X - Y) #\= -1, fd_dom(X, D)), [1..3]).
case(abs_apart_zero_distance, D, (X in 1..3, abs(X - Y) #\= 0, Y = 2, fd_dom(X, D)), [1\/3]).
case(abs_apart_undefined_distance, t, (abs(_ - _) #\= 1 // 0), []).
case(max_apart, D, (X in 1..8, Y in 1..8, max(X, Y) #\= 3, X = 1, fd_dom(Y, D)), [1..2\/4..8]).
case(min_apart_at_the_value, D, (X in 1..8, Y in 1..8, min(X, Y) #\= 3, X = 3, fd_dom(Y, D)), [1..2]).
case(difference_apart_variable, D, (X in 1..8, Y in 1..8, Z #= X - Y, Z #\= 1, Z #\= -3, X = 4, fd_dom(Y, D)),
     [1..2\/4..6\/8]).
case(sum_reified_apart, D, (X in 1..8, Y in 1..8, Z in 1..8, B #<==> (X + Y #= Z), B = 0, X = 4, Z = 6, fd_dom(Y, D)),
     [1\/3..8]).
case(not_an_integer, t, (_ #= a * _), error(type_error(integer, a))).

test(expressions_against_enumeration, expressions).
test(forward_checking, forward_checking).
test(overflow_either_order, overflow_either_order).
test(overflow_in_every_context, overflow_in_every_context).

problems(N) :- stress(1000, N).

stress(N0, N) :-
    (   getenv('LV_CLPFD_STRESS', A), atom_number(A, F), integer(F), F > 0 -> N is N0 * F ; N = N0 ).

expressions :-
    problems(N),
    bb_put(seed, 70313),
    forall(between(1, N, I), labeling_matches_enumeration(I)).

holds(B #<==> C) :- !, ( true_comparison(C) -> B =:= 1 ; B =:= 0 ).
holds(#\ C) :- !, \+ true_comparison(C).
holds(C) :- true_comparison(C).

% A comparison holds when both sides have a value and compare so.
true_comparison(C) :-
    C =.. [Op, L, R],
    value(L, A), value(R, B),
    compare_values(Op, A, B).

% The value of an expression; fails when it has none.
value(X, X) :- integer(X), !.
value(A + B, V) :- value(A, X), value(B, Y), V is X + Y.
value(A - B, V) :- value(A, X), value(B, Y), V is X - Y.
value(A * B, V) :- value(A, X), value(B, Y), V is X * Y.
value(- A, V) :- value(A, X), V is -X.
value(abs(A), V) :- value(A, X), V is abs(X).
value(min(A, B), V) :- value(A, X), value(B, Y), V is min(X, Y).
value(max(A, B), V) :- value(A, X), value(B, Y), V is max(X, Y).
value(A // B, V) :- value(A, X), value(B, Y), Y =\= 0, V is truncate(X / Y).
value(A / B, V) :- value(A // B, V).
value(A div B, V) :- value(A, X), value(B, Y), Y =\= 0, V is floor(X / Y).
value(A mod B, V) :- value(A, X), value(B, Y), Y =\= 0, V is X - Y * floor(X / Y).
value(A rem B, V) :- value(A, X), value(B, Y), Y =\= 0, V is X - Y * truncate(X / Y).
value(A ^ B, V) :-
    value(A, X), value(B, Y),
    (   Y >= 0 -> V is X ^ Y
    ;   X =:= 1 -> V = 1
    ;   X =:= -1 -> ( Y mod 2 =:= 0 -> V = 1 ; V = -1 )
    ).
value(A /\ B, V) :- value(A, X), value(B, Y), V is X /\ Y.
value(A \/ B, V) :- value(A, X), value(B, Y), V is X \/ Y.
value(A xor B, V) :- value(A, X), value(B, Y), V is X xor Y.

% ---------------------------------------------------------------------------
% The generator.

problem(Vars, Doms, Cs) :-
    random_between(2, 3, NV),
    length(Vars0, NV),
    domains(NV, Doms0),
    random_between(1, 2, NC),
    constraints(NC, Vars0, Doms0, Vars, Doms, Cs).

domains(0, []) :- !.
domains(N, [D|Ds]) :-
    random_between(-4, 4, L),
    random_between(0, 5, W),
    H is min(4, L + W),
    (   H - L >= 2, random(3, 0) -> M0 is L, M1 is L + 2, D = (L..M0) \/ (M1..H) ; D = L..H ),
    N1 is N - 1,
    domains(N1, Ds).

constraints(0, Vs, Ds, Vs, Ds, []) :- !.
constraints(N, Vs0, Ds0, Vs, Ds, [C|Cs]) :-
    comparison(Vs0, C0),
    random(4, K),
    (   K =:= 0 -> Vs1 = [B|Vs0], Ds1 = [0..1|Ds0], C = (B #<==> C0)
    ;   K =:= 1 -> Vs1 = Vs0, Ds1 = Ds0, C = (#\ C0)
    ;   Vs1 = Vs0, Ds1 = Ds0, C = C0
    ),
    N1 is N - 1,
    constraints(N1, Vs1, Ds1, Vs, Ds, Cs).

comparison(Vs, C) :-
    expression(2, Vs, L),
    expression(1, Vs, R),
    pick([#=, #=, #\=, #<, #>, #=<, #>=], Op),
    C =.. [Op, L, R].

expression(D, Vs, E) :-
    random(3, K),
    (   ( D =:= 0 ; K =:= 0 ) -> leaf(Vs, E)
    ;   D1 is D - 1,
        pick([+, -, *, *, abs, min, max, //, /, div, mod, rem, ^, /\, \/, xor, neg], Op),
        operation(Op, D1, Vs, E)
    ).

operation(abs, D, Vs, abs(A)) :- !, expression(D, Vs, A).
operation(neg, D, Vs, -A) :- !, expression(D, Vs, A).
operation(^, D, Vs, A ^ B) :- !, expression(D, Vs, A), pick([-1, 0, 1, 2, 3, var], B0),
    (   B0 == var -> pick(Vs, B) ; B = B0 ).
operation(Op, D, Vs, E) :-
    expression(D, Vs, A), expression(D, Vs, B),
    (   Op == min -> E = min(A, B) ; Op == max -> E = max(A, B) ; E =.. [Op, A, B] ).

leaf(Vs, E) :-
    random(3, K),
    (   K =:= 0 -> random_between(-3, 3, E) ; pick(Vs, E) ).

% ---------------------------------------------------------------------------
% Pruning once all but one variable are bound.

forward_checking :-
    stress(1500, N),
    bb_put(seed, 4242),
    forall(between(1, N, I), fc_problem(I)).

fc_problem(I) :-
    fc_instance(Vars, Doms, C),
    length(Vars, NV),
    numlist(1, NV, Is),
    shuffle(Is, O1), shuffle(Is, O2),
    fc_values(Doms, Vals1), fc_values(Doms, Vals2),
    copy_term(Vars-C, Vs-C1),
    (   post_domains(Vs, Doms), call(C1)
    ->  forall(member(O-Vals, [O1-Vals1, O2-Vals2]), fc_order(I, O, Vals, Vars, Doms, C, Vs))
    ;   brute_force(Vars, Doms, [C], Sols),
        (   Sols == [] -> true
        ;   format("problem ~d: ~q over ~q: posting failed, but ~q~n", [I, C, Doms, Sols]), fail
        )
    ).

% Binds the variables in the order but the last, then compares the last
% one's domain with the values that complete the bindings.
fc_order(I, Order, Vals, Vars, Doms, C, Vs) :-
    append(Bound, [Last], Order),
    fc_bind(Bound, [], Vals, Vs, Outcome),
    (   Outcome = failed(Prefix)
    ->  % A binding failed: nothing may complete it and those before it.
        fc_completions(Vars, Doms, C, Prefix, Vals, none, Sols),
        (   Sols == [] -> true
        ;   format("problem ~d: ~q over ~q~n  binding ~q to ~q failed, but ~q completes it~n",
                   [I, Vars-C, Doms, Prefix, Vals, Sols]),
            fail
        )
    ;   nth1(Last, Vs, R),
        fd_set(R, Set),
        fc_set_values(Set, Got),
        fc_completions(Vars, Doms, C, Bound, Vals, Last, Want),
        nth1(Last, Vars, RV),
        (   fc_occurrences(C, RV, K), K =< 1 -> Exact = true ; Exact = false ),
        (   Exact == true, Got == Want -> true
        ;   Exact == false, subtract(Want, Got, []) -> true
        ;   format("problem ~d: ~q over ~q~n  bound ~q to ~q, variable ~d: got ~q, expected ~q~n",
                   [I, Vars-C, Doms, Bound, Vals, Last, Got, Want]),
            fail
        )
    ).

fc_bind([], _, _, _, bound).
fc_bind([I|Is], Done, Vals, Vs, Outcome) :-
    nth1(I, Vs, V), nth1(I, Vals, X),
    append(Done, [I], Done1),
    (   V = X -> fc_bind(Is, Done1, Vals, Vs, Outcome) ; Outcome = failed(Done1) ).

% The values of the variable Last (or, for none, the assignments) of the
% solutions that agree with the bindings of the positions Bound.
fc_completions(Vars, Doms, C, Bound, Vals, Last, Want) :-
    findall(W, ( copy_term(Vars-C, Vs-C1),
                 fc_fix(Bound, Vals, Vs),
                 assign(Vs, Doms), holds(C1),
                 ( Last == none -> W = Vs ; nth1(Last, Vs, W) ) ), Ws),
    sort(Ws, Want).

fc_fix([], _, _).
fc_fix([I|Is], Vals, Vs) :- nth1(I, Vs, V), nth1(I, Vals, V), fc_fix(Is, Vals, Vs).

fc_set_values(Set, Vs) :- findall(V, ( member([L|H], Set), between(L, H, V) ), Vs).

fc_occurrences(T, V, N) :-
    (   T == V -> N = 1
    ;   compound(T) -> T =.. [_|As], fc_sum_occurrences(As, V, 0, N)
    ;   N = 0
    ).

fc_sum_occurrences([], _, N, N).
fc_sum_occurrences([A|As], V, N0, N) :- fc_occurrences(A, V, K), N1 is N0 + K, fc_sum_occurrences(As, V, N1, N).

% A value of each domain, at random.
fc_values([], []).
fc_values([D|Ds], [V|Vs]) :- findall(X, dom_value(D, X), Xs), pick(Xs, V), fc_values(Ds, Vs).

shuffle([], []).
shuffle(L, [X|Xs]) :- L = [_|_], pick(L, X), fc_delete(L, X, Rest), shuffle(Rest, Xs).

fc_delete([Y|Ys], X, Zs) :- ( X == Y -> Zs = Ys ; Zs = [Y|Zs1], fc_delete(Ys, X, Zs1) ).

% X, Y and Z with domains within -4..4 (some with a hole), and a comparison
% of expressions of abs, min, max, + and - nested up to depth 2, posted,
% negated, or reified with a 0/1 variable B.
fc_instance(Vars, Doms, C) :-
    Vs = [_, _, _],
    domains(3, Ds),
    fc_expression(2, Vs, L),
    fc_expression(1, Vs, R),
    random(5, K),
    (   K =:= 0
    ->  pick([#=, #\=, #<, #>=], Op), C0 =.. [Op, L, R], C = (B #<==> C0),
        append(Vs, [B], Vars), append(Ds, [0..1], Doms)
    ;   K =:= 1 -> C = (#\ (L #= R)), Vars = Vs, Doms = Ds
    ;   pick([#=, #\=, #\=], Op), C =.. [Op, L, R], Vars = Vs, Doms = Ds
    ).

% The left side is an operation, the right side any expression.
fc_expression(D, Vs, E) :-
    random(3, K),
    (   ( D =:= 0 ; D < 2, K =:= 0 ) -> ( random(4, 0) -> random_between(-2, 2, E) ; pick(Vs, E) )
    ;   D1 is D - 1,
        pick([abs, abs, +, -, min, max], Op),
        (   Op == abs -> fc_expression(D1, Vs, A), E = abs(A)
        ;   fc_expression(D1, Vs, A), fc_expression(D1, Vs, B), E =.. [Op, A, B]
        )
    ).

% ---------------------------------------------------------------------------
% Bounds past the small integers: X #= E with E's variables bound to values
% near the limits, in five orders of posting and binding, must give X's
% value, or (when the value lies past the small integers) the overflow
% flag's outcome: a representation error, or a failure.

% ov(Y, Z, E, ZValue, V, W, Value): E over Y and Z, Z bound to ZValue; Value
% is E's value for Y = V, Z = W. (Dynamic, to be read as a table.)
:- dynamic(ov/7).

ov(Y, _, abs(Y), 0, V, _, R) :- R is abs(V).
ov(Y, _, -Y, 0, V, _, R) :- R is -V.
ov(Y, _, Y*Y, 0, V, _, R) :- R is V*V.
ov(Y, _, Y^3, 0, V, _, R) :- R is V^3.
ov(Y, _, Y // -1, 0, V, _, R) :- R is -V.
ov(Y, _, Y div -1, 0, V, _, R) :- R is -V.
ov(Y, _, abs(Y) + 0, 0, V, _, R) :- R is abs(V).
ov(Y, _, min(Y, 0) - 1, 0, V, _, R) :- R is min(V, 0) - 1.
ov(Y, _, max(Y, 0) * 2, 0, V, _, R) :- R is max(V, 0) * 2.
ov(Y, Z, Y*Z, 2, V, W, R) :- R is V*W.
ov(Y, Z, Y+Z, 1, V, W, R) :- R is V+W.
ov(Y, Z, Y-Z, -1, V, W, R) :- R is V-W.
ov(Y, Z, Y^Z, 2, V, W, R) :- R is V^W.
ov(Y, Z, abs(Y - Z), 1, V, W, R) :- R is abs(V-W).
ov(Y, Z, abs(Y + Z), -1, V, W, R) :- R is abs(V+W).
ov(Y, Z, abs(Y) * Z, 1, V, W, R) :- R is abs(V)*W.
ov(Y, Z, -abs(Y) - Z, 1, V, W, R) :- R is -abs(V)-W.
ov(Y, Z, Y xor Z, -1, V, W, R) :- R is V xor W.

ov_value(-1152921504606846976).
ov_value(-1152921504606846975).
ov_value(1152921504606846975).
ov_value(576460752303423488).
ov_value(-576460752303423489).
ov_value(2147483648).

overflow_either_order :-
    forall(( member(Flag, [error, fail]), ov_case(T), ov_value(V) ), ov_check(Flag, T, V)).

ov_case(t(Y, Z, E, W)) :- clause(ov(Y, Z, E, W, _, _, _), _).

ov_check(Flag, T, V) :-
    T = t(Y0, Z0, E0, W),
    once(ov(Y0, Z0, E0, W, V, W, R)),
    (   R >= -1152921504606846976, R =< 1152921504606846975 -> Want = value(R)
    ;   Flag == error -> Want = error
    ;   Want = fail
    ),
    fd_flag(overflow, Old, Flag),
    findall(O-Got, ( member(O, [1, 2, 3, 4, 5]), copy_term(T, t(Y, Z, E, _)), ov_run(O, _, Y, Z, E, V, W, Got) ), Outs),
    fd_flag(overflow, _, Old),
    (   forall(member(_-Got, Outs), Got == Want) -> true
    ;   format("overflow ~w: X #= ~q, Y = ~w, Z = ~w: expected ~q, got ~q~n", [Flag, E0, V, W, Want, Outs]),
        fail
    ).

ov_run(O, X, Y, Z, E, V, W, Got) :-
    catch(( ov_order(O, X, Y, Z, E, V, W) -> Got = value(X) ; Got = fail ), error(representation_error(_), _), Got = error).

ov_order(1, X, Y, Z, E, V, W) :- X #= E, Z = W, Y = V.
ov_order(2, X, Y, Z, E, V, W) :- Z = W, Y = V, X #= E.
ov_order(3, X, Y, Z, E, V, W) :- Z = W, X #= E, Y = V.
ov_order(4, X, Y, Z, E, V, W) :- E #= X, Y = V, Z = W.
ov_order(5, X, Y, Z, E, V, W) :- Y in inf..sup, X #= E, Y #= V, Z #= W.

% The same operations in the other contexts (#\=, #<, reified, negated):
% posting before or after the bindings gives one outcome, a success when
% no value met on the way lies past the small integers (and X has a value
% to take). (A product of two
% variables is left out: bound first, one factor makes it linear.)
overflow_in_every_context :-
    forall(( member(Flag, [error, fail]), ov_case(T), \+ ov_product(T), ov_value(V), ov_context(C) ),
           ov_context_check(Flag, T, V, C)).

ov_product(t(_, _, E, _)) :- ov_has_product(E).

ov_has_product(E) :- compound(E), E = A * B, \+ integer(A), \+ integer(B), !.
ov_has_product(E) :- compound(E), E =.. [_|As], member(A, As), ov_has_product(A), !.

ov_context(neq).
ov_context(lt).
ov_context(reified).
ov_context(negated).

ov_post(neq, X, E) :- X #\= E.
ov_post(lt, X, E) :- X #< E.
ov_post(reified, X, E) :- _ #<==> (X #= E).
ov_post(negated, X, E) :- #\ (X #= E).

ov_context_check(Flag, T, V, C) :-
    T = t(Y0, Z0, E0, W),
    fd_flag(overflow, Old, Flag),
    findall(O-Got, ( member(O, [1, 2, 3]), copy_term(T, t(Y, Z, E, _)), ov_context_run(O, C, Y, Z, E, V, W, Got) ), Outs),
    fd_flag(overflow, _, Old),
    copy_term(t(Y0, Z0, E0), t(V, W, E1)),
    (   ov_outcomes(Flag, C, E1, Outs) -> true
    ;   format("overflow ~w, ~w: ~q, Y = ~w, Z = ~w: ~q~n", [Flag, C, E0, V, W, Outs]),
        fail
    ).

% One outcome in every order; or, reified or negated, the truth with the
% operands bound before the posting (the operation then over integers
% only, whose value past the small integers decides the comparison), and
% the flag's overflow where an operand was open at the posting (left to
% the propagators, which meet the value once it is bound).
ov_outcomes(Flag, C, E, Outs) :-
    Outs = [_-G|_],
    (   forall(member(_-G1, Outs), G1 == G) -> ( ov_room(Flag, C, E) -> G == ok ; true )
    ;   ( C == reified ; C == negated ),
        ( Flag == error -> Over = error ; Over = fail ),
        Outs == [1-Over, 2-ok, 3-Over]
    ).

ov_context_run(O, C, Y, Z, E, V, W, Got) :-
    catch(( ov_context_order(O, C, Y, Z, E, V, W) -> Got = ok ; Got = fail ), error(representation_error(_), _), Got = error).

ov_context_order(1, C, Y, Z, E, V, W) :- ov_post(C, _, E), Z = W, Y = V.
ov_context_order(2, C, Y, Z, E, V, W) :- Z = W, Y = V, ov_post(C, _, E).
ov_context_order(3, C, Y, Z, E, V, W) :- Z = W, ov_post(C, _, E), Y = V.

% Every value met is a small integer, and (for X #< E) X has one to take;
% under the flag overflow at error, X #\= E (or its negated equality) with
% E at an end of the small integers leaves X the values past it beside
% small ones, an overflow.
ov_room(Flag, C, E) :-
    ov_all_small(E),
    (   C == lt -> E > -1152921504606846976
    ;   ( C == neq ; C == negated ), Flag == error -> E > -1152921504606846976, E < 1152921504606846975
    ;   true
    ).

% Every subexpression's value (and so every operand's) is a small integer.
ov_all_small(E) :-
    integer(E), !, E >= -1152921504606846976, E =< 1152921504606846975.
ov_all_small(E) :-
    E =.. [_|As],
    forall(member(A, As), ov_all_small(A)),
    V is E,
    ov_all_small(V).
