% library(clpfd): geometric placement.
%
% geost(Objects, Boxes), geost(Objects, Boxes, Options),
% geost(Objects, Boxes, Options, Rules): objects placed in a space of K
% dimensions must not overlap.
%   Objects  a list of object(Id, Shape, Origin): Id an integer (objects
%            with the same Id may overlap each other), Shape a variable or
%            integer naming one of the shapes, Origin a list of K
%            variables or integers.
%   Boxes    a list of sbox(ShapeId, Offsets, Sizes): ShapeId an integer,
%            Offsets a list of K integers and Sizes a list of K positive
%            integers. A shape is the set of boxes of its id; an object of
%            shape S at origin O covers, for each box of S, the cells
%            O + Offset .. O + Offset + Size - 1 in every dimension.
%   Options  a list of
%     bounding_box(Lower, Upper)  Lower and Upper lists of K variables or
%                          integers (or variables, made such lists): in
%                          each dimension the least cell any
%                          object covers and one past the greatest;
%     volume(V)            V is the sum over the objects of the number of
%                          cells of their shapes;
%     overlap(B)           B true: no reasoning that objects are apart
%                          (only the bounding box, volume and rules hold);
%                          false (the default) objects are apart;
%     fixed_boxes(B)       B true: a counting test of whether the boxes of
%                          the objects whose shape is known can still be
%                          placed apart; false (the default) none;
%     disjunctive(B)       B true (two dimensions): the boxes whose parts
%                          surely overlap in one dimension, filtered as
%                          tasks on a resource of capacity one in the
%                          other; false (the default) not;
%     cumulative(B)        B true: in each dimension the boxes filtered as
%                          tasks whose heights are their cross-sections on
%                          a resource as large as the cross-section of the
%                          objects' hull; full adds to that, at single
%                          points of the gaps of the resource's profile, a
%                          search for which ways of meeting the point each
%                          task can still take (its outcomes remembered
%                          for the life of the constraint); false (the
%                          default) neither;
%     gaps(B)              B true: once, when posted, origin values go
%                          that would leave between a box and a side of
%                          the objects' hull a gap the boxes of known
%                          shape cannot fill but for the cells the hull
%                          has to spare; false (the default) not;
%     bound_tables(B)      B true (two dimensions, every shape known):
%                          once, when posted, tables of how long a band
%                          along a side the boxes can keep covered; they
%                          fail a hull the boxes cannot fill and make
%                          gaps(true) and cumulative(true) stronger; false
%                          (the default) not;
%     congruent_rectangles(B)  B true (every shape one box at offset 0,
%                          all of the same sizes, turned or not): when
%                          posted, counting bounds of such packings in the
%                          objects' hull, and in two dimensions the cells
%                          that can stay empty, kept up to date as objects
%                          are fixed, with the waste of each line of the
%                          hull; once as few cells can stay empty as must,
%                          no object covers them; false (the default) not;
%     greedy(G)            G a 0/1 variable or integer: at 1 the objects
%                          still to place are placed one by one, each at
%                          the first point free in the order of
%                          greedy_order/1 (the first place found, no
%                          search); at 0 nothing;
%     greedy_order(Codes)  Codes a list of groups of K + 1 integers, one
%                          group per object in turn: the first code chooses
%                          the shape (negative the least, else the
%                          greatest), each other code C names dimension
%                          |C| - 1, from the most significant on, negative
%                          from the least value up, else from the greatest
%                          down (default [-1, -2, ..., -(K + 1)]).
%   Rules    a list of forbid(I, Region): object number I (counting from 1
%            in Objects) must not have its origin in Region, a list of K
%            Lo-Hi pairs of expressions that may use: integers, inf, sup,
%            min(J, D) and max(J, D) (the bounds of origin D of object J),
%            coord(D) (the origin point tested), size(B, D) and
%            offset(B, D) (box B of the shape tested), min_size(J, B, D),
%            max_size(J, B, D), min_offset(J, B, D), max_offset(J, B, D)
%            (over the shapes object J may have), E + E, E - E, N * E,
%            E // N and cdiv(E, N) (N a non-zero integer; cdiv rounds
%            up). A region must be forbidden for every value the bounds
%            it reads may still take: building it from the greatest lower
%            and the least upper bounds is what keeps it so.

