% Runs bench/0 of a CLP(FD) program once on this system's library(clpfd)
% and prints the CPU seconds it took (loading excluded). Used by run.sh:
%   lorvika --noinfo --nologo -l lorvika_driver.pl --goal main. -- PROGRAM
:- use_module(library(clpfd)).
:- use_module(library(lists)).

% The best assignment of a maximisation, by branch and bound.
best_labeling(V, Xs) :- once(labeling([maximize(V)], Xs)).

% The options of the scheduling benchmarks: with LV_BENCH_GLOBAL set to
% true or full, global(true) or global(full) joins them.
sched_options(Opts0, Opts) :-
    (   getenv('LV_BENCH_GLOBAL', G) -> Opts = [global(G)|Opts0] ; Opts = Opts0 ).

% The nodes of a program's own search (printed to standard error).
node :- bb_get(nodes, N0), N is N0 + 1, bb_put(nodes, N).

main :-
    prolog:'$argv'(Argv),
    append(_, [File], Argv),
    consult(File),
    statistics(runtime, [T0, _]),
    bb_put(nodes, 0),
    (   once(bench) -> true ; format(user_error, "bench failed~n", []), halt(1) ),
    statistics(runtime, [T1, _]),
    T is (T1 - T0) / 1000,
    bb_get(nodes, Nodes),
    format(user_error, "nodes ~d~n", [Nodes]),
    format("~3f~n", [T]),
    halt(0).
