% fzn_lin_le_holds/4, the plug-in's check that a FlatZinc inequality
% Sum(Ci*Xi) =< K holds whatever values its variables take (such an
% inequality is not posted), against the front end's own walk,
% fzn_lin_le_holds/5: on a table of edge cases (variables without a bound,
% zero coefficients, magnitudes adding up to 2^60, values near the ends of
% the small integers, one variable several times) and on random sums over
% variables of random bounds. Where the plug-in decides (1 or 0) it must
% agree with the walk; it must decide every sum over integers and
% variables.

:- use_module(library(flatzinc)).
:- use_module(library(clpfd/domsolve), [fzn_lin_le_holds/4]).

agrees(Cs, Xs, K) :-
    fzn_lin_le_holds(Cs, Xs, K, R),
    (   flatzinc:fzn_lin_le_holds(Cs, Xs, 0, 0, K) -> Ref = 1 ; Ref = 0 ),
    (   R == Ref -> true
    ;   format("~q =< ~q: plug-in ~q, front end ~q~n", [Cs-Xs, K, R, Ref]), fail
    ).

% Edge cases: Cs, Xs (over the variables made by vars/1) and K.
edge([], [], 0).
edge([], [], -1).
edge([2, -3], [a, b], 14).
edge([2, -3], [a, b], 13).
edge([0], [u], 0).                  % no bound: the walk fails even for 0
edge([1], [u], 1000).
edge([-1], [lo], 5).                % -X, X >= -5 only: at most 5
edge([-1], [lo], 4).
edge([1], [lo], 1000000).           % X unbounded above
edge([0, 1], [hi, a], 3).           % 0 * a variable bounded on one side
edge([1, 1, -1], [a, a, b], 3).
edge([3], [7], 21).
edge([3], [7], 20).
edge([1152921504606846975], [one], 1152921504606846975).
edge([1152921504606846975, 1], [one, one], 1152921504606846975).  % magnitudes reach 2^60
edge([-1152921504606846976], [one], 0).                            % magnitude 2^60
edge([1152921504606846975, 1152921504606846975], [big, big], 1152921504606846975).
edge([-1152921504606846975, -1152921504606846975], [neg, neg], -1152921504606846976).
edge([576460752303423487, 576460752303423487], [big, neg], 0).
edge([1, -1], [big, neg], 1152921504606846975).
edge([1], [fixed], 4).
edge([1], [fixed], 3).

% The variables the edge cases name.
vars(Vs) :-
    A in 0..4, B in -2..3, Lo in -5..sup, Hi in inf..2, One in 0..1, Fixed in 4..4,
    Big in 0..1152921504606846975, Neg in -1152921504606846976..0,
    Vs = [a-A, b-B, lo-Lo, hi-Hi, one-One, fixed-Fixed, big-Big, neg-Neg, u-_].

named(_, X, X) :- integer(X), !.
named(Vs, N, X) :- memberchk(N-X, Vs).

edge_agrees(Cs, Ns, K) :-
    vars(Vs),
    maplist(named(Vs), Ns, Xs),
    agrees(Cs, Xs, K).

% A random sum over random variables (some unbounded on one side, some
% fixed, some repeated) and integers, with K near its largest value.
random_agrees(I) :-
    random_between(0, 6, N),
    length(Pool, 4), maplist(random_var, Pool),
    length(Cs, N), maplist(random_coefficient, Cs),
    length(Xs, N), maplist(random_element(Pool), Xs),
    (   sum_max(Cs, Xs, 0, Max) -> true ; Max = 0 ),
    % K, as in a model, a small integer.
    random_between(-3, 3, D), K is max(-1152921504606846976, min(1152921504606846975, Max + D)),
    (   agrees(Cs, Xs, K) -> true ; format("instance ~d~n", [I]), fail ).

random_var(X) :-
    random(6, W), random_between(-50, 50, L), random_between(0, 60, S), H is L + S,
    (   W =:= 0 -> X in L..sup
    ;   W =:= 1 -> X in inf..H
    ;   W =:= 2 -> X = L
    ;   X in L..H
    ).

random_coefficient(C) :-
    random(8, W),
    (   W =:= 0 -> C = 0
    ;   W =:= 1 -> random_between(-1152921504606846976, 1152921504606846975, C)
    ;   random_between(-20, 20, C)
    ).

random_element(Pool, X) :-
    random(5, W),
    (   W =:= 0 -> random_between(-9, 9, X) ; pick(Pool, X) ).

sum_max([], [], S, S).
sum_max([C|Cs], [X|Xs], S0, S) :-
    (   integer(X) -> V = X ; C > 0 -> fd_sup(X, V) ; fd_inf(X, V) ),
    integer(V),
    S1 is S0 + C * V,
    sum_max(Cs, Xs, S1, S).

test(edges, forall(edge(Cs, Ns, K), edge_agrees(Cs, Ns, K))).
test(random_sums, seeded_series(random_sums, 'LV_TEST_SEED'-4211, 'LV_TEST_COUNT'-3000, random_agrees)).
% Lists the plug-in does not take are left to the walk.
test(undecided, ( fzn_lin_le_holds([1, 2], [0], 3, R1), R1 == -1,
                  fzn_lin_le_holds([1|_], [0], 3, R2), R2 == -1,
                  fzn_lin_le_holds([a], [0], 3, R3), R3 == -1,
                  fzn_lin_le_holds([1], [f(x)], 3, R4), R4 == -1 )).
% Cyclic lists of zero coefficients (the magnitudes never pass the limit)
% are left undecided by the plug-in, cycles of one cell or several, after
% a prefix or none; the front end then says the sum does not hold
% (it is posted, which decides it) instead of walking on for ever.
test(cyclic, forall(cyclic(Cs, Xs), ( fzn_lin_le_holds(Cs, Xs, 0, R), R == -1,
                                      \+ flatzinc:fzn_lin_le_holds(Cs, Xs, 0) ))).

cyclic(Cs, Xs) :- Cs = [0|Cs], Xs = [1|Xs].
cyclic(Cs, Xs) :- Cs = [0, 0, 0|Cs], Xs = [1|Xs].
cyclic([1, -1|Cs], [2, 2|Xs]) :- Cs = [0, 0|Cs], Xs = [5, 6, 7|Xs].
cyclic(Cs, [0, 0, 0]) :- Cs = [0|Cs].
