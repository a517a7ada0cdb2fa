% The textbook N-queens: the first placement for N = 8, 16, ..., 64, the
% diagonals as abs(Q0 - Q) #\= D, labeled first-fail.
bench :-
    forall(between(1, 8, I), ( N is 8 * I, once(queens(N, Qs)), length(Qs, N) )).

queens(N, Qs) :-
    length(Qs, N),
    Qs ins 1..N,
    safe(Qs),
    labeling([ff], Qs).

safe([]).
safe([Q|Qs]) :- no_attack(Qs, Q, 1), safe(Qs).

no_attack([], _, _).
no_attack([Q|Qs], Q0, D0) :-
    Q0 #\= Q,
    abs(Q0 - Q) #\= D0,
    D1 is D0 + 1,
    no_attack(Qs, Q0, D1).
