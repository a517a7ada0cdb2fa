% Job shops on cumulative/2 (one unit machine per resource): the optimal
% makespan of Fisher and Thompson's 6x6 instance (55) and of a 10x10
% instance made by a seeded generator (durations 1..9), found by trying
% makespans upwards from the largest job or machine load; each try labels
% the starts, leftmost variable first, smallest value first. The nodes of
% the search are counted by node/0 of the driver.
bench :-
    ft06(J6), optimum(J6, 55),
    generated(10, 10, 7, J10), optimum(J10, M10), M10 > 0.

% optimum(Jobs, Makespan): Jobs a list of jobs, each a list of
% Machine-Duration in order.
optimum(Jobs, M) :-
    lower_bound(Jobs, L),
    between(L, 10000, M),
    schedule(Jobs, M, Starts),
    once(search(Starts)), !.

schedule(Jobs, M, Starts) :-
    jobs_tasks(Jobs, 1, Tasks, Starts, M),
    machines(Tasks, Ms),
    post_machines(Ms, Tasks).

% One unit resource per machine; the tasks keep their variables.
post_machines([], _).
post_machines([Mc|Ms], Tasks) :-
    machine_tasks(Tasks, Mc, Ts),
    sched_options([limit(1)], Opts),
    cumulative(Ts, Opts),
    post_machines(Ms, Tasks).

machine_tasks([], _, []).
machine_tasks([t(Mc0, S, D, E, Id)|Ts], Mc, Out) :-
    (   Mc0 == Mc -> Out = [task(S, D, E, 1, Id)|Out1] ; Out = Out1 ),
    machine_tasks(Ts, Mc, Out1).

jobs_tasks([], _, [], [], _).
jobs_tasks([J|Js], Id0, Tasks, Starts, M) :-
    job_tasks(J, Id0, Id1, Tasks, Tasks1, Starts, Starts1, M, 0),
    jobs_tasks(Js, Id1, Tasks1, Starts1, M).

% The tasks of one job, each after the one before.
job_tasks([], Id, Id, Ts, Ts, Ss, Ss, _, _).
job_tasks([Mc-D|Rest], Id0, Id, [t(Mc, S, D, E, Id0)|Ts], Ts1, [S|Ss], Ss1, M, Prev) :-
    S in 0..M, E in 0..M,
    S #>= Prev,
    Id1 is Id0 + 1,
    job_tasks(Rest, Id1, Id, Ts, Ts1, Ss, Ss1, M, E).

machines(Tasks, Ms) :- findall(Mc, member(t(Mc, _, _, _, _), Tasks), Ms0), sort(Ms0, Ms).

lower_bound(Jobs, L) :-
    findall(S, ( member(J, Jobs), findall(D, member(_-D, J), Ds), sum_list(Ds, S) ), JobLoads),
    findall(Mc-D, ( member(J, Jobs), member(Mc-D, J) ), All),
    findall(S, ( member(Mc-_, All), findall(D, member(Mc-D, All), Ds), sum_list(Ds, S) ), MachineLoads),
    append(JobLoads, MachineLoads, Loads),
    max_list(Loads, L).

search([]).
search(Vs) :-
    Vs = [_|_],
    node,
    select_var(Vs, V, Rest),
    fd_inf(V, Min),
    (   V = Min, search(Rest)
    ;   V #\= Min, search(Vs)
    ).

% The unbound variable with the smallest minimum (the first on ties); the
% bound ones are dropped.
select_var(Vs, V, Rest) :-
    exclude(integer, Vs, Free),
    (   Free = [] -> V = 0, Rest = []
    ;   Free = [F|Fs], fd_inf(F, M0), smallest(Fs, F, M0, V), exclude(==(V), Free, Rest)
    ).

smallest([], V, _, V).
smallest([X|Xs], V0, M0, V) :-
    fd_inf(X, M),
    (   M < M0 -> smallest(Xs, X, M, V) ; smallest(Xs, V0, M0, V) ).

ft06([[3-1, 1-3, 2-6, 4-7, 6-3, 5-6],
      [2-8, 3-5, 5-10, 6-10, 1-10, 4-4],
      [3-5, 4-4, 6-8, 1-9, 2-1, 5-7],
      [2-5, 1-5, 3-5, 4-3, 5-8, 6-9],
      [3-9, 2-3, 5-5, 6-4, 1-3, 4-1],
      [2-3, 4-3, 6-9, 1-10, 5-4, 3-1]]).

% N jobs on M machines, each job visiting every machine once in an order
% and with durations drawn from a linear congruential generator.
generated(N, M, Seed, Jobs) :-
    numlist(1, M, Machines),
    gen_jobs(N, Machines, Seed, _, Jobs).

gen_jobs(0, _, S, S, []) :- !.
gen_jobs(N, Ms, S0, S, [J|Js]) :-
    shuffle(Ms, S0, S1, Order),
    durations(Order, S1, S2, J),
    N1 is N - 1,
    gen_jobs(N1, Ms, S2, S, Js).

durations([], S, S, []).
durations([Mc|Ms], S0, S, [Mc-D|Ds]) :- next(S0, S1, 9, R), D is R + 1, durations(Ms, S1, S, Ds).

shuffle([], S, S, []).
shuffle(L, S0, S, [X|Xs]) :-
    length(L, K), next(S0, S1, K, I), nth0(I, L, X, Rest), shuffle(Rest, S1, S, Xs).

next(S0, S, N, R) :- S is (S0 * 1103515245 + 12345) mod 2147483648, R is (S >> 16) mod N.
