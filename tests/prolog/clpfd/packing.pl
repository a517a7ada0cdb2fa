% The packing and multi-resource constraints of library(clpfd): cases and
% errors as a table, and seeded random problems whose solutions through
% labeling must equal those of enumerating the domains and checking each
% constraint.

case(bins_decide, [B1, B2, L2], ( bin_packing([item(B1, 4), item(B2, 3)], [bin(1, 3), bin(2, L2)]) ),
     [[2, 1, 4]]).
case(bins_one_bin, [B1, B2, L], ( [B1, B2] ins 1..2, bin_packing([item(B1, 3), item(B2, 4)], [bin(1, L), bin(2, 0)]) ),
     [[1, 1, 7]]).
case(bins_no_sum, D, ( bin_packing([item(_, 5), item(_, 5), item(_, 5)], [bin(1, L), bin(2, _)]), L in 6..10,
     fd_dom(L, D) ), [10..10]).
case(bins_count, x, ( bin_packing([item(_, 6), item(_, 6), item(_, 6)], [bin(1, L1), bin(2, L2)]),
     [L1, L2] ins 0..10 ), []).
case(bins_numbers, DB, ( bin_packing([item(B, 1)], [bin(7, _), bin(3, _)]), fd_dom(B, DB) ), [3\/7]).
case(bins_none, [L1, L2], bin_packing([], [bin(1, L1), bin(2, L2)]), [[0, 0]]).
% Sizes whose sums pass the small integers: kept wide, never wrapped; a
% load that must pass them is an overflow.
case(bins_big_sizes, [L, M], ( S is 1 << 59, bin_packing([item(B, S), item(C, S)], [bin(1, L), bin(2, M)]),
     B = 1, C = 2 ), [[S, S]]) :- S is 1 << 59.
case(bins_big_sizes_label, [B, C], ( S is 1 << 59, T is S + 1,
     bin_packing([item(B, S), item(C, S)], [bin(1, L), bin(2, M)]), [L, M] ins 0..T, label([B, C]) ), [[1, 2], [2, 1]]).
case(bins_big_sizes_overflow, x, ( S is 1 << 59, bin_packing([item(1, S), item(1, S)], [bin(1, _), bin(2, _)]) ),
     error(representation_error(max_clpfd_integer))).
case(bins_big_sizes_many, x, ( S is (1 << 60) - 1, length(Bs, 20), sized_items(Bs, S, Items), [L1, L2] ins 0..S,
     bin_packing(Items, [bin(1, L1), bin(2, L2)]) ), []).
% Times at both ends of the small integers.
case(limits, x, ( Lo is -(1 << 60), Hi is (1 << 60) - 1,
     multi_cumulative([task(Lo, 0, _, [1]), task(Hi, 0, _, [1])], [cumulative(0)]),
     multi_cumulative([task(Lo, 1, _, [1])], [cumulative(1)]),
     cumulatives([task(Lo, 1, _, 1, 1)], [machine(1, 1)]), diffn([[[Lo, 1]], [[Hi, 1]]]) ), [x]).
% Colours are told apart only: a colour of 2^59 is one colour.
case(resources_big_colour, O, ( C is 1 << 59, O in 0..2,
     multi_cumulative([task(O, 1, _, [C]), task(1, 1, _, [C]), task(2, 1, _, [3])], [colored(1)]), label([O]) ), [0, 1]).
case(bins_label, [B1, B2, B3], ( bin_packing([item(B1, 2), item(B2, 2), item(B3, 1)], [bin(1, 3), bin(2, 2)]),
     label([B1, B2, B3]) ), [[1, 2, 1], [2, 1, 1]]).
