% library(clpfd): distinctness.
%
% all_different(Xs): the values of Xs are pairwise different. A variable
% that becomes fixed has its value removed from the others (value
% elimination). all_distinct(Xs): the same, domain-consistent: every value
% that no assignment of all of Xs can use is removed (matching and strongly
% connected components). all_different/2 and all_distinct/2 take options:
% consistency(value) for value elimination, consistency(domain) (also
% global) for the matching, consistency(bounds) for bounds consistency
% (minima and maxima narrowed past Hall intervals);
% on(Event) (dom, min, max, minmax or val) is accepted and changes nothing.
% Side items tie a result to the variables: sum(S), squares(S) and
% product(S) say that S is the sum, the sum of squares or the product of
% Xs, and sum(Ys, S), squares(Ys, S) and product(Ys, S) the same of Ys,
% some of the variables of Xs (each at most once). With side items the
% bounds of the variables and of the results are narrowed from the least
% and greatest values the expressions can take while the variables differ
% (squares over non-negative variables, products over positive ones), on
% top of the consistency chosen.

all_different(Xs) :-
    Ctx = all_different(Xs),
    '$fd_must_be_vars'(Xs, Ctx, 1),
    '$fd_post_distinct'(value, Xs, Ctx).

all_different(Xs, Options) :-
    Ctx = all_different(Xs, Options),
    '$fd_must_be_vars'(Xs, Ctx, 1),
    '$fd_distinct_options'(Options, Xs, value, How, Items, Ctx),
    '$fd_post_distinct'(How, Items, Xs, Ctx).

all_distinct(Xs) :-
    Ctx = all_distinct(Xs),
    '$fd_must_be_vars'(Xs, Ctx, 1),
    '$fd_post_distinct'(domain, Xs, Ctx).

all_distinct(Xs, Options) :-
    Ctx = all_distinct(Xs, Options),
    '$fd_must_be_vars'(Xs, Ctx, 1),
    '$fd_distinct_options'(Options, Xs, domain, How, Items, Ctx),
    '$fd_post_distinct'(How, Items, Xs, Ctx).

% The consistency chosen and the side items i(Kind, Positions, Result)
% (Kind 1 sum, 2 squares, 3 product; Positions 0-based places in Xs).
'$fd_distinct_options'(Options, Xs, How0, How, Items, Ctx) :-
    '$fd_must_be_list'(Options, Ctx, 2),
    '$fd_distinct_opts'(Options, Xs, How0, How, Items, Ctx).

'$fd_distinct_opts'([], _, How, How, [], _).
'$fd_distinct_opts'([O|Os], Xs, How0, How, Items, Ctx) :-
    (   var(O) -> '$fd_instantiation'(Ctx, 2)
    ;   O = consistency(C), var(C) -> '$fd_instantiation'(Ctx, 2)
    ;   O = consistency(C), atom(C), '$fd_consistency'(C, How1) -> Items = Items1
    ;   O = on(E), var(E) -> '$fd_instantiation'(Ctx, 2)
    ;   O = on(E), atom(E), '$fd_distinct_event'(E) -> How1 = How0, Items = Items1
    ;   '$fd_distinct_item'(O, Xs, Item, Ctx) -> How1 = How0, Items = [Item|Items1]
    ;   '$fd_domain_error'(all_different_option, O, Ctx, 2)
    ),
    '$fd_distinct_opts'(Os, Xs, How1, How, Items1, Ctx).

'$fd_distinct_item'(O, Xs, i(Kind, Positions, S), Ctx) :-
    (   O =.. [Name, S] -> Ys = Xs
    ;   O =.. [Name, Ys, S]
    ),
    '$fd_item_kind'(Name, Kind),
    '$fd_var_or_int'(S, Ctx, 2),
    (   Ys == Xs -> '$fd_all_places'(Xs, 0, Positions)
    ;   '$fd_must_be_list'(Ys, Ctx, 2),
        (   '$fd_item_positions'(Ys, Xs, [], Positions) -> true
        ;   '$fd_domain_error'(all_different_option, O, Ctx, 2)
        )
    ).

'$fd_item_kind'(sum, 1).
'$fd_item_kind'(squares, 2).
'$fd_item_kind'(product, 3).

% Each Y the first element of Xs identical to it that no earlier Y took.
'$fd_item_positions'([], _, _, []).
'$fd_item_positions'([Y|Ys], Xs, Taken, [P|Ps]) :-
    '$fd_place_of'(Xs, Y, 0, Taken, P),
    '$fd_item_positions'(Ys, Xs, [P|Taken], Ps).

