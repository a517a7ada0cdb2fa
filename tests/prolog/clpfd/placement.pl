% The placement constraint geost of library(clpfd): cases and errors as a
% table, and seeded random problems whose solutions through labeling must
% equal those of enumerating the domains and checking the constraint.

case(pushed_right, DX, ( X in 0..4, geost([object(1, 1, [0, 0]), object(2, 1, [X, 0])], [sbox(1, [0, 0], [2, 1])]),
     fd_dom(X, DX) ), [2..4]).
case(hole_inside, DX, ( X in 0..4, geost([object(1, 1, [2, 0]), object(2, 1, [X, 0])], [sbox(1, [0, 0], [1, 1])]),
     fd_dom(X, DX) ), [(0..1) \/ (3..4)]).
case(same_id_overlaps, x, geost([object(1, 1, [0, 0]), object(1, 1, [0, 0])], [sbox(1, [0, 0], [1, 1])]), [x]).
case(overlap_fails, x, geost([object(1, 1, [0, 0]), object(2, 1, [0, 0])], [sbox(1, [0, 0], [1, 1])]), []).
case(shape_choice, S, ( S in 1..2, geost([object(1, 1, [1, 0]), object(2, S, [0, 0])],
     [sbox(1, [0, 0], [1, 1]), sbox(2, [0, 0], [2, 1])]) ), [1]).
case(bounding_box, [L, U], geost([object(1, 1, [2, 3]), object(2, 2, [5, 1])],
     [sbox(1, [0, 0], [1, 1]), sbox(2, [0, 0], [2, 2])], [bounding_box(L, U)]), [[[2, 1], [7, 4]]]).
case(bounding_box_limits, [X, Y], ( [X, Y] ins 0..9, geost([object(1, 1, [X, Y])], [sbox(1, [0, 0], [2, 3])],
     [bounding_box([0, 0], [2, 3])]), label([X, Y]) ), [[0, 0]]).
case(volume, V, geost([object(1, 1, [0, 0]), object(2, 2, [5, 5])],
     [sbox(1, [0, 0], [1, 1]), sbox(2, [0, 0], [2, 1]), sbox(2, [0, 0], [1, 2])], [volume(V)]), [4]).
case(volume_chooses_shape, S, ( geost([object(1, S, [0, 0])], [sbox(1, [0, 0], [1, 1]), sbox(2, [0, 0], [3, 1])],
     [volume(3)]) ), [2]).
case(unit_squares_label, [X1, X2], ( [X1, X2] ins 0..2, geost([object(1, 1, [X1, 0]), object(2, 1, [X2, 0])],
     [sbox(1, [0, 0], [2, 1])]), label([X1, X2]) ), [[0, 2], [2, 0]]).
case(three_dimensions, Z, ( Z in 0..3, geost([object(1, 1, [0, 0, 0]), object(2, 1, [0, 0, Z])],
     [sbox(1, [0, 0, 0], [1, 1, 2])]), label([Z]) ), [2, 3]).
case(greedy, [X1, X2, X3], ( [X1, X2, X3] ins 0..5, geost([object(1, 1, [X1, 0]), object(2, 1, [X2, 0]),
     object(3, 1, [X3, 0])], [sbox(1, [0, 0], [2, 1])], [greedy(1)]) ), [[0, 2, 4]]).
case(greedy_from_the_top, [X1, X2], ( [X1, X2] ins 0..5, geost([object(1, 1, [X1, 0]), object(2, 1, [X2, 0])],
     [sbox(1, [0, 0], [2, 1])], [greedy(1), greedy_order([1, 2, -3])]) ), [[5, 3]]).
case(fixed_boxes, x, ( [X1, X2, X3] ins 0..1, [Y1, Y2, Y3] ins 0..1,
     geost([object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2]), object(3, 1, [X3, Y3])], [sbox(1, [0, 0], [2, 2])],
     [fixed_boxes(true)]) ), []).
