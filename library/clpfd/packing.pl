% library(clpfd): packing and multi-resource constraints.
%
% bin_packing(Items, Bins): Items is a list of item(Bin, Size), Bins a
% list of bin(Number, Load). Each item goes into the bin whose Number its
% Bin takes; Size is an integer (at least 0), the Numbers are distinct
% integers, and the Load of every bin is the sum of the sizes of its items.
%
% diffn(Boxes), diffn(Boxes, Options): Boxes is a list of boxes, each a
% list of [Origin, Length] pairs, one per dimension (every box has the
% same number of dimensions, at least one; Lengths at least 0). No two
% boxes overlap: for every two of them there is a dimension in which one
% ends (Origin + Length) no later than the other begins. Origins are
% pruned, Lengths only read. Options:
%   strict(B)   true: a box of length 0 in some dimension still takes
%               part (it may not lie strictly inside another); false (the
%               default): such a box may lie anywhere.
%
% cumulatives(Tasks, Machines), cumulatives(Tasks, Machines, Options):
% Tasks is a list of task(Origin, Duration, End, Height, Machine), with
% End = Origin + Duration and Duration at least 0; Machines a list of
% machine(Id, Limit), the Ids distinct integers, every Machine one of them.
% At every time at which some task on a machine runs, the heights of the
% tasks on it running then sum to at most its Limit (or at least it, with
% bound(lower)). Heights and limits may be negative. Options:
%   bound(B)            upper (the default) or lower;
%   generalization(G)   true also removes the values of a task's origin,
%                       end, duration and height that every machine it may
%                       use forbids; false (the default) prunes those only
%                       for tasks whose machine is fixed;
%   task_intervals(T)   true adds reasoning over the energy of the tasks'
%                       windows; false (the default) does not.
%
% multi_cumulative(Tasks, Resources), multi_cumulative(Tasks, Resources,
% Options): Tasks is a list of task(Origin, Duration, End, Uses), with
% Duration an integer (at least 0), End = Origin + Duration, and Uses a
% list of integers (at least 0), one per resource; Resources is a list of
% cumulative(Limit) and colored(Limit), Limit an integer at least 0. For a
% cumulative resource the uses of the tasks running at any time sum to at
% most Limit; for a colour resource a use is a colour (0 for none) and at
% most Limit distinct colours other than 0 are in use at any time.
% Options:
%   precedences(Ps)   Ps a list of I-J, task positions in Tasks from 1:
%                     task J starts no earlier than task I ends;
%   greedy(S)         S a variable or integer in 0..1; once it is 1, every
%                     task is fixed to one schedule built in one pass over
%                     time (tasks start as early as the resources let
%                     them, stepping back to settle a task that reached
%                     its latest start), or the constraint fails when that
%                     pass gets stuck, even though a schedule may exist.

bin_packing(Items, Bins) :-
    Ctx = bin_packing(Items, Bins),
    '$fd_must_be_list'(Items, Ctx, 1),
    '$fd_must_be_list'(Bins, Ctx, 2),
    '$fd_pack_items'(Items, Ctx, Keyed),
    '$fd_pack_bins'(Bins, Ctx, KeyedBins),
    keysort(KeyedBins, SortedBins),
    '$fd_pairs_keys_values'(SortedBins, Numbers, Loads),
    (   '$fd_pack_ascending'(Numbers) -> true
    ;   '$fd_domain_error'(distinct_bin_numbers, Bins, Ctx, 2)
    ),
    list_to_fdset(Numbers, Set),
    '$fd_pack_in_set'(Keyed, Set),
    '$fd_pack_at_least_zero'(Loads),
    keysort(Keyed, BySize),
    '$fd_pairs_keys_values'(BySize, Sizes0, ItemVars),
    '$fd_pack_negate'(Sizes0, Sizes),
    '$fd_distinct_pairs'(ItemVars, ItemPairs, ItemEvents, dom),
    '$fd_distinct_pairs'(Loads, LoadPairs, LoadEvents, minmax),
    append(ItemEvents, LoadEvents, Events),
    '$fd_post_global'(bin_packing(Items, Bins), '$fd_bin_packing'(ItemPairs, Sizes, Numbers, LoadPairs, 0, _, 0),
                      0, Ctx, Events, _),
    '$fd_propagate'.

