% library(clpfd): domains, restricting them and reading them.

X in Dom :-
    Ctx = (X in Dom),
    '$fd_var_or_int'(X, Ctx, 1),
    '$fd_dom_set'(Dom, Set, Ctx, 2),
    '$fd_restrict'(X, Set),
    '$fd_propagate'.

Xs ins Dom :-
    Ctx = (Xs ins Dom),
    '$fd_must_be_vars'(Xs, Ctx, 1),
    '$fd_dom_set'(Dom, Set, Ctx, 2),
    '$fd_restrict_all'(Xs, Set),
    '$fd_propagate'.

domain(Xs, Min, Max) :-
    Ctx = domain(Xs, Min, Max),
    '$fd_must_be_vars'(Xs, Ctx, 1),
    '$fd_bound'(Min, Ctx, 2),
    '$fd_bound'(Max, Ctx, 3),
    '$fd_interval_set'(Min, Max, Set),
    '$fd_restrict_all'(Xs, Set),
    '$fd_propagate'.

% in_set(X, Set): X is in the fdset Set.
in_set(X, Set) :-
    Ctx = in_set(X, Set),
    '$fd_var_or_int'(X, Ctx, 1),
    '$fd_must_be_fdset'(Set, Ctx, 2),
    '$fd_restrict'(X, Set),
    '$fd_propagate'.

'$fd_restrict'(X, Set) :-
    (   integer(X) -> '$fd_dom_contains'(Set, X) ; '$fd_tell_set'(X, Set) ).

'$fd_restrict_all'([], _).
'$fd_restrict_all'([X|Xs], Set) :-
    '$fd_restrict'(X, Set),
    '$fd_restrict_all'(Xs, Set).

% ---------------------------------------------------------------------------
% Domain expressions to fdsets. A chain of ascending intervals is read by
% the plug-in at once; anything else is taken apart here.

'$fd_dom_set'(Dom, Set, Ctx, Arg) :-
    (   var(Dom) -> '$fd_instantiation'(Ctx, Arg)
    ;   \+ acyclic_term(Dom) -> '$fd_type'(acyclic_term, Dom, Ctx, Arg)
    ;   '$fd_set_expression'(Dom, Set0) -> Set = Set0
    ;   '$fd_dom_eval'(Dom, Set, Ctx, Arg)
    ).

'$fd_dom_eval'(D, _, Ctx, Arg) :- var(D), !, '$fd_instantiation'(Ctx, Arg).
'$fd_dom_eval'(N, Set, Ctx, _) :- integer(N), !,
    (   '$fd_small'(N) -> Set = [[N|N]]
    ;   '$fd_past_small'(N, Ctx), Set = []
    ).
'$fd_dom_eval'(L..H, Set, Ctx, Arg) :- !,
    '$fd_bound'(L, Ctx, Arg),
    '$fd_bound'(H, Ctx, Arg),
    '$fd_interval_set'(L, H, Set).
'$fd_dom_eval'(D1 \/ D2, Set, Ctx, Arg) :- !,
    '$fd_dom_eval'(D1, S1, Ctx, Arg),
    '$fd_dom_eval'(D2, S2, Ctx, Arg),
    '$fd_dom_union'(S1, S2, Set).
'$fd_dom_eval'(D1 /\ D2, Set, Ctx, Arg) :- !,
    '$fd_dom_eval'(D1, S1, Ctx, Arg),
    '$fd_dom_eval'(D2, S2, Ctx, Arg),
    '$fd_dom_intersection'(S1, S2, Set).
'$fd_dom_eval'(\D, Set, Ctx, Arg) :- !,
    '$fd_dom_eval'(D, S, Ctx, Arg),
    '$fd_dom_outside'(S, Set, Ctx).
'$fd_dom_eval'({Is}, Set, Ctx, Arg) :- !,
    '$fd_conj_set'(Is, [], Set, Ctx, Arg).
'$fd_dom_eval'(D, _, Ctx, Arg) :-
    '$fd_type'(integer, D, Ctx, Arg).

'$fd_conj_set'(C, _, _, Ctx, Arg) :- var(C), !, '$fd_instantiation'(Ctx, Arg).
'$fd_conj_set'((A, B), S0, S, Ctx, Arg) :- !,
    '$fd_conj_set'(A, S0, S1, Ctx, Arg),
    '$fd_conj_set'(B, S1, S, Ctx, Arg).
