% library(clpfd): extrema and Boolean relations.
%
% minimum(M, Xs), maximum(M, Xs): M is the smallest (largest) element of
% the non-empty list Xs. The propagator keeps the elements that can still
% be the extreme and wakes only for their bounds; one element is posted as
% M #= X.
%
% bool_and(Ls, R), bool_or(Ls, R), bool_xor(Ls, R): R is the conjunction,
% disjunction or exclusive or (parity) of the literals Ls, each a 0/1
% variable or integer B or its negation #\ B. R and the literals' variables
% are made 0/1.
%
% if_then_else(C, T, E, R): C is 0/1; R equals T when C is 1 and E when C
% is 0. With T and E the same, R is T whatever C: R #= T, which unifies
% them. The propagator would hold T's two places apart and only bound R by
% T's domain, so R #< T beside it, over unbounded domains, raised both
% minima by one a round without end.
%
% minimum_arg(Xs, I), maximum_arg(Xs, I): I is the position (from 1) of the
% first smallest (largest) element of the non-empty list Xs. A later
% occurrence of a variable is never the first extreme: the propagator takes
% the list without it, its place left out of I's through element/3. Kept
% as a copy, it was pushed past the first occurrence a step a round (over
% unbounded domains without end: maximum_arg([X, 3, X], 3)).
%
% bool_channel(Ls, Y, Rel, Offset): the I-th literal of Ls (I from 1) is 1
% exactly when Y Rel I + Offset holds, Rel one of #=, #\=, #<, #=<, #>, #>=.

minimum(M, Xs) :-
    Ctx = minimum(M, Xs),
    '$fd_extremum'(0, M, Xs, Ctx).

maximum(M, Xs) :-
    Ctx = maximum(M, Xs),
    '$fd_extremum'(1, M, Xs, Ctx).

'$fd_extremum'(Mode, M0, Xs0, Ctx) :-
    '$fd_var_or_int'(M0, Ctx, 1),
    '$fd_must_be_vars'(Xs0, Ctx, 2),
    '$fd_unrepeated'([M0|Xs0], [M|Xs]),
    '$fd_post_extremum'(Xs, Mode, M, Ctx).

'$fd_post_extremum'([], _, _, _) :- !, fail.
'$fd_post_extremum'([X], _, M, _) :- !, M #= X.
'$fd_post_extremum'(Xs, Mode, M, Ctx) :-
    '$fd_extremum_bounds'(Xs, Mode, M),
    length(Xs, N),
    '$fd_arg_attribute'(M, 0, AM),
    '$fd_distinct_pairs'(Xs, Ps, _, dom),
    functor(Ctx, Name, _),
    Goal =.. [Name, M, Ps],
    '$fd_post_global'(Goal, '$fd_minmax'(p(M, AM), Ps, N, Mode, _, 0), 0, Ctx, [dom(M)], _),
    '$fd_propagate'.