case(rule_left_of, DX, ( X in 0..9, geost([object(1, 1, [X, 0]), object(2, 1, [5, 3])], [sbox(1, [0, 0], [1, 1])], [],
     [forbid(1, [max(2, 1) - size(1, 1) + 1 - sup, inf - sup])]), fd_dom(X, DX) ), [0..4]).
case(rule_apart, [X1, X2], ( [X1, X2] ins 0..3, geost([object(1, 1, [X1, 0]), object(2, 1, [X2, 5])],
     [sbox(1, [0, 0], [1, 1])], [], [forbid(1, [max(2, 1) - 1 - (min(2, 1) + 1), inf - sup])]), label([X1, X2]) ),
     [[0, 2], [0, 3], [1, 3], [2, 0], [3, 0], [3, 1]]).
case(disjunctive_overload, x, ( [X1, X2, X3] ins 0..3, Y in 5..6,
     geost([object(1, 1, [X1, 0]), object(2, 1, [X2, 0]), object(3, 1, [X3, 0]), object(4, 1, [0, Y])],
     [sbox(1, [0, 0], [2, 1])], [disjunctive(true)]) ), []).
case(cumulative_overload, x, ( [X1, X2, X3] ins 0..3, Y in 5..6,
     geost([object(1, 1, [X1, 0]), object(2, 1, [X2, 0]), object(3, 1, [X3, 0]), object(4, 1, [0, Y])],
     [sbox(1, [0, 0], [2, 1])], [cumulative(true)]) ), []).
case(cumulative_full_label, [X1, X2, X3], ( [X1, X2, X3] ins 0..4,
     geost([object(1, 1, [X1, 0]), object(2, 2, [X2, 0]), object(3, 2, [X3, 0])], [sbox(1, [0, 0], [1, 1]),
     sbox(2, [0, 0], [2, 1])], [bounding_box([0, 0], [5, 1]), cumulative(full)]), label([X1, X2, X3]) ),
     [[0, 1, 3], [0, 3, 1], [2, 0, 3], [2, 3, 0], [4, 0, 2], [4, 2, 0]]).
case(congruent_rectangles_perfect, x, ( length(Xs, 9), Xs ins 0..5, length(Ys, 9), Ys ins 0..5,
     length(Ss, 9), Ss ins 1..2, cr_objects(Ss, Xs, Ys, 1, Os), geost(Os, [sbox(1, [0, 0], [1, 4]), sbox(2, [0, 0], [4, 1])], [bounding_box([0, 0], [6, 6]),
     congruent_rectangles(true)]) ), []).
case(congruent_rectangles_label, [X1, X2, X3], ( [X1, X2, X3] ins 0..2,
     geost([object(1, 1, [X1, 0]), object(2, 1, [X2, 0]), object(3, 1, [X3, 0])], [sbox(1, [0, 0], [1, 2])],
     [bounding_box([0, 0], [3, 2]), congruent_rectangles(true)]), label([X1, X2, X3]) ),
     [[0, 1, 2], [0, 2, 1], [1, 0, 2], [1, 2, 0], [2, 0, 1], [2, 1, 0]]).
case(gaps, [DX, DY], ( [X, Y] ins 0..4, [X2, X3] ins 0..3,
     geost([object(1, 1, [X, 0]), object(2, 2, [X2, 0]), object(3, 2, [X3, 0])], [sbox(1, [0, 0], [1, 1]),
     sbox(2, [0, 0], [2, 1])], [bounding_box([0, 0], [5, 1]), gaps(true)]), fd_dom(X, DX),
     geost([object(1, 1, [Y, 0]), object(2, 2, [X2, 0]), object(3, 2, [X3, 0])], [sbox(1, [0, 0], [1, 1]),
     sbox(2, [0, 0], [2, 1])], [bounding_box([0, 0], [5, 1])]), fd_dom(Y, DY) ), [[0 \/ 2 \/ 4, 0..4]]).
case(gaps_and_tables_label, [X, X2, X3], ( X in 0..4, [X2, X3] ins 0..3,
     geost([object(1, 1, [X, 0]), object(2, 2, [X2, 0]), object(3, 2, [X3, 0])], [sbox(1, [0, 0], [1, 1]),
     sbox(2, [0, 0], [2, 1])], [bounding_box([0, 0], [5, 1]), gaps(true), bound_tables(true)]),
     label([X, X2, X3]) ), [[0, 1, 3], [0, 3, 1], [2, 0, 3], [2, 3, 0], [4, 0, 2], [4, 2, 0]]).
