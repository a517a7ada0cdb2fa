% Packing instances on this system's library(clpfd): rectangles into a
% container (diffn), items into the fewest bins (bin_packing) and tasks
% on shared resources in the least time (multi_cumulative, and cumulatives
% with the machines chosen by the search), each instance generated from a
% seed. Prints per instance its answer, the
% search nodes and the CPU seconds of posting and search.
%   lorvika --noinfo --nologo -l packing.pl --goal main. [-- NAME...]
% (all instances when no name is given).
:- use_module(library(clpfd)).
:- use_module(library(lists)).

main :-
    prolog:'$argv'(Argv),
    (   Argv \== [] -> Names = Argv ; findall(N, instance(N, _), Names) ),
    format("~w~t~24|~w~t~36|~w~t~48|~w~n", [instance, answer, nodes, seconds]),
    forall(member(Name, Names), run(Name)),
    halt(0).

run(Name) :-
    atom(Name),
    instance(Name, I),
    fd_statistics(nodes, _),
    statistics(runtime, [T0, _]),
    (   solve(I, Answer) -> true ; Answer = none ),
    statistics(runtime, [T1, _]),
    fd_statistics(nodes, Nodes),
    T is (T1 - T0) / 1000,
    format("~w~t~24|~w~t~36|~d~t~48|~3f~n", [Name, Answer, Nodes, T]),
    flush_output.

% Squares of sides 1..N into a W x H container; rectangles from a seed.
instance(squares_6_in_9x11, squares(6, 9, 11)).
instance(squares_7_in_11x14, squares(7, 11, 14)).
instance(rects_8_in_9x9, rects(8, 9, 9, 7)).
instance(rects_10_in_11x11, rects(10, 11, 11, 11)).
% Items of sizes from a seed into the fewest bins of a capacity.
instance(bins_20_cap_100, bins(20, 100, 3)).
instance(bins_30_cap_100, bins(30, 100, 5)).
instance(bins_40_cap_150, bins(40, 150, 9)).
instance(bins_60_cap_150, bins(60, 150, 13)).

instance(jobs_10_two_resources, jobs(10, 5)).
instance(jobs_12_two_resources, jobs(12, 17)).
% The same kind of tasks fixed by the schedule that multi_cumulative's
% switch builds, at the least horizon where it builds one; no search.
instance(jobs_40_switch, switch_jobs(40, 23)).
instance(jobs_300_switch, switch_jobs(300, 29)).

% Tasks onto machines of limits 2, 3 and 4 (cumulatives), in the least
% time; options as cumulatives/3 takes them.
instance(machines_10_plain, machines(10, 3, [])).
instance(machines_12_plain, machines(12, 7, [])).
instance(machines_12_every, machines(12, 7, [generalization(true)])).
instance(machines_12_energy, machines(12, 7, [task_intervals(true)])).
instance(machines_16_plain, machines(16, 5, [])).
instance(machines_16_every, machines(16, 5, [generalization(true)])).
instance(machines_16_energy, machines(16, 5, [task_intervals(true)])).
instance(machines_20_plain, machines(20, 13, [])).

solve(squares(N, W, H), placed) :-
    numlist(1, N, Sides0),
    reverse(Sides0, Sides),
    findall(S-S, member(S, Sides), Rects),
    place(Rects, W, H).
solve(rects(N, W, H, Seed), placed) :-
    bb_put(seed, Seed),
    rects(N, Rects0),
    msort(Rects0, Rects1),
    reverse(Rects1, Rects),
    place(Rects, W, H).
solve(bins(N, Cap, Seed), bins(B)) :-
    bb_put(seed, Seed),
    sizes(N, Cap, Sizes0),
    msort(Sizes0, Sizes1),
    reverse(Sizes1, Sizes),
    sum_list(Sizes, Total),
    Least is (Total + Cap - 1) // Cap,
    between(Least, N, B),
    pack(Sizes, Cap, B), !.

