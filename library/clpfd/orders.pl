% library(clpfd): orders over lists of variables.
%
% lex_chain(Vectors), lex_chain(Vectors, Options): the vectors, lists of
% equal length, are in lexicographic order. Options: op(#=<) (the default)
% or op(#<) for strict order; increasing: the elements of every vector are
% strictly increasing; among(Least, Most, Values): every vector has at least
% Least and at most Most elements among the integers Values; global(Boolean)
% (both post the propagator). The side conditions go into the propagator,
% which holds each vector to them (a second among/3 option is posted as
% constraints of its own); they need every domain bounded.

lex_chain(Vectors) :-
    Ctx = lex_chain(Vectors),
    '$fd_lex_chain'(Vectors, [], Ctx).

lex_chain(Vectors, Options) :-
    Ctx = lex_chain(Vectors, Options),
    '$fd_lex_chain'(Vectors, Options, Ctx).

'$fd_lex_chain'(Vectors0, Options, Ctx) :-
    '$fd_must_be_list'(Vectors0, Ctx, 1),
    '$fd_lex_vectors'(Vectors0, _, Ctx),
    '$fd_must_be_list'(Options, Ctx, 2),
    '$fd_lex_options'(Options, lex(#=<, []), lex(Op, Sides), Ctx),
    (   Sides == [], Vectors0 = [_]
    ->  true    % one vector orders nothing
    ;   Sides == [], '$fd_lex_shared_place'(Vectors0)
    ->  '$fd_post_lex_pairs'(Vectors0, Op, Ctx)
    ;   Sides == [], '$fd_lex_unbounded_chain'(Vectors0)
    ->  '$fd_post_lex_pairs'(Vectors0, Op, Ctx)
    ;   Sides == []
    ->  '$fd_unrepeated_lists'(Vectors0, Vectors),
        '$fd_post_lex'(Vectors, Op, Ctx)
    ;   % The side conditions step through the values of the domains.
        '$fd_unrepeated_lists'(Vectors0, Vectors),
        append(Vectors, Xs),
        '$fd_bounded'(Xs, Ctx, 1),
        '$fd_lex_side_bits'(Sides, 0, Bits, count(0, 0, []), Count, Rest),
        '$fd_lex_sides'(Rest, Vectors),
        '$fd_post_lex_chain'(Vectors, Op, Bits, Count, Ctx)
    ).

% Two neighbouring vectors hold one variable (or one integer) at the same
% place, or two variables held at a fixed offset from each other (a
% coreference: X #= Y + 1). The first place compares equal in every
% solution, so it is left out of that pair's order: kept, the propagator
% would see two copies of the variable that may differ, and could push one
% above the other a step at a time through the equality that joins them.
% The second compares the same way in every solution, which decides the
% pair at that place: the propagator, reading bounds only, would not see
% it (over unbounded domains, lex_chain([[X], [Y]]) with X #= Y + 1 would
% stay open) and would climb a step at a time over bounded ones.
'$fd_lex_shared_place'([V, W|Vs]) :-
    (   '$fd_shared_place'(V, W) -> true ; '$fd_lex_shared_place'([W|Vs]) ).

'$fd_shared_place'([X|Xs], [Y|Ys]) :-
    (   X == Y -> true
    ;   '$fd_coreferent'(X, Y, _) -> true
    ;   '$fd_shared_place'(Xs, Ys)
    ).

% Such a chain is posted as the order of each neighbouring pair, without
% its shared places.
'$fd_post_lex_pairs'([_], _, _) :- !.
'$fd_post_lex_pairs'([V, W|Vs], Op, Ctx) :-
    '$fd_post_lex_pair'(V, W, Op, Ctx),
    '$fd_post_lex_pairs'([W|Vs], Op, Ctx).

% The order Op of V and W, without the places where they are equal in every
% solution. A place where they hold X and Y with X - Y fixed at D (not 0)
% decides the order there: the pair is in order when its places before are
% in order Op1, non-strictly for D < 0 (X < Y), strictly for D > 0 (their
% equality would leave X > Y); no place after counts.
'$fd_post_lex_pair'(V, W, Op, Ctx) :-
    '$fd_unshared_places'(V, W, Op, V1, W1, Op1),
    '$fd_unrepeated_lists'([V1, W1], Pair),
    '$fd_post_lex'(Pair, Op1, Ctx).

'$fd_unshared_places'([], [], Op, [], [], Op).
'$fd_unshared_places'([X|Xs], [Y|Ys], Op, Xs1, Ys1, Op1) :-
    (   X == Y -> '$fd_unshared_places'(Xs, Ys, Op, Xs1, Ys1, Op1)
    ;   '$fd_coreferent'(X, Y, D)
    ->  (   D =:= 0 -> '$fd_unshared_places'(Xs, Ys, Op, Xs1, Ys1, Op1)
        ;   Xs1 = [], Ys1 = [],
            (   D < 0 -> Op1 = (#=<) ; Op1 = (#<) )
        )
    ;   Xs1 = [X|Xs2], Ys1 = [Y|Ys2],
        '$fd_unshared_places'(Xs, Ys, Op, Xs2, Ys2, Op1)
    ).

% The constraint C is an order of vectors with no side condition (the
% propagator's goal lex_chain(Vectors, [op(Op)])) in which two neighbouring
% vectors hold a variable of Us and one of Ws at the same place. Once those
% two are made coreferences of each other it is posted again, and sees
% their offset (above).
'$fd_lex_place_between'('$global'(_, G, _, _, _, _), Us, Ws) :-
    nonvar(G), G = lex_chain(Vectors, [op(Op)]),
    ( Op == (#=<) ; Op == (#<) ),
    '$fd_neighbour_places'(Vectors, Us, Ws).

'$fd_neighbour_places'([V, W|Vs], Us, Ws) :-
    (   '$fd_place_between'(V, W, Us, Ws) -> true ; '$fd_neighbour_places'([W|Vs], Us, Ws) ).

'$fd_place_between'([X|Xs], [Y|Ys], Us, Ws) :-
    (   '$fd_memq'(X, Us), '$fd_memq'(Y, Ws) -> true
    ;   '$fd_memq'(X, Ws), '$fd_memq'(Y, Us) -> true
    ;   '$fd_place_between'(Xs, Ys, Us, Ws)
    ).

% A chain of three or more vectors with a domain unbounded. The order
% of each neighbouring pair is posted in place of the chain's: a cycle
% through the order and the vectors' strict tails
% (lex_chain([[B, 2], [A, A], [B, -1]]) with B #>= 1) moves a bound a
% step a round towards the unbounded end, which the propagation loop
% moves on to its end at once through the pairs' propagators; through
% the chain's it never ended (posted beside the pairs', the chain's made
% the writes first). Bounded domains end such a cycle by themselves.
'$fd_lex_unbounded_chain'(Vectors) :-
    Vectors = [_, _, _|_],
    append(Vectors, Xs),
    \+ maplist('$fd_bounded_domain', Xs).

% Every domain with a least and a greatest value: else an instantiation
% error.
'$fd_bounded'([], _, _).
'$fd_bounded'([X|Xs], Ctx, Arg) :-
    (   fd_inf(X, L), integer(L), fd_sup(X, H), integer(H) -> '$fd_bounded'(Xs, Ctx, Arg)
    ;   '$fd_instantiation'(Ctx, Arg)
    ).

% The goal of a lex_chain/2 whose side conditions read the bounds of its
% variables when posted.
'$fd_reads_bounds'(lex_chain(_, Options)) :-
    '$fd_lex_options'(Options, lex(#=<, []), lex(_, Sides), lex_chain(_, Options)),
    Sides \== [].

'$fd_lex_vectors'([], _, _).
'$fd_lex_vectors'([V|Vs], E, Ctx) :-
    '$fd_must_be_vars'(V, Ctx, 1),
    length(V, E0),
    (   E = E0 -> true ; '$fd_domain_error'(same_length_lists, V, Ctx, 1) ),
    '$fd_lex_vectors'(Vs, E, Ctx).

'$fd_lex_options'([], L, L, _).
'$fd_lex_options'([O|Os], L0, L, Ctx) :-
    '$fd_lex_option'(O, L0, L1, Ctx),
    '$fd_lex_options'(Os, L1, L, Ctx).

'$fd_lex_option'(O, _, _, Ctx) :- var(O), !, '$fd_instantiation'(Ctx, 2).
'$fd_lex_option'(op(Op), lex(_, S), lex(Op, S), _) :- nonvar(Op), '$fd_lex_order'(Op, _), !.
'$fd_lex_option'(increasing, lex(Op, S), lex(Op, [increasing|S]), _) :- !.
'$fd_lex_option'(among(L, M, Vs), lex(Op, S), lex(Op, [among(L, M, Vs)|S]), Ctx) :-
    integer(L), integer(M), is_list(Vs), '$fd_all_integers'(Vs),
    !,
    '$fd_var_or_int'(L, Ctx, 2),
    '$fd_var_or_int'(M, Ctx, 2),
    '$fd_vars_or_ints'(Vs, Ctx, 2).
'$fd_lex_option'(global(B), L, L, _) :- ( B == true ; B == false ), !.
'$fd_lex_option'(O, _, _, Ctx) :-
    (   '$fd_lex_partial_option'(O) -> '$fd_instantiation'(Ctx, 2)
    ;   '$fd_domain_error'(lex_chain_option, O, Ctx, 2)
    ).

% A known option with an argument left open.
'$fd_lex_partial_option'(op(Op)) :- var(Op).
'$fd_lex_partial_option'(global(B)) :- var(B).
'$fd_lex_partial_option'(among(L, M, Vs)) :-
    (   var(L) ; var(M) ; \+ '$fd_proper_ground_list'(Vs) ).

'$fd_proper_ground_list'(Vs) :- is_list(Vs), ground(Vs).

% The option bits of the side conditions (2 the count, 4 increasing), the
% count term of the first among/3, and the among/3 options left over.
'$fd_lex_side_bits'([], B, B, C, C, []).
'$fd_lex_side_bits'([increasing|Ss], B0, B, C0, C, Rest) :- !,
    B1 is B0 \/ 4,
    '$fd_lex_side_bits'(Ss, B1, B, C0, C, Rest).
'$fd_lex_side_bits'([among(L, M, Vs)|Ss], B0, B, C0, C, Rest) :-
    (   B0 /\ 2 =:= 0
    ->  B1 is B0 \/ 2,
        list_to_fdset(Vs, Set),
        '$fd_lex_side_bits'(Ss, B1, B, count(L, M, Set), C, Rest)
    ;   Rest = [among(L, M, Vs)|Rest1],
        '$fd_lex_side_bits'(Ss, B0, B, C0, C, Rest1)
    ).

'$fd_lex_sides'([], _).
'$fd_lex_sides'([among(L, M, Vs)|Ss], Vectors) :-
    list_to_fdset(Vs, S),
    fdset_to_range(S, R),
    '$fd_among_each'(Vectors, L, M, R),
    '$fd_lex_sides'(Ss, Vectors).

'$fd_among_each'([], _, _, _).
'$fd_among_each'([V|Vs], L, M, R) :-
    '$fd_members_in'(V, R, Bs),
    sum(Bs, #>=, L),
    sum(Bs, #=<, M),
    '$fd_among_each'(Vs, L, M, R).

'$fd_members_in'([], _, []).
'$fd_members_in'([X|Xs], R, [B|Bs]) :- B #<==> (X in R), '$fd_members_in'(Xs, R, Bs).

% The orders and their option bits.
'$fd_lex_order'(#=<, 0).
'$fd_lex_order'(#<, 1).

'$fd_post_lex'([], _, _) :- !.
'$fd_post_lex'([_], _, _) :- !.
'$fd_post_lex'([[], []], Op, _) :- !,
    Op == (#=<).
'$fd_post_lex'([X, Y], Op, Ctx) :- !,
    length(X, E),
    '$fd_lex_order'(Op, Order),
    (   '$fd_within_01'(X), '$fd_within_01'(Y) -> Option is Order \/ 0x10 ; Option = Order ),
    '$fd_lex_pairs'([X, Y], Items, _),
    '$fd_post_global'(lex_chain([X, Y], [op(Op)]),
                      '$fd_lex_chain'(Items, 2, E, Option, count(0, 0, []), [_], 1, 0, 0, 0, _, 0), 0, Ctx, [], _),
    '$fd_propagate'.
'$fd_post_lex'(Vectors, Op, Ctx) :-
    length(Vectors, C),
    Vectors = [V|_],
    length(V, E),
    '$fd_lex_order'(Op, Order),
    Option is Order \/ 0x08,
    '$fd_lex_pairs'(Vectors, Items, _),
    C1 is C - 1,
    length(Markers, C1),
    % The propagator puts its own daemons on the variables.
    '$fd_post_global'(lex_chain(Vectors, [op(Op)]), '$fd_lex_chain'(Items, C, E, Option, count(0, 0, []), Markers, _, 0),
                      0, Ctx, [], _),
    '$fd_propagate'.

% The chain with side conditions, for any number of vectors.
'$fd_post_lex_chain'([], _, _, _, _) :- !.
'$fd_post_lex_chain'(Vectors, Op, Bits, Count, Ctx) :-
    length(Vectors, C),
    Vectors = [V|_],
    length(V, E),
    '$fd_lex_order'(Op, Order),
    Option is Order \/ 0x08 \/ Bits,
    '$fd_lex_pairs'(Vectors, Items, _),
    C1 is C - 1,
    length(Markers, C1),
    '$fd_post_global'(Ctx, '$fd_lex_chain'(Items, C, E, Option, Count, Markers, _, 0), 0, Ctx, [], _),
    '$fd_propagate'.

% Every element within 0..1.
'$fd_within_01'([]).
'$fd_within_01'([X|Xs]) :-
    fd_inf(X, L), integer(L), L >= 0,
    fd_sup(X, H), integer(H), H =< 1,
    '$fd_within_01'(Xs).

'$fd_lex_pairs'([], [], []).
'$fd_lex_pairs'([V|Vs], [Ps|Pss], Es) :-
    '$fd_distinct_pairs'(V, Ps, Es1, minmax),
    '$fd_lex_pairs'(Vs, Pss, Es2),
    append(Es1, Es2, Es).

% chain(Xs, Relation): each element of Xs stands in Relation (#<, #=<, #>,
% #>= or #=) to the next. Each pair of neighbours gets the propagator of
% lex_chain/2 over two vectors of one element (exact at the ends of the
% small integers, where a comparison's constant would pass them); with #=
% they are made equal. A strict order over a variable twice fails.
chain(Xs0, Rel) :-
    Ctx = chain(Xs0, Rel),
    '$fd_must_be_vars'(Xs0, Ctx, 1),
    '$fd_chain_relation'(Rel, Ctx),
    (   Rel == (#=) -> '$fd_equal_chain'(Xs0)
    ;   ( Rel == (#<) ; Rel == (#>) ), '$fd_repeats'(Xs0) -> fail
    ;   ( Rel == (#<) ; Rel == (#=<) ) -> '$fd_order_chain'(Xs0, Rel, Ctx)
    ;   reverse(Xs0, Xs),
        (   Rel == (#>) -> Op = (#<) ; Op = (#=<) ),
        '$fd_order_chain'(Xs, Op, Ctx)
    ).

'$fd_chain_relation'(Rel, Ctx) :-
    (   var(Rel) -> '$fd_instantiation'(Ctx, 2)
    ;   '$fd_chain_op'(Rel) -> true
    ;   atom(Rel) -> '$fd_domain_error'(chain_relation, Rel, Ctx, 2)
    ;   '$fd_type'(atom, Rel, Ctx, 2)
    ).

'$fd_chain_op'(#<).
'$fd_chain_op'(#=<).
'$fd_chain_op'(#>).
'$fd_chain_op'(#>=).
'$fd_chain_op'(#=).

'$fd_equal_chain'([]).
'$fd_equal_chain'([X|Xs]) :- '$fd_equal_chain'(Xs, X).

'$fd_equal_chain'([], _).
'$fd_equal_chain'([Y|Ys], X) :- X #= Y, '$fd_equal_chain'(Ys, Y).

% Ascending by Op (#< or #=<); a variable next to itself under #=< asks
% nothing, nor does one held below the next (X #= Y - 1), and one held
% above it fails.
'$fd_order_chain'([], _, _).
'$fd_order_chain'([X|Xs], Op, Ctx) :- '$fd_order_chain'(Xs, X, Op, Ctx).

'$fd_order_chain'([], _, _, _).
'$fd_order_chain'([Y|Ys], X, Op, Ctx) :-
    (   var(X), X == Y -> true
    ;   '$fd_coreferent'(X, Y, D)
    ->  ( D < 0 -> true ; D =:= 0 -> Op == (#=<) )
    ;   '$fd_post_lex'([[X], [Y]], Op, Ctx)
    ),
    '$fd_order_chain'(Ys, Y, Op, Ctx).

% sorting(Xs, Ps, Ys): Ys is Xs sorted ascending and Ps the permutation that
% sorts it: the I-th element of Xs is the Ps[I]-th of Ys. Lists of
% different lengths fail; Ps or Ys unbound become lists of new variables.
% Fixed Xs give Ys at once and each P the places of its value. A variable
% twice in Ps is a permutation of none. Fixed Ps make each X the Y at its
% place and Ys ascending: the propagator would hold a variable that is in
% Xs and in Ys as two, and move their bounds a step a round without end
% over unbounded domains where they conflict. For the same reason each X
% is unified with the Y at its place once that place is known.
sorting(Xs, Ps, Ys) :-
    Ctx = sorting(Xs, Ps, Ys),
    '$fd_must_be_vars'(Xs, Ctx, 1),
    length(Xs, N),
    (   var(Ps) -> length(Ps, N) ; true ),
    (   var(Ys) -> length(Ys, N) ; true ),
    '$fd_must_be_vars'(Ps, Ctx, 2),
    '$fd_must_be_vars'(Ys, Ctx, 3),
    length(Ps, N),
    length(Ys, N),
    Ps ins 1..N,
    \+ '$fd_repeats'(Ps),
    (   N > 1, '$fd_all_integers'(Ps)
    ->  all_distinct(Ps),
        '$fd_placed'(Xs, Ps, Ys),
        chain(Ys, #=<)
    ;   '$fd_places_when'(Xs, Ps, Ys),
        '$fd_unrepeated_lists'([Xs, Ps, Ys], [Xs1, Ps1, Ys1]),
        '$fd_post_sorting'(Xs1, Ps1, Ys1, N, Ctx)
    ).

% Each X becomes the Y at its place once the place is known.
'$fd_places_when'([], [], _).
'$fd_places_when'([X|Xs], [P|Ps], Ys) :-
    '$fd_place_when'(P, X, Ys),
    '$fd_places_when'(Xs, Ps, Ys).

% Each X (a tuple, or an element) equal to the Y at its place P.
'$fd_placed'([], [], _).
'$fd_placed'([X|Xs], [P|Ps], Ys) :-
    nth1(P, Ys, Y),
    (   is_list(X) -> '$fd_equal_each'(X, Y) ; Y #= X ),
    '$fd_placed'(Xs, Ps, Ys).

'$fd_post_sorting'([], [], [], _, _) :- !.
'$fd_post_sorting'([X], [1], [Y], _, _) :- !, X #= Y.
'$fd_post_sorting'(Xs, Ps, Ys, _, _) :-
    '$fd_all_integers'(Xs),
    !,
    msort(Xs, Sorted),
    '$fd_equal_each'(Sorted, Ys),
    '$fd_sorted_places'(Xs, Sorted, Ps),
    all_distinct(Ps).
'$fd_post_sorting'(Xs, Ps, Ys, N, Ctx) :-
    '$fd_distinct_pairs'(Xs, PXs, EXs, minmax),
    '$fd_distinct_pairs'(Ps, PPs, EPs, minmax),
    '$fd_distinct_pairs'(Ys, PYs, EYs, minmax),
    append([EXs, EPs, EYs], Es),
    '$fd_post_global'(Ctx, '$fd_sorting'(PXs, PPs, PYs, N, 0, 0, _, 0), 0, Ctx, Es, _),
    '$fd_propagate'.

'$fd_equal_each'([], []).
'$fd_equal_each'([X|Xs], [Y|Ys]) :- Y #= X, '$fd_equal_each'(Xs, Ys).

% Each P within the places (from 1) of its X's value among the sorted.
'$fd_sorted_places'([], _, []).
'$fd_sorted_places'([X|Xs], Sorted, [P|Ps]) :-
    findall(K, nth1(K, Sorted, X), Ks),
    list_to_fdset(Ks, S),
    P in_set S,
    '$fd_sorted_places'(Xs, Sorted, Ps).

% assignment(Xs, Ys): Xs and Ys, lists of N elements, are inverse
% permutations of 1..N: the I-th element of Xs is J exactly when the J-th
% of Ys is I. Lists of different lengths fail; Ys unbound becomes a list
% of new variables.
assignment(Xs, Ys) :-
    Ctx = assignment(Xs, Ys),
    '$fd_must_be_vars'(Xs, Ctx, 1),
    length(Xs, N),
    (   var(Ys) -> length(Ys, N) ; true ),
    '$fd_must_be_vars'(Ys, Ctx, 2),
    length(Ys, N),
    Xs ins 1..N,
    Ys ins 1..N,
    (   N =< 1 -> true
    ;   % A variable twice in one list is a permutation of none.
        \+ '$fd_repeats'(Xs),
        \+ '$fd_repeats'(Ys),
        '$fd_unrepeated_lists'([Xs, Ys], [Xs1, Ys1]),
        '$fd_post_assignment'(Xs1, Ys1, Ctx)
    ).

% Over distinct variables.
'$fd_post_assignment'(Xs, Ys, Ctx) :-
    '$fd_distinct_pairs'(Xs, PXs, EXs, dom),
    '$fd_distinct_pairs'(Ys, PYs, EYs, dom),
    append(EXs, EYs, Es),
    '$fd_post_global'(pairing(Xs, Ys), '$fd_pairing'(PXs, PYs, 0, _, 0), 0, Ctx, Es, _),
    '$fd_propagate'.

% keysorting(Xs, Ys), keysorting(Xs, Ys, Options): Xs and Ys are lists of
% tuples (lists of one length); Ys is Xs sorted stably on the tuples' first
% Keys elements. Options: keys(Keys) (default 1), an integer from 0 to the
% tuples' length; permutation(Ps): the I-th tuple of Xs is the Ps[I]-th of
% Ys. The propagator sorts the tuples strictly on their keys followed by
% their places in Xs (which break ties), each carrying its place in Ys;
% the permutation Ps and its inverse (the places in Xs) are channelled
% besides. Each tuple of Xs is unified with the tuple of Ys at its place
% once that place is known, as sorting/3's elements are.
keysorting(Xs, Ys) :-
    Ctx = keysorting(Xs, Ys),
    '$fd_keysorting_lists'(Xs, Ys, [], Ctx).

keysorting(Xs, Ys, Options) :-
    Ctx = keysorting(Xs, Ys, Options),
    '$fd_keysorting_lists'(Xs, Ys, Options, Ctx).

'$fd_keysorting_lists'(Xs, Ys, Options, Ctx) :-
    '$fd_must_be_list'(Xs, Ctx, 1),
    '$fd_lex_vectors'(Xs, W, Ctx),
    length(Xs, M),
    (   var(Ys) -> length(Ys, M) ; true ),
    '$fd_must_be_list'(Ys, Ctx, 2),
    '$fd_tuples'(Ys, W),
    '$fd_lex_vectors'(Ys, W2, Ctx),
    length(Ys, M),
    (   M =:= 0 -> true ; W2 = W ),
    '$fd_must_be_list'(Options, Ctx, 3),
    '$fd_keysort_options'(Options, keysort(1, _), keysort(Keys, Ps), Ctx),
    (   M > 0, Keys > W -> '$fd_domain_error'(keysorting_option, keys(Keys), Ctx, 3) ; true ),
    (   var(Ps) -> length(Ps, M) ; '$fd_must_be_vars'(Ps, Ctx, 3), length(Ps, M) ),
    length(Places, M),
    assignment(Ps, Places),
    (   M > 1, '$fd_all_integers'(Ps), '$fd_all_integers'(Places)
    ->  '$fd_placed'(Xs, Ps, Ys),
        '$fd_keysort_order'(Ys, Places, Keys)
    ;   '$fd_places_when'(Xs, Ps, Ys),
        append([Xs, Ys, [Ps]], Lists0),
        '$fd_unrepeated_lists'(Lists0, Lists),
        '$fd_split_like'([Xs, Ys, [Ps]], Lists, [Xs1, Ys1, [Ps1]]),
        '$fd_post_keysorting'(Xs1, Ys1, Keys, Ps1, Places, Ctx)
    ).

% Fixed places (Ps, and their inverse Places, once assignment/2 has
% propagated): each tuple of Xs is the tuple of Ys at its place, and
% neighbours in Ys are in order of their keys, strictly where the later
% comes first in Xs. The propagator would hold a variable that is in Xs and
% in Ys as two, and move their bounds a step a round without end over
% unbounded domains where they conflict.
'$fd_keysort_order'([], [], _).
'$fd_keysort_order'([Y|Ys], [T|Ts], Keys) :- '$fd_keysort_order'(Ys, Ts, Y, T, Keys).

'$fd_keysort_order'([], [], _, _, _).
'$fd_keysort_order'([Y|Ys], [T|Ts], Y0, T0, Keys) :-
    length(K0, Keys), append(K0, _, Y0),
    length(K, Keys), append(K, _, Y),
    (   T0 < T -> Op = (#=<) ; Op = (#<) ),
    lex_chain([K0, K], [op(Op)]),
    '$fd_keysort_order'(Ys, Ts, Y, T, Keys).

% Unbound tuples become tuples of new variables.
'$fd_tuples'([], _).
'$fd_tuples'([T|Ts], W) :- ( var(T), nonvar(W) -> length(T, W) ; true ), '$fd_tuples'(Ts, W).

'$fd_keysort_options'([], K, K, _).
'$fd_keysort_options'([O|Os], K0, K, Ctx) :-
    (   var(O) -> '$fd_instantiation'(Ctx, 3)
    ;   O = keys(N), var(N) -> '$fd_instantiation'(Ctx, 3)
    ;   O = keys(N), integer(N), N >= 0 -> K0 = keysort(_, P), K1 = keysort(N, P)
    ;   O = permutation(P) -> K0 = keysort(N0, P0), ( var(P0) -> true ; P0 = P ), K1 = keysort(N0, P)
    ;   '$fd_domain_error'(keysorting_option, O, Ctx, 3)
    ),
    '$fd_keysort_options'(Os, K1, K, Ctx).

'$fd_post_keysorting'([], [], _, [], _, _) :- !.
'$fd_post_keysorting'([X], [Y], _, [1], _, _) :- !, '$fd_equal_each'(X, Y).
'$fd_post_keysorting'(Xs, Ys, Keys, Ps, _, _) :-
    '$fd_all_integer_tuples'(Xs),
    !,
    findall(Key-I-X, ( nth1(I, Xs, X), length(Key, Keys), append(Key, _, X) ), Keyed),
    msort(Keyed, Sorted),
    '$fd_keysorted'(Sorted, 1, Ys, Ps).
'$fd_post_keysorting'(Xs, Ys, Keys, Ps, Places, Ctx) :-
    length(Xs, M),
    Xs = [X|_],
    length(X, W),
    V is W - Keys + 1,
    numlist(1, M, Is),
    '$fd_keysort_rows'(Xs, Is, Ps, Keys, XRows),
    '$fd_keysort_rows'(Ys, Places, Is, Keys, YRows),
    append(XRows, XFlat),
    append(YRows, YFlat),
    '$fd_distinct_pairs'(XFlat, PXs, EXs, minmax),
    '$fd_distinct_pairs'(YFlat, PYs, EYs, minmax),
    append(EXs, EYs, Es),
    '$fd_post_global'(keysorting(Xs, Ys, [keys(Keys), permutation(Ps)]), '$fd_keysorting'(PXs, PYs, M, Keys, V, 0, 0, _, 0),
                      0, Ctx, Es, _),
    '$fd_propagate'.

% Each tuple as the propagator takes it: its keys, the tie column (a
% tuple's place in Xs), its other elements and last its place in Ys.
'$fd_keysort_rows'([], [], [], _, []).
'$fd_keysort_rows'([T|Ts], [Tie|Ties], [Last|Lasts], Keys, [Row|Rows]) :-
    length(Front, Keys),
    append(Front, Rest, T),
    append(Front, [Tie|Rest], Row0),
    append(Row0, [Last], Row),
    '$fd_keysort_rows'(Ts, Ties, Lasts, Keys, Rows).

'$fd_all_integer_tuples'([]).
'$fd_all_integer_tuples'([X|Xs]) :- '$fd_all_integers'(X), '$fd_all_integer_tuples'(Xs).

% The sorted tuples into Ys, each one's place into its P.
'$fd_keysorted'([], _, [], _).
'$fd_keysorted'([_-I-X|Sorted], J, [Y|Ys], Ps) :-
    '$fd_equal_each'(X, Y),
    nth1(I, Ps, J),
    J1 is J + 1,
    '$fd_keysorted'(Sorted, J1, Ys, Ps).
