% The scheduling constraints of library(clpfd): cases and errors as a
% table, and seeded random problems whose solutions through labeling must
% equal those of enumerating the domains and checking each constraint.

case(pushes_later, [DS], ( cumulative([task(0, 3, _, 2, 1), task(S, 2, _, 1, 2)], [limit(2)]), S in 0..5,
     fd_dom(S, DS) ), [[3..5]]).
case(unit_order, [S1, S2], ( [S1, S2] ins 0..2, cumulative([task(S1, 2, _, 1, 1), task(S2, 1, _, 1, 2)]),
     label([S1, S2]) ), [[0, 2], [1, 0], [2, 0], [2, 1]]).
case(ends_follow, E, ( S in 2..4, cumulative([task(S, 3, E, 1, 1)]), S = 3 ), [6]).
case(zero_duration_overload, D, ( cumulative([task(0, 4, _, 2, 1), task(1, D, _, 1, 2)], [limit(2)]),
     D in 0..3 ), [0]).
case(limit_zero, [D], ( D in 0..2, cumulative([task(0, D, _, 1, 1)], [limit(0)]) ), [[0]]).
case(limit_rises, DL, ( cumulative([task(0, 2, _, 3, 1), task(1, 2, _, 2, 2)], [limit(L)]), fd_dom(L, DL) ),
     [5..sup]).
case(no_tasks, x, cumulative([], [limit(3)]), [x]).
case(bounding_box, [B, F], ( cumulative([task(2, 3, _, 1, 1), task(6, 1, _, 1, 2)], [bounding_box(B, F)]) ),
     [[2, 7]]).
case(precedence, DS, ( S in 0..9, cumulative([task(4, 1, _, 1, 1), task(S, 1, _, 1, 2)],
     [limit(2), precedences([distance(2, 1, D)])]), D in 2..3, fd_dom(S, DS) ), [6..7]).
case(global_true, [S1, S2, S3], ( [S1, S2, S3] ins 0..3, cumulative([task(S1, 2, _, 1, 1), task(S2, 2, _, 1, 2),
     task(S3, 2, _, 1, 3)], [limit(1), global(true)]) ), []).
case(global_full, [S1, S2], ( [S1, S2] ins 0..4, cumulative([task(S1, 2, _, 2, 1), task(S2, 2, _, 1, 2),
     task(1, 2, _, 1, 3)], [limit(2), global(full)]), label([S1, S2]) ), [[3, 0], [3, 1], [4, 0], [4, 1], [4, 2]]).
case(disjunctive_heights, [S1, S2], ( [S1, S2] ins 0..1, disjunctive([task(S1, 1, _, 0, 1), task(S2, 1, _, 5, 2)]),
     label([S1, S2]) ), [[0, 1], [1, 0]]).
% Energies past 64 bits (a duration of 2^58 times heights of 2^59): the
% reasoning over idle energy must not take a clamped slack for the real one.
case(big_energies, [A, C, D], ( P is 1 << 58, H1 is (1 << 59) + 1, H2 is 1 << 59, L is (1 << 60) - 1,
     member(G, [false, true, full]), A in 0..1, C in 0..3, D in 0..1,
     cumulative([task(A, P, _, H1, 1), task(C, D, _, H2, 2)], [limit(L), global(G)]), label([A, C, D]) ), Expected) :-
    findall([A, C, D], ( member(_, [false, true, full]), between(0, 1, A), between(0, 3, C), between(0, 1, D),
                         ( D =:= 0 -> true ; C + D =< A ) ), Expected).
% Heights that sum past the small integers at one time: no limit holds them.
case(heights_past_small, G-R, ( H1 is (1 << 59) + 1, H2 is 1 << 58, L is (1 << 60) - 1,
     member(G, [false, true, full]), Ts = [task(3, 1, _, H1, 1), task(1, 5, _, H2, 2), task(1, 9, _, H2, 3)],
     ( cumulative(Ts, [limit(L), global(G)]) -> R = yes ; R = no ) ), [false-no, true-no, full-no]).
case(heights_past_small_ttef, R, ( H1 is (1 << 59) + 1, H2 is 1 << 58, L is (1 << 60) - 1,
     ( ttef_cumulative([task(3, 1, _, H1, 1), task(1, 5, _, H2, 2), task(1, 9, _, H2, 3)], [limit(L)]) -> R = yes ; R = no ) ),
     [no]).
