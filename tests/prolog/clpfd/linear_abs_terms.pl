% A variable beside its own absolute value in one sum, with coefficients of
% the same size: X + abs(X) is 2*max(X, 0) and abs(X) - X is -2*min(X, 0).
% Over unbounded domains such a constraint without solutions fails at once
% (X - abs(X) #>= 1, abs(X) #< X), under the flag overflow at error too,
% where X and abs(X) moved each other's bounds to the end of the small
% integers. The seeded random part (LV_ABS_TERMS_SEED,
% LV_ABS_TERMS_INSTANCES) posts C*X + D*abs(X) + E*Y Rel K with |C| = |D|
% or not, reified or not, and checks it over unbounded domains (with
% |C| = |D| a constraint on X alone fails exactly when no X in -40..40
% satisfies it, and raises no error) and over small domains or domains at the ends of the small
% integers against enumeration (under the flag overflow at fail: a bound
% pushed past the small integers by a domain at their end fails).

top(T) :- T is 2^60 - 1.
bottom(B) :- B is -(2^60).

% The outcome under the flag overflow at error.
:- ensure_loaded(outcomes).

case(difference_positive, F, outcome(X - abs(X) #>= 1, F), [false]).
case(difference_above, F, outcome(X - abs(X) #> 0, F), [false]).
case(abs_below_itself, F, outcome(abs(X) #< X, F), [false]).
case(itself_above_abs, F, outcome(X #> abs(X), F), [false]).
case(abs_step, F, outcome(X #>= abs(X) + 3, F), [false]).
case(sum_negative, F, outcome(X + abs(X) #< 0, F), [false]).
case(abs_below_negation, F, outcome(abs(X) #< -X, F), [false]).
case(abs_minus_negative, F, outcome(abs(X) - X #< 0, F), [false]).
case(scaled, F, outcome(3 * X - 3 * abs(X) #> 2, F), [false]).
case(reified, B, B #<==> (X - abs(X) #>= 1), [0]).
case(negated, X, ( #\ (X + abs(X) #>= 0), X = 1 ), []).
case(difference_zero, X, ( X - abs(X) #= 0, X in -2..2, label([X]) ), [0, 1, 2]).
case(difference_value, X, ( X - abs(X) #= -6 ), [-3]).
case(sum_value, X, ( abs(X) + X #= 8 ), [4]).
case(sum_odd, x, ( abs(X) + X #= 7 ), []).
case(not_below_itself, X, ( abs(X) #>= X, X in -1..1, label([X]) ), [-1, 0, 1]).
case(at_the_top, X, ( top(T), X in 0..T, X - abs(X) #= 0, X #>= T ), [T]) :- top(T).
case(at_the_bottom, X, ( bottom(B), A is B + 1, X + abs(X) #= 0, X in B..A, label([X]) ), [B, A]) :-
    bottom(B), A is B + 1.
% Two variables unified after posting: a comparison of X and abs(Y) is
% then read as one of X and abs(X), as posted over one variable.
case(unified_reified, B, ( B #<==> (X #> abs(Y)), X = Y ), [0]).
case(unified_reified_other_way, B, ( B #<==> (abs(Y) #< X), Y = X ), [0]).
case(unified_reified_true, F, outcome(( B #<==> (X #> abs(Y)), B = 1, X = Y ), F), [false]).
case(unified_true_first, F, outcome(( B = 1, B #<==> (X #> abs(Y)), X = Y ), F), [false]).
case(unified_plain, F, outcome(( X #> abs(Y), X = Y ), F), [false]).
case(unified_sum, F, outcome(( X + Z #> abs(Y) + 2, Z in -1..1, X = Y ), F), [false]).
case(unified_negated, B, ( #\ (X #> abs(Y)), B #<==> (X #>= abs(Y)), X = Y, X in -2..2, label([X]) ), [0, 0, 1, 1, 1]).
case(unified_holds, L, ( B #<==> (X #>= abs(Y)), X = Y, X in -2..2, findall(X-B, label([X, B]), L) ),
     [[-2-0, -1-0, 0-1, 1-1, 2-1]]).
case(with_other_variable, [X, Y], ( X - abs(X) + Y #= 2, Y in 0..3, X in -1..1, label([X, Y]) ),
     [[0, 2], [1, 2]]).
case(after_failed_branch, F, ( ( X #= 3, fail ; true ), outcome(abs(X) #< X, F) ), [false]).
case(unequal_sizes, X, ( 2 * X - abs(X) #>= 1, X in -3..3, label([X]) ), [1, 2, 3]).

% ---------------------------------------------------------------------------

test(random_abs_terms, random_instances).

random_instances :-
    seeded_series('abs terms', 'LV_ABS_TERMS_SEED'-20261216, 'LV_ABS_TERMS_INSTANCES'-300, instance_matches).

instance_matches(I) :-
    Vars = [X, Y, B],
    pick([1, -1, 2, -2, 3], C),
    pick([same, same, same, negated, other], Size),
    (   Size == same -> D = C ; Size == negated -> D is -C ; pick([1, -1, 2], D) ),
    pick([0, 0, 1, -1], E),
    random_between(-6, 6, K),
    pick([#=, #\=, #<, #>, #=<, #>=], Rel),
    expression(X, Y, C, D, E, Expr),
    C0 =.. [Rel, Expr, K],
    pick([plain, plain, reified, negated], Form),
    constraint(Form, C0, B, C1),
    unbounded_matches(I, X, Y, C, D, E, C1),
    pick([small, top, bottom], Where),
    domains(Where, Doms),
    pick([domains_first, domains_last, failed_branch], How),
    brute_force(Vars, Doms, [C1], Expected),
    copy_term(Vars-C1, Vs-C2),
    catch(findall(Vs, ( post(How, Vs, Doms, C2), label(Vs) ), Got0), Ball, Got0 = ball(Ball)),
    (   Got0 = ball(_) -> Got = Got0 ; msort(Got0, Got) ),
    (   Got == Expected -> true
    ;   format("instance ~d (~w, ~w): ~q~n  domains ~q~n  expected ~q~n  got ~q~n",
               [I, Where, How, Vars-C1, Doms, Expected, Got]),
        fail
    ).

% A summand order of its own each time.
expression(X, Y, C, D, E, Expr) :-
    Ss0 = [C * X, D * abs(X)],
    (   E =:= 0 -> Ss = Ss0 ; Ss = [E * Y|Ss0] ),
    pick([forward, backward], Way),
    (   Way == forward -> Ss1 = Ss ; reverse(Ss, Ss1) ),
    Ss1 = [S|Rest],
    sum_of(Rest, S, Expr).

sum_of([], E, E).
sum_of([S|Ss], E0, E) :- sum_of(Ss, E0 + S, E).

constraint(plain, C, _, C).
constraint(reified, C, B, B #<==> C).
constraint(negated, C, _, #\ C).

% Over unbounded domains: a constraint on X alone holds for some X in
% -40..40 or fails when posted, and with |C| = |D| raises no error either
% (with other coefficients, a constraint without solutions may be left
% posted, or X and abs(X) may move each other's bounds to the end of the
% small integers: an overflow); one with Y or reified never fails.
unbounded_matches(I, X, Y, C, D, E, Con) :-
    copy_term([X, Y]-Con, [X1, Y1]-Con1),
    fd_flag(overflow, Old, error),
    outcome(Con1, Got),
    fd_flag(overflow, _, Old),
    (   E =:= 0, Con \= (_ #<==> _)
    ->  (   \+ \+ ( between(-40, 40, X1), Y1 = 0, holds(Con1) ) -> Expected = true ; Expected = false ),
        (   Got == Expected -> true
        ;   abs(C) =\= abs(D), ( Expected == false ; Got \== false ) -> true
        ;   format("instance ~d, unbounded: ~q~n  expected ~q~n  got ~q~n", [I, Con, Expected, Got]),
            fail
        )
    ;   Got == true -> true
    ;   abs(C) =\= abs(D), Got \== false -> true
    ;   format("instance ~d, unbounded: ~q~n  got ~q~n", [I, Con, Got]),
        fail
    ).

domains(small, [-3..3, -2..2, 0..1]).
domains(top, [A..T, -1..1, 0..1]) :- top(T), A is T - 4.
% (abs(-2^60) is no small integer: with |C| =\= |D| its value overflows.)
domains(bottom, [L..A, -1..1, 0..1]) :- bottom(B), L is B + 1, A is B + 5.

post(domains_first, Vs, Doms, C) :- post_domains(Vs, Doms), call(C).
post(domains_last, Vs, Doms, C) :- call(C), post_domains(Vs, Doms).
post(failed_branch, Vs, Doms, C) :-
    (   call(C), Vs = [X|_], X = 0, fail ; true ),
    post_domains(Vs, Doms), call(C).

holds(C) :- truth(C, 1).

truth(B #<==> C, T) :- !, truth(C, TC), ( B =:= TC -> T = 1 ; T = 0 ).
truth(#\ C, T) :- !, truth(C, TC), T is 1 - TC.
truth(C, T) :- C =.. [Rel, L, R], VL is L, VR is R, ( compare_values(Rel, VL, VR) -> T = 1 ; T = 0 ).
