% The optimum of one instance on this system's library(clpfd), found as
% run.sh finds Gecode's: the makespan limit raised from a lower bound until
% a schedule exists, the starts labelled smallest minimum first (the first
% on ties), smallest value first, by binary choices (V = Min or V #\= Min).
% Prints "Optimum Nodes Seconds": the nodes are the choices made over all
% the limits, the seconds the CPU time of posting and search.
%   lorvika --noinfo --nologo -l lorvika.pl --goal main. -- INSTANCE.pl BOUND
:- use_module(library(clpfd)).
:- use_module(library(lists)).

main :-
    prolog:'$argv'(Argv),
    append(_, [File, BoundText], Argv),
    consult(File),
    atom_number(BoundText, Bound),
    instance(I),
    bb_put(nodes, 0),
    statistics(runtime, [T0, _]),
    between(Bound, 100000, M),
    model(I, M, Starts),
    once(search(Starts)), !,
    statistics(runtime, [T1, _]),
    bb_get(nodes, Nodes),
    T is (T1 - T0) / 1000,
    format("~d ~d ~3f~n", [M, Nodes, T]),
    halt(0).

% model(Instance, Limit, Starts): the starts in the order they are labelled.
model(jobshop(Jobs), M, Starts) :-
    jobs(Jobs, 1, M, Ops, Starts),
    findall(Mc, member(op(Mc, _, _, _, _), Ops), Ms0),
    sort(Ms0, Ms),
    machines(Ms, Ops).
model(rcpsp(Caps, Acts), M, Starts) :-
    length(Acts, N),
    length(Starts, N),
    Starts ins 0..M,
    length(Ends, N),
    ends(Acts, Starts, Ends, M),
    precedences(Acts, Ends, Starts),
    resources(Caps, 1, Acts, Starts, Ends).

% The operations of the jobs, each job's in order.
jobs([], _, _, [], []).
jobs([J|Js], Id0, M, Ops, Starts) :-
    job(J, Id0, Id1, M, 0, Ops, Ops1, Starts, Starts1),
    jobs(Js, Id1, M, Ops1, Starts1).

job([], Id, Id, _, _, Ops, Ops, Ss, Ss).
job([Mc-D|Rest], Id0, Id, M, Prev, [op(Mc, S, D, E, Id0)|Ops], Ops1, [S|Ss], Ss1) :-
    S in 0..M, E #= S + D, E #=< M, S #>= Prev,
    Id1 is Id0 + 1,
    job(Rest, Id1, Id, M, E, Ops, Ops1, Ss, Ss1).

% One unit resource per machine.
machines([], _).
machines([Mc|Ms], Ops) :-
    machine_tasks(Ops, Mc, Ts),
    cumulative(Ts, [limit(1)]),
    machines(Ms, Ops).

machine_tasks([], _, []).
machine_tasks([op(Mc0, S, D, E, Id)|Ops], Mc, Ts) :-
    (   Mc0 == Mc -> Ts = [task(S, D, E, 1, Id)|Ts1] ; Ts = Ts1 ),
    machine_tasks(Ops, Mc, Ts1).

ends([], [], [], _).
ends([a(D, _, _)|As], [S|Ss], [E|Es], M) :- E #= S + D, E #=< M, ends(As, Ss, Es, M).

precedences([], _, _).
precedences([a(_, _, Succ)|As], [E|Es], Starts) :-
    before(Succ, E, Starts),
    precedences(As, Es, Starts).

before([], _, _).
before([J|Js], E, Starts) :- nth1(J, Starts, SJ), E #=< SJ, before(Js, E, Starts).

% One cumulative resource per capacity, over the activities that use it.
resources([], _, _, _, _).
resources([C|Cs], R, Acts, Starts, Ends) :-
    uses(Acts, R, 1, Starts, Ends, Ts),
    cumulative(Ts, [limit(C)]),
    R1 is R + 1,
    resources(Cs, R1, Acts, Starts, Ends).

uses([], _, _, [], [], []).
uses([a(D, Us, _)|As], R, Id, [S|Ss], [E|Es], Ts) :-
    nth1(R, Us, U),
    (   U > 0 -> Ts = [task(S, D, E, U, Id)|Ts1] ; Ts = Ts1 ),
    Id1 is Id + 1,
    uses(As, R, Id1, Ss, Es, Ts1).

node :- bb_get(nodes, N0), N is N0 + 1, bb_put(nodes, N).

search(Vs) :-
    exclude(integer, Vs, Free),
    (   Free = [] -> true
    ;   node,
        Free = [F|Fs], fd_inf(F, M0), smallest(Fs, F, M0, V),
        fd_inf(V, Min),
        (   V = Min ; V #\= Min ),
        search(Free)
    ).

% The variable with the smallest minimum, the first on ties.
smallest([], V, _, V).
smallest([X|Xs], V0, M0, V) :-
    fd_inf(X, M),
    (   M < M0 -> smallest(Xs, X, M, V) ; smallest(Xs, V0, M0, V) ).
