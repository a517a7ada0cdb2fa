% Packing instances for geost and diffn: a box of the given extents cut at
% random (guillotine cuts, seeded) into pieces, the pieces to be packed
% back into the box, optionally with room to spare. Run by run.sh:
%   lorvika --noinfo --nologo -l packing.pl --goal main. -- INSTANCE WITH
% INSTANCE is one of the names of instance/4, WITH geost or diffn; prints
% "nodes time" (search nodes of the labeling, CPU seconds) or "- -" when
% the constraint is not there.
:- use_module(library(clpfd)).
:- use_module(library(lists)).

% instance(Name, Extents, Pieces, Spare): the box, the number of pieces,
% and extra room added to the first extent.
instance(cut2d_6x6_5, [6, 6], 5, 0).
instance(cut2d_6x6_7, [6, 6], 7, 0).
instance(cut2d_8x8_8, [8, 8], 8, 0).
instance(cut2d_8x6_8_spare, [8, 6], 8, 1).
instance(cut2d_10x10_9, [10, 10], 9, 0).
instance(cut2d_12x12_12, [12, 12], 12, 0).
instance(cut3d_4x4x4_5, [4, 4, 4], 5, 0).
instance(cut3d_4x4x4_7, [4, 4, 4], 7, 0).
instance(cut3d_5x4x4_7_spare, [5, 4, 4], 7, 1).
instance(cut3d_6x6x6_10, [6, 6, 6], 10, 0).
instance(cut3d_6x6x5_10_spare, [6, 6, 5], 10, 1).

% congruent(Name, Extents, Sizes, N): N rectangles of the two sizes, each
% turned or not, packed into a box of the two extents; geost with its
% congruent-rectangles reasoning, diffn with the lengths as variables.
congruent(congruent_2x3_5x5_4, [5, 5], [2, 3], 4).

main :-
    prolog:'$argv'(Argv),
    append(_, [Name, With], Argv),
    congruent(Name, Extents, Sizes, N), !,
    (   With == geost -> Goal = congruent_geost(Extents, Sizes, N) ; Goal = congruent_diffn(Extents, Sizes, N) ),
    measure(With, Goal).
main :-
    prolog:'$argv'(Argv),
    append(_, [Name, With], Argv),
    instance(Name, Extents, Pieces, Spare),
    atom_codes(Name, Cs), sum_list(Cs, Seed),
    set_random(seed(Seed)),
    cut([Extents], Pieces, Sizes),
    Extents = [E1|Es], Room1 is E1 + Spare, Room = [Room1|Es],
    (   With == geost -> Goal = pack_geost(Room, Sizes) ; Goal = pack_diffn(Room, Sizes) ),
    measure(With, Goal).

% Runs the goal once, printing its search nodes and CPU seconds.
measure(With, Goal) :-
    (   With == diffn, \+ current_predicate(clpfd:diffn/1)
    ->  format("- -~n", [])
    ;   fd_statistics(nodes, _),
        statistics(runtime, [T0, _]),
        (   call(Goal) -> true ; format(user_error, "no packing~n", []), halt(1) ),
        statistics(runtime, [T1, _]),
        fd_statistics(nodes, Nodes),
        T is (T1 - T0) / 1000,
        format("~d ~3f~n", [Nodes, T])
    ),
    halt(0).

% Guillotine cuts: the largest piece is cut across its longest side at a
% random point until there are N pieces.
cut(Pieces, N, Pieces) :- length(Pieces, N), !.
cut(Pieces0, N, Pieces) :-
    map_volume(Pieces0, Keyed), keysort(Keyed, Sorted), last(Sorted, _-Big),
    selectchk(Big, Pieces0, Rest),
    max_list(Big, M), nth0(D, Big, M),
    (   M < 2 -> Pieces = Pieces0
    ;   M1 is M - 1, random_between(1, M1, A), B is M - A,
        set_nth(D, Big, A, P1), set_nth(D, Big, B, P2),
        cut([P1, P2|Rest], N, Pieces)
    ).