solve(jobs(N, Seed), span(H)) :-
    bb_put(seed, Seed),
    jobs(N, Jobs),
    findall(D, member(job(D, _, _), Jobs), Ds),
    findall(E, (member(job(D, U, _), Jobs), E is D * U), Es),
    sum_list(Ds, Total),
    sum_list(Es, Energy),
    max_list(Ds, Longest),
    Least is max(Longest, (Energy + 2) // 3),
    between(Least, Total, H),
    schedule(Jobs, H), !.

solve(switch_jobs(N, Seed), span(H)) :-
    bb_put(seed, Seed),
    jobs(N, Jobs),
    findall(D, member(job(D, _, _), Jobs), Ds),
    findall(E, (member(job(D, U, _), Jobs), E is D * U), Es),
    sum_list(Ds, Total),
    sum_list(Es, Energy),
    max_list(Ds, Longest),
    Least is max(Longest, (Energy + 2) // 3),
    between(Least, Total, H),
    tasks(Jobs, H, Tasks, _),
    precedences(N, Ps),
    multi_cumulative(Tasks, [cumulative(3), colored(2)], [precedences(Ps), greedy(1)]), !.

solve(machines(N, Seed, Options), span(H)) :-
    bb_put(seed, Seed),
    jobs(N, Jobs),
    findall(E, (member(job(D, U, _), Jobs), E is D * U), Es),
    sum_list(Es, Energy),
    findall(D, member(job(D, _, _), Jobs), Ds),
    max_list(Ds, Longest),
    sum_list(Ds, Total),
    Least is max(Longest, (Energy + 8) // 9),
    between(Least, Total, H),
    on_machines(Jobs, H, Options), !.

% Per task its machine, then its start, labelled task by task.
on_machines(Jobs, H, Options) :-
    machine_tasks(Jobs, H, Tasks, Vars),
    cumulatives(Tasks, [machine(1, 2), machine(2, 3), machine(3, 4)], Options),
    labeling([], Vars), !.

machine_tasks([], _, [], []).
machine_tasks([job(D, U, _)|Js], H, [task(S, D, _, U, M)|Ts], [M, S|Vs]) :-
    Last is H - D,
    S in 0..Last,
    M in 1..3,
    machine_tasks(Js, H, Ts, Vs).

% Tasks on a capacity of 3 and two colours at a time, every third task
% after the one before it; the starts labelled in order.
schedule(Jobs, H) :-
    tasks(Jobs, H, Tasks, Starts),
    length(Jobs, N),
    precedences(N, Ps),
    multi_cumulative(Tasks, [cumulative(3), colored(2)], [precedences(Ps)]),
    labeling([], Starts), !.

precedences(N, Ps) :-
    findall(I-J, (between(2, N, J), J mod 3 =:= 0, I is J - 1), Ps).

tasks([], _, [], []).
tasks([job(D, U, C)|Js], H, [task(S, D, _, [U, C])|Ts], [S|Ss]) :-
    M is H - D,
    S in 0..M,
    tasks(Js, H, Ts, Ss).

jobs(0, []) :- !.
jobs(N, [job(D, U, C)|Js]) :-
    random_between(1, 5, D), random_between(1, 2, U), random_between(0, 3, C),
    N1 is N - 1,
    jobs(N1, Js).

% The rectangles' origins, largest first, x before y.
place(Rects, W, H) :-
    boxes(Rects, W, H, Boxes, Xs, Ys),
    diffn(Boxes),
    append(Xs, Ys, Vars),
    labeling([], Vars), !.

boxes([], _, _, [], [], []).
boxes([A-B|Rs], W, H, [[[X, A], [Y, B]]|Bs], [X|Xs], [Y|Ys]) :-
    XM is W - A, YM is H - B,
    X in 0..XM, Y in 0..YM,
    boxes(Rs, W, H, Bs, Xs, Ys).

% The items' bins labelled in order of size, the first item in bin 1.
pack(Sizes, Cap, B) :-
    length(Sizes, N),
    length(Vars, N),
    Vars ins 1..B,
    Vars = [1|_],
    items(Sizes, Vars, Items),
    numlist(1, B, Numbers),
    bins(Numbers, Cap, Bins),
    bin_packing(Items, Bins),
    labeling([], Vars), !.

items([], [], []).
items([S|Ss], [V|Vs], [item(V, S)|Is]) :- items(Ss, Vs, Is).

bins([], _, []).
bins([N|Ns], Cap, [bin(N, L)|Bs]) :- L in 0..Cap, bins(Ns, Cap, Bs).

rects(0, []) :- !.
rects(N, [A-B|Rs]) :- random_between(1, 5, A), random_between(1, 5, B), N1 is N - 1, rects(N1, Rs).

sizes(0, _, []) :- !.
sizes(N, Cap, [S|Ss]) :-
    Lo is Cap // 6, Hi is Cap // 2,
    random_between(Lo, Hi, S),
    N1 is N - 1,
    sizes(N1, Cap, Ss).

random_between(L, H, X) :-
    bb_get(seed, S0),
    S is (S0 * 25214903917 + 11) /\ 0xFFFFFFFFFFFF,
    bb_put(seed, S),
    X is L + (S >> 17) mod (H - L + 1).
