% library(clpfd): global cardinality.
%
% global_cardinality(Xs, Pairs): every element of Xs (variables and
% integers) equals one of the keys of Pairs, a list of Key-Count with
% different integer keys, and Count (a variable or an integer) is the
% number of elements of Xs equal to Key. Propagation keeps in each
% variable exactly the values that some assignment within the counts'
% bounds uses (a flow network over keys and variables), and narrows each
% count to [the variables fixed to its key, the variables that can take
% it]. global_cardinality(Xs, Pairs, Options) takes the options
% consistency(domain) (the default; also value and global, which give the
% same propagation) and cost(Cost, Matrix): Matrix has a row per element
% of Xs, in order, each a list of integers, one per pair of Pairs in
% order, the cost of that element taking that key; Cost is the sum of the
% costs of the assignment. Cost is narrowed to the least and greatest
% cost of the assignments left, and assignments whose cheapest or dearest
% completion leaves Cost's range are removed.

global_cardinality(Xs, Pairs) :-
    Ctx = global_cardinality(Xs, Pairs),
    '$fd_gcc'(Xs, Pairs, none, Ctx).

global_cardinality(Xs, Pairs, Options) :-
    Ctx = global_cardinality(Xs, Pairs, Options),
    '$fd_must_be_list'(Options, Ctx, 3),
    '$fd_gcc_options'(Options, none, Cost, Ctx),
    '$fd_gcc'(Xs, Pairs, Cost, Ctx).

'$fd_gcc_options'([], Cost, Cost, _).
'$fd_gcc_options'([O|Os], Cost0, Cost, Ctx) :-
    (   var(O) -> '$fd_instantiation'(Ctx, 3)
    ;   O = consistency(C), var(C) -> '$fd_instantiation'(Ctx, 3)
    ;   O = consistency(C), atom(C), '$fd_gcc_consistency'(C) -> Cost1 = Cost0
    ;   O = cost(C, M) -> Cost1 = cost(C, M)
    ;   '$fd_domain_error'(global_cardinality_option, O, Ctx, 3)
    ),
    '$fd_gcc_options'(Os, Cost1, Cost, Ctx).

'$fd_gcc_consistency'(domain).
'$fd_gcc_consistency'(value).
'$fd_gcc_consistency'(global).

'$fd_gcc'(Xs0, Pairs, Cost0, Ctx) :-
    '$fd_must_be_vars'(Xs0, Ctx, 1),
    '$fd_must_be_list'(Pairs, Ctx, 2),
    '$fd_gcc_pairs'(Pairs, 0, Keyed, Ctx),
    msort(Keyed, Sorted0),
    (   '$fd_gcc_repeated'(Sorted0) -> '$fd_domain_error'(gcc_unique_key_pairs, Pairs, Ctx, 2) ; true ),
    '$fd_gcc_unrepeated'(Xs0, Sorted0, Cost0, Xs, Sorted, Cost),
    length(Xs, N),
    length(Pairs, M),
    '$fd_gcc_cost'(Cost, N, M, Sorted, CostFlag, CostTerm, Ctx),
    '$fd_gcc_entries'(Sorted, N, Entries, Counts, CountEvents),
    '$fd_distinct_pairs'(Xs, XPairs, XEvents, dom),
    append(XEvents, CountEvents, Events0),
    (   CostTerm = c(C, _, _) -> Events = [dom(C)|Events0] ; Events = Events0 ),
    '$fd_post_global'(global_cardinality(Xs, Counts, CostTerm),
                      '$fd_gcc'(N, M, XPairs, Entries, CostFlag, CostTerm, 0, _, 0), 0, Ctx, Events, P),
    (   CostFlag =:= 1 -> arg(1, P, Mutable), '$fd_gcc_helpers'(Xs, 0, C, Mutable) ; true ),
    '$fd_propagate'.

% Each pair as Key-(Position-Count), positions counting from 0.
'$fd_gcc_pairs'([], _, [], _).
'$fd_gcc_pairs'([P|Ps], I, [K-(I-C)|Ks], Ctx) :-
    (   var(P) -> '$fd_instantiation'(Ctx, 2)
    ;   P = K-C -> true
    ;   '$fd_domain_error'(gcc_pair, P, Ctx, 2)
    ),
    (   var(K) -> '$fd_instantiation'(Ctx, 2)
    ;   integer(K) -> ( '$fd_small'(K) -> true ; '$fd_past_small'(K, Ctx) )
    ;   '$fd_type'(integer, K, Ctx, 2)
    ),
    '$fd_var_or_int'(C, Ctx, 2),
    I1 is I + 1,
    '$fd_gcc_pairs'(Ps, I1, Ks, Ctx).