case(option_gaps, x, geost([], [sbox(1, [0], [1])], [gaps(yes)]), error(domain_error(geost_option, gaps(yes)))).
case(overlap_allowed, x, geost([object(1, 1, [0, 0]), object(2, 1, [0, 0])], [sbox(1, [0, 0], [1, 1])],
     [overlap(true)]), [x]).
case(no_objects, x, geost([], [sbox(1, [0], [1])]), [x]).
case(objects_var, x, geost(_, [sbox(1, [0], [1])]), error(instantiation_error)).
case(objects_type, x, geost(foo, [sbox(1, [0], [1])]), error(type_error(list, foo))).
case(no_boxes, x, geost([object(1, 1, [0])], []), error(domain_error(non_empty_list, []))).
case(shape_without_boxes, x, geost([object(1, 7, [0])], [sbox(1, [0], [1])]), error(domain_error(geost_shape, 7))).
case(box_form, x, geost([], [box(1, [0], [1])]), error(domain_error(geost_box, box(1, [0], [1])))).
case(dimension_mismatch_box, x, geost([], [sbox(1, [0], [1]), sbox(2, [0, 0], [1, 1])]),
     error(domain_error(geost_dimension, sbox(2, [0, 0], [1, 1])))).
case(dimension_mismatch_object, x, geost([object(1, 1, [0, 0])], [sbox(1, [0], [1])]),
     error(domain_error(geost_dimension, object(1, 1, [0, 0])))).
case(negative_size, x, geost([], [sbox(1, [0], [-1])]), error(domain_error(positive_box_size, sbox(1, [0], [-1])))).
case(zero_size, x, geost([], [sbox(1, [0], [0])]), error(domain_error(positive_box_size, sbox(1, [0], [0])))).
case(offset_type, x, geost([], [sbox(1, [a], [1])]), error(type_error(integer, a))).
case(option_unknown, x, geost([], [sbox(1, [0], [1])], [foo]), error(domain_error(geost_option, foo))).
case(option_bool, x, geost([], [sbox(1, [0], [1])], [overlap(maybe)]),
     error(domain_error(geost_option, overlap(maybe)))).
case(option_disjunctive, x, geost([], [sbox(1, [0], [1])], [disjunctive(1)]),
     error(domain_error(geost_option, disjunctive(1)))).
case(option_corner_mismatch, x, geost([], [sbox(1, [0], [1])], [bounding_box([0, 0], [1])]),
     error(domain_error(geost_dimension, bounding_box([0, 0], [1])))).
case(option_order, x, geost([], [sbox(1, [0], [1])], [greedy_order([-1, -3])]),
     error(domain_error(geost_option, greedy_order([-1, -3])))).
case(rule_object, x, geost([object(1, 1, [0])], [sbox(1, [0], [1])], [], [forbid(2, [0 - 1])]),
     error(domain_error(geost_rule, forbid(2, [0 - 1])))).
case(rule_malformed, x, geost([object(1, 1, [0])], [sbox(1, [0], [1])], [], [forbid(1, [foo - 1])]),
     error(domain_error(geost_rule, forbid(1, [foo - 1])))).