'$fd_conj_set'(N, S0, S, Ctx, Arg) :-
    (   integer(N) -> true ; '$fd_type'(integer, N, Ctx, Arg) ),
    (   '$fd_small'(N) -> '$fd_dom_union'(S0, [[N|N]], S)
    ;   '$fd_past_small'(N, Ctx), S = S0
    ).

% The small integers that Set lacks, as a domain: the complement of Set
% but for a part beyond the least or greatest small integer, which holds
% none (\{2^60-1} is inf..2^60-2 and the values past 2^60-1). Left out
% beside other values, that part is a lost end ('$fd_lost_end'); when
% nothing else is left, an overflow (\(inf..2^60-1)).
'$fd_dom_outside'(Set, Out, Ctx) :-
    '$fd_outside'(Set, inf, Out, Beyond),
    (   var(Beyond) -> true
    ;   Out == [] -> '$fd_past_small'(Beyond, Ctx)
    ;   '$fd_lost_end'(Beyond, Ctx)
    ).

% The gaps of Set from the bound Lo on; Beyond is bound to a value past
% the small integers when a gap of none was left out (the first such).
'$fd_outside'([], Lo, Out, Beyond) :-
    (   Lo == none -> Out = []
    ;   Lo == sup -> Out = [], '$fd_beyond'(Beyond, 1152921504606846976)
    ;   Out = [[Lo|sup]]
    ).
'$fd_outside'([[L|H]|Is], Lo, Out, Beyond) :-
    (   L == inf -> Out = Out1
    ;   L =:= -1152921504606846976 -> Out = Out1, Beyond = -1152921504606846977
    ;   L1 is L - 1, Out = [[Lo|L1]|Out1]
    ),
    (   H == sup -> Next = none
    ;   H =:= 1152921504606846975 -> Next = sup
    ;   Next is H + 1
    ),
    '$fd_outside'(Is, Next, Out1, Beyond).

'$fd_beyond'(Beyond, N) :- ( var(Beyond) -> Beyond = N ; true ).

% A bound: a small integer, inf or sup.
'$fd_bound'(B, Ctx, Arg) :-
    (   var(B) -> '$fd_instantiation'(Ctx, Arg)
    ;   integer(B) -> ( '$fd_small'(B) -> true ; '$fd_past_small'(B, Ctx) )
    ;   B == inf -> true
    ;   B == sup -> true
    ;   '$fd_type'(integer, B, Ctx, Arg)
    ).

% The set of Min..Max: empty when Max < Min, and when the bounds are infinities
% on the wrong side (sup..Max, Min..inf).
'$fd_interval_set'(Min, Max, Set) :-
    (   '$fd_range'(Min, Max, Set0, 1) -> Set = Set0 ; Set = [] ).

'$fd_must_be_fdset'(Set, Ctx, Arg) :-
    (   var(Set) -> '$fd_instantiation'(Ctx, Arg)
    ;   '$fd_size'(Set, _, 1) -> true
    ;   '$fd_type'(fdset, Set, Ctx, Arg)
    ).

% ---------------------------------------------------------------------------
% Reading domains.

fd_dom(X, Dom) :-
    '$fd_var_or_int'(X, fd_dom(X, Dom), 1),
    '$fd_domain'(X, D),
    '$fd_dom_term'(D, Dom).

fd_inf(X, Min) :-
    '$fd_var_or_int'(X, fd_inf(X, Min), 1),
    '$fd_domain'(X, D),
    (   integer(D) -> Min = D ; arg(2, D, Min) ).

fd_sup(X, Max) :-
    '$fd_var_or_int'(X, fd_sup(X, Max), 1),
    '$fd_domain'(X, D),
    (   integer(D) -> Max = D ; arg(3, D, Max) ).

fd_size(X, Size) :-
    '$fd_var_or_int'(X, fd_size(X, Size), 1),
    '$fd_domain'(X, D),
    (   integer(D) -> Size = 1 ; arg(4, D, Size) ).

fd_set(X, Set) :-
    '$fd_var_or_int'(X, fd_set(X, Set), 1),
    '$fd_domain'(X, D),
    (   integer(D) -> Set = [[D|D]] ; arg(1, D, Set) ).

% fd_var(X): X is a domain variable (an unbound variable with a domain).
fd_var(X) :- '$fd_attribute'(X, _).