% Times at both ends of the small integers.
case(limits, x, ( Lo is -(1 << 60), Hi is (1 << 60) - 2,
     cumulative([task(Lo, 1, _, 1, 1)]), ttef_cumulative([task(Lo, 1, _, 1, 1)]), disjunctive([task(Hi, 1, _, 1, 1)]) ),
     [x]).
% Tasks with an infinite bound are left out of the resource reasoning, the
% others not: fixed tasks that overlap fail beside a task whose start is
% unbounded, and a bounded task is pushed past a fixed one. (All were left
% out, and the fixed tasks, never checked, then left as apart from the
% open one once its start was bounded on one side: the constraint held.)
case(fixed_overlap_unbounded, x, cumulative([task(0, 1, _, 1, 1), task(0, 1, _, 1, 2), task(_, 1, _, 1, 3)]), []).
case(fixed_overlap_later, x, ( cumulative([task(0, 1, _, 1, 1), task(A, 1, _, 1, 2), task(S, 1, _, 1, 3)]), S in 3..sup,
     A = 0 ), []).
case(serialized_unbounded, x, ( V0 #< V1, serialized([-1, V1, -1], [2, 2, 1]), V0 = -1, V1 in {0, 1, 5} ), []).
case(bounded_pushed_unbounded, DS, ( disjunctive([task(0, 2, _, 1, 1), task(S, 1, _, 1, 2), task(_, 1, _, 1, 3)]),
     S in 1..3, fd_dom(S, DS) ), [2..3]).
% E = S + D with two of the three kept equal up to a constant (a binary
% equation, or one variable in two places): the third follows (E = S + K
% gives D = K, E = D + K gives S = K), where the propagator's own E = S +
% D, on copies of the three, moved their bounds a step a round without end
% over unbounded domains. A cycle through the propagator's E = S + D and
% other linear constraints that only an overflow ends ends there, as it
% does for the linear constraints alone. (The hunt's seeds 121 and 132.)
case(coref_start_from_end, S, disjunctive([task(V1, 2, V2, 1, 1), task(S, V2, V1, 1, 2)]), [-2]).
case(coref_start_fixed_later, x, ( disjunctive([task(V1, 2, V2, 1, 1), task(S, V2, V1, 1, 2)]), S = 5 ), []).
case(coref_duration_negative, x, ( disjunctive([task(V1, _, V2, 1, 0), task(V1, 0, V1, 1, 1)]),
     cumulative([task(V2, 2, V1, V1, 0)], [limit(3)]) ), []).
case(coref_duration, D, ( disjunctive([task(S, D, E, 1, 1), task(0, 1, _, 1, 2)]), S in 0..9, E #= S + 3 ), [3]).
case(coref_hunt_121_1211, x, ( disjunctive([task(V0, V0, V1, 1, 0), task(V1, 2, V2, 1, 1), task(V3, V2, V1, 1, 2)]),
     serialized([2, V1], [0, 1]), V3 = 3, V0 in 1..2 ), []).
case(coref_hunt_121_1882, x, ( cumulative([task(V1, V2, V0, 0, 0)], [limit(2)]), diffn([[[V0, V1]]]),
     ( disjunctive([task(3, V0, V2, 1, 0), task(V2, 1, V2, 1, 1), task(V1, 0, V1, 1, 2)]), fail ; true ) ), [x]).
% A variable in places of two tasks (the end of one the start of the
% other, its start the other's duration, its duration the other's end):
% the propagator computes a pass from its copies of the places as they
% stood when it began and writes them back one after another, so that each
% task's E = S + D moved the bounds a step a round without end. V0 = V1 +
% V2 and V2 = V0 + V1 leave V1 = 0 only.
case(coref_across_tasks, x, ( disjunctive([task(V1, V2, V0, 0, 2), task(V0, V1, V2, 1, 3)]), V1 #>= 1 ), []).
case(coref_across_tasks_cumulative, x, ( cumulative([task(V1, V2, V0, 1, 2), task(V0, V1, V2, 1, 3)]), V1 #>= 2 ),
     []).
case(coref_across_tasks_solutions, [V0, V1, V2], ( disjunctive([task(V1, V2, V0, 0, 2), task(V0, V1, V2, 1, 3)]),
     V1 in 0..1, [V0, V2] ins 0..3, label([V0, V1, V2]) ), [[0, 0, 0], [1, 0, 1], [2, 0, 2], [3, 0, 3]]).
% A task that ends before it starts (E = S + D, D >= 0, E < S - 1): no
% solution, found where its bounds creep to the integer limit.
case(end_before_start_unbounded, x, ( V1 in 0..sup, cumulative([task(V1, _, V0, 0, 1)], [limit(1)]), V0 #< V1 - 1 ),
     []).
case(end_before_start_hunt_132_272, x, ( cumulative([task(V1, 0, V1, V1, 0), task(V1, _, V0, 0, 1)], [limit(1)]),
     V0 #< V1 + -1 ), []).
% A precedence whose two starts are one variable, or kept equal up to a
% constant: the distance is that constant (the propagator's copies of the
% two starts moved one of them by the distance's minimum a round without
% end, the limit at least 2 and the distance the limit).
case(precedence_one_start, x, cumulative([task(S, 2, _, 2, 1), task(S, 0, _, 1, 2), task(L, S, _, L, 3)],
     [limit(L), precedences([distance(1, 2, L)])]), []).
case(precedence_coreferenced_starts, D, ( A #= B + 3,
     cumulative([task(A, 1, _, 1, 1), task(B, 1, _, 1, 2)], [limit(2), precedences([distance(1, 2, D)])]) ), [3]).
% Tasks of one start variable, or of starts kept equal up to a constant,
% overlap wherever they lie: their heights add up at once, while the starts
% are open (each start's own bounds showed no compulsory part, and a search
% over other variables failed at every leaf).
case(one_start_disjunctive, x, ( S in 0..7, disjunctive([task(S, 3, _, 1, 1), task(S, 3, _, 1, 2)]) ), []).
case(one_start_cumulative_room, S, ( S in 0..1, cumulative([task(S, 3, _, 1, 1), task(S, 3, _, 1, 2)], [limit(2)]),
     label([S]) ), [0, 1]).
case(linked_starts_overlap, x, ( A #= B + 2, B in 0..9,
     cumulative([task(A, 3, _, 1, 1), task(B, 3, _, 1, 2)], [limit(1)]) ), []).
case(linked_starts_apart, A-B, ( A #= B + 3, B in 0..1,
     cumulative([task(A, 3, _, 1, 1), task(B, 3, _, 1, 2)], [limit(1)]), label([B]) ), [3-0, 4-1]).
case(one_start_after_branch, S, ( S in 0..3, ( cumulative([task(S, 2, _, 2, 1), task(S, 2, _, 1, 2)], [limit(2)])
     ; cumulative([task(S, 2, _, 1, 1), task(S, 2, _, 1, 2)], [limit(2)]) ), S #> 2 ), [3]).
% Cycles through a precedence, or the bounding box, and other constraints
% over unbounded domains: each bound the propagator writes there is a sum
% of two others (S_I = S_J + Dist, F's minimum an end's), so that the cycle
% ends at once (in a failure here, or in the overflow: a failure under the
% flag overflow at fail).
case(precedence_cycle, F, outcomes(( [A, B] ins 0..sup, B #>= A,
     cumulative([task(A, 0, _, 0, 1), task(B, 0, _, 0, 2)], [precedences([distance(1, 2, D)])]), D #>= 1 ), F),
     [[false, false]]).
case(precedence_cycle_limit, F, outcomes(( [A, B] ins 0..sup, B #>= A,
     cumulative([task(A, 1, _, 1, 1), task(B, 1, _, 1, 2)], [limit(2), precedences([distance(1, 2, D)])]),
     D #>= 1 ), F), [[false, false]]).
case(precedence_cycle_disjunctive, F, outcomes(( [A, B] ins 0..sup, B #>= A,
     disjunctive([task(A, 1, _, 1, 1), task(B, 1, _, 1, 2)], [precedences([distance(1, 2, D)])]), D #>= 1 ), F),
     [[false, false]]).
case(bounding_box_cycle, F, outcomes(( [A, B] ins 0..sup,
     cumulative([task(A, 1, _, 1, 1), task(B, 1, _, 1, 2)], [limit(2), bounding_box(_, End)]), A #>= End ), F),
     [[representation_error(max_clpfd_integer), false]]).
% The box's end kept equal to a task's end less 1 (F = D1, E1 = D1 + 1):
% F at least every end fails at once. The records moved F and E1 apart a
% step a run, without end (the options hunt's seed 23 model 757), and
% the one-task form ended only in the overflow.
case(bounding_box_end_below_end, R, ( member(G, [disjunctive([task(1, D1, E1, 1, 1), task(_, E1, E2, 0, 2)],
         [bounding_box(E2, D1)]), cumulative([task(1, D, _, 1, 1)], [bounding_box(_, D)])]), outcomes(G, R) ),
     [[false, false], [false, false]]).
% The bounding box's bounds held by one side only: B's maximum is a
% start's, F's minimum an end's (B's minimum and F's maximum are the
% least and the greatest of all, no one task's). The hunt's models: B is
% the second task's end, and the distance, or the first task's end (both
% have no solution).
case(bounding_box_hunt_2577, x, cumulative([task(-1, 1, E1, 0, 1), task(_, _, E2, 1, 2)],
     [limit(1), precedences([distance(2, 1, E2)]), bounding_box(E2, E1)]), []).
case(bounding_box_hunt_466, x, ( disjunctive([task(_, D1, E1, 1, 1), task(S2, S2, 2, 0, 2)], [bounding_box(E1, D1)]),
     D1 #= E1 + 2 ), []).
% Writes the propagator makes from its own records, read by the cycle
% watch at the times they hold: a start from a precedence and the other
% start's record, which is written back after it (the limit L is the
% first task's start and both ends); E = S + D with S and D one variable,
% from two records of it that lag each other; the bounding box's least
% start as the tasks' least start minimum, one task's while it stays the
% least. Each ran without end; none has a solution.
case(precedence_from_later_record, F, outcomes(( cumulative([task(L, _, L, 2, 1), task(_, D, L, 2, 2)],
     [limit(L), precedences([distance(1, 2, 3)])]), D #=< 1, L #=< 0 ), F), [[false, false]]).
case(precedence_end_before_start, F, outcomes(( V0 in 1..4,
     cumulative([task(V1, _, V0, 0, 1), task(_, V0, V1, 1, 2)], [precedences([distance(1, 2, -1)])]) ), F),
     [[false, false]]).
case(precedence_end_before_start_full, F, outcomes(( V0 in 1..4, cumulative([task(V1, _, V0, 0, 1),
     task(_, V0, V1, 1, 2)], [limit(2), global(full), precedences([distance(1, 2, -1)])]) ), F), [[false, false]]).
case(start_as_duration, F, outcomes(( cumulative([task(1, B, C, 0, 1), task(B, B, _, 0, 2)],
     [precedences([distance(2, 1, C)])]), B #>= 0 ), F), [[false, false]]).
case(start_as_duration_hunt_1656, F, outcomes(( cumulative([task(A, B, C, 0, 1), task(1, 0, A, 0, 2),
     task(B, B, D, 0, 3)], [limit(D), precedences([distance(3, 2, C)]), bounding_box(A, D)]), A #=< D + 2,
     D #=< D - 2 ), F), [[false, false]]).
case(least_start_cycle, F, outcomes(( V5 #>= 0, cumulative([task(V5, 0, _, 1, 1)], [limit(1)]), V4 #> V1,
     minimum(V5, [V4, V1]), V1 #= V5 + 2 ), F), [[representation_error(max_clpfd_integer), false]]).
case(least_start_cycle_two, F, outcomes(( V5 #>= 0, cumulative([task(V5, 0, _, 1, 1), task(V5, 1, _, 1, 2)],
     [limit(2)]), V4 #> V1, minimum(V5, [V4, V1]), V1 #= V5 + 2 ), F),
     [[representation_error(max_clpfd_integer), false]]).
% The limit's minimum is a height, of a task of a duration of at least 1
% (known only after the posting here, so that no H #=< L was posted).
case(limit_cycle, F, outcomes(( cumulative([task(0, D, _, H, 1)], [limit(L)]), D #>= 1, [H, L] ins 0..sup,
     H #>= L + 1 ), F), [[representation_error(max_clpfd_integer), false]]).
case(limit_cycle_ttef, F, outcomes(( ttef_cumulative([task(0, D, _, H, 1)], [limit(L)]), D #>= 1,
     [H, L] ins 0..sup, H #>= L + 1 ), F), [[representation_error(max_clpfd_integer), false]]).
% A task whose height is the limit up to K (H #= L + K): where it surely
% runs, the others' heights sum to at most -K. The limit's minimum rose by
% the others' heights a run, without end, in each failing case here; the
% others are the cases that hold (the others' 2 within -K, or no overlap).
case(height_kept_limit, P-K-S-R, ( member(P, [cumulative, ttef_cumulative]), member(K-S, [0-0, -1-0, -2-0, 0-1]),
     outcomes(( H #= L + K, call(P, [task(0, 1, _, 2, 1), task(S, 1, _, H, 2)], [limit(L)]) ), R) ),
     [cumulative-0-0-[false, false], cumulative-(-1)-0-[false, false], cumulative-(-2)-0-[true, true],
      cumulative-0-1-[true, true], ttef_cumulative-0-0-[false, false], ttef_cumulative-(-1)-0-[false, false],
      ttef_cumulative-(-2)-0-[true, true], ttef_cumulative-0-1-[true, true]]).
case(height_is_limit, R, outcomes(cumulative([task(0, 1, _, 2, 1), task(0, 1, _, L, 2)], [limit(L)]), R),
     [[false, false]]).
case(height_is_limit_later, R, outcomes(( cumulative([task(S, 2, _, 2, 1), task(0, 3, _, L, 2)], [limit(L)]),
     S in 0..1 ), R), [[false, false]]).
case(tasks_var, x, cumulative(_), error(instantiation_error)).
case(tasks_type, x, cumulative(foo), error(type_error(list, foo))).
case(task_type, x, cumulative([foo]), error(type_error(task, foo))).
case(task_arg_type, x, cumulative([task(a, 1, _, 1, 1)]), error(type_error(integer, a))).
case(task_id_var, x, cumulative([task(0, 1, _, 1, _)]), error(instantiation_error)).
case(task_ids_distinct, x, cumulative([task(0, 1, _, 1, 1), task(2, 1, _, 1, 1)]),
     error(domain_error(distinct_task_ids, 1))).
case(options_partial, x, cumulative([], [limit(1)|_]), error(instantiation_error)).
case(option_unknown, x, cumulative([], [foo]), error(domain_error(scheduling_option, foo))).
case(option_global, x, cumulative([], [global(maybe)]), error(domain_error(scheduling_option, global(maybe)))).
case(limit_type, x, cumulative([], [limit(a)]), error(type_error(integer, a))).
case(precedence_id, x, cumulative([task(0, 1, _, 1, 1)], [precedences([distance(1, 9, 2)])]),
     error(domain_error(task_id, 9))).
case(precedence_form, x, cumulative([task(0, 1, _, 1, 1)], [precedences([1-1])]),
     error(domain_error(precedence, 1-1))).
case(disjunctive_limit, x, disjunctive([], [limit(2)]), error(domain_error(scheduling_option, limit(2)))).
case(ttef_pushes_later, [DS], ( S in 0..5, ttef_cumulative([task(0, 3, _, 2, 1), task(S, 2, _, 1, 2)], [limit(2)]),
     fd_dom(S, DS) ), [[3..5]]).
case(ttef_ends_follow, E, ( S in 2..4, ttef_cumulative([task(S, 3, E, 1, 1)]), S = 3 ), [6]).
case(ttef_window_overload, [S1, S2, S3], ( [S1, S2, S3] ins 0..3,
     ttef_cumulative([task(S1, 2, _, 1, 1), task(S2, 2, _, 1, 2), task(S3, 2, _, 1, 3)]) ), []).
case(ttef_window_moves, DS, ( [S1, S2] ins 0..2, S in 0..6,
     ttef_cumulative([task(S1, 2, _, 1, 1), task(S2, 2, _, 1, 2), task(S, 2, _, 1, 3)]), fd_dom(S, DS) ), [4..6]).
case(ttef_limit_rises, DL, ( ttef_cumulative([task(0, 2, _, 3, 1), task(1, 2, _, 2, 2)], [limit(L)]),
     fd_dom(L, DL) ), [5..sup]).
case(ttef_zero_duration, D, ( ttef_cumulative([task(0, 4, _, 2, 1), task(1, D, _, 1, 2)], [limit(2)]), D in 0..3,
     label([D]) ), [0]).
case(ttef_no_tasks, x, ttef_cumulative([], [limit(3)]), [x]).
% Places kept equal up to a constant, as for cumulative/2 (the propagator
% keeps no E = S + D of its own: these ended in the integer limit's error,
% or left S and D open, through the linear E = S + D alone).
case(ttef_coref_start_from_end, S, ttef_cumulative([task(V1, 2, V2, 1, 1), task(S, V2, V1, 1, 2)]), [-2]).
case(ttef_coref_start_later, x, ( ttef_cumulative([task(S, D, E, 1, 1)]), E #= D + 2, ( S = 5 ; S = 1 ) ), []).
case(ttef_coref_duration, D, ( E #= S + 3, ttef_cumulative([task(S, D, E, 1, 1), task(0, 1, _, 1, 2)]) ), [3]).
case(ttef_coref_hunt, x, ( ttef_cumulative([task(V0, V0, V1, 1, 0), task(V1, 2, V2, 1, 1), task(V3, V2, V1, 1, 2)]),
     V3 = 3 ), []).
% Places of two tasks sharing variables, as coref_across_tasks (this
% propagator reads them as linear E = S + D: the same cycle ends in the
% overflow, a failure under the flag overflow at fail).
case(ttef_coref_across_tasks, F, ( fd_flag(overflow, Old, fail),
     ( ttef_cumulative([task(V1, V2, V0, 1, 2), task(V0, V1, V2, 1, 3)]), V1 #>= 1 -> F = true ; F = false ),
     fd_flag(overflow, _, Old) ), [false]).
case(ttef_unbounded_start, DS, ( ttef_cumulative([task(0, 2, _, 1, 1), task(S, 2, _, 1, 2)]), S #>= 1,
     fd_dom(S, DS) ), [1..sup]).
case(ttef_tasks_type, x, ttef_cumulative(foo), error(type_error(list, foo))).
case(ttef_task_type, x, ttef_cumulative([task(0, 1, _, 1)]), error(type_error(task, task(0, 1, _, 1)))).
case(ttef_ids_distinct, x, ttef_cumulative([task(0, 1, _, 1, 1), task(2, 1, _, 1, 1)]),
     error(domain_error(distinct_task_ids, 1))).
case(ttef_options_partial, x, ttef_cumulative([], [limit(1)|_]), error(instantiation_error)).
case(ttef_option_other, x, ttef_cumulative([], [global(true)]), error(domain_error(scheduling_option, global(true)))).
case(ttef_limit_type, x, ttef_cumulative([], [limit(a)]), error(type_error(integer, a))).

% serialized/2: one task after another; a task that lasts 0 touches
% another only at its start; a start in two places, and at the ends of the
% small integers.
case(serialized_order, [S1, S2], ( [S1, S2] ins 0..3, serialized([S1, S2], [2, 1]), label([S1, S2]) ),
     [[0, 2], [0, 3], [1, 0], [1, 3], [2, 0], [2, 1], [3, 0], [3, 1], [3, 2]]).
case(serialized_pushes, DS, ( S in 0..6, serialized([1, S], [3, 2]), fd_dom(S, DS) ), [4..6]).
case(serialized_zero_inside, [S], ( S in 0..4, serialized([1, S], [3, 0]), label([S]) ), [[0], [1], [4]]).
case(serialized_zeros_meet, x, serialized([2, 2, 2], [0, 0, 0]), [x]).
case(serialized_shared, Ds-Xs, ( member(Ds, [[1, 1], [0, 1], [0, 0], [2, 0]]),
     findall(X, ( X in 0..3, serialized([X, X], Ds), label([X]) ), Xs) ),
     [[1, 1]-[], [0, 1]-[0, 1, 2, 3], [0, 0]-[0, 1, 2, 3], [2, 0]-[0, 1, 2, 3]]).
case(serialized_limits, [DS, T], ( Hi is (1 << 60) - 4, Top is (1 << 60) - 2, Lo is -(1 << 60), Lo1 is Lo + 1, Lo2 is Lo + 2,
     S in Hi..Top, T in Lo..Lo2, serialized([S, Hi, T, Lo1], [1, 1, 2, 1]), fd_dom(S, DS) ), [[H1..H2, T2]]) :-
    H1 is (1 << 60) - 3, H2 is (1 << 60) - 2, T2 is -(1 << 60) + 2.
case(serialized_backtracking, [S], ( S in 0..3, ( serialized([S, 1], [2, 1]), S = 2, fail ; serialized([S, 0], [1, 3]) ),
     label([S]) ), [[3]]).
case(serialized_empty, x, serialized([], []), [x]).

% A goal's outcome (true, false or the error) under the flag overflow at
% error, then at fail.
outcomes(G, [E, F]) :-
    goal_outcome(G, E),
    fd_flag(overflow, Old, fail),
    goal_outcome(G, F),
    fd_flag(overflow, _, Old).

goal_outcome(G, F) :- catch(( G -> F = true ; F = false ), error(F0, _), F = F0).

test(differential, differential).

differential :-
    bb_put(seed, 58),
    forall(between(1, 150, I), labeling_matches_enumeration(I)).

holds(cumulative(Tasks, Opts)) :-
    (   memberchk(limit(L), Opts) -> true ; L = 1 ),
    (   memberchk(precedences(Ps), Opts) -> true ; Ps = [] ),
    ends(Tasks),
    fits(Tasks, L),
    forall(member(distance(I, J, Dist), Ps),
           ( memberchk(task(SI, _, _, _, I), Tasks), memberchk(task(SJ, _, _, _, J), Tasks), SI - SJ =:= Dist )).
holds(ttef_cumulative(Tasks, Opts)) :-
    holds(cumulative(Tasks, Opts)).
holds(disjunctive(Tasks)) :-
    ends(Tasks),
    forall(( select(task(S1, D1, E1, _, _), Tasks, Rest), member(task(S2, D2, _, _, _), Rest) ),
           ( D1 =:= 0 ; D2 =:= 0 ; E1 =< S2 ; S1 >= S2 + D2 )).

ends([]).
ends([task(S, D, E, _, _)|Ts]) :- E is S + D, ends(Ts).

fits(Tasks, L) :-
    findall(S, member(task(S, _, _, _, _), Tasks), Ss),
    findall(E, member(task(_, _, E, _, _), Tasks), Es),
    (   Ss == [] -> true
    ;   min_list(Ss, Lo), max_list(Es, Hi), Hi1 is Hi - 1,
        forall(between(Lo, Hi1, T),
               ( findall(H, ( member(task(S, _, E, H, _), Tasks), S =< T, T < E ), Hs),
                 sum_list(Hs, U), U =< L ))
    ).

% The generator: 2 or 3 tasks over starts in 0..3, durations and heights
% fixed or of two values, a limit of one or two values; now and then a
% distance between two tasks, the unary form, or the time-table
% edge-finding constraint.
problem(Vars, Doms, C) :-
    random_between(2, 3, N),
    numlist(1, N, Ids),
    tasks(Ids, Tasks, Vars0, Doms0),
    random(5, K),
    (   K =:= 0
    ->  Vars = Vars0, Doms = Doms0, C = disjunctive(Tasks)
    ;   K =:= 4
    ->  random_between(1, 2, L0), L1 is L0 + 1,
        Vars = [L|Vars0], Doms = [L0..L1|Doms0],
        C = ttef_cumulative(Tasks, [limit(L)])
    ;   random_between(1, 2, L0), L1 is L0 + 1,
        Vars = [L|Vars0], Doms = [L0..L1|Doms0],
        (   K =:= 1
        ->  random_between(1, N, I), random_between(1, N, J), random_between(-2, 2, Dist),
            Opts = [limit(L), precedences([distance(I, J, Dist)])]
        ;   K =:= 2 -> random_member(G, [true, full]), Opts = [limit(L), global(G)]
        ;   Opts = [limit(L)]
        ),
        C = cumulative(Tasks, Opts)
    ).

tasks([], [], [], []).
tasks([Id|Ids], [task(S, D, _, H, Id)|Ts], [S, D, H|Vs], [0..3, DD, HD|Ds]) :-
    random_between(0, 2, D0), random(2, VD), D1 is D0 + VD, DD = D0..D1,
    random_between(0, 2, H0), random(2, VH), H1 is H0 + VH, HD = H0..H1,
    tasks(Ids, Ts, Vs, Ds).