map_volume([], []).
map_volume([P|Ps], [V-P|Ks]) :- foldl_mul(P, 1, V), map_volume(Ps, Ks).
foldl_mul([], V, V).
foldl_mul([X|Xs], V0, V) :- V1 is V0 * X, foldl_mul(Xs, V1, V).

set_nth(0, [_|Xs], Y, [Y|Xs]) :- !.
set_nth(I, [X|Xs], Y, [X|Ys]) :- I1 is I - 1, set_nth(I1, Xs, Y, Ys).

% Every piece an object of its own shape; origins within the box.
pack_geost(Room, Sizes) :-
    length(Room, K), length(Zeros, K), maplist(=(0), Zeros),
    objects(Sizes, Room, 1, Objects, Boxes, Vars),
    geost(Objects, Boxes, [fixed_boxes(true)]),
    labeling([ff], Vars).

objects([], _, _, [], [], []).
objects([S|Ss], Room, I, [object(I, I, O)|Os], [sbox(I, Zeros, S)|Bs], Vars) :-
    length(S, K), length(Zeros, K), maplist(=(0), Zeros),
    length(O, K), origin_domains(O, S, Room),
    append(O, Vars0, Vars),
    I1 is I + 1,
    objects(Ss, Room, I1, Os, Bs, Vars0).

origin_domains([], [], []).
origin_domains([X|Xs], [S|Ss], [R|Rs]) :- Hi is R - S, X in 0..Hi, origin_domains(Xs, Ss, Rs).

pack_diffn(Room, Sizes) :-
    boxes(Sizes, Room, Boxes, Vars),
    Goal =.. [diffn, Boxes],
    call(clpfd:Goal),
    labeling([ff], Vars).

boxes([], _, [], []).
boxes([S|Ss], Room, [B|Bs], Vars) :-
    length(S, K), length(O, K), origin_domains(O, S, Room),
    pairs(O, S, B),
    append(O, Vars0, Vars),
    boxes(Ss, Room, Bs, Vars0).

pairs([], [], []).
pairs([O|Os], [S|Ss], [[O, S]|Ps]) :- pairs(Os, Ss, Ps).

% N objects of shape 1 (A x B) or 2 (B x A) in the box.
congruent_geost([W, H], [A, B], N) :-
    numlist(1, N, Is),
    congruent_objects(Is, W, H, A, Objects, Vars),
    geost(Objects, [sbox(1, [0, 0], [A, B]), sbox(2, [0, 0], [B, A])],
          [bounding_box([0, 0], [W, H]), congruent_rectangles(true)]),
    labeling([ff], Vars).

congruent_objects([], _, _, _, [], []).
congruent_objects([I|Is], W, H, A, [object(I, S, [X, Y])|Os], [S, X, Y|Vs]) :-
    S in 1..2, X0 is W - A, Y0 is H - A, X in 0..X0, Y in 0..Y0,
    congruent_objects(Is, W, H, A, Os, Vs).

% The same with diffn: each rectangle's lengths A and B in either order.
congruent_diffn([W, H], [A, B], N) :-
    length(Rs, N),
    congruent_boxes(Rs, W, H, A, B, Boxes, Vars),
    Goal =.. [diffn, Boxes],
    call(clpfd:Goal),
    labeling([ff], Vars).

congruent_boxes([], _, _, _, _, [], []).
congruent_boxes([_|Rs], W, H, A, B, [[[X, LX], [Y, LY]]|Bs], [T, X, Y|Vs]) :-
    T in 0..1, LX #= A + T * (B - A), LY #= B - T * (B - A),
    X #>= 0, X + LX #=< W, Y #>= 0, Y + LY #=< H,
    congruent_boxes(Rs, W, H, A, B, Bs, Vs).