'$fd_place_taken'([T|Ts], I) :-
    (   T =:= I -> true ; '$fd_place_taken'(Ts, I) ).

'$fd_all_places'([], _, []).
'$fd_all_places'([_|Xs], I, [I|Is]) :-
    I1 is I + 1,
    '$fd_all_places'(Xs, I1, Is).

'$fd_place_of'([X|Xs], Y, I, Taken, P) :-
    (   X == Y, \+ '$fd_place_taken'(Taken, I) -> P = I
    ;   I1 is I + 1, '$fd_place_of'(Xs, Y, I1, Taken, P)
    ).

'$fd_consistency'(value, value).
'$fd_consistency'(domain, domain).
'$fd_consistency'(global, domain).
'$fd_consistency'(bounds, bounds).

'$fd_distinct_event'(dom).
'$fd_distinct_event'(min).
'$fd_distinct_event'(max).
'$fd_distinct_event'(minmax).
'$fd_distinct_event'(val).

% The propagators take the variables as pairs p(X, Attribute); value
% elimination wakes when a variable is fixed, the matching on any change
% of a domain. A variable twice among Xs can take no two values: failure.
% Ctx is the call, all_different(Xs, Options) or all_distinct(Xs, Options).
% The propagator of the side items shows the call with the side items and
% consistency(bounds) only: a unification of two of its variables posts
% the shown goal again, which must hold the items and post nothing else.
'$fd_post_distinct'(How, [], Xs, Ctx) :- !,
    functor(Ctx, Name, _),
    Shown =.. [Name, Xs],
    '$fd_post_distinct'(How, Xs, Shown).
'$fd_post_distinct'(How, Items0, Xs, Ctx) :-
    \+ '$fd_repeats'(Xs),
    Ctx =.. [Name, _, Options],
    '$fd_item_options'(Options, ItemOptions),
    Shown =.. [Name, Xs, [consistency(bounds)|ItemOptions]],
    (   How == bounds -> true ; Plain =.. [Name, Xs], '$fd_post_distinct'(How, Xs, Plain) ),
    '$fd_items_unrepeated'(Items0, Xs, Items),
    '$fd_item_results'(Items, Items1, Ts),
    '$fd_distinct_pairs'(Xs, Pairs, Events0, minmax),
    '$fd_distinct_pairs'(Ts, _, Events1, minmax),
    append(Events0, Events1, Events),
    '$fd_post_global'(bc_alldiff_lia(Xs), '$fd_bc_alldiff_lia'(Pairs, 0, 1, Items1, _, 0), 0, Shown, Events, _),
    '$fd_propagate'.

'$fd_item_options'([], []).
'$fd_item_options'([O|Os], Items) :-
    (   ( O =.. [Name, _] ; O =.. [Name, _, _] ), '$fd_item_kind'(Name, _)
    ->  Items = [O|Items1]
    ;   Items = Items1
    ),
    '$fd_item_options'(Os, Items1).

% The results of the items, where one is a variable of Xs or of another
% item, made distinct copies.
'$fd_items_unrepeated'(Items0, Xs, Items) :-
    '$fd_item_result_list'(Items0, Rs0),
    '$fd_unrepeated_lists'([Xs, Rs0], [_, Rs]),
    '$fd_item_result_list'(Items0, Rs, Items).

'$fd_item_result_list'([], []).
'$fd_item_result_list'([i(_, _, R)|Is], [R|Rs]) :- '$fd_item_result_list'(Is, Rs).

'$fd_item_result_list'([], [], []).
'$fd_item_result_list'([i(K, Ps, _)|Is], [R|Rs], [i(K, Ps, R)|Is1]) :- '$fd_item_result_list'(Is, Rs, Is1).

'$fd_item_results'([], [], []).
'$fd_item_results'([i(K, Ps, S)|Is], [i(K, Ps, p(S, A))|Is1], [S|Ss]) :-
    '$fd_arg_attribute'(S, 0, A),
    '$fd_item_results'(Is, Is1, Ss).

'$fd_post_distinct'(value, Xs, Shown) :-
    \+ '$fd_repeats'(Xs),
    '$fd_distinct_pairs'(Xs, Pairs, Events, val),
    '$fd_post_global'(all_different(Xs), '$fd_all_different'(Pairs, 0, _, 0), 0, Shown, Events, _),
    '$fd_propagate'.
