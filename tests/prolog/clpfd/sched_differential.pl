% The scheduling, packing and placement constraints through the library
% against enumeration (see library_differential.pl): a variable repeated in
% about a third of the instances, and now and then every time, origin and
% load next to an end of the small integers.

:- use_module(library_differential).

test(cumulative, differential(constraint(cumulative, gen_cumulative, post_cumulative, holds_cumulative, [limits]))).
test(ttef_cumulative, differential(constraint(ttef_cumulative, gen_ttef, post_cumulative, holds_cumulative, [limits]))).
test(disjunctive, differential(constraint(disjunctive, gen_disjunctive, post_cumulative, holds_cumulative, [limits]))).
test(serialized, differential(constraint(serialized, gen_serialized, post_serialized, holds_serialized, [limits]))).
test(cumulatives, differential(constraint(cumulatives, gen_cumulatives, post_cumulatives, holds_cumulatives, [limits]))).
test(multi_cumulative, differential(constraint(multi_cumulative, gen_multi, post_multi, holds_multi, [limits]))).
test(bin_packing, differential(constraint(bin_packing, gen_bins, post_bins, holds_bins, [limits]))).
test(diffn, differential(constraint(diffn, gen_diffn, post_diffn, holds_diffn, [limits]))).
test(geost, differential(constraint(geost, gen_geost, post_geost, holds_geost, [limits]))).

% Instances that raised an overflow where the answer is a failure (a
% unification joining two variables whose domains are disjoint, where the
% join of their offsets from others passed the small integers), found by
% stress runs under the sanitizers, replayed.
test(replayed, forall(replayed(Name, Seed), replay(Name, Seed))).

replayed(cumulative, 101916905204188).
replayed(cumulative, 105062568426064).
replayed(cumulative, 223569480788507).
replayed(cumulatives, 137023936790514).
replayed(cumulatives, 205921321814795).
replayed(ttef_cumulative, 277390242144356).
replayed(ttef_cumulative, 37273195070705).

replay_spec(cumulative, constraint(cumulative, gen_cumulative, post_cumulative, holds_cumulative, [limits])).
replay_spec(ttef_cumulative, constraint(ttef_cumulative, gen_ttef, post_cumulative, holds_cumulative, [limits])).
replay_spec(cumulatives, constraint(cumulatives, gen_cumulatives, post_cumulatives, holds_cumulatives, [limits])).

replay(Name, Seed) :-
    replay_spec(Name, Spec),
    bb_put(library_differential:seed, Seed),
    bb_put(library_differential:failures, 0),
    bb_put(library_differential:before, none),
    library_differential:run_instance(user, Spec, 1),
    bb_get(library_differential:failures, 0).

% ---------------------------------------------------------------------------
% Where the times of an instance lie: next to 0, or, when the supply's base
% range lies next to an end of the small integers, next to that end, with
% room above for the ends and lengths of the instance (origins in Base ..
% Base + 3, ends in Base .. Base + 6, lengths and durations of at most 3).
% Room keeps origins that far above the least small integer (where a task's
% origin is its end less its duration, so that the end stays within the
% small integers).

origin_base(S, Room, Base) :-
    ld_int(S, I),
    (   I > 1 << 59 -> Base is (1 << 60) - 7
    ;   I < -(1 << 59) -> Base is -(1 << 60) + Room
    ;   Base = 0
    ).

% A time: a variable (three times out of four) or an integer in Base + L .. Base + H.
time(S, Base, L, H, X) :-
    A is Base + L, B is Base + H,
    ld_random(4, K),
    (   K =:= 0 -> ld_between(A, B, X) ; ld_var(S, X, A..B) ).

% A small quantity that cannot be negative (duration, height, length,
% limit) in 0..H: a negative integer is an error (and a domain of negative
% values only is one, since posting the domain binds the variable).
amount(S, L, H, X) :-
    L0 is max(0, L),
    ld_random(3, K),
    (   K =:= 0 -> ld_between(L0, H, X) ; ld_var(S, X, L0..H) ).