% -Size-Bin per item (keysorted: sizes non-increasing, as the propagator
% needs them).
'$fd_pack_items'([], _, []).
'$fd_pack_items'([I|Is], Ctx, [Key-B|Ks]) :-
    (   var(I) -> '$fd_instantiation'(Ctx, 1)
    ;   I = item(B, S) -> true
    ;   '$fd_type'(item, I, Ctx, 1)
    ),
    '$fd_var_or_int'(B, Ctx, 1),
    '$fd_must_be_amount'(S, Ctx, 1),
    Key is -S,
    '$fd_pack_items'(Is, Ctx, Ks).

'$fd_pack_bins'([], _, []).
'$fd_pack_bins'([B|Bs], Ctx, [N-L|Ks]) :-
    (   var(B) -> '$fd_instantiation'(Ctx, 2)
    ;   B = bin(N, L) -> true
    ;   '$fd_type'(bin, B, Ctx, 2)
    ),
    '$fd_must_be_small'(N, Ctx, 2),
    '$fd_var_or_int'(L, Ctx, 2),
    '$fd_pack_bins'(Bs, Ctx, Ks).

'$fd_pack_ascending'([]).
'$fd_pack_ascending'([_]) :- !.
'$fd_pack_ascending'([A, B|Xs]) :- A < B, '$fd_pack_ascending'([B|Xs]).

'$fd_pack_in_set'([], _).
'$fd_pack_in_set'([_-X|Xs], Set) :- in_set(X, Set), '$fd_pack_in_set'(Xs, Set).

'$fd_pack_at_least_zero'([]).
'$fd_pack_at_least_zero'([X|Xs]) :- X #>= 0, '$fd_pack_at_least_zero'(Xs).

'$fd_pack_negate'([], []).
'$fd_pack_negate'([K|Ks], [S|Ss]) :- S is -K, '$fd_pack_negate'(Ks, Ss).

diffn(Boxes) :-
    '$fd_diffn'(Boxes, [], diffn(Boxes)).

diffn(Boxes, Options) :-
    '$fd_diffn'(Boxes, Options, diffn(Boxes, Options)).

'$fd_diffn'(Boxes, Options, Ctx) :-
    '$fd_must_be_list'(Boxes, Ctx, 1),
    '$fd_must_be_list'(Options, Ctx, 2),
    '$fd_diffn_options'(Options, Ctx, 0, Strict),
    '$fd_diffn_boxes'(Boxes, Ctx, _, K, Terms, Lengths),
    '$fd_pack_at_least_zero'(Lengths),
    length(Boxes, N),
    (   N =:= 0
    ->  true
    ;   % The propagator attaches its own daemons to the origins and lengths.
        '$fd_post_global'(diffn(Boxes, Strict), '$fd_diffn'(K, Terms, Strict, N, _, 0), 0, Ctx, [], _),
        '$fd_propagate'
    ).

'$fd_diffn_options'([], _, S, S).
'$fd_diffn_options'([O|Os], Ctx, _, S) :-
    (   var(O) -> '$fd_instantiation'(Ctx, 2)
    ;   O = strict(B), B == true -> S1 = 1
    ;   O = strict(B), B == false -> S1 = 0
    ;   O = strict(B), var(B) -> '$fd_instantiation'(Ctx, 2)
    ;   '$fd_domain_error'(diffn_option, O, Ctx, 2)
    ),
    '$fd_diffn_options'(Os, Ctx, S1, S).

% Every box a list of K [Origin, Length] pairs, K the same for all.
'$fd_diffn_boxes'([], _, K, K, [], []) :-
    (   var(K) -> K = 1 ; true ).
'$fd_diffn_boxes'([B|Bs], Ctx, K0, K, [T|Ts], Lengths) :-
    (   var(B) -> '$fd_instantiation'(Ctx, 1) ; true ),
    (   '$fd_proper_list'(B) -> true ; '$fd_type'(list, B, Ctx, 1) ),
    length(B, KB),
    (   KB =:= 0 -> '$fd_domain_error'(non_empty_list, B, Ctx, 1) ; true ),
    (   var(K0) -> K0 = KB
    ;   K0 =:= KB -> true
    ;   '$fd_domain_error'(same_dimensions, B, Ctx, 1)
    ),
    '$fd_diffn_dims'(B, Ctx, T, Lengths, Lengths1),
    '$fd_diffn_boxes'(Bs, Ctx, K0, K, Ts, Lengths1).