'$fd_post_distinct'(bounds, Xs, Shown) :-
    \+ '$fd_repeats'(Xs),
    '$fd_distinct_pairs'(Xs, Pairs, Events, minmax),
    '$fd_post_global'(bc_alldiff(Xs), '$fd_bc_alldiff'(Pairs, 0, _, 0), 0, Shown, Events, _),
    '$fd_propagate'.
'$fd_post_distinct'(domain, Xs, Shown) :-
    \+ '$fd_repeats'(Xs),
    '$fd_distinct_pairs'(Xs, Pairs, Events, dom),
    '$fd_post_global'(all_distinct(Xs), '$fd_all_distinct'(Pairs, 0, 0, 0, _, 0), 0, Shown, Events, _),
    '$fd_propagate'.

'$fd_distinct_pairs'([], [], [], _).
'$fd_distinct_pairs'([X|Xs], [p(X, A)|Ps], [E|Es], Event) :-
    '$fd_arg_attribute'(X, 0, A),
    E =.. [Event, X],
    '$fd_distinct_pairs'(Xs, Ps, Es, Event).

% '$fd_unrepeated'(Xs0, Xs): Xs0, a list of variables and integers, with
% every occurrence of a variable after its first replaced by a new
% variable held equal to it (a coreference: X #= Y would unify them), so
% that a propagator that takes its variables for distinct gets distinct
% ones. The variables keyed by
% themselves and sorted stably bring the occurrences of each together.
% A copy is a constraint posted: the caller posts its propagator and
% propagates, as every constraint ends, for the queue opened here may not
% stay open (a propagator queued in a branch that failed before its
% propagation would run over its undone state once the branch is left).
'$fd_unrepeated'(Xs0, Xs) :-
    '$fd_later_places'(Xs0, Later),
    (   Later == [] -> Xs = Xs0 ; '$fd_copies'(Xs0, 0, Later, Xs) ).

'$fd_copies'([], _, _, []).
'$fd_copies'([X|Xs], I, Later, [Y|Ys]) :-
    (   Later = [I-_|Later1] -> '$fd_equal_plus'(Y, X, 0, true) ; Later1 = Later, Y = X ),
    I1 is I + 1,
    '$fd_copies'(Xs, I1, Later1, Ys).

% The places (from 0) of the later occurrences of the variables of Xs, each
% with the place of the first, Later-First, ascending.
'$fd_later_places'(Xs, Later) :-
    '$fd_keyed_vars'(Xs, 0, Keyed),
    keysort(Keyed, Sorted),
    '$fd_later_runs'(Sorted, Later0),
    keysort(Later0, Later).

'$fd_keyed_vars'([], _, []).
'$fd_keyed_vars'([X|Xs], I, Ks) :-
    (   var(X) -> Ks = [X-I|Ks1] ; Ks = Ks1 ),
    I1 is I + 1,
    '$fd_keyed_vars'(Xs, I1, Ks1).

'$fd_later_runs'([], []).
'$fd_later_runs'([X-F|Ks], Ls) :- '$fd_later_runs'(Ks, X, F, Ls).

'$fd_later_runs'([], _, _, []).
'$fd_later_runs'([Y-I|Ks], X, F, Ls) :-
    (   Y == X -> Ls = [I-F|Ls1], '$fd_later_runs'(Ks, X, F, Ls1)
    ;   '$fd_later_runs'(Ks, Y, I, Ls)
    ).

% '$fd_unrepeated_lists'(Lists0, Lists): the same over the elements of a
% list of lists.
'$fd_unrepeated_lists'(Lists0, Lists) :-
    append(Lists0, Xs0),
    '$fd_unrepeated'(Xs0, Xs),
    '$fd_split_like'(Lists0, Xs, Lists).

'$fd_split_like'([], [], []).
'$fd_split_like'([L0|Ls0], Xs, [L|Ls]) :-
    '$fd_same_shape'(L0, Xs, L, Rest),
    '$fd_split_like'(Ls0, Rest, Ls).

'$fd_same_shape'([], Xs, [], Xs).
'$fd_same_shape'([_|L0], [X|Xs], [X|L], Rest) :- '$fd_same_shape'(L0, Xs, L, Rest).

% Xs0 with the later occurrences of every variable left out.
'$fd_first_occurrences'(Xs0, Xs) :-
    '$fd_later_places'(Xs0, Later),
    (   Later == [] -> Xs = Xs0 ; '$fd_table_drop'(Xs0, 0, Later, Xs) ).

% Some variable occurs twice in Xs.
'$fd_repeats'(Xs) :- '$fd_later_places'(Xs, [_|_]).

% element(I, Xs, V): V is the I-th element of Xs (I counts from 1), Xs a
% list of integers and domain variables. Over a list of integers the
% propagator is domain-consistent on I and V; over variables it keeps in I
% the indexes whose element can still equal V, and V within the union of
% those elements' domains, and makes V and the element equal once I is
% fixed. element_member(X, Xs): X equals at least one element of Xs.
% Both take the 0/1 variants of their propagators when every variable
% lies within 0..1 when they are posted. A list of one element, or of one
% term however often (for element_member/2, of one variable however often,
% X aside: X in the list holds at once), is posted as V #= X (X #= Y),
% which unifies two variables: kept
% apart, the propagator and another constraint between the two
% (Y #= X + 2) would move each other's bounds a step a round. For the
% same reason, while V's domain is unbounded, V is unified with the I-th
% element once I is fixed, when posting or later (library(clpfd/decided)
% waits for I's value). A bounded V holds the two within its domain once
% I is fixed, which ends such a walk by itself, and there the propagator
% keeps the two equal: unifying merged every value with its element,
% which cost labeling 300 indexes over one list of 100 variables 3 s in
% place of 16 ms.
element(I0, Xs0, V0) :-
    Ctx = element(I0, Xs0, V0),
    '$fd_var_or_int'(I0, Ctx, 1),
    '$fd_must_be_vars'(Xs0, Ctx, 2),
    '$fd_var_or_int'(V0, Ctx, 3),
    length(Xs0, N),
    N > 0,
    I0 in 1..N,
    (   Xs0 = [X] -> I0 = 1, V0 #= X
    ;   Xs0 = [X|Xs], '$fd_all_same'(Xs, X) -> V0 #= X
    ;   '$fd_bounded_domain'(V0) -> '$fd_post_element'(I0, Xs0, V0, Ctx)
    ;   integer(I0) -> nth1(I0, Xs0, X), V0 #= X
    ;   '$fd_element_unify_when'(Xs0, 1, I0, V0),
        '$fd_post_element'(I0, Xs0, V0, Ctx)
    ).

% The unification of V with the K-th element, waiting for I = K, for
% each element that is a variable (an integer element is V's value at
% once by propagation).
'$fd_element_unify_when'([], _, _, _).
'$fd_element_unify_when'([X|Xs], K, I, V) :-
    (   var(X) -> '$fd_unify_when'(I, K, V, X) ; true ),
    K1 is K + 1,
    '$fd_element_unify_when'(Xs, K1, I, V).

'$fd_post_element'(I0, Xs0, V0, Ctx) :-
    '$fd_unrepeated'([I0, V0|Xs0], [I, V|Xs]),
    '$fd_arg_attribute'(I, 0, AI),
    '$fd_arg_attribute'(V, 0, AV),
    (   '$fd_all_integers'(Xs)
    ->  L = Xs, Options = 3
    ;   '$fd_distinct_pairs'(Xs, L, _, dom), Options = 4
    ),
    '$fd_post_global'(element(I, L, V), '$fd_element'(p(I, AI), p(V, AV), L, Options, _, 0), 0,
                      Ctx, [dom(I), dom(V)], _),
    '$fd_propagate'.

element_member(X0, Xs0) :-
    Ctx = element_member(X0, Xs0),
    '$fd_var_or_int'(X0, Ctx, 1),
    '$fd_must_be_vars'(Xs0, Ctx, 2),
    Xs0 \== [],
    '$fd_first_occurrences'(Xs0, Xs1),
    (   var(X0), '$fd_memq'(X0, Xs1) -> true
    ;   Xs1 = [Y] -> X0 #= Y
    ;   '$fd_post_member'(X0, Xs1, Ctx)
    ).

'$fd_post_member'(X0, Xs0, Ctx) :-
    '$fd_unrepeated'([X0|Xs0], [X|Xs]),
    length(Xs, N),
    '$fd_arg_attribute'(X, 0, AX),
    '$fd_distinct_pairs'(Xs, Ps, _, dom),
    '$fd_post_global'(element(X, Ps), '$fd_member'(p(X, AX), Ps, 1, N, _, 0), 0,
                      Ctx, [dom(X)], _),
    '$fd_propagate'.

'$fd_all_integers'([]).
'$fd_all_integers'([X|Xs]) :- integer(X), '$fd_all_integers'(Xs).


% tuples_in(Tuples, Relation): table/2 under the name other systems give it.
tuples_in(Tuples, Relation) :-
    '$fd_table'(Tuples, Relation, _, tuples_in(Tuples, Relation)).

% table(Tuples, Relation), table(Tuples, Relation, Options): every list of
% Tuples (variables and integers, all of one length k) is a row of the
% relation, a list of lists of k integers. One relation is built for all
% the lists and shared by their propagators, which are domain-consistent.
% Options: method(compact) (compact tables: the valid rows as a sparse bit
% set), method(ac3) (binary relations only: each variable revised
% against the other, AC-3) or method(mdd) (a decision diagram over tuples
% that may hold domain expressions: library(clpfd/diagrams)). With no
% method a binary relation takes AC-3 when the compact table would need
% more memory (see '$fd_table_method'/5), any other the compact table.
table(Tuples, Relation) :-
    '$fd_table'(Tuples, Relation, _, table(Tuples, Relation)).

table(Tuples, Relation, Options) :-
    Ctx = table(Tuples, Relation, Options),
    '$fd_must_be_list'(Options, Ctx, 3),
    '$fd_table_options'(Options, _, Method, Ctx),
    (   Method == mdd -> '$fd_table_mdd'(Tuples, Relation, Ctx)
    ;   '$fd_table'(Tuples, Relation, Method, Ctx)
    ).

'$fd_table'(Tuples, Relation, Method, Ctx) :-
    '$fd_must_be_list'(Tuples, Ctx, 1),
    '$fd_must_be_list'(Relation, Ctx, 2),
    '$fd_table_rows'(Tuples, K, Ctx),
    '$fd_table_relation'(Relation, K, Ctx),
    (   Method == ac3, integer(K), K =\= 2
    ->  '$fd_domain_error'(table_option, method(ac3), Ctx, 3)
    ;   true
    ),
    (   Tuples == [] -> true
    ;   Relation == [] -> fail
    ;   K =:= 0 -> true
    ;   '$fd_table_repeats'(Tuples, Plain, Reduced),
        '$fd_table_shared'(Plain, K, Relation, Method),
        '$fd_table_each'(Reduced, Relation, Method),
        '$fd_propagate'
    ).

% The tuples without a repeated variable over one relation built for them.
'$fd_table_shared'([], _, _, _) :- !.
'$fd_table_shared'(Tuples, K, Relation, Method) :-
    length(Tuples, Users),
    '$fd_table_method'(Method, K, Relation, Users, Chosen),
    (   Chosen == ac3
    ->  % the plug-in sorts the pairs and numbers each column's values
        '$fd_ac3pairs_common'(Relation, Users, Common),
        '$fd_ac3_post'(Tuples, Common, Relation)
    ;   '$fd_table_common'(Relation, K, Users, Common),
        '$fd_table_post'(Tuples, Common, Relation)
    ).

% A tuple with a repeated variable over a relation of its own: the rows
% whose columns of one variable agree, with the columns of its later
% occurrences left out (domain consistency as for distinct variables).
'$fd_table_each'([], _, _).
'$fd_table_each'([r(Tuple, Drop)|Rs], Relation, Method) :-
    '$fd_table_rows_kept'(Relation, Drop, Kept),
    (   Kept == [] -> fail
    ;   length(Tuple, K),
        (   Method == ac3, K =\= 2 -> Method1 = compact ; Method1 = Method ),
        '$fd_table_shared'([Tuple], K, Kept, Method1),
        '$fd_table_each'(Rs, Relation, Method)
    ).

% The tuples without a repeated variable, and r(Tuple, Drop) for the others:
% Tuple without its later occurrences, Drop the places (from 0) of those
% with the place of the first occurrence, Later-First, ascending.
'$fd_table_repeats'([], [], []).
'$fd_table_repeats'([T|Ts], Plain, Reduced) :-
    '$fd_later_places'(T, Drop),
    (   Drop == []
    ->  Plain = [T|Plain1], Reduced = Reduced1
    ;   '$fd_table_drop'(T, 0, Drop, T1),
        Plain = Plain1, Reduced = [r(T1, Drop)|Reduced1]
    ),
    '$fd_table_repeats'(Ts, Plain1, Reduced1).

'$fd_table_drop'([], _, _, []).
'$fd_table_drop'([X|Xs], I, Drop, Ys) :-
    (   Drop = [I-_|Drop1] -> Ys = Ys1 ; Drop1 = Drop, Ys = [X|Ys1] ),
    I1 is I + 1,
    '$fd_table_drop'(Xs, I1, Drop1, Ys1).

% The rows whose dropped columns equal their first columns, without them.
'$fd_table_rows_kept'([], _, []).
'$fd_table_rows_kept'([R|Rs], Drop, Kept) :-
    (   '$fd_table_row_agrees'(Drop, R)
    ->  '$fd_table_drop'(R, 0, Drop, R1), Kept = [R1|Kept1]
    ;   Kept = Kept1
    ),
    '$fd_table_rows_kept'(Rs, Drop, Kept1).

'$fd_table_row_agrees'([], _).
'$fd_table_row_agrees'([I-F|Drop], R) :-
    '$fd_gcc_nth'(I, R, V),
    '$fd_gcc_nth'(F, R, W),
    V =:= W,
    '$fd_table_row_agrees'(Drop, R).

'$fd_table_options'([], M, M, _).
'$fd_table_options'([O|Os], _, M, Ctx) :-
    (   var(O) -> '$fd_instantiation'(Ctx, 3)
    ;   O = method(M1), var(M1) -> '$fd_instantiation'(Ctx, 3)
    ;   O = method(M1), atom(M1), '$fd_table_method_name'(M1) -> true
    ;   '$fd_domain_error'(table_option, O, Ctx, 3)
    ),
    '$fd_table_options'(Os, M1, M, Ctx).

'$fd_table_method_name'(compact).
'$fd_table_method_name'(ac3).
'$fd_table_method_name'(mdd).

% The method when none is given. The choice rests on memory: a compact
% table keeps one bit set of T bits per entry (E entries, one per distinct
% value of a column) and each of its U propagators about three words per
% 64 rows, while the AC-3 relation keeps four words per tuple and per
% value, and its propagators a fixed size. For few values the bit sets are
% smaller and the compact table propagates faster; past a few hundred
% values per column they grow as E * T and AC-3 takes over.
'$fd_table_method'(Method, _, _, _, Chosen) :-
    nonvar(Method), !,
    Chosen = Method.
'$fd_table_method'(_, 2, Relation, Users, Chosen) :- !,
    '$fd_table_distinct'(Relation, 0, NX),
    '$fd_table_distinct'(Relation, 1, NY),
    length(Relation, T),
    E is NX + NY,
    W is (T - 1) // 64 + 1,
    (   E * W + 3 * W * Users > 4 * T + 4 * E -> Chosen = ac3 ; Chosen = compact ).
'$fd_table_method'(_, _, _, _, compact).

'$fd_ac3_post'([], _, _).
'$fd_ac3_post'([Row|Rows], Common, Relation) :-
    '$fd_distinct_pairs'(Row, Pairs, _, dom),
    '$fd_post_global'(ac3intervals(Row, Common), '$fd_ac3intervals'(Pairs, Common, _, 0), 0,
                      table([Row], Relation), [], _),
    '$fd_ac3_post'(Rows, Common, Relation).

% Every row a proper list of variables and integers, all of length K.
'$fd_table_rows'([], _, _).
'$fd_table_rows'([R|Rs], K, Ctx) :-
    '$fd_must_be_vars'(R, Ctx, 1),
    length(R, K0),
    (   K = K0 -> true ; '$fd_domain_error'(table_row_length(K), R, Ctx, 1) ),
    '$fd_table_rows'(Rs, K, Ctx).

% Every tuple a proper list of K integers within the small integers. A
% relation that passes the plug-in's one pass is taken as it is; any other
% is walked here, which reports what is wrong.
'$fd_table_relation'(Relation, K, _) :-
    integer(K),
    '$fd_table_small_rows'(Relation, K, 1), !.
'$fd_table_relation'(Relation, K, Ctx) :-
    '$fd_table_tuples'(Relation, K, Ctx).

'$fd_table_tuples'([], _, _).
'$fd_table_tuples'([T|Ts], K, Ctx) :-
    '$fd_must_be_list'(T, Ctx, 2),
    '$fd_table_integers'(T, Ctx),
    length(T, K0),
    (   K = K0 -> true ; '$fd_domain_error'(table_row_length(K), T, Ctx, 2) ),
    '$fd_table_tuples'(Ts, K, Ctx).

'$fd_table_integers'([], _).
'$fd_table_integers'([X|Xs], Ctx) :-
    (   var(X) -> '$fd_instantiation'(Ctx, 2)
    ;   integer(X), '$fd_small'(X) -> true
    ;   integer(X) -> '$fd_past_small'(X, Ctx)
    ;   '$fd_type'(integer, X, Ctx, 2)
    ),
    '$fd_table_integers'(Xs, Ctx).

% The table: each column's distinct values are its entries, numbered on
% from the previous column's; each row lists its entry per column.
'$fd_table_common'(Relation, K, Users, Common) :-
    '$fd_table_columns'(Relation, 0, K, 0, Entries, Assocs),
    '$fd_table_encode'(Relation, Assocs, Encoded),
    '$fd_compact_table_common'(Encoded, Entries, Users, K, Common).

'$fd_table_columns'(_, K, K, _, [], []) :- !.
'$fd_table_columns'(Rows, C, K, E0, Entries, [A|As]) :-
    '$fd_table_split'(Rows, Vs0, Rests),
    sort(Vs0, Vs),
    '$fd_table_number'(Vs, C, E0, E, Entries, Entries1, Pairs),
    list_to_assoc(Pairs, A),
    C1 is C + 1,
    '$fd_table_columns'(Rests, C1, K, E, Entries1, As).

% The first value of every row, and the rows' rests.
'$fd_table_split'([], [], []).
'$fd_table_split'([[V|R]|Rows], [V|Vs], [R|Rs]) :- '$fd_table_split'(Rows, Vs, Rs).

'$fd_table_number'([], _, E, E, Es, Es, []).
'$fd_table_number'([V|Vs], C, E0, E, [t(C, V, V)|Es0], Es, [V-E0|Ps]) :-
    E1 is E0 + 1,
    '$fd_table_number'(Vs, C, E1, E, Es0, Es, Ps).

'$fd_table_encode'([], _, []).
'$fd_table_encode'([T|Ts], As, [R|Rs]) :-
    '$fd_table_row'(T, As, R),
    '$fd_table_encode'(Ts, As, Rs).

'$fd_table_row'([], [], []).
'$fd_table_row'([V|Vs], [A|As], [[E]|Es]) :- get_assoc(V, A, E), '$fd_table_row'(Vs, As, Es).

'$fd_table_post'([], _, _).
'$fd_table_post'([Row|Rows], Common, Relation) :-
    '$fd_distinct_pairs'(Row, Pairs, _, dom),
    '$fd_post_global'(compact_table(Row, Common), '$fd_compact_table'(Pairs, Common, 0, _, 0), 0,
                      table([Row], Relation), [], _),
    '$fd_table_post'(Rows, Common, Relation).

% circuit(Succs): Succs, the successors of nodes 1..n (the i-th element is
% the node that follows node i), form one circuit through all the nodes.
% circuit(Succs, Preds): the same, Preds the predecessors. subcircuit(Succs):
% the nodes that are not their own successors form one circuit (or none).
% Over all_distinct with sub-tour elimination: chains of fixed successors
% may not close early, and the graph of possible successors must stay
% strongly connected.
circuit(Xs) :-
    Ctx = circuit(Xs),
    '$fd_must_be_vars'(Xs, Ctx, 1),
    '$fd_post_circuit'(Xs, 1, circuit(Xs)).

circuit(Xs, Ys) :-
    Ctx = circuit(Xs, Ys),
    '$fd_must_be_vars'(Xs, Ctx, 1),
    '$fd_must_be_vars'(Ys, Ctx, 2),
    (   '$fd_same_length'(Xs, Ys) -> true ; '$fd_domain_error'(same_length, Xs-Ys, Ctx, 2) ),
    '$fd_post_circuit'(Xs, 1, circuit(Xs)),
    '$fd_post_circuit'(Ys, 1, circuit(Ys)),
    '$fd_inverse'(Xs, 1, Ys),
    '$fd_inverse'(Ys, 1, Xs).

subcircuit(Xs) :-
    Ctx = subcircuit(Xs),
    '$fd_must_be_vars'(Xs, Ctx, 1),
    '$fd_post_circuit'(Xs, 2, subcircuit(Xs)).

'$fd_post_circuit'(Xs, Mode, Shown) :-
    \+ '$fd_repeats'(Xs),
    length(Xs, N),
    Xs ins 1..N,
    (   N =< 1 -> true
    ;   Mode =:= 1 -> '$fd_no_self_loops'(Xs, 1) ; true
    ),
    (   N =:= 0 -> true
    ;   '$fd_distinct_pairs'(Xs, Pairs, Events, dom),
        '$fd_post_global'(all_distinct(Xs), '$fd_all_distinct'(Pairs, 0, 0, Mode, _, 0), 0, Shown, Events, _),
        '$fd_propagate'
    ).

'$fd_no_self_loops'([], _).
'$fd_no_self_loops'([X|Xs], I) :-
    X in \(I..I),
    I1 is I + 1,
    '$fd_no_self_loops'(Xs, I1).

% Node I's successor in Xs is J exactly when J's predecessor in Ys is I.
'$fd_inverse'([], _, _).
'$fd_inverse'([X|Xs], I, Ys) :-
    element(X, Ys, I),
    I1 is I + 1,
    '$fd_inverse'(Xs, I1, Ys).

% all_equal_reif(Xs, B): B (0/1) is 1 exactly when all of Xs are equal.
% Once B is 1 (given, or decided later) the elements are unified, as
% X #= Y posted unifies: the propagator would only make their domains
% equal, so that beside X #< Y over unbounded domains both minima rose by
% one a round without end.
all_equal_reif(Xs0, B0) :-
    Ctx = all_equal_reif(Xs0, B0),
    '$fd_must_be_vars'(Xs0, Ctx, 1),
    '$fd_var_or_int'(B0, Ctx, 2),
    B0 in 0..1,
    '$fd_all_equal_when'(Xs0, B0),
    % A variable's later places change nothing.
    '$fd_first_occurrences'(Xs0, Xs1),
    '$fd_unrepeated'([B0|Xs1], [B|Xs]),
    '$fd_distinct_pairs'(Xs, Pairs, Events, dom),
    '$fd_arg_attribute'(B, 0, AB),
    '$fd_post_global'(all_equal_reif(Xs, B), '$fd_all_equal_reif'(Pairs, p(B, AB), 0, _, 0), 0,
                      Ctx, [dom(B)|Events], _),
    '$fd_propagate'.

'$fd_all_equal_when'([], _).
'$fd_all_equal_when'([X|Xs], B) :- '$fd_all_equal_when'(Xs, X, B).

'$fd_all_equal_when'([], _, _).
'$fd_all_equal_when'([Y|Ys], X, B) :-
    '$fd_unify_when'(B, 1, X, Y),
    '$fd_all_equal_when'(Ys, Y, B).

% atleast_le(K, Dom, Xs, As, L): at least K of Xs take a value in the
% domain Dom, and the scalar product of As and Xs is at most L. The
% propagator fails when the least sum with the K cheapest variables forced
% into Dom exceeds L, and bounds each variable by its share of the slack.
atleast_le(K, Dom, Xs, As, L) :-
    Ctx = atleast_le(K, Dom, Xs, As, L),
    '$fd_int_arg'(K, Ctx, 1),
    '$fd_dom_set'(Dom, S, Ctx, 2),
    '$fd_must_be_vars'(Xs, Ctx, 3),
    '$fd_must_be_list'(As, Ctx, 4),
    '$fd_int_args'(As, Ctx, 4),
    (   '$fd_same_length'(As, Xs) -> true ; '$fd_domain_error'(same_length, As-Xs, Ctx, 4) ),
    '$fd_int_arg'(L, Ctx, 5),
    '$fd_unrepeated'(Xs, Xs1),
    '$fd_distinct_pairs'(Xs1, Pairs, _, dom),
    '$fd_post_global'(atleast_le(K, S, Xs, As, L), '$fd_atleast_le'(K, S, Pairs, As, L, 0, _, 0), 0,
                      Ctx, [], _),
    '$fd_propagate'.

% An integer the domains can hold.
'$fd_int_arg'(X, Ctx, Arg) :-
    (   var(X) -> '$fd_instantiation'(Ctx, Arg)
    ;   integer(X) -> ( '$fd_small'(X) -> true ; '$fd_past_small'(X, Ctx) )
    ;   '$fd_type'(integer, X, Ctx, Arg)
    ).

'$fd_int_args'([], _, _).
'$fd_int_args'([X|Xs], Ctx, Arg) :-
    '$fd_int_arg'(X, Ctx, Arg),
    '$fd_int_args'(Xs, Ctx, Arg).