% With times next to 0, now and then a quantity of the instance is large
% instead (Scale big): next to 2^58, 2^59 or the greatest small integer,
% so that sums and products of them (energies) pass 64 bits.
scale(S, Base, Scale) :-
    S = s(_, _, _),
    (   Base =:= 0, ld_random(3, 0) -> Scale = big ; Scale = small ).

quantity(S, small, L, H, X) :- amount(S, L, H, X).
quantity(S, big, _, _, X) :-
    ld_pick([0, 1 << 58, 1 << 59, (1 << 60) - 2], C0),
    C is C0, C1 is C + 1,
    ld_random(3, K),
    (   K =:= 0 -> ld_between(C, C1, X) ; ld_var(S, X, C..C1) ).

% A duration: large ones at most 2^59 + 1, so that ends stay small
% integers.
duration(S, small, L, H, X) :- amount(S, L, H, X).
duration(S, big, _, _, X) :-
    ld_pick([0, 1 << 58, 1 << 59], C0),
    C is C0, C1 is C + 1,
    ld_random(3, K),
    (   K =:= 0 -> ld_between(C, C1, X) ; ld_var(S, X, C..C1) ).

% The same, negative integers too.
signed_amount(S, L, H, X) :-
    ld_random(3, K),
    (   K =:= 0 -> ld_between(L, H, X) ; ld_var(S, X, L..H) ).

% ---------------------------------------------------------------------------
% cumulative/2, ttef_cumulative/2 and disjunctive/2 over
% task(S, D, E, H, Id); an end left open (the atom open) becomes a fresh
% variable in posting.

gen_cumulative(S, c(cumulative, Tasks, Options)) :-
    origin_base(S, 3, Base),
    scale(S, Base, Scale),
    tasks(S, Base, Scale, Tasks),
    quantity(S, Scale, 0, 3, L),
    length(Tasks, N),
    ld_random(6, K),
    (   K =:= 0
    ->  ld_between(1, N, I), ld_between(1, N, J), amount(S, -2, 2, Dist),
        Options = [limit(L), precedences([distance(I, J, Dist)])]
    ;   K =:= 1
    ->  time(S, Base, 0, 3, B), time(S, Base, 0, 6, F),
        Options = [limit(L), bounding_box(B, F)]
    ;   K =:= 2
    ->  ld_pick([true, full], G), Options = [limit(L), global(G)]
    ;   Options = [limit(L)]
    ).

gen_ttef(S, c(ttef_cumulative, Tasks, [limit(L)])) :-
    origin_base(S, 3, Base),
    scale(S, Base, Scale),
    tasks(S, Base, Scale, Tasks),
    quantity(S, Scale, 0, 3, L).

gen_disjunctive(S, c(disjunctive, Tasks, [])) :-
    origin_base(S, 3, Base),
    scale(S, Base, Scale),
    tasks(S, Base, Scale, Tasks).

tasks(S, Base, Scale, Tasks) :-
    ld_between(1, 3, N),
    numlist(1, N, Ids),
    tasks(Ids, S, Base, Scale, Tasks).

tasks([], _, _, _, []).
tasks([Id|Ids], S, Base, Scale, [task(St, D, E, H, Id)|Ts]) :-
    time(S, Base, 0, 3, St),
    duration(S, Scale, -1, 3, D),
    quantity(S, Scale, -1, 2, H),
    end(S, Base, E),
    tasks(Ids, S, Base, Scale, Ts).

end(S, Base, E) :- ( ld_random(3, 0) -> time(S, Base, 0, 6, E) ; E = open ).

% The arguments with a fresh variable for every end left open.
opened(T, T) :- var(T), !.
opened(open, _) :- !.
opened(T, U) :- compound(T), !, T =.. [F|As], maplist(opened, As, Bs), U =.. [F|Bs].
opened(T, T).

post_cumulative(c(Name, Tasks0, Options)) :- opened(Tasks0, Tasks), G =.. [Name, Tasks, Options], call(G).

