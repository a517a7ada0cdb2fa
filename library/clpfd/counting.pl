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
% Xs, whose domains must be finite. N lies between two lower bounds (the
% values some element cannot avoid plus elements that need values of their
% own) and a maximum matching of elements to values; at such a bound the
% values that no assignment with N distinct values uses are removed.
nvalue(N, Xs) :-
    Ctx = nvalue(N, Xs),
    '$fd_var_or_int'(N, Ctx, 1),
    '$fd_must_be_vars'(Xs, Ctx, 2),
    (   Xs == [] -> N = 0
    ;   Xs = [_] -> N = 1
    ;   '$fd_finite_domains'(Xs, Ctx),
        length(Xs, F),
        N in 1..F,
        '$fd_arg_attribute'(N, 0, AN),
        '$fd_distinct_pairs'(Xs, Items, Events, dom),
        '$fd_post_global'(nvalue(N, Xs), '$fd_nvalue'(p(N, AN), Items, F, 0, _, 0), 0, Ctx, [minmax(N)|Events], _),
        '$fd_propagate'
    ).

'$fd_finite_domains'([], _).
'$fd_finite_domains'([X|Xs], Ctx) :-
    (   fd_size(X, S), S == sup -> '$fd_instantiation'(Ctx, 2) ; true ),
    '$fd_finite_domains'(Xs, Ctx).