geost(Objects, Boxes) :-
    '$fd_geost'(Objects, Boxes, [], [], geost(Objects, Boxes)).

geost(Objects, Boxes, Options) :-
    '$fd_geost'(Objects, Boxes, Options, [], geost(Objects, Boxes, Options)).

geost(Objects, Boxes, Options, Rules) :-
    '$fd_geost'(Objects, Boxes, Options, Rules, geost(Objects, Boxes, Options, Rules)).

'$fd_geost'(Objects, Boxes, Options, Rules, Ctx) :-
    '$fd_must_be_list'(Objects, Ctx, 1),
    '$fd_must_be_list'(Boxes, Ctx, 2),
    '$fd_must_be_list'(Options, Ctx, 3),
    '$fd_must_be_list'(Rules, Ctx, 4),
    (   Boxes = [sbox(_, Offs0, _)|_], is_list(Offs0) -> length(Offs0, K)
    ;   Boxes == [] -> '$fd_domain_error'(non_empty_list, Boxes, Ctx, 2)
    ;   Boxes = [B0|_], '$fd_domain_error'(geost_box, B0, Ctx, 2)
    ),
    (   K >= 1 -> true ; '$fd_domain_error'(geost_dimension, Boxes, Ctx, 2) ),
    '$fd_geost_boxes'(Boxes, K, Ctx, Keyed),
    keysort(Keyed, Sorted),
    '$fd_geost_box_terms'(Sorted, BoxTerms, Ids0),
    sort(Ids0, Ids),
    '$fd_geost_objects'(Objects, K, Ids, Ctx),
    '$fd_geost_options'(Options, K, Ctx, g(_, _, _, _, 0, _, none), g(L, U, V, G, Flags0, Codes0, Vol)),
    length(Objects, N),
    '$fd_geost_rules'(Rules, N, K, Ctx, RuleTerms),
    (   var(L) -> length(L, K) ; true ),
    (   var(U) -> length(U, K) ; true ),
    (   var(G) -> G = 0 ; true ),
    (   var(Codes0) -> '$fd_geost_default_order'(K, Codes) ; Codes = Codes0 ),
    (   Vol == none -> Flags1 = Flags0 ; Flags1 is Flags0 \/ 0x40000 ),
    (   RuleTerms == [] -> Flags = Flags1 ; Flags is Flags1 \/ 0x10000 ),
    G in 0..1,
    list_to_fdset(Ids, IdSet),
    '$fd_geost_shapes_in'(Objects, IdSet),
    (   N =:= 0
    ->  true
    ;   length(Sorted, NBox),
        '$fd_geost_object_terms'(Objects, ObjTerms),
        '$fd_geost_pairs'(L, PL),
        '$fd_geost_pairs'(U, PU),
        '$fd_sched_pair'(G, PG),
        '$fd_sched_pair'(V, PV),
        State = '$fd_geost'(K, N, NBox, 0, N, ObjTerms, BoxTerms, PG, bb(PL, PU), PV, Flags, Codes, 0, -1,
                            RuleTerms, 0, 0, _, 0),
        % The propagator attaches its own daemons to every variable.
        '$fd_post_global'(geost(Objects, Boxes, Options, Rules), State, 0, Ctx, [], _),
        '$fd_propagate'
    ).