holds_cumulative(c(Name, Tasks0, Options)) :-
    ends(Tasks0, Tasks),
    (   Name == disjunctive -> L = 1, units(Tasks, Ts) ; memberchk(limit(L), Options), Ts = Tasks, heights(Ts) ),
    L >= 0,
    fits(Ts, L),
    (   memberchk(precedences(Ps), Options)
    ->  forall(member(distance(I, J, Dist), Ps),
               ( memberchk(task(SI, _, _, _, I), Tasks), memberchk(task(SJ, _, _, _, J), Tasks), SI - SJ =:= Dist ))
    ;   true
    ),
    (   memberchk(bounding_box(B, F), Options)
    ->  findall(St, member(task(St, _, _, _, _), Tasks), Ss), min_list(Ss, B0), B =:= B0,
        findall(E, member(task(_, _, E, _, _), Tasks), Es), max_list(Es, F0), F =:= F0
    ;   true
    ).

% Ends: E = S + D with D at least 0 (a new list, so that the ends left
% open are bound in it); also for cumulatives' tasks, a machine in place of
% the id.
ends([], []).
ends([task(S, D, E0, H, Id)|Ts], [task(S, D, E, H, Id)|Us]) :-
    D >= 0,
    E is S + D,
    ( E0 == open -> true ; E0 =:= E ),
    ends(Ts, Us).

heights(Tasks) :- forall(member(task(_, _, _, H, _), Tasks), H >= 0).

units([], []).
units([task(S, D, E, _, Id)|Ts], [task(S, D, E, 1, Id)|Us]) :- units(Ts, Us).

% At every time the heights of the tasks running then sum to at most L:
% at the start of every task that runs, where the sum is greatest.
fits(Tasks, L) :-
    forall(( member(task(S, _, E, _, _), Tasks), S < E ), ( load_at(Tasks, S, U), U =< L )).

load_at(Tasks, T, U) :-
    findall(H, ( member(task(S, _, E, H, _), Tasks), S =< T, T < E ), Hs),
    sum_list(Hs, U).

% ---------------------------------------------------------------------------
% serialized/2 over starts and integer durations (large ones now and then).

gen_serialized(S, s(Starts, Durations)) :-
    origin_base(S, 3, Base),
    scale(S, Base, Scale),
    ld_between(1, 4, N),
    length(Starts, N),
    maplist(serial_task(S, Base, Scale), Starts, Durations).

serial_task(S, Base, Scale, St, D) :-
    time(S, Base, 0, 3, St),
    (   Scale == big -> ld_pick([0, 1, 1 << 58, (1 << 59) + 1], D0), D is D0 ; ld_between(0, 3, D) ).

post_serialized(s(Starts, Durations)) :- serialized(Starts, Durations).

holds_serialized(s(Starts, Durations)) :-
    maplist(serial_pair, Starts, Durations, Ts),
    forall(( append(_, [S1-D1|Rest], Ts), member(S2-D2, Rest) ), ( S1 + D1 =< S2 ; S2 + D2 =< S1 )).

serial_pair(S, D, S-D).

% ---------------------------------------------------------------------------
% cumulatives/3: task(O, D, E, H, M) on machines machine(Id, Limit).

gen_cumulatives(S, cs(Tasks, Machines, Options)) :-
    origin_base(S, 3, Base),
    scale(S, Base, Scale),
    ld_between(1, 3, M),
    numlist(1, M, Ids),
    machines(Ids, S, Scale, Machines),
    ld_between(1, 3, N),
    length(Tasks, N),
    machine_tasks(Tasks, S, Base, Scale, M),
    ld_pick([upper, lower], Bound),
    ld_pick([[], [generalization(true)], [task_intervals(true)], [generalization(true), task_intervals(true)]], More),
    Options = [bound(Bound)|More].

machines([], _, _, []).
machines([Id|Ids], S, Scale, [machine(Id, L)|Ms]) :-
    signed_quantity(S, Scale, -1, 3, L),
    machines(Ids, S, Scale, Ms).

machine_tasks([], _, _, _, _).
machine_tasks([task(O, D, E, H, Mc)|Ts], S, Base, Scale, M) :-
    time(S, Base, 0, 3, O),
    duration(S, Scale, -1, 2, D),
    signed_quantity(S, Scale, -2, 2, H),
    amount(S, 0, M, Mc),
    end(S, Base, E),
    machine_tasks(Ts, S, Base, Scale, M).