'$fd_diffn_dims'([], _, [], Ls, Ls).
'$fd_diffn_dims'([D|Ds], Ctx, [[PO, PL]|Ts], [L|Ls0], Ls) :-
    (   var(D) -> '$fd_instantiation'(Ctx, 1)
    ;   D = [O, L] -> true
    ;   '$fd_type'(dimension, D, Ctx, 1)
    ),
    '$fd_var_or_int'(O, Ctx, 1),
    '$fd_var_or_amount'(L, Ctx, 1),
    '$fd_sched_pair'(O, PO),
    '$fd_sched_pair'(L, PL),
    '$fd_diffn_dims'(Ds, Ctx, Ts, Ls0, Ls).

'$fd_proper_list'(L) :- var(L), !, fail.
'$fd_proper_list'([]).
'$fd_proper_list'([_|L]) :- '$fd_proper_list'(L).

cumulatives(Tasks, Machines) :-
    '$fd_cumulatives'(Tasks, Machines, [], cumulatives(Tasks, Machines)).

cumulatives(Tasks, Machines, Options) :-
    '$fd_cumulatives'(Tasks, Machines, Options, cumulatives(Tasks, Machines, Options)).

'$fd_cumulatives'(Tasks, Machines, Options, Ctx) :-
    '$fd_must_be_list'(Tasks, Ctx, 1),
    '$fd_must_be_list'(Machines, Ctx, 2),
    '$fd_must_be_list'(Options, Ctx, 3),
    '$fd_cumulatives_tasks'(Tasks, Ctx),
    '$fd_cumulatives_machines'(Machines, Ctx, Keyed),
    '$fd_cumulatives_options'(Options, Ctx, 1, Flags),
    keysort(Keyed, Sorted),
    '$fd_pairs_keys_values'(Sorted, Ids, Limits),
    (   '$fd_pack_ascending'(Ids) -> true
    ;   '$fd_domain_error'(distinct_machine_ids, Machines, Ctx, 2)
    ),
    list_to_fdset(Ids, Set),
    '$fd_cumulatives_basics'(Tasks, Set),
    length(Tasks, N),
    length(Machines, M),
    (   N =:= 0
    ->  true
    ;   '$fd_cumulatives_terms'(Tasks, Terms, Events, LimitEvents),
        '$fd_cumulatives_limits'(Ids, Limits, MachineTerms, LimitEvents),
        '$fd_post_global'(cumulatives(Tasks, Machines, Flags),
                          '$fd_cumulatives'(N, M, Flags, Terms, MachineTerms, N, 0, _, 0), 0, Ctx, Events, _),
        '$fd_propagate'
    ).

'$fd_cumulatives_tasks'([], _).
'$fd_cumulatives_tasks'([T|Ts], Ctx) :-
    (   var(T) -> '$fd_instantiation'(Ctx, 1)
    ;   T = task(O, D, E, H, M) -> true
    ;   '$fd_type'(task, T, Ctx, 1)
    ),
    '$fd_vars_or_ints'([O, E, H, M], Ctx, 1),
    '$fd_var_or_amount'(D, Ctx, 1),
    '$fd_cumulatives_tasks'(Ts, Ctx).

'$fd_cumulatives_machines'([], _, []).
'$fd_cumulatives_machines'([Mc|Ms], Ctx, [Id-L|Ks]) :-
    (   var(Mc) -> '$fd_instantiation'(Ctx, 2)
    ;   Mc = machine(Id, L) -> true
    ;   '$fd_type'(machine, Mc, Ctx, 2)
    ),
    '$fd_must_be_small'(Id, Ctx, 2),
    '$fd_var_or_int'(L, Ctx, 2),
    '$fd_cumulatives_machines'(Ms, Ctx, Ks).