case(bins_items_var, x, bin_packing(_, []), error(instantiation_error)).
case(bins_item_type, x, bin_packing([foo], []), error(type_error(item, foo))).
case(bins_size_type, x, bin_packing([item(_, a)], []), error(type_error(integer, a))).
case(bins_size_var, x, bin_packing([item(_, _)], []), error(instantiation_error)).
case(bins_size_negative, x, bin_packing([item(_, -1)], []), error(domain_error(not_less_than_zero, -1))).
case(bins_bin_type, x, bin_packing([], [foo]), error(type_error(bin, foo))).
case(bins_number_type, x, bin_packing([], [bin(a, _)]), error(type_error(integer, a))).
case(bins_numbers_distinct, x, bin_packing([], [bin(1, _), bin(1, _)]),
     error(domain_error(distinct_bin_numbers, [bin(1, _), bin(1, _)]))).

case(diffn_apart, DX, ( X in 0..4, diffn([[[0, 2], [0, 2]], [[X, 2], [1, 2]]]), fd_dom(X, DX) ), [2..4]).
case(diffn_same_place, x, diffn([[[1, 2], [1, 2]], [[1, 2], [1, 2]]]), []).
case(diffn_zero_anywhere, DX, ( X in 0..3, diffn([[[0, 4]], [[X, 0]]]), fd_dom(X, DX) ), [0..3]).
case(diffn_zero_strict, DX, ( X in 0..4, diffn([[[0, 4]], [[X, 0]]], [strict(true)]), fd_dom(X, DX) ),
     [0\/4]).
case(diffn_three_d, DZ, ( Z in 0..3, diffn([[[0, 2], [0, 2], [0, 2]], [[1, 1], [1, 1], [Z, 1]]]), fd_dom(Z, DZ) ),
     [2..3]).
case(diffn_label, [X1, X2], ( [X1, X2] ins 0..2, diffn([[[X1, 2], [0, 1]], [[X2, 1], [0, 1]]]), label([X1, X2]) ),
     [[0, 2], [1, 0], [2, 0], [2, 1]]).
case(diffn_none, x, diffn([]), [x]).
case(diffn_boxes_var, x, diffn(_), error(instantiation_error)).
case(diffn_box_type, x, diffn([foo]), error(type_error(list, foo))).
case(diffn_dimension_type, x, diffn([[foo]]), error(type_error(dimension, foo))).
case(diffn_dimensions_differ, x, diffn([[[0, 1]], [[0, 1], [0, 1]]]), error(domain_error(same_dimensions, [[0, 1], [0, 1]]))).
case(diffn_origin_type, x, diffn([[[a, 1]]]), error(type_error(integer, a))).
case(diffn_option, x, diffn([], [foo]), error(domain_error(diffn_option, foo))).
case(diffn_option_var, x, diffn([], [strict(_)]), error(instantiation_error)).

case(machines_apart, DM, ( cumulatives([task(0, 2, _, 2, 1), task(S, 2, _, 2, M)], [machine(1, 3), machine(2, 3)]),
     S in 0..1, fd_dom(M, DM) ), [2..2]).
case(machines_at_least, DS, ( S in 0..2, cumulatives([task(1, 1, _, 1, 1), task(S, 1, _, 1, 1)], [machine(1, 2)],
     [bound(lower)]), fd_dom(S, DS) ), [1..1]).
case(machines_negative, [S, M], ( S in 0..3, M in 1..2,
     cumulatives([task(0, 2, _, 3, 1), task(S, 2, _, -1, M)], [machine(1, 2), machine(2, 2)]) ), [[0, 1]]).
case(machines_label, [S1, S2], ( [S1, S2] ins 0..2, cumulatives([task(S1, 2, _, 2, 1), task(S2, 1, _, 2, 1)],
     [machine(1, 3)], [generalization(true), task_intervals(true)]), label([S1, S2]) ),
     [[0, 2], [1, 0], [2, 0], [2, 1]]).