% A signed quantity: large ones of either sign.
signed_quantity(S, small, L, H, X) :- signed_amount(S, L, H, X).
signed_quantity(S, big, _, _, X) :-
    ld_pick([0, 1 << 58, 1 << 59, (1 << 60) - 2, -(1 << 59), -(1 << 60)], C0),
    C is C0, C1 is C + 1,
    ld_random(3, K),
    (   K =:= 0 -> ld_between(C, C1, X) ; ld_var(S, X, C..C1) ).

post_cumulatives(cs(Tasks0, Machines, Options)) :- opened(Tasks0, Tasks), cumulatives(Tasks, Machines, Options).

% At every time at which a task on a machine runs, the heights of the
% tasks on it running then sum to at most its limit (upper) or at least
% it (lower).
holds_cumulatives(cs(Tasks0, Machines, Options)) :-
    ends(Tasks0, Tasks),
    forall(member(task(_, _, _, _, Mc), Tasks), memberchk(machine(Mc, _), Machines)),
    memberchk(bound(Bound), Options),
    % The sum changes only at starts and ends: every such time at which a
    % task of the machine runs.
    forall(( member(machine(Id, L), Machines), member(task(O, _, E, _, _), Tasks), member(T, [O, E]),
             member(task(O1, _, E1, _, Id), Tasks), O1 =< T, T < E1 ),
           ( findall(H, ( member(task(O2, _, E2, H, Id), Tasks), O2 =< T, T < E2 ), Hs),
             sum_list(Hs, U),
             ( Bound == upper -> U =< L ; U >= L ) )).

% ---------------------------------------------------------------------------
% multi_cumulative/3: task(O, D, E, Uses) with D and the uses integers,
% over cumulative(L) and colored(L) resources.

gen_multi(S, mc(Tasks, Resources, Options)) :-
    origin_base(S, 3, Base),
    scale(S, Base, Scale),
    ld_between(1, 2, M),
    length(Resources, M),
    resources(Resources, Scale),
    ld_between(1, 3, N),
    length(Tasks, N),
    multi_tasks(Tasks, S, Base, Scale, M),
    (   N >= 2, ld_random(3, 0)
    ->  ld_between(1, N, I), ld_between(1, N, J), Options = [precedences([I-J])]
    ;   Options = []
    ).

resources([], _).
resources([R|Rs], Scale) :-
    ld_pick([cumulative, colored], Kind),
    (   Kind == cumulative -> fixed_quantity(Scale, 0, 2, L) ; ld_between(0, 2, L) ),
    R =.. [Kind, L],
    resources(Rs, Scale).

% An integer quantity: in L..H, or large.
fixed_quantity(small, L, H, X) :- ld_between(L, H, X).
fixed_quantity(big, _, _, X) :- ld_pick([0, 1, 1 << 58, 1 << 59, (1 << 60) - 1], X0), X is X0.

fixed_duration(small, L, H, X) :- ld_between(L, H, X).
fixed_duration(big, _, _, X) :- ld_pick([0, 1, 1 << 58, 1 << 59], X0), X is X0.

multi_tasks([], _, _, _, _).
multi_tasks([task(O, D, E, Uses)|Ts], S, Base, Scale, M) :-
    time(S, Base, 0, 3, O),
    fixed_duration(Scale, 0, 2, D),
    length(Uses, M),
    uses(Uses, Scale),
    end(S, Base, E),
    multi_tasks(Ts, S, Base, Scale, M).

% Uses of at most 2, large ones where the resource is cumulative (a colour
% above 2 is just another colour).
uses([], _).
uses([U|Us], Scale) :- fixed_quantity(Scale, 0, 2, U), uses(Us, Scale).

post_multi(mc(Tasks0, Resources, Options)) :- opened(Tasks0, Tasks), multi_cumulative(Tasks, Resources, Options).