% While a domain is unbounded, the bounds each element sets M (M #>= X for
% a maximum) are posted as linear constraints too: a cycle through them and
% other linear constraints that moves a bound a step per round towards the
% unbounded end (maximum(M, [X, Y]), Y #> M) is then one the propagation
% loop moves on to its end at once; through the propagator alone it never
% ended. Bounded domains end such a cycle by themselves.
'$fd_extremum_bounds'(Xs, Mode, M) :-
    (   maplist('$fd_bounded_domain', [M|Xs]) -> true
    ;   Mode =:= 1 -> maplist(#>=(M), Xs)
    ;   maplist(#=<(M), Xs)
    ).

% A domain with a least and a greatest value.
'$fd_bounded_domain'(X) :- fd_inf(X, L), integer(L), fd_sup(X, H), integer(H).

bool_and(Ls, R) :- '$fd_bool'(and, Ls, R, bool_and(Ls, R)).
bool_or(Ls, R) :- '$fd_bool'(or, Ls, R, bool_or(Ls, R)).
bool_xor(Ls, R) :- '$fd_bool'(xor, Ls, R, bool_xor(Ls, R)).

% The items are R and then the literals' variables, each with its
% polarity: or fires R at 0 and a literal at 1 (polarity 0, negated 1);
% and fires R at 1 and a literal at 0 (polarity 1, negated 0); the parity
% counts R and every true literal.
'$fd_bool'(Op, Ls, R, Ctx) :-
    '$fd_must_be_list'(Ls, Ctx, 1),
    '$fd_var_or_int'(R, Ctx, 2),
    '$fd_literals'(Ls, Vs0, Negated, Ctx),
    '$fd_bool_polarity'(Op, P0),
    '$fd_literal_polarities'(Negated, Op, Ps),
    [R|Vs0] ins 0..1,
    '$fd_merged_literals'(Op, Vs0, Ps, Vs1, Ps1, Decided),
    (   integer(Decided) -> R = Decided
    ;   '$fd_post_bool'(Op, R, Vs1, P0, Ps1, Ctx)
    ).

'$fd_post_bool'(Op, R0, Vs0, P0, Ps, Ctx) :-
    '$fd_unrepeated'([R0|Vs0], [R|Vs]),
    '$fd_distinct_pairs'([R|Vs], Items, _, dom),
    (   Op == (xor)
    ->  '$fd_post_global'(bool_xor(R, Vs), '$fd_bool_xor'(Items, [P0|Ps], 0, 0, _, 0), 0, Ctx, [], _)
    ;   Name = Op,
        atom_concat(bool_, Name, F),
        Goal =.. [F, R, Vs],
        '$fd_post_global'(Goal, '$fd_bool_or'(Items, [P0|Ps], 0, _, 0), 0, Ctx, [], _)
    ),
    '$fd_propagate'.

% A variable in several literals is merged into one literal (the
% propagators take the literals' variables for distinct): for and and or,
% a repeated literal is kept once, and a variable with both signs decides
% R (X or not X holds, X and not X does not); for the parity, X xor X is 0
% and not X is X xor 1, so the variable stays when it is in an odd number
% of literals and the constant 1 joins for an odd number of negations.
% Without a repeated variable the literals are left as they are.
'$fd_merged_literals'(Op, Vs0, Ps0, Vs, Ps, Decided) :-
    (   '$fd_later_places'(Vs0, []) -> Vs = Vs0, Ps = Ps0
    ;   '$fd_keyed_literals'(Vs0, Ps0, Ints, Keyed),
        keysort(Keyed, Sorted),
        '$fd_literal_runs'(Sorted, Op, Merged, Ones, Decided),
        (   Ones =:= 1 -> Ints1 = [1-0|Ints] ; Ints1 = Ints ),
        append(Merged, Ints1, Pairs),
        pairs_keys_values(Pairs, Vs, Ps)
    ).

% The literals of variables as Var-Polarity, those of integers apart.
'$fd_keyed_literals'([], [], [], []).
'$fd_keyed_literals'([V|Vs], [P|Ps], Ints, Keyed) :-
    (   var(V) -> Keyed = [V-P|Keyed1], Ints = Ints1 ; Ints = [V-P|Ints1], Keyed = Keyed1 ),
    '$fd_keyed_literals'(Vs, Ps, Ints1, Keyed1).

% Ones is 1 when the parity gains the constant 1; Decided is bound to R's
% value when a variable with both signs decides it.
'$fd_literal_runs'([], _, [], 0, _).
'$fd_literal_runs'([V-P|Ls], Op, Merged, Ones, Decided) :-
    '$fd_literal_run'(Ls, V, Ps, Rest),
    '$fd_merged_run'(Op, V, [P|Ps], Merged, Merged1, Ones0, Decided),
    '$fd_literal_runs'(Rest, Op, Merged1, Ones1, Decided),
    Ones is Ones0 xor Ones1.

'$fd_literal_run'([], _, [], []).
'$fd_literal_run'([W-P|Ls], V, Ps, Rest) :-
    (   W == V -> Ps = [P|Ps1], '$fd_literal_run'(Ls, V, Ps1, Rest)
    ;   Ps = [], Rest = [W-P|Ls]
    ).

'$fd_merged_run'(xor, V, Ps, Merged0, Merged, Ones, _) :- !,
    length(Ps, N),
    sum_list(Ps, NegatedOdd0),
    % The polarity of a parity literal is 1 when it is negated.
    Ones is NegatedOdd0 /\ 1,
    (   N mod 2 =:= 1 -> Merged0 = [V-0|Merged] ; Merged0 = Merged ).
'$fd_merged_run'(Op, V, [P|Ps], Merged0, Merged, 0, Decided) :-
    (   '$fd_all_same'(Ps, P) -> Merged0 = [V-P|Merged]
    ;   Merged0 = Merged,
        (   Op == or -> Decided = 1 ; Decided = 0 )
    ).

'$fd_all_same'([], _).
'$fd_all_same'([Q|Qs], P) :- Q == P, '$fd_all_same'(Qs, P).

'$fd_bool_polarity'(and, 1).
'$fd_bool_polarity'(or, 0).
'$fd_bool_polarity'(xor, 0).

'$fd_literals'([], [], [], _).
'$fd_literals'([L|Ls], [V|Vs], [N|Ns], Ctx) :-
    (   nonvar(L), L = #\(V0) -> V = V0, N = 1 ; V = L, N = 0 ),
    '$fd_var_or_int'(V, Ctx, 1),
    '$fd_literals'(Ls, Vs, Ns, Ctx).

'$fd_literal_polarities'([], _, []).
'$fd_literal_polarities'([N|Ns], Op, [P|Ps]) :-
    (   Op == and -> P is 1 - N ; P = N ),
    '$fd_literal_polarities'(Ns, Op, Ps).

if_then_else(C, T, E, R) :-
    Ctx = if_then_else(C, T, E, R),
    '$fd_var_or_int'(C, Ctx, 1),
    '$fd_var_or_int'(T, Ctx, 2),
    '$fd_var_or_int'(E, Ctx, 3),
    '$fd_var_or_int'(R, Ctx, 4),
    C in 0..1,
    (   C == 1 -> R #= T
    ;   C == 0 -> R #= E
    ;   T == E -> R #= T
    ;   '$fd_unrepeated'([C, T, E, R], [C1, T1, E1, R1]),
        '$fd_post_if_then_else'(C1, T1, E1, R1, Ctx)
    ).

'$fd_post_if_then_else'(C, T, E, R, Ctx) :-
    '$fd_distinct_pairs'([C, T, E, R], [PC, PT, PE, PR], _, dom),
    '$fd_post_global'(if_then_else(C, T, E, R), '$fd_if_then_else'(PC, PT, PE, PR, _, 0), 0, Ctx,
                      [dom(C), dom(T), dom(E), dom(R)], _),
    '$fd_propagate'.

minimum_arg(Xs, I) :-
    Ctx = minimum_arg(Xs, I),
    '$fd_extremum_arg'(0, Xs, I, Ctx).

maximum_arg(Xs, I) :-
    Ctx = maximum_arg(Xs, I),
    '$fd_extremum_arg'(1, Xs, I, Ctx).

'$fd_extremum_arg'(Mode, Xs0, I0, Ctx) :-
    '$fd_must_be_vars'(Xs0, Ctx, 1),
    '$fd_var_or_int'(I0, Ctx, 2),
    length(Xs0, N),
    N > 0,
    I0 in 1..N,
    '$fd_later_places'(Xs0, Later),
    (   Later == []
    ->  '$fd_unrepeated'([I0|Xs0], [I|Xs]),
        '$fd_post_extremum_arg'(Xs, Mode, I, Ctx)
    ;   '$fd_table_drop'(Xs0, 0, Later, Xs),
        numlist(1, N, Places0),
        '$fd_table_drop'(Places0, 0, Later, Places),
        element(J, Places, I0),
        '$fd_post_extremum_arg'(Xs, Mode, J, Ctx)
    ).

'$fd_post_extremum_arg'([_], _, I, _) :- !, I = 1.
'$fd_post_extremum_arg'(Xs, Mode, I, _) :-
    '$fd_all_integers'(Xs),
    !,
    (   Mode =:= 0 -> min_list(Xs, E) ; max_list(Xs, E) ),
    nth1(I0, Xs, E),
    !,
    I = I0.
'$fd_post_extremum_arg'(Xs, Mode, I, Ctx) :-
    '$fd_arg_attribute'(I, 0, AI),
    '$fd_distinct_pairs'(Xs, Ps, Es, minmax),
    functor(Ctx, Name, _),
    (   Mode =:= 0 -> F = '$fd_minimum_arg' ; F = '$fd_maximum_arg' ),
    Goal =.. [Name, Ps, I],
    State =.. [F, Ps, p(I, AI), 0, _, 0],
    '$fd_post_global'(Goal, State, 0, Ctx, [dom(I)|Es], _),
    '$fd_propagate'.

bool_channel(Ls, Y, Rel, Offset) :-
    Ctx = bool_channel(Ls, Y, Rel, Offset),
    '$fd_must_be_list'(Ls, Ctx, 1),
    '$fd_literals'(Ls, Vs, Negated, Ctx),
    '$fd_var_or_int'(Y, Ctx, 2),
    '$fd_channel_relation'(Rel, Code, Ctx),
    (   var(Offset) -> '$fd_instantiation'(Ctx, 4)
    ;   integer(Offset) -> '$fd_var_or_int'(Offset, Ctx, 4)
    ;   '$fd_type'(integer, Offset, Ctx, 4)
    ),
    Vs ins 0..1,
    length(Vs, N),
    Last is Offset + N + 1,
    (   '$fd_small'(Last) -> true ; '$fd_past_small'(Last, Ctx) ),
    '$fd_post_channel'(Vs, Negated, Y, Rel, Code, Offset, Ctx).

'$fd_channel_relation'(Rel, _, Ctx) :- var(Rel), !, '$fd_instantiation'(Ctx, 3).
'$fd_channel_relation'(Rel, Code, Ctx) :-
    (   '$fd_channel_code'(Rel, Code0) -> Code = Code0
    ;   atom(Rel) -> '$fd_domain_error'(relational_operator, Rel, Ctx, 3)
    ;   '$fd_type'(atom, Rel, Ctx, 3)
    ).

'$fd_channel_code'(#=<, 0).
'$fd_channel_code'(#>=, 1).
'$fd_channel_code'(#=, 2).
'$fd_channel_code'(#\=, 3).
'$fd_channel_code'(#<, 4).
'$fd_channel_code'(#>, 5).

% No literals, a fixed Y or one literal: reified comparisons; otherwise the
% propagator, item 1 standing for Offset + 1.
'$fd_post_channel'([], _, _, _, _, _, _) :- !.
'$fd_post_channel'(Vs, Negated, Y, Rel, _, Offset, _) :-
    (   integer(Y) ; Vs = [_] ),
    !,
    '$fd_channel_literals'(Vs, Negated, Y, Rel, Offset).
'$fd_post_channel'(Vs0, Negated, Y0, _, Code, Offset, Ctx) :-
    '$fd_unrepeated'([Y0|Vs0], [Y|Vs]),
    length(Vs, N),
    A is Offset + 1,
    High is N + 1,
    '$fd_arg_attribute'(Y, 0, AY),
    '$fd_distinct_pairs'(Vs, Items, _, val),
    % The propagator puts its own daemons on Y and the literals.
    '$fd_post_global'(Ctx, '$fd_bool_channel'(Items, Negated, p(Y, AY), Code, A, 1, High, _, 0),
                      0, Ctx, [], _),
    '$fd_propagate'.

'$fd_channel_literals'([], [], _, _, _).
'$fd_channel_literals'([V|Vs], [N|Ns], Y, Rel, C0) :-
    C is C0 + 1,
    Cmp =.. [Rel, Y, C],
    (   N =:= 0 -> V #<==> Cmp ; V #<==> #\ Cmp ),
    '$fd_channel_literals'(Vs, Ns, Y, Rel, C).

% value_precede_chain(Values, Xs), value_precede_chain(Values, Xs, Options):
% Values a list of integers; for every K >= 2, an element of Xs that takes
% the K-th value has an earlier element that takes the (K-1)-th. A value
% repeated in Values can never appear first, so from its first place on the
% values are excluded from Xs and the chain stops before it. The one option
% is global(Boolean) (both post the propagator).
value_precede_chain(Vs, Xs) :-
    Ctx = value_precede_chain(Vs, Xs),
    '$fd_value_precede'(Vs, Xs, Ctx).

value_precede_chain(Vs, Xs, Options) :-
    Ctx = value_precede_chain(Vs, Xs, Options),
    '$fd_must_be_list'(Options, Ctx, 3),
    '$fd_precede_options'(Options, Ctx),
    '$fd_value_precede'(Vs, Xs, Ctx).

'$fd_precede_options'([], _).
'$fd_precede_options'([O|Os], Ctx) :-
    (   var(O) -> '$fd_instantiation'(Ctx, 3)
    ;   O = global(B), ( B == true ; B == false ) -> true
    ;   O = global(B), var(B) -> '$fd_instantiation'(Ctx, 3)
    ;   '$fd_domain_error'(value_precede_chain_option, O, Ctx, 3)
    ),
    '$fd_precede_options'(Os, Ctx).

'$fd_value_precede'(Vs, Xs, Ctx) :-
    '$fd_must_be_list'(Vs, Ctx, 1),
    '$fd_precede_values'(Vs, Ctx),
    '$fd_must_be_vars'(Xs, Ctx, 2),
    '$fd_chain_prefix'(Vs, Chain, Excluded),
    (   Excluded == [] -> true ; '$fd_exclude'(Xs, Excluded, Ctx) ),
    '$fd_post_precede'(Chain, Xs, Ctx).

'$fd_precede_values'([], _).
'$fd_precede_values'([V|Vs], Ctx) :-
    (   var(V) -> '$fd_instantiation'(Ctx, 1)
    ;   integer(V) -> '$fd_var_or_int'(V, Ctx, 1)
    ;   '$fd_type'(integer, V, Ctx, 1)
    ),
    '$fd_precede_values'(Vs, Ctx).

% A value repeated in the chain: the values before its first place, and
% the values from there on.
'$fd_chain_prefix'(Vs, Chain, Excluded) :-
    (   append(Front, [V|Back], Vs), memberchk(V, Front)
    ->  append(Chain, [V|Rest], Front), \+ memberchk(V, Chain), !,
        append([V|Rest], [V|Back], Excluded)
    ;   Chain = Vs, Excluded = []
    ).

'$fd_exclude'(Xs, Values, Ctx) :-
    list_to_fdset(Values, Out),
    '$fd_small_complement'(Out, In),
    '$fd_excluded_ends'(Out, Xs, Ctx),
    '$fd_in_each'(Xs, In).

% The complement of a set of small integers, as an fdset whose integer
% bounds are small integers too (no interval below the least or above the
% greatest of them).
'$fd_small_complement'([], [[inf|sup]]).
'$fd_small_complement'([[A|B]|Is], C) :-
    (   A =:= -1152921504606846976 -> C = C1
    ;   A1 is A - 1, C = [[inf|A1]|C1]
    ),
    '$fd_complement_after'(Is, B, C1).

'$fd_complement_after'([], B, C) :-
    (   B =:= 1152921504606846975 -> C = [] ; B1 is B + 1, C = [[B1|sup]] ).
'$fd_complement_after'([[A|B1]|Is], B, [[L|H]|C]) :-
    L is B + 1,
    H is A - 1,
    '$fd_complement_after'(Is, B1, C).

% Excluding the least or the greatest small integer leaves out the values
% past it of a variable open there: a lost end ('$fd_lost_end').
'$fd_excluded_ends'([], _, _).
'$fd_excluded_ends'([[A|B0]|Is], Xs, Ctx) :-
    '$fd_last_max'(Is, B0, B),
    (   A =:= -1152921504606846976, '$fd_some_open'(Xs, inf)
    ->  '$fd_lost_end'(-1152921504606846977, Ctx)
    ;   true
    ),
    (   B =:= 1152921504606846975, '$fd_some_open'(Xs, sup)
    ->  '$fd_lost_end'(1152921504606846976, Ctx)
    ;   true
    ).

'$fd_last_max'([], B, B).
'$fd_last_max'([[_|B0]|Is], _, B) :- '$fd_last_max'(Is, B0, B).

'$fd_some_open'([X|Xs], End) :-
    (   End == inf -> fd_inf(X, B) ; fd_sup(X, B) ),
    (   B == End -> true ; '$fd_some_open'(Xs, End) ).

'$fd_in_each'([], _).
'$fd_in_each'([X|Xs], In) :- X in_set In, '$fd_in_each'(Xs, In).

% A chain of at most one value needs nothing; fixed elements are checked;
% one or two elements take their exclusions and one implication.
'$fd_post_precede'(Chain, _, _) :- Chain = [_], !.
'$fd_post_precede'([], _, _) :- !.
'$fd_post_precede'(Chain, Xs, _) :-
    '$fd_all_integers'(Xs),
    !,
    '$fd_precedes'(Xs, Chain).
'$fd_post_precede'([_|Later], [X], Ctx) :- !,
    '$fd_exclude'([X], Later, Ctx).
'$fd_post_precede'([V1, V2|Later], [X1, X2], Ctx) :- !,
    '$fd_exclude'([X1], [V2|Later], Ctx),
    '$fd_exclude'([X2], Later, Ctx),
    (X2 #= V2) #==> (X1 #= V1).
'$fd_post_precede'(Chain, Xs0, Ctx) :-
    '$fd_unrepeated'(Xs0, Xs),
    '$fd_distinct_pairs'(Xs, Ps, _, dom),
    % The propagator puts its own daemons on the variables.
    '$fd_post_global'(value_precede_chain(Chain, Xs, []), '$fd_value_precede_chain'(Chain, Ps, 0, 0, _, 0), 0, Ctx,
                      [], _),
    '$fd_propagate'.

% Integers: each chain value appears first only right after the previous.
'$fd_precedes'([], _).
'$fd_precedes'([X|Xs], Next) :-
    (   Next = [X|Later] -> '$fd_precedes'(Xs, Later)
    ;   memberchk(X, Next) -> fail
    ;   '$fd_precedes'(Xs, Next)
    ).