'$fd_gcc_repeated'([K-_, K1-_|_]) :- K == K1, !.
'$fd_gcc_repeated'([_|Ks]) :- '$fd_gcc_repeated'(Ks).

% A variable among the elements, the counts and the cost more than once
% becomes distinct copies.
'$fd_gcc_unrepeated'(Xs0, Sorted0, Cost0, Xs, Sorted, Cost) :-
    '$fd_gcc_counts'(Sorted0, Cs0, Sorted, Cs),
    (   Cost0 = cost(C0, M) -> Cost = cost(C, M), Rest0 = [C0], Rest = [C] ; Cost = Cost0, Rest0 = [], Rest = [] ),
    '$fd_unrepeated_lists'([Xs0, Cs0, Rest0], [Xs, Cs, Rest]).

'$fd_gcc_counts'([], [], [], []).
'$fd_gcc_counts'([K-(I-C0)|Ks0], [C0|Cs0], [K-(I-C)|Ks], [C|Cs]) :- '$fd_gcc_counts'(Ks0, Cs0, Ks, Cs).

% The value entries in ascending key order; every count within 0..N.
'$fd_gcc_entries'([], _, [], [], []).
'$fd_gcc_entries'([K-(_-C)|Ks], N, [v(K, p(C, A))|Es], [C|Cs], [minmax(C)|Vs]) :-
    C in 0..N,
    '$fd_arg_attribute'(C, 0, A),
    '$fd_gcc_entries'(Ks, N, Es, Cs, Vs).

'$fd_gcc_cost'(none, _, _, _, 0, none, _).
'$fd_gcc_cost'(cost(C, Matrix), N, M, Sorted, 1, c(C, A, Rows), Ctx) :-
    '$fd_var_or_int'(C, Ctx, 3),
    '$fd_must_be_list'(Matrix, Ctx, 3),
    (   length(Matrix, N) -> true ; '$fd_domain_error'(cost_matrix, Matrix, Ctx, 3) ),
    '$fd_gcc_rows'(Matrix, M, Sorted, Rows, 0, Least, 0, Most, Ctx),
    % Every total cost, a cost from each row, must be a small integer.
    (   Least < -1152921504606846976 -> '$fd_past_small'(Least, Ctx)
    ;   Most > 1152921504606846975 -> '$fd_past_small'(Most, Ctx)
    ;   true
    ),
    '$fd_arg_attribute'(C, 0, A).

% Each row checked, its columns put in ascending key order; Least and Most
% the sums of the rows' least and greatest costs.
'$fd_gcc_rows'([], _, _, [], L, L, H, H, _).
'$fd_gcc_rows'([R|Rs], M, Sorted, [Row|Rows], L0, L, H0, H, Ctx) :-
    '$fd_must_be_list'(R, Ctx, 3),
    (   length(R, M) -> true ; '$fd_domain_error'(cost_matrix_row, R, Ctx, 3) ),
    '$fd_gcc_costs'(R, Ctx),
    '$fd_gcc_columns'(Sorted, R, Row),
    (   R = [_|_] -> min_list(R, Lo), max_list(R, Hi) ; Lo = 0, Hi = 0 ),
    L1 is L0 + Lo,
    H1 is H0 + Hi,
    '$fd_gcc_rows'(Rs, M, Sorted, Rows, L1, L, H1, H, Ctx).

'$fd_gcc_costs'([], _).
'$fd_gcc_costs'([X|Xs], Ctx) :-
    (   var(X) -> '$fd_instantiation'(Ctx, 3)
    ;   integer(X) -> true
    ;   '$fd_type'(integer, X, Ctx, 3)
    ),
    '$fd_gcc_costs'(Xs, Ctx).

'$fd_gcc_columns'([], _, []).
'$fd_gcc_columns'([_-(I-_)|Ks], R, [X|Xs]) :-
    '$fd_gcc_nth'(I, R, X),
    '$fd_gcc_columns'(Ks, R, Xs).

'$fd_gcc_nth'(0, [X|_], X) :- !.
'$fd_gcc_nth'(I, [_|Xs], X) :- I1 is I - 1, '$fd_gcc_nth'(I1, Xs, X).

% A helper per variable narrows Cost as soon as the variable is fixed.
'$fd_gcc_helpers'([], _, _, _).
'$fd_gcc_helpers'([X|Xs], I, C, Mutable) :-
    (   var(X)
    ->  '$fd_post_global'(global_cardinality_helper(X, C), '$fd_gcc_helper'(I, X, Mutable), 0, true, [val(X)], _)
    ;   true
    ),
    I1 is I + 1,
    '$fd_gcc_helpers'(Xs, I1, C, Mutable).