% Every box sbox(Id, Offsets, Sizes) with K offsets and K positive sizes,
% keyed by its shape id.
'$fd_geost_boxes'([], _, _, []).
'$fd_geost_boxes'([B|Bs], K, Ctx, [Id-box(Id, Offs, Sizes)|Ks]) :-
    (   var(B) -> '$fd_instantiation'(Ctx, 2)
    ;   B = sbox(Id, Offs, Sizes) -> true
    ;   '$fd_domain_error'(geost_box, B, Ctx, 2)
    ),
    '$fd_geost_int'(Id, Ctx, 2),
    '$fd_geost_ints'(Offs, K, B, Ctx),
    '$fd_geost_ints'(Sizes, K, B, Ctx),
    (   member(S, Sizes), S < 1 -> '$fd_domain_error'(positive_box_size, B, Ctx, 2) ; true ),
    (   member(X, Offs), abs(X) > 0x0400000000000000 -> '$fd_domain_error'(geost_box, B, Ctx, 2) ; true ),
    (   member(X, Sizes), X > 0x0400000000000000 -> '$fd_domain_error'(geost_box, B, Ctx, 2) ; true ),
    '$fd_geost_boxes'(Bs, K, Ctx, Ks).

'$fd_geost_int'(X, Ctx, Arg) :- '$fd_must_be_small'(X, Ctx, Arg).

% A list of K integers; another length is a dimension mismatch.
'$fd_geost_ints'(L, K, B, Ctx) :-
    '$fd_must_be_list'(L, Ctx, 2),
    (   length(L, K) -> true ; '$fd_domain_error'(geost_dimension, B, Ctx, 2) ),
    '$fd_geost_all_ints'(L, Ctx).

'$fd_geost_all_ints'([], _).
'$fd_geost_all_ints'([X|Xs], Ctx) :-
    '$fd_geost_int'(X, Ctx, 2),
    '$fd_geost_all_ints'(Xs, Ctx).

'$fd_geost_box_terms'([], [], []).
'$fd_geost_box_terms'([Id-B|Ks], [B|Bs], [Id|Ids]) :-
    '$fd_geost_box_terms'(Ks, Bs, Ids).

% Every object object(Id, Shape, Origin): Origin K variables or integers,
% a fixed Shape one of the shapes.
'$fd_geost_objects'([], _, _, _).
'$fd_geost_objects'([O|Os], K, Ids, Ctx) :-
    (   var(O) -> '$fd_instantiation'(Ctx, 1)
    ;   O = object(Id, S, Origin) -> true
    ;   '$fd_domain_error'(geost_object, O, Ctx, 1)
    ),
    '$fd_geost_int'(Id, Ctx, 1),
    '$fd_var_or_int'(S, Ctx, 1),
    (   integer(S), \+ memberchk(S, Ids) -> '$fd_domain_error'(geost_shape, S, Ctx, 1) ; true ),
    '$fd_must_be_list'(Origin, Ctx, 1),
    (   length(Origin, K) -> true ; '$fd_domain_error'(geost_dimension, O, Ctx, 1) ),
    '$fd_vars_or_ints'(Origin, Ctx, 1),
    '$fd_geost_objects'(Os, K, Ids, Ctx).

'$fd_geost_shapes_in'([], _).
'$fd_geost_shapes_in'([object(_, S, _)|Os], Set) :-
    in_set(S, Set),
    '$fd_geost_shapes_in'(Os, Set).