% fd_degree(X, N): the number of constraints on X that are not entailed yet:
% those suspended on it, and one for each other variable that X is tied to
% by a coreference (X #= Y + C).
fd_degree(X, N) :-
    '$fd_var_or_int'(X, fd_degree(X, N), 1),
    (   '$fd_attribute'(X, A)
    ->  '$fd_var_items'(X, A, Items),
        length(Items, N0),
        arg(6, A, CM),
        get_mutable(Corefs, CM),
        '$fd_coref_variables'(Corefs, X, [], Others),
        length(Others, NC),
        N is N0 + NC
    ;   N = 0
    ).

% The other variables still open in a coreference list, each once.
'$fd_coref_variables'(L, X, Vs0, Vs) :-
    (   var(L) -> Vs = Vs0
    ;   L = [_-A|T],
        arg(2, A, V),
        (   var(V), V \== X, \+ '$fd_memq'(V, Vs0) -> Vs1 = [V|Vs0] ; Vs1 = Vs0 ),
        '$fd_coref_variables'(T, X, Vs1, Vs)
    ).

% '$fd_var_items'(X, A, Items): the constraints on the domain variable X, whose
% attribute is A, that are not dead, each once. Two domain variables
% unified are joined by a coreference, each keeping its own attribute with
% the constraints suspended on it: X's are those on A and on every other
% attribute that stands for X.
'$fd_var_items'(X, A, Items) :-
    domsolve:'$fd_unified_attributes'(X, As),
    '$fd_collect_items'([A|As], [], Seen),
    '$fd_reverse'(Seen, [], Items).

% The constraints suspended on the attributes As that are not dead, each
% once (after those in Seen0): the propagator, indexical or clause behind
% each live suspension, the last found first.
'$fd_collect_items'([], Seen, Seen).
'$fd_collect_items'([A|As], Seen0, Seen) :-
    arg(4, A, SM), get_mutable(Array, SM),
    arg(5, A, CM), get_mutable(Count, CM),
    (   Array = '$array1d'(_, Cells) -> '$fd_live_cells'(Count, Cells, Seen0, Seen1) ; Seen1 = Seen0 ),
    '$fd_collect_items'(As, Seen1, Seen).

'$fd_live_cells'(N, Cells, Seen0, Seen) :-
    (   N =< 0 -> Seen = Seen0
    ;   Cells = [S|Rest],
        N1 is N - 1,
        (   nonvar(S), S = propagator(_, _, Status, Item), var(Status),
            '$fd_constraint_of'(Item, C), \+ '$fd_memq'(C, Seen0)
        ->  Seen1 = [C|Seen0]
        ;   Seen1 = Seen0
        ),
        '$fd_live_cells'(N1, Rest, Seen1, Seen)
    ).

'$fd_reverse'([], R, R).
'$fd_reverse'([X|Xs], R0, R) :- '$fd_reverse'(Xs, [X|R0], R).

% The constraint a suspended item stands for.
'$fd_constraint_of'(daemon(P, _, _, _, _, _), P) :- !.
'$fd_constraint_of'(Ix, C) :- Ix = '$indexical'(_, _, _, _, _, _, _, _), !, domsolve:'$fd_indexical_view'(Ix, C).
'$fd_constraint_of'(watcher(_, _, _, _, Clause), Clause) :- !.
'$fd_constraint_of'(Item, Item).

'$fd_memq'(X, [Y|Ys]) :- ( X == Y -> true ; '$fd_memq'(X, Ys) ).

% A domain as an expression: Min..Max, or the integer of a one-value
% interval, joined with \/.
'$fd_dom_term'(D, Dom) :-
    (   integer(D) -> Dom = D..D
    ;   arg(1, D, [I|Is]), '$fd_interval_term'(I, T0), '$fd_intervals_term'(Is, T0, Dom)
    ).

'$fd_set_term'([I|Is], Dom) :-
    '$fd_interval_term'(I, T0),
    '$fd_intervals_term'(Is, T0, Dom).

'$fd_intervals_term'([], T, T).
'$fd_intervals_term'([I|Is], T0, T) :-
    '$fd_interval_term'(I, T1),
    '$fd_intervals_term'(Is, T0 \/ T1, T).

'$fd_interval_term'([L|H], T) :- ( L == H -> T = L ; T = L..H ).
