% A resource-constrained project: 12 activities on two renewable resources
% (capacities 4 and 3) with precedences; its optimal makespan, found by
% trying makespans upwards from the critical path. node/0 of the driver
% counts the search's nodes.
bench :- optimum(M), M =:= 24.

% Activity(Id, Duration, Use of resource 1, Use of resource 2, Successors).
activity(1, 3, 2, 1, [4, 5]).
activity(2, 4, 1, 2, [6]).
activity(3, 2, 3, 0, [6, 7]).
activity(4, 5, 1, 1, [8]).
activity(5, 2, 2, 2, [8, 9]).
activity(6, 4, 2, 1, [10]).
activity(7, 3, 1, 3, [9]).
activity(8, 4, 3, 1, [11]).
activity(9, 2, 2, 1, [11, 12]).
activity(10, 5, 1, 2, [12]).
activity(11, 3, 2, 2, []).
activity(12, 2, 3, 1, []).

optimum(M) :-
    between(1, 1000, M),
    model(M, Starts),
    once(search(Starts)), !.

model(M, Starts) :-
    findall(Id-D-R1-R2-Ss, activity(Id, D, R1, R2, Ss), As),
    length(As, N), length(Starts, N),
    Starts ins 0..M,
    tasks(As, Starts, T1, T2, Ends),
    sched_options([limit(4)], O1),
    sched_options([limit(3)], O2),
    cumulative(T1, O1),
    cumulative(T2, O2),
    precedences(As, Starts, Ends),
    maplist(#>=(M), Ends).

tasks([], [], [], [], []).
tasks([Id-D-R1-R2-_|As], [S|Ss], [task(S, D, E, R1, Id)|T1], [task(S, D, E, R2, Id)|T2], [E|Es]) :-
    tasks(As, Ss, T1, T2, Es).

precedences([], _, _).
precedences([Id-_-_-_-Succ|As], Starts, Ends) :-
    nth1(Id, Ends, E),
    before(Succ, E, Starts),
    precedences(As, Starts, Ends).

before([], _, _).
before([J|Js], E, Starts) :- nth1(J, Starts, SJ), E #=< SJ, before(Js, E, Starts).

search([]).
search(Vs) :-
    Vs = [_|_],
    node,
    exclude(integer, Vs, Free),
    (   Free = [] -> true
    ;   Free = [V|_], fd_inf(V, Min),
        (   V = Min, search(Free)
        ;   V #\= Min, search(Free)
        )
    ).
