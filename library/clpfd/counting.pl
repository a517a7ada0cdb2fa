% library(clpfd): counting constraints.
%
% local_cardinality(Xs, Pairs): Pairs is a list of Key-Count, the keys
% distinct integers and each Count a variable or an integer; every element
% of Xs takes one of the keys, and the number of elements that take Key is
% Count. The propagator counts on the graph of which variable can take
% which key: each Count lies between the variables bound to take its key
% and those able to take it; a key whose Count reaches the first number is
% full, one whose Count reaches the second claims its variables.

local_cardinality(Xs0, Pairs) :-
    Ctx = local_cardinality(Xs0, Pairs),
    '$fd_must_be_vars'(Xs0, Ctx, 1),
    '$fd_must_be_list'(Pairs, Ctx, 2),
    '$fd_key_counts'(Pairs, Keyed, Ctx),
    keysort(Keyed, Sorted),
    (   '$fd_keys_distinct'(Sorted) -> true ; '$fd_domain_error'(distinct_keys, Pairs, Ctx, 2) ),
    '$fd_pairs_keys_values'(Sorted, Keys, Counts0),
    '$fd_unrepeated_lists'([Xs0, Counts0], [Xs, Counts]),
    list_to_fdset(Keys, Set),
    '$fd_all_in_set'(Xs, Set),
    length(Xs, N),
    Counts ins 0..N,
    (   Xs == [] -> true
    ;   length(Keys, V),
        '$fd_distinct_pairs'(Xs, Items, Events, dom),
        '$fd_distinct_pairs'(Counts, CountItems, CountEvents, minmax),
        '$fd_keyed_items'(Keys, CountItems, ValueItems),
        append(Events, CountEvents, AllEvents),
        '$fd_post_global'(local_cardinality, '$fd_lcc'(N, V, Items, ValueItems, _, 0), 0, Ctx, AllEvents, _),
        '$fd_propagate'
    ).

'$fd_key_counts'([], [], _).
'$fd_key_counts'([P|Ps], [K-C|KCs], Ctx) :-
    (   var(P) -> '$fd_instantiation'(Ctx, 2)
    ;   P = K-C -> true
    ;   '$fd_type'(pair, P, Ctx, 2)
    ),
    (   var(K) -> '$fd_instantiation'(Ctx, 2) ; true ),
    '$fd_var_or_int'(K, Ctx, 2),
    '$fd_var_or_int'(C, Ctx, 2),
    '$fd_key_counts'(Ps, KCs, Ctx).

'$fd_keys_distinct'([]).
'$fd_keys_distinct'([_]) :- !.
'$fd_keys_distinct'([K1-_, K2-C|Ps]) :- K1 =\= K2, '$fd_keys_distinct'([K2-C|Ps]).

'$fd_pairs_keys_values'([], [], []).
'$fd_pairs_keys_values'([K-V|Ps], [K|Ks], [V|Vs]) :- '$fd_pairs_keys_values'(Ps, Ks, Vs).

'$fd_all_in_set'([], _).
'$fd_all_in_set'([X|Xs], Set) :- in_set(X, Set), '$fd_all_in_set'(Xs, Set).

'$fd_keyed_items'([], [], []).
'$fd_keyed_items'([K|Ks], [I|Is], [K-I|KIs]) :- '$fd_keyed_items'(Ks, Is, KIs).

% nvalue(N, Xs): N is the number of distinct values among the elements of
% Xs. N lies between two lower bounds (the values some element cannot
% avoid plus elements that need values of their own) and a maximum
% matching of elements to values; at such a bound the values that no
% assignment with N distinct values uses are removed. The matching keeps a
% node per value: when the domains hold more than 2^20 values together,
% or one is infinite, N is the sum of Booleans that tell the elements
% whose value no earlier element takes (so that residual goals, posted
% before the domains of their variables, post it again).
nvalue(N0, Xs0) :-
    Ctx = nvalue(N0, Xs0),
    '$fd_var_or_int'(N0, Ctx, 1),
    '$fd_must_be_vars'(Xs0, Ctx, 2),
    (   Xs0 == [] -> N0 = 0
    ;   Xs0 = [_] -> N0 = 1
    ;   % A variable's later places add no value.
        '$fd_first_occurrences'(Xs0, Xs1),
        '$fd_unrepeated'([N0|Xs1], [N|Xs]),
        length(Xs, F),
        N in 1..F,
        (   '$fd_values_within'(Xs, 1048576)
        ->  '$fd_arg_attribute'(N, 0, AN),
            '$fd_distinct_pairs'(Xs, Items, Events, dom),
            '$fd_post_global'(nvalue(N, Xs), '$fd_nvalue'(p(N, AN), Items, F, 0, _, 0), 0, Ctx, [minmax(N)|Events], _),
            '$fd_propagate'
        ;   '$fd_new_values'(Xs, [], Bs),
            sum(Bs, #=, N)
        )
    ).

% The domains' sizes add up to at most Cap.
'$fd_values_within'([], Cap) :- Cap >= 0.
'$fd_values_within'([X|Xs], Cap) :-
    fd_size(X, S),
    integer(S),
    Cap1 is Cap - S,
    Cap1 >= 0,
    '$fd_values_within'(Xs, Cap1).

% B (0/1) per element: 1 when its value differs from every earlier one's.
'$fd_new_values'([], _, []).
'$fd_new_values'([X|Xs], Earlier, [B|Bs]) :-
    '$fd_differs_all'(Earlier, X, Ds),
    bool_and(Ds, B),
    '$fd_new_values'(Xs, [X|Earlier], Bs).

'$fd_differs_all'([], _, []).
'$fd_differs_all'([Y|Ys], X, [D|Ds]) :-
    D #<==> (X #\= Y),
    '$fd_differs_all'(Ys, X, Ds).