'$fd_geost_options'([], _, _, G, G).
'$fd_geost_options'([O|Os], K, Ctx, G0, G) :-
    G0 = g(L0, U0, V0, S0, F0, C0, W0),
    (   var(O) -> '$fd_instantiation'(Ctx, 3)
    ;   O = bounding_box(L, U)
    ->  '$fd_geost_corner'(L, K, O, Ctx), '$fd_geost_corner'(U, K, O, Ctx), G1 = g(L, U, V0, S0, F0, C0, W0)
    ;   O = volume(V)
    ->  '$fd_var_or_int'(V, Ctx, 3), G1 = g(L0, U0, V, S0, F0, C0, volume)
    ;   O = overlap(B), '$fd_geost_bool'(B, O, Ctx)
    ->  ( B == true -> F is F0 \/ 0x20000 ; F is F0 /\ \ 0x20000 ), G1 = g(L0, U0, V0, S0, F, C0, W0)
    ;   O = fixed_boxes(B), '$fd_geost_bool'(B, O, Ctx)
    ->  ( B == true -> F is F0 \/ 0x40 ; F is F0 /\ \ 0x40 ), G1 = g(L0, U0, V0, S0, F, C0, W0)
    ;   O = disjunctive(B), '$fd_geost_bool'(B, O, Ctx)
    ->  ( B == true -> F is F0 \/ 0x2 ; F is F0 /\ \ 0x2 ), G1 = g(L0, U0, V0, S0, F, C0, W0)
    ;   O = cumulative(B), B == full
    ->  F is F0 \/ 0x810, G1 = g(L0, U0, V0, S0, F, C0, W0)
    ;   O = cumulative(B), '$fd_geost_bool'(B, O, Ctx)
    ->  ( B == true -> F is (F0 \/ 0x10) /\ \ 0x800 ; F is F0 /\ \ 0x810 ), G1 = g(L0, U0, V0, S0, F, C0, W0)
    ;   O = gaps(B), '$fd_geost_bool'(B, O, Ctx)
    ->  ( B == true -> F is F0 \/ 0x80 ; F is F0 /\ \ 0x80 ), G1 = g(L0, U0, V0, S0, F, C0, W0)
    ;   O = bound_tables(B), '$fd_geost_bool'(B, O, Ctx)
    ->  ( B == true -> F is F0 \/ 0x1000 ; F is F0 /\ \ 0x1000 ), G1 = g(L0, U0, V0, S0, F, C0, W0)
    ;   O = congruent_rectangles(B), '$fd_geost_bool'(B, O, Ctx)
    ->  ( B == true -> F is F0 \/ 0x8000 ; F is F0 /\ \ 0x8000 ), G1 = g(L0, U0, V0, S0, F, C0, W0)
    ;   O = greedy(S)
    ->  '$fd_switch_option'(S, O, geost_option, Ctx, 3), G1 = g(L0, U0, V0, S, F0, C0, W0)
    ;   O = greedy_order(C)
    ->  '$fd_geost_order'(C, K, O, Ctx), G1 = g(L0, U0, V0, S0, F0, C, W0)
    ;   '$fd_domain_error'(geost_option, O, Ctx, 3)
    ),
    '$fd_geost_options'(Os, K, Ctx, G1, G).

'$fd_geost_bool'(B, O, Ctx) :-
    (   var(B) -> '$fd_instantiation'(Ctx, 3)
    ;   ( B == true ; B == false ) -> true
    ;   '$fd_domain_error'(geost_option, O, Ctx, 3)
    ).

'$fd_geost_corner'(L, K, _, _) :-
    var(L), !,
    length(L, K).
'$fd_geost_corner'(L, K, O, Ctx) :-
    '$fd_must_be_list'(L, Ctx, 3),
    (   length(L, K) -> true ; '$fd_domain_error'(geost_dimension, O, Ctx, 3) ),
    '$fd_vars_or_ints'(L, Ctx, 3).

% Groups of K + 1 codes: a non-zero shape code, then each dimension once.
'$fd_geost_order'(C, K, O, Ctx) :-
    '$fd_must_be_list'(C, Ctx, 3),
    '$fd_geost_small_ints'(C, Ctx),
    (   C \== [], '$fd_geost_groups'(C, K) -> true
    ;   '$fd_domain_error'(geost_option, O, Ctx, 3)
    ).

'$fd_geost_groups'([], _).
'$fd_geost_groups'([S|Cs], K) :-
    integer(S), S =\= 0,
    length(G, K),
    append(G, Rest, Cs),
    '$fd_geost_dims'(G, K, Ds),
    sort(Ds, Sorted),
    length(Sorted, K),
    '$fd_geost_groups'(Rest, K).

'$fd_geost_dims'([], _, []).
'$fd_geost_dims'([C|Cs], K, [D|Ds]) :-
    integer(C),
    D is abs(C) - 1,
    D >= 1, D =< K,
    '$fd_geost_dims'(Cs, K, Ds).