% The flags: 1 at most, 2 generalization, 4 task intervals.
'$fd_cumulatives_options'([], _, F, F).
'$fd_cumulatives_options'([O|Os], Ctx, F0, F) :-
    (   var(O) -> '$fd_instantiation'(Ctx, 3) ; true ),
    (   O = bound(B), B == upper -> F1 is F0 \/ 1
    ;   O = bound(B), B == lower -> F1 is F0 /\ \1
    ;   O = generalization(G), G == true -> F1 is F0 \/ 2
    ;   O = generalization(G), G == false -> F1 is F0 /\ \2
    ;   O = task_intervals(G), G == true -> F1 is F0 \/ 4
    ;   O = task_intervals(G), G == false -> F1 is F0 /\ \4
    ;   O =.. [Name, A], memberchk(Name, [bound, generalization, task_intervals]), var(A)
    ->  '$fd_instantiation'(Ctx, 3)
    ;   '$fd_domain_error'(cumulatives_option, O, Ctx, 3)
    ),
    '$fd_cumulatives_options'(Os, Ctx, F1, F).

'$fd_cumulatives_basics'([], _).
'$fd_cumulatives_basics'([task(O, D, E, _, M)|Ts], Set) :-
    D #>= 0,
    E #= O + D,
    in_set(M, Set),
    '$fd_cumulatives_basics'(Ts, Set).

'$fd_cumulatives_terms'([], [], Es, Es).
'$fd_cumulatives_terms'([task(O, D, E, H, M)|Ts], [t(PO, PD, PE, PH, PM)|Ps],
                        [minmax(O), minmax(D), minmax(E), minmax(H), dom(M)|Es0], Es) :-
    '$fd_sched_pair'(O, PO),
    '$fd_sched_pair'(D, PD),
    '$fd_sched_pair'(E, PE),
    '$fd_sched_pair'(H, PH),
    '$fd_sched_pair'(M, PM),
    '$fd_cumulatives_terms'(Ts, Ps, Es0, Es).

'$fd_cumulatives_limits'([], [], [], []).
'$fd_cumulatives_limits'([Id|Ids], [L|Ls], [m(Id, PL)|Ms], [minmax(L)|Es]) :-
    '$fd_sched_pair'(L, PL),
    '$fd_cumulatives_limits'(Ids, Ls, Ms, Es).

multi_cumulative(Tasks, Resources) :-
    '$fd_multi_cumulative'(Tasks, Resources, [], multi_cumulative(Tasks, Resources)).

multi_cumulative(Tasks, Resources, Options) :-
    '$fd_multi_cumulative'(Tasks, Resources, Options, multi_cumulative(Tasks, Resources, Options)).

'$fd_multi_cumulative'(Tasks, Resources, Options, Ctx) :-
    '$fd_must_be_list'(Tasks, Ctx, 1),
    '$fd_must_be_list'(Resources, Ctx, 2),
    '$fd_must_be_list'(Options, Ctx, 3),
    '$fd_multi_resources'(Resources, Ctx, Kinds),
    length(Resources, M),
    '$fd_multi_tasks'(Tasks, M, Kinds, Ctx),
    '$fd_multi_colours'(Tasks, Kinds, Colours, K),
    length(Tasks, N),
    '$fd_multi_options'(Options, N, Ctx, [], Ps, 0, S),
    (   N =:= 0
    ->  true
    ;   '$fd_multi_terms'(Tasks, Colours, Terms),
        '$fd_sched_pair'(S, PS),
        % The propagator attaches its own daemons to the origins, the ends
        % and the switch.
        '$fd_post_global'(multi_cumulative(Tasks, Resources, Options),
                          '$fd_multi_cumulative'(N, M, K, Terms, Resources, PS, N, 0, Ps, _, 0), 0, Ctx, [], _),
        '$fd_propagate'
    ).

% cumulative(L) or colored(L), L an integer at least 0.
'$fd_multi_resources'([], _, []).
'$fd_multi_resources'([R|Rs], Ctx, [Kind|Ks]) :-
    (   var(R) -> '$fd_instantiation'(Ctx, 2)
    ;   R = cumulative(L) -> Kind = cumulative
    ;   R = colored(L) -> Kind = colored
    ;   '$fd_domain_error'(resource, R, Ctx, 2)
    ),
    '$fd_must_be_amount'(L, Ctx, 2),
    '$fd_multi_resources'(Rs, Ctx, Ks).