holds_multi(mc(Tasks0, Resources, Options)) :-
    multi_ends(Tasks0, Tasks),
    (   memberchk(precedences(Ps), Options)
    ->  forall(member(I-J, Ps), ( nth1(I, Tasks, task(_, _, EI, _)), nth1(J, Tasks, task(SJ, _, _, _)), SJ >= EI ))
    ;   true
    ),
    % At the start of every task that runs, where the uses are greatest.
    forall(( nth1(R, Resources, Res), member(task(T, _, E, _), Tasks), T < E ),
           ( findall(U, ( member(task(O2, _, E2, Us), Tasks), O2 =< T, T < E2, nth1(R, Us, U) ), UL),
             use_fits(Res, UL) )).

use_fits(cumulative(L), UL) :- sum_list(UL, U), U =< L.
use_fits(colored(L), UL) :- exclude(==(0), UL, C0), sort(C0, C), length(C, N), N =< L.

multi_ends([], []).
multi_ends([task(O, D, E0, Us)|Ts], [task(O, D, E, Us)|Vs]) :-
    E is O + D,
    ( E0 == open -> true ; E0 =:= E ),
    multi_ends(Ts, Vs).

% ---------------------------------------------------------------------------
% bin_packing/2: item(Bin, Size) into bin(Number, Load); sizes now and then
% large enough that two of them pass the small integers.

gen_bins(S, bp(Items, Bins)) :-
    ld_between(1, 3, NB),
    ld_between(-1, 1, First),
    Last is First + NB - 1,
    numlist(First, Last, Numbers),
    origin_base(S, 0, Base),
    (   Base =:= 0 -> Sizes = [0, 1, 2], Loads = [0, 1, 2, 3]
    ;   U is 1 << 59, Top is (1 << 60) - 1, U1 is U + 1,
        Sizes = [0, U, U1, Top], Loads = [0, U, U1, Top]
    ),
    ld_between(0, 3, NI),
    length(Items, NI),
    items(Items, S, First, Last, Sizes),
    bins(Numbers, S, Loads, Bins).

items([], _, _, _, _).
items([item(B, Size)|Is], S, First, Last, Sizes) :-
    L is First - 1, H is Last + 1,
    signed_amount(S, L, H, B),
    ld_pick(Sizes, Size),
    items(Is, S, First, Last, Sizes).

% A load at one of the sums that matter, or one below.
bins([], _, _, []).
bins([N|Ns], S, Loads, [bin(N, L)|Bs]) :-
    ld_pick(Loads, C),
    A is C - 1,
    (   ld_random(3, 0) -> ld_between(A, C, L) ; ld_var(S, L, A..C) ),
    bins(Ns, S, Loads, Bs).

post_bins(bp(Items, Bins)) :- bin_packing(Items, Bins).

holds_bins(bp(Items, Bins)) :-
    forall(member(item(B, _), Items), memberchk(bin(B, _), Bins)),
    forall(member(bin(N, L), Bins), ( findall(Sz, member(item(N, Sz), Items), Ss), sum_list(Ss, L) )).

% ---------------------------------------------------------------------------
% diffn/2: boxes of K dimensions, [Origin, Length] each.

gen_diffn(S, df(Boxes, [strict(Strict)])) :-
    origin_base(S, 0, Base),
    scale(S, Base, Scale),
    ld_between(1, 2, K),
    ld_between(1, 3, N),
    length(Boxes, N),
    boxes(Boxes, S, Base, Scale, K),
    ld_pick([true, false], Strict).

boxes([], _, _, _, _).
boxes([B|Bs], S, Base, Scale, K) :-
    length(B, K),
    dims(B, S, Base, Scale),
    boxes(Bs, S, Base, Scale, K).

dims([], _, _, _).
dims([[O, L]|Ds], S, Base, Scale) :-
    time(S, Base, 0, 3, O),
    quantity(S, Scale, -1, 3, L),
    dims(Ds, S, Base, Scale).

post_diffn(df(Boxes, Options)) :- diffn(Boxes, Options).

holds_diffn(df(Boxes, [strict(Strict)])) :-
    forall(( member(B, Boxes), member([_, L], B) ), L >= 0),
    forall(( append(_, [B1|Rest], Boxes), member(B2, Rest) ), apart(Strict, B1, B2)).