case(machines_none, x, cumulatives([], [machine(1, 0)]), [x]).
% A task no other can meet (the other begins where it ends) fails at least
% mode; over a span bounded on one side the sweep moved it on by a
% stretch a call, the linear constraint moving the other, without end: it
% keeps its times there (residual constraints) and fails once bounded.
% The hunt's seed 5 k=2219 is the first of the table.
case(machines_at_least_apart, R, ( member(T, [(S2 = E1), (S2 #= S1 + 2), (S2 #>= S1 + 2)]), S1 #>= 0,
     cumulatives([task(S1, 2, E1, 1, 1), task(S2, 2, _, 2, 1)], [machine(1, 2)], [bound(lower)]), call(T),
     ( S1 #=< 50 -> R = bounded ; R = failed ) ), [failed, failed, failed]).
case(machines_at_least_apart_unbounded, x, ( S1 #>= 0, S2 #= S1 + 2,
     cumulatives([task(S1, 2, _, 1, 1), task(S2, 2, _, 2, 1)], [machine(1, 2)], [bound(lower)]) ), [x]).
case(machines_needed_apart, x, ( S1 #>= 0, S2 #= S1 + 2, cumulatives([task(S1, 2, _, 1, 1), task(S2, 2, _, -1, 1)],
     [machine(1, 0)]), S1 #=< 50 ), []).
case(machines_hunt_5_2219, x, cumulatives([task(_, 2, V2, 1, 1), task(V2, V2, _, 2, 1)], [machine(1, 2), machine(2, 1)],
     [bound(lower), generalization(true), task_intervals(true)]), [x]).
% A task's E = O + D with two of the three kept equal up to a constant
% gives the third at once (E = O + K: D = K; E = D + K: O = K); and the
% writes of E = O + D that a cycle through linear constraints repeats are
% watched as a linear propagator's. Over unbounded domains each of the
% failing and erring ones (and the first branch of origin_later) ran
% without end; coref_origin and coref_duration left the place open, and
% coref_unusable set D to 0 beside E = O + 3, as residual constraints.
case(machines_coref_origin, S, cumulatives([task(V1, 2, V2, 1, 1), task(S, V2, V1, 1, 1)], [machine(1, 1)]), [-2]).
case(machines_coref_origin_later, S, ( cumulatives([task(V1, 2, V2, 1, 1), task(S, V2, V1, 1, 1)], [machine(1, 1)]),
     ( S = 5 ; S = -2 ) ), [-2]).
case(machines_coref_options, x, ( cumulatives([task(V1, 2, V2, 1, 1), task(S, V2, V1, 1, 1)], [machine(1, 1)],
     [generalization(true), task_intervals(true)]), S = 5 ), []).
% A variable in places of two tasks, as scheduling's coref_across_tasks:
% the propagator's E = S + D of each task, from its copies of the places
% as they stood when its pass began, moved the bounds a step a round
% without end.
case(machines_coref_across_tasks, x, ( cumulatives([task(V1, V2, V0, 1, 1), task(V0, V1, V2, 1, 1)], [machine(1, 2)]),
     V1 #>= 1 ), []).
case(machines_coref_across_tasks_upper, x, ( cumulatives([task(V1, V2, V0, 1, 1), task(V0, V1, V2, 1, 1)],
     [machine(1, 2)], [bound(upper)]), V1 #>= 1 ), []).
case(machines_coref_from_duration, x, ( cumulatives([task(S, D, E, 1, 1)], [machine(1, 1)]), E #= D + 2, S = 5 ),
     []).
case(machines_coref_duration, D, ( E #= S + 3, cumulatives([task(S, D, E, 1, _)], [machine(1, 1), machine(2, 1)]) ),
     [3]).
case(machines_coref_unusable, x, ( E #= S + 3, cumulatives([task(S, _, E, 1, 1)], [machine(1, L)]), L #< 1 ), []).
% A task's height kept equal to its machine's limit up to a constant: at
% least mode, the others running where it surely runs make up the rest;
% at most mode, their heights fit within it. The hunt's model (1: L =
% H + 2, no other task at its start) ran without end; 2 and 3 were left
% open; 4 and 5 hold.
case(machines_height_kept_limit, N, ( member(N-G, [
         1-cumulatives([task(2, C, B, 1, 2), task(0, D, B, C, 2)], [machine(2, D)], [bound(lower)]),
         2-( D #= C + 2, cumulatives([task(0, 5, _, C, 2), task(S, 5, _, 2, 2)], [machine(2, D)], [bound(lower)]),
             S in 1..2 ),
         3-( C #= D, cumulatives([task(0, 5, _, C, 2), task(S, 5, _, 2, 2)], [machine(2, D)], [bound(upper)]),
             S in 1..2 ),
         4-( D #= C + 2, cumulatives([task(0, 5, _, C, 2), task(S, 5, _, 2, 2)], [machine(2, D)], [bound(lower)]),
             S in 0..4 ),
         5-( C #= D + 2, cumulatives([task(0, 5, _, C, 2), task(0, 5, _, -2, 2)], [machine(2, D)], [bound(upper)]) )]),
     call(G) ), [4, 5]).
% The same with the equation posted after the constraint: the
% coreference it makes leaves both domains as they were, and must still
% wake the constraint (1 stayed true with residual constraints).
case(machines_height_kept_limit_later, N, ( member(N-G, [
         1-( cumulatives([task(0, 5, _, C, 2)], [machine(2, D)], [bound(lower)]), D #= C + 2 ),
         2-( cumulatives([task(0, 5, _, C, 2)], [machine(2, D)], [bound(upper)]), C #= D + 2 ),
         3-( cumulatives([task(0, 5, _, C, 2)], [machine(2, D)], [bound(lower)]), D #= C ),
         4-( cumulatives([task(0, 5, _, C, 2)], [machine(2, D)], [bound(upper)]), D #= C + 2 )]),
     call(G) ), [3, 4]).
% Where a task surely runs on its machine with no other task that may be
% there, its height and the limit bound each other; with the limit D =
% A + C (through the ends) and the height C, the sweep and E = O + D moved
% them a step a call without end (the hunt's seed 777623). No solution.
case(machines_height_alone, Os, ( member(Os, [[bound(lower)], [bound(lower), generalization(true)]]),
     cumulatives([task(A, C, B, 1, A), task(0, D, B, C, 2)], [machine(1, A), machine(2, D)], Os) ), []).
% A task that ends before it starts: its E = S + D with D >= 0 against
% E < S - 1 has no solution (its bounds creep to the integer limit, where
% the linear constraints are found to have none).
case(machines_end_before_start, x, ( V1 in 0..sup, cumulatives([task(V1, _, V0, 0, 1)], [machine(1, 1)]),
     V0 #< V1 - 1 ), []).
case(machines_end_before_start_options, x, ( V1 in 0..sup, cumulatives([task(V1, _, V0, 1, 1)], [machine(1, 1)],
     [task_intervals(true), generalization(true)]), V0 #< V1 - 1 ), []).
case(machines_tasks_type, x, cumulatives(foo, []), error(type_error(list, foo))).
case(machines_task_type, x, cumulatives([foo], []), error(type_error(task, foo))).
case(machines_machine_type, x, cumulatives([], [foo]), error(type_error(machine, foo))).
case(machines_ids_distinct, x, cumulatives([], [machine(1, 0), machine(1, 2)]),
     error(domain_error(distinct_machine_ids, [machine(1, 0), machine(1, 2)]))).
case(machines_option, x, cumulatives([], [], [bound(middle)]), error(domain_error(cumulatives_option, bound(middle)))).
case(machines_option_var, x, cumulatives([], [], [bound(_)]), error(instantiation_error)).

case(resources_pushes, DS, ( S in 0..5, multi_cumulative([task(0, 2, _, [2, 1]), task(S, 2, _, [2, 1])],
     [cumulative(3), colored(1)]), fd_dom(S, DS) ), [2..5]).
case(resources_colours, DS, ( S in 0..5, multi_cumulative([task(0, 2, _, [1]), task(S, 2, _, [2])], [colored(1)]),
     fd_dom(S, DS) ), [2..5]).
case(resources_colour_zero, DS, ( S in 0..5, multi_cumulative([task(0, 2, _, [0]), task(S, 2, _, [2])],
     [colored(1)]), fd_dom(S, DS) ), [0..5]).
case(resources_precedence, DS, ( S in 0..9, multi_cumulative([task(3, 2, _, [0]), task(S, 1, _, [0])], [cumulative(1)],
     [precedences([1-2])]), fd_dom(S, DS) ), [5..9]).
case(resources_greedy, [S1, S2, S3], ( [S1, S2, S3] ins 0..6, multi_cumulative([task(S1, 2, _, [1]),
     task(S2, 2, _, [1]), task(S3, 1, _, [1])], [cumulative(1)], [precedences([1-3]), greedy(1)]) ), [[0, 3, 2]]).
case(resources_label, [S1, S2], ( [S1, S2] ins 0..2, multi_cumulative([task(S1, 2, _, [1]), task(S2, 1, _, [1])],
     [cumulative(1)]), label([S1, S2]) ), [[0, 2], [1, 0], [2, 0], [2, 1]]).
case(resources_none, x, multi_cumulative([], [cumulative(1)]), [x]).
case(resources_task_type, x, multi_cumulative([foo], []), error(type_error(task, foo))).
case(resources_duration_var, x, multi_cumulative([task(0, _, _, [])], []), error(instantiation_error)).
case(resources_uses, x, multi_cumulative([task(0, 1, _, [1])], []), error(domain_error(one_use_per_resource, [1]))).
case(resources_resource, x, multi_cumulative([], [foo(1)]), error(domain_error(resource, foo(1)))).
case(resources_precedence_range, x, multi_cumulative([task(0, 1, _, [])], [], [precedences([1-2])]),
     error(domain_error(precedence, 1-2))).
case(resources_option, x, multi_cumulative([], [], [foo]), error(domain_error(multi_cumulative_option, foo))).

test(differential, differential).

differential :-
    bb_put(seed, 61),
    forall(between(1, 150, I), labeling_matches_enumeration(I)).

holds(bin_packing(Items, Bins)) :-
    forall(member(item(B, _), Items), memberchk(bin(B, _), Bins)),
    forall(member(bin(N, L), Bins),
           ( findall(S, member(item(N, S), Items), Ss), sum_list(Ss, L) )).
holds(diffn(Boxes, [strict(Strict)])) :-
    forall(( nth1(I, Boxes, A), nth1(J, Boxes, B), I < J ),
           ( skipped(A, Strict) ; skipped(B, Strict) ; apart(A, B) )).
holds(cumulatives(Tasks, Machines, [bound(Bound)])) :-
    ends(Tasks),
    forall(member(task(_, _, _, _, M), Tasks), memberchk(machine(M, _), Machines)),
    forall(member(machine(Id, Limit), Machines),
           forall(( member(task(O, D, E, _, Id), Tasks), D > 0, E1 is E - 1, between(O, E1, T) ),
                  ( findall(H, ( member(task(O1, D1, E2, H, Id), Tasks), D1 > 0, O1 =< T, T < E2 ), Hs),
                    sum_list(Hs, U), ( Bound == upper -> U =< Limit ; U >= Limit ) ))).
holds(multi_cumulative(Tasks, Resources, [precedences(Ps)])) :-
    ends(Tasks),
    forall(member(I-J, Ps), ( nth1(I, Tasks, task(_, _, EI, _)), nth1(J, Tasks, task(OJ, _, _, _)), OJ >= EI )),
    forall(( member(task(O, D, E, _), Tasks), D > 0, E1 is E - 1, between(O, E1, T) ),
           forall(nth1(R, Resources, Res),
                  ( findall(U, ( member(task(O1, D1, E2, Us), Tasks), D1 > 0, O1 =< T, T < E2, nth1(R, Us, U) ), Ws),
                    fits(Res, Ws) ))).

% The ends the brute force leaves unbound.
ends([]).
ends([T|Ts]) :- arg(1, T, O), arg(2, T, D), arg(3, T, E), E is O + D, ends(Ts).

fits(cumulative(L), Ws) :- sum_list(Ws, S), S =< L.
fits(colored(L), Ws) :- exclude(==(0), Ws, Cs), sort(Cs, Set), length(Set, N), N =< L.

skipped(Box, false) :- member([_, L], Box), L =< 0, !.
apart(A, B) :- nth1(K, A, [OA, LA]), nth1(K, B, [OB, LB]), ( OA + LA =< OB ; OB + LB =< OA ), !.

% The generator: one of the four constraints over two or three small
% tasks, items or boxes.
problem(Vars, Doms, C) :-
    random(4, K),
    problem(K, Vars, Doms, C).

problem(0, Vars, Doms, bin_packing(Items, Bins)) :-
    random_between(2, 4, N),
    length(Items, N),
    items(Items, Vars0, Doms0),
    Bins = [bin(1, L1), bin(2, L2)],
    random_between(0, 3, A), random_between(4, 8, B),
    Vars = [L1, L2|Vars0], Doms = [A..B, 0..6|Doms0].
problem(1, Vars, Doms, diffn(Boxes, [strict(Strict)])) :-
    pick([true, false], Strict),
    random_between(2, 3, N),
    length(Boxes, N),
    boxes(Boxes, Vars, Doms).
problem(2, Vars, Doms, cumulatives(Tasks, [machine(1, L1), machine(3, L2)], [bound(Bound)])) :-
    pick([upper, lower], Bound),
    random_between(2, 3, N),
    length(Tasks, N),
    machine_tasks(Tasks, Vars0, Doms0),
    random_between(-1, 2, A), random_between(-1, 2, B),
    Vars = Vars0, Doms = Doms0, L1 = A, L2 = B.
problem(3, Vars, Doms, multi_cumulative(Tasks, Resources, [precedences(Ps)])) :-
    random_between(2, 3, N),
    length(Tasks, N),
    pick([[cumulative(1)], [cumulative(2), colored(1)], [colored(1)]], Resources),
    length(Resources, M),
    resource_tasks(Tasks, M, Vars, Doms),
    (   random(2, 0) -> Ps = [] ; random_between(1, N, I), J is I mod N + 1, Ps = [I-J] ).

items([], [], []).
items([item(B, S)|Is], [B|Vs], [1..2|Ds]) :- random_between(0, 3, S), items(Is, Vs, Ds).

boxes([], [], []).
boxes([[[X, W], [Y, 1]]|Bs], [X, Y|Vs], [0..2, 0..1|Ds]) :- random_between(0, 2, W), boxes(Bs, Vs, Ds).

machine_tasks([], [], []).
machine_tasks([task(O, D, _, H, M)|Ts], [O, M|Vs], [0..2, 1..3|Ds]) :-
    random_between(1, 2, D), random_between(-1, 2, H),
    machine_tasks(Ts, Vs, Ds).

resource_tasks([], _, [], []).
resource_tasks([task(O, D, _, Us)|Ts], M, [O|Vs], [0..3|Ds]) :-
    random_between(0, 2, D),
    length(Us, M),
    uses(Us),
    resource_tasks(Ts, M, Vs, Ds).

uses([]).
uses([U|Us]) :- random_between(0, 2, U), uses(Us).

sized_items([], _, []).
sized_items([B|Bs], S, [item(B, S)|Is]) :- sized_items(Bs, S, Is).