case(rule_division, x, geost([object(1, 1, [0])], [sbox(1, [0], [1])], [], [forbid(1, [coord(1) // 0 - 1])]),
     error(domain_error(geost_rule, forbid(1, [coord(1) // 0 - 1])))).

test(differential, differential).

differential :-
    bb_put(seed, 61),
    forall(between(1, 120, I), labeling_matches_enumeration(I)).

% Objects apart unless of one id, within the bounding box when one is
% given, rules kept.
holds(geost(Objects, Boxes, Opts, Rules)) :-
    findall(Id-Cells, ( member(object(Id, S, O), Objects), cells(S, O, Boxes, Cells) ), All),
    \+ ( select(I1-C1, All, Rest), member(I2-C2, Rest), I1 =\= I2, member(P, C1), memberchk(P, C2) ),
    (   memberchk(bounding_box([L1, L2], [U1, U2]), Opts)
    ->  findall(X, ( member(_-C, All), member([X, _], C) ), Xs), min_list(Xs, L1), max_list(Xs, X1), U1 is X1 + 1,
        findall(Y, ( member(_-C, All), member([_, Y], C) ), Ys), min_list(Ys, L2), max_list(Ys, Y1), U2 is Y1 + 1
    ;   true
    ),
    forall(member(apart(A, B, D), Rules),
           ( nth1(A, Objects, object(_, _, OA)), nth1(B, Objects, object(_, _, OB)),
             nth1(D, OA, XA), nth1(D, OB, XB), abs(XA - XB) >= 2 )).

holds(geost_test(Objects, Boxes, Opts, Rules, _)) :-
    holds(geost(Objects, Boxes, Opts, Rules)).

cells(S, [X, Y], Boxes, Cells) :-
    findall([CX, CY], ( member(sbox(S, [OX, OY], [W, H]), Boxes), W1 is W - 1, H1 is H - 1,
                        between(0, W1, DX), between(0, H1, DY), CX is X + OX + DX, CY is Y + OY + DY ), Cells0),
    sort(Cells0, Cells).

% The generator: 2 or 3 objects over origins in 0..2, shapes 1 and 2 of
% one or two boxes, now and then a bounding box or a rule keeping two
% objects two apart in a dimension, and some of the passes over all
% objects.
problem(Vars, Doms, [C]) :-
    random_between(2, 3, N),
    numlist(1, N, Ns),
    shapes(Boxes),
    objects(Ns, Objects, Vars0, Doms0),
    random(4, K),
    random_member(Pass, [[], [disjunctive(true)], [cumulative(true)], [cumulative(full)], [fixed_boxes(true)],
                         [disjunctive(true), cumulative(true), fixed_boxes(true)]]),
    (   K =:= 0, N =:= 2
    ->  Opts = [bounding_box([L1, L2], [U1, U2])|Pass], Vars = [L1, L2, U1, U2|Vars0],
        Doms = [0..1, 0..1, 2..5, 2..5|Doms0]
    ;   Opts = Pass, Vars = Vars0, Doms = Doms0
    ),
    (   K =:= 1
    ->  random_between(1, 2, D), Rules = [apart(1, 2, D)],
        Forbid = [forbid(1, Region)],
        ( D =:= 1 -> Region = [max(2, 1) - 1 - (min(2, 1) + 1), inf - sup]
        ; Region = [inf - sup, max(2, 2) - 1 - (min(2, 2) + 1)] )
    ;   Rules = [], Forbid = []
    ),
    C = geost_test(Objects, Boxes, Opts, Rules, Forbid).

shapes(Boxes) :-
    findall(sbox(S, Off, [W, H]), ( member(S, [1, 2]), random_between(1, 2, NB), between(1, NB, B),
                                    random_between(1, 2, W), random_between(1, 2, H),
                                    ( B =:= 1 -> Off = [0, 0] ; random_between(0, 1, OX), random_between(0, 1, OY),
                                                                Off = [OX, OY] ) ), Boxes).

objects([], [], [], []).
objects([I|Is], [object(Id, S, [X, Y])|Os], [S, X, Y|Vs], [1..2, 0..2, 0..2|Ds]) :-
    ( I =:= 3, random_between(0, 2, 0) -> Id = 1 ; Id = I ),
    objects(Is, Os, Vs, Ds).

% Objects numbered from I with the given shapes and origins.
cr_objects([], [], [], _, []).
cr_objects([S|Ss], [X|Xs], [Y|Ys], I, [object(I, S, [X, Y])|Os]) :-
    I1 is I + 1,
    cr_objects(Ss, Xs, Ys, I1, Os).

% Posting the generated constraint.
geost_test(Objects, Boxes, Opts, _, Forbid) :-
    geost(Objects, Boxes, Opts, Forbid).