% Without strictness a box of length 0 lies anywhere.
apart(false, B1, B2) :- ( member([_, 0], B1) ; member([_, 0], B2) ), !.
apart(_, B1, B2) :- nth1(I, B1, [O1, L1]), nth1(I, B2, [O2, L2]), ( O1 + L1 =< O2 ; O2 + L2 =< O1 ), !.

% ---------------------------------------------------------------------------
% geost/3 in two dimensions: objects of shapes 1 (a cell), 2 (two cells
% across), 3 (an L of three cells) and 4 (a cell, offset); now and then a
% bounding box, a volume, the same object id twice (which may overlap) or
% filtering options that must not change the answers.

shapes([sbox(1, [0, 0], [1, 1]), sbox(2, [0, 0], [2, 1]), sbox(3, [0, 0], [1, 2]), sbox(3, [1, 0], [1, 1]),
        sbox(4, [1, 1], [1, 1])]).

gen_geost(S, gs(Objects, Boxes, Options)) :-
    origin_base(S, 0, Base),
    shapes(Boxes),
    ld_between(1, 3, N),
    numlist(1, N, Ids0),
    (   N >= 2, ld_random(4, 0) -> Ids0 = [_|Rest], Ids = [1|Rest] ; Ids = Ids0 ),
    objects(Ids, S, Base, Objects),
    ld_random(6, K),
    (   K =:= 0
    ->  time(S, Base, 0, 3, L1), time(S, Base, 0, 3, L2), time(S, Base, 1, 6, U1), time(S, Base, 1, 6, U2),
        Options = [bounding_box([L1, L2], [U1, U2])]
    ;   K =:= 1 -> amount(S, 0, 6, V), Options = [volume(V)]
    ;   K =:= 2 -> ld_pick([fixed_boxes(true), disjunctive(true), cumulative(true), cumulative(full), gaps(true)], O),
                   Options = [O]
    ;   Options = []
    ).

objects([], _, _, []).
objects([Id|Ids], S, Base, [object(Id, Sh, [X, Y])|Os]) :-
    amount(S, 1, 4, Sh),
    time(S, Base, 0, 3, X),
    time(S, Base, 0, 3, Y),
    objects(Ids, S, Base, Os).

post_geost(gs(Objects, Boxes, Options)) :- geost(Objects, Boxes, Options).

holds_geost(gs(Objects, Boxes, Options)) :-
    findall(Id-Cell, ( member(object(Id, Sh, Origin), Objects), shape_cell(Boxes, Sh, Origin, Cell) ), Cells),
    forall(( select(I1-C, Cells, R), member(I2-C, R) ), I1 == I2),
    (   memberchk(bounding_box(Lo, Up), Options)
    ->  findall(X, member(_-[X, _], Cells), Xs), findall(Y, member(_-[_, Y], Cells), Ys),
        min_list(Xs, X0), max_list(Xs, X1), min_list(Ys, Y0), max_list(Ys, Y1),
        Lo = [L1, L2], Up = [U1, U2], L1 =:= X0, L2 =:= Y0, U1 =:= X1 + 1, U2 =:= Y1 + 1
    ;   true
    ),
    (   memberchk(volume(V), Options) -> length(Objects, _), count_cells(Objects, Boxes, V0), V =:= V0 ; true ).

% The cells a shape covers at Origin, each once.
shape_cell(Boxes, Sh, [X, Y], [CX, CY]) :-
    setof(C, box_cell(Boxes, Sh, X, Y, C), Cs),
    member([CX, CY], Cs).

box_cell(Boxes, Sh, X, Y, [CX, CY]) :-
    member(sbox(Sh, [OX, OY], [SX, SY]), Boxes),
    X1 is X + OX, X2 is X1 + SX - 1, Y1 is Y + OY, Y2 is Y1 + SY - 1,
    between(X1, X2, CX), between(Y1, Y2, CY).

count_cells([], _, 0).
count_cells([object(_, Sh, _)|Os], Boxes, V) :-
    setof(C, box_cell(Boxes, Sh, 0, 0, C), Cs),
    length(Cs, N),
    count_cells(Os, Boxes, V0),
    V is V0 + N.