'$fd_geost_default_order'(K, [-1|Codes]) :-
    K1 is K + 1,
    numlist(2, K1, Ns),
    '$fd_geost_negate'(Ns, Codes).

'$fd_geost_negate'([], []).
'$fd_geost_negate'([N|Ns], [M|Ms]) :- M is -N, '$fd_geost_negate'(Ns, Ms).

'$fd_geost_object_terms'([], []).
'$fd_geost_object_terms'([object(Id, S, Origin)|Os], [object(Id, PS, POs)|Ts]) :-
    '$fd_sched_pair'(S, PS),
    '$fd_geost_pairs'(Origin, POs),
    '$fd_geost_object_terms'(Os, Ts).

'$fd_geost_pairs'([], []).
'$fd_geost_pairs'([X|Xs], [P|Ps]) :-
    '$fd_sched_pair'(X, P),
    '$fd_geost_pairs'(Xs, Ps).

% Rules compiled to programs: rule(Object, ResultRegister, Registers,
% StackSize, CodeLength, LinkedCount, Code, Linked), objects counted from 0.
'$fd_geost_rules'([], _, _, _, []).
'$fd_geost_rules'([R|Rs], N, K, Ctx, [T|Ts]) :-
    (   var(R) -> '$fd_instantiation'(Ctx, 4)
    ;   R = forbid(I, Region), integer(I), I >= 1, I =< N, is_list(Region), length(Region, K)
    ->  '$fd_geost_small_ints'(Region, Ctx)
    ;   '$fd_domain_error'(geost_rule, R, Ctx, 4)
    ),
    (   '$fd_geost_bounds'(Region, N, K, RegList, 2, R1, Code0, [15, R1|RegList], [], Linked0)
    ->  true
    ;   '$fd_domain_error'(geost_rule, R, Ctx, 4)
    ),
    NRegs is R1 + 1,
    length(Code0, Len),
    sort(Linked0, Linked),
    length(Linked, NL),
    I0 is I - 1,
    T = rule(I0, R1, NRegs, 0, Len, NL, Code0, Linked),
    '$fd_geost_rules'(Rs, N, K, Ctx, Ts).

% The region's bounds computed into registers, then the region test.
'$fd_geost_bounds'([], _, _, [], R, R, C, C, L, L).
'$fd_geost_bounds'([Lo-Hi|Ps], N, K, [RL, RH|Rs], R0, R, C0, C, L0, L) :-
    '$fd_geost_expr'(Lo, N, K, RL, R0, R1, C0, C1, L0, L1),
    '$fd_geost_expr'(Hi, N, K, RH, R1, R2, C1, C2, L1, L2),
    '$fd_geost_bounds'(Ps, N, K, Rs, R2, R, C2, C, L2, L).

% An expression into register Reg, with fresh registers from R0 on.
'$fd_geost_expr'(E, _, _, _, _, _, _, _, _, _) :- var(E), !, fail.
'$fd_geost_expr'(inf, _, _, 0, R, R, C, C, L, L) :- !.
'$fd_geost_expr'(sup, _, _, 1, R, R, C, C, L, L) :- !.
'$fd_geost_expr'(X, _, _, R0, R0, R, [0, R0, X|C], C, L, L) :-
    integer(X), !, '$fd_small'(X), R is R0 + 1.
'$fd_geost_expr'(min(J, D), N, K, R0, R0, R, [1, R0, J0, D0|C], C, L, [J0|L]) :- !,
    '$fd_geost_index'(J, N, J0), '$fd_geost_index'(D, K, D0), R is R0 + 1.
'$fd_geost_expr'(max(J, D), N, K, R0, R0, R, [2, R0, J0, D0|C], C, L, [J0|L]) :- !,
    '$fd_geost_index'(J, N, J0), '$fd_geost_index'(D, K, D0), R is R0 + 1.