% Every task: task(O, D, E, Uses), D an integer at least 0, Uses M
% integers at least 0.
'$fd_multi_tasks'([], _, _, _).
'$fd_multi_tasks'([T|Ts], M, Kinds, Ctx) :-
    (   var(T) -> '$fd_instantiation'(Ctx, 1)
    ;   T = task(O, D, E, Us) -> true
    ;   '$fd_type'(task, T, Ctx, 1)
    ),
    '$fd_vars_or_ints'([O, E], Ctx, 1),
    '$fd_must_be_amount'(D, Ctx, 1),
    '$fd_must_be_list'(Us, Ctx, 1),
    (   length(Us, M) -> true ; '$fd_domain_error'(one_use_per_resource, Us, Ctx, 1) ),
    '$fd_multi_uses'(Us, Ctx),
    E #= O + D,
    '$fd_multi_tasks'(Ts, M, Kinds, Ctx).

'$fd_multi_uses'([], _).
'$fd_multi_uses'([U|Us], Ctx) :-
    '$fd_must_be_amount'(U, Ctx, 1),
    '$fd_multi_uses'(Us, Ctx).

% Colours are only told apart, so those of each colour resource are
% numbered from 1 in their order (0 stays none), whatever their size:
% Colours holds per resource the ascending list of its colours (none for
% a cumulative resource), K is one more than the most colours of one.
'$fd_multi_colours'(Tasks, Kinds, Colours, K) :-
    '$fd_multi_colours'(Kinds, 1, Tasks, Colours, 1, K).

'$fd_multi_colours'([], _, _, [], K, K).
'$fd_multi_colours'([Kind|Ks], R, Tasks, [C|Cs], K0, K) :-
    (   Kind == colored
    ->  findall(U, ( member(task(_, _, _, Us), Tasks), nth1(R, Us, U), U > 0 ), Us0),
        sort(Us0, C),
        length(C, N),
        K1 is max(K0, N + 1)
    ;   C = none, K1 = K0
    ),
    R1 is R + 1,
    '$fd_multi_colours'(Ks, R1, Tasks, Cs, K1, K).

'$fd_multi_options'([], _, _, Ps, Ps, S, S) :-
    S in 0..1.
'$fd_multi_options'([O|Os], N, Ctx, Ps0, Ps, S0, S) :-
    (   var(O) -> '$fd_instantiation'(Ctx, 3)
    ;   O = precedences(L)
    ->  '$fd_must_be_list'(L, Ctx, 3),
        '$fd_multi_precedences'(L, N, Ctx, Ps1),
        append(Ps0, Ps1, Ps2), S1 = S0
    ;   O = greedy(G)
    ->  '$fd_switch_option'(G, O, multi_cumulative_option, Ctx, 3), Ps2 = Ps0, S1 = G
    ;   '$fd_domain_error'(multi_cumulative_option, O, Ctx, 3)
    ),
    '$fd_multi_options'(Os, N, Ctx, Ps2, Ps, S1, S).

'$fd_multi_precedences'([], _, _, []).
'$fd_multi_precedences'([P|Ps], N, Ctx, [p(I, J)|Qs]) :-
    (   var(P) -> '$fd_instantiation'(Ctx, 3)
    ;   P = I-J, integer(I), integer(J), I >= 1, I =< N, J >= 1, J =< N -> true
    ;   P = I-J, ( var(I) ; var(J) ) -> '$fd_instantiation'(Ctx, 3)
    ;   '$fd_domain_error'(precedence, P, Ctx, 3)
    ),
    '$fd_multi_precedences'(Ps, N, Ctx, Qs).

'$fd_multi_terms'([], _, []).
'$fd_multi_terms'([task(O, D, E, Us0)|Ts], Colours, [t(PO, D, PE, Us)|Ps]) :-
    '$fd_multi_numbered'(Us0, Colours, Us),
    '$fd_sched_pair'(O, PO),
    '$fd_sched_pair'(E, PE),
    '$fd_multi_terms'(Ts, Colours, Ps).

% A task's uses, each colour as its number on its resource.
'$fd_multi_numbered'([], [], []).
'$fd_multi_numbered'([U|Us], [C|Cs], [V|Vs]) :-
    (   C == none -> V = U
    ;   U =:= 0 -> V = 0
    ;   nth1(V, C, U) -> true
    ),
    '$fd_multi_numbered'(Us, Cs, Vs).
