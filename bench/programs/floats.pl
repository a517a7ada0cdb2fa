% Float arithmetic: the escape counts of a 48 x 32 grid of points of the
% plane under z := z * z + c (at most 100 steps), 10 times, and integrals
% by Simpson's rule (sin over [0, pi], exp over [0, 1], sqrt over [0, 4]
% with 20000 steps each), 10 times. The counts are checked against their
% total and the integrals against their exact values.
bench :- loop(10).

loop(0) :- !.
loop(N) :-
    grid(0, 0, 0, Count),
    Count =:= 45854,
    Pi is 4 * atan(1.0),
    simpson(sine, 0.0, Pi, 20000, S),
    abs(S - 2.0) < 1.0e-9,
    simpson(expo, 0.0, 1.0, 20000, E),
    abs(E - (exp(1.0) - 1.0)) < 1.0e-9,
    simpson(root, 0.0, 4.0, 20000, R),
    abs(R - 16.0 / 3.0) < 1.0e-4,
    N1 is N - 1,
    loop(N1).

% The escape counts of the points (-2.0 + 2.5 I / 48, -1.25 + 2.5 J / 32).
grid(32, _, C, C) :- !.
grid(J, 48, C0, C) :- !, J1 is J + 1, grid(J1, 0, C0, C).
grid(J, I, C0, C) :-
    X is -2.0 + 2.5 * I / 48,
    Y is -1.25 + 2.5 * J / 32,
    escape(0.0, 0.0, X, Y, 0, K),
    C1 is C0 + K,
    I1 is I + 1,
    grid(J, I1, C1, C).

escape(_, _, _, _, 100, 100) :- !.
escape(A, B, X, Y, K0, K) :-
    A2 is A * A, B2 is B * B,
    (   A2 + B2 > 4.0
    ->  K = K0
    ;   B1 is 2.0 * A * B + Y,
        A1 is A2 - B2 + X,
        K1 is K0 + 1,
        escape(A1, B1, X, Y, K1, K)
    ).

% Simpson's rule with N (even) steps.
simpson(F, A, B, N, S) :-
    H is (B - A) / N,
    f(F, A, FA),
    f(F, B, FB),
    inner(1, N, F, A, H, 0.0, Sum),
    S is H / 3 * (FA + FB + Sum).

inner(N, N, _, _, _, S, S) :- !.
inner(I, N, F, A, H, S0, S) :-
    X is A + I * H,
    f(F, X, FX),
    (   I mod 2 =:= 1 -> S1 is S0 + 4 * FX ; S1 is S0 + 2 * FX ),
    I1 is I + 1,
    inner(I1, N, F, A, H, S1, S).

f(sine, X, Y) :- Y is sin(X).
f(expo, X, Y) :- Y is exp(X).
f(root, X, Y) :- Y is sqrt(X).