'$fd_geost_expr'(coord(D), _, K, R0, R0, R, [3, R0, D0|C], C, L, L) :- !,
    '$fd_geost_index'(D, K, D0), R is R0 + 1.
'$fd_geost_expr'(size(B, D), _, K, R0, R0, R, [6, R0, B0, D0|C], C, L, L) :- !,
    integer(B), B >= 1, B0 is B - 1, '$fd_geost_index'(D, K, D0), R is R0 + 1.
'$fd_geost_expr'(offset(B, D), _, K, R0, R0, R, [9, R0, B0, D0|C], C, L, L) :- !,
    integer(B), B >= 1, B0 is B - 1, '$fd_geost_index'(D, K, D0), R is R0 + 1.
'$fd_geost_expr'(E, N, K, R0, R0, R, [Op, R0, J0, B0, D0|C], C, L, [J0|L]) :-
    E =.. [F, J, B, D],
    memberchk(F-Op, [min_size-4, max_size-5, min_offset-7, max_offset-8]), !,
    '$fd_geost_index'(J, N, J0), integer(B), B >= 1, B0 is B - 1, '$fd_geost_index'(D, K, D0),
    R is R0 + 1.
'$fd_geost_expr'(A + B, N, K, Reg, R0, R, C0, C, L0, L) :- !,
    '$fd_geost_expr'(A, N, K, RA, R0, R1, C0, C1, L0, L1),
    '$fd_geost_expr'(B, N, K, RB, R1, R2, C1, [10, R2, RA, RB|C], L1, L),
    Reg = R2, R is R2 + 1.
'$fd_geost_expr'(A - B, N, K, Reg, R0, R, C0, C, L0, L) :- !,
    '$fd_geost_expr'(A, N, K, RA, R0, R1, C0, C1, L0, L1),
    '$fd_geost_expr'(B, N, K, RB, R1, R2, C1, [11, R2, RA, RB|C], L1, L),
    Reg = R2, R is R2 + 1.
'$fd_geost_expr'(M * E, N, K, Reg, R0, R, C0, C, L0, L) :- integer(M), !,
    '$fd_small'(M),
    '$fd_geost_expr'(E, N, K, RE, R0, R1, C0, [12, R1, RE, M|C], L0, L),
    Reg = R1, R is R1 + 1.
'$fd_geost_expr'(E * M, N, K, Reg, R0, R, C0, C, L0, L) :- integer(M), !,
    '$fd_geost_expr'(M * E, N, K, Reg, R0, R, C0, C, L0, L).
'$fd_geost_expr'(E // M, N, K, Reg, R0, R, C0, C, L0, L) :- integer(M), M =\= 0, !,
    '$fd_small'(M),
    '$fd_geost_expr'(E, N, K, RE, R0, R1, C0, [13, R1, RE, M|C], L0, L),
    Reg = R1, R is R1 + 1.
'$fd_geost_expr'(cdiv(E, M), N, K, Reg, R0, R, C0, C, L0, L) :- integer(M), M =\= 0, !,
    '$fd_small'(M),
    '$fd_geost_expr'(E, N, K, RE, R0, R1, C0, [14, R1, RE, M|C], L0, L),
    Reg = R1, R is R1 + 1.

% Every integer within T one the solver can hold (past them an overflow).
'$fd_geost_small_ints'(T, Ctx) :-
    (   integer(T) -> ( '$fd_small'(T) -> true ; '$fd_past_small'(T, Ctx) )
    ;   compound(T) -> T =.. [_|As], '$fd_geost_small_ints_list'(As, Ctx)
    ;   true
    ).

'$fd_geost_small_ints_list'([], _).
'$fd_geost_small_ints_list'([A|As], Ctx) :-
    '$fd_geost_small_ints'(A, Ctx),
    '$fd_geost_small_ints_list'(As, Ctx).

'$fd_geost_index'(I, N, I0) :- integer(I), I >= 1, I =< N, I0 is I - 1.
