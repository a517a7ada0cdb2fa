% library(clpfd): residual goals, the goals that stand for what a domain
% variable still carries: X in Dom unless its domain is every integer,
% X #= Y + C for a variable it was made a coreference of, and each
% constraint on it that is not entailed yet, as it was posted (the top
% level and copy_term/3 show them once each).

'$fd_residual_goals'(X, Gs0, Gs) :-
    (   '$fd_attribute'(X, A)
    ->  '$fd_domain_goal'(X, A, Gs0, Gs1),
        arg(6, A, CM), get_mutable(Corefs, CM),
        '$fd_coref_goal'(Corefs, X, A, Gs1, Gs2),
        '$fd_var_items'(X, A, Items),
        '$fd_item_goals'(Items, Gs2, Gs)
    ;   Gs0 = Gs
    ).

% X in Dom, unless Dom is every integer (A is X's attribute).
'$fd_domain_goal'(X, A, Gs0, Gs) :-
    arg(3, A, DM), get_mutable(D, DM),
    (   D = dom([[inf|sup]], _, _, _) -> Gs0 = Gs
    ;   '$fd_dom_term'(D, Dom), Gs0 = [X in Dom|Gs]
    ).

% X #= Y + C for every coreference partner X but the first that is still a
% variable (Y): every partner's value plus its key is the same.
'$fd_coref_goal'(Corefs, X, A, Gs0, Gs) :-
    (   '$fd_coref_partner'(Corefs, Y, KY),
        Y \== X,
        '$fd_coref_key'(Corefs, A, KX)
    ->  C is KY - KX,
        (   C =:= 0 -> G = (X #= Y) ; C > 0 -> G = (X #= Y + C) ; D is -C, G = (X #= Y - D) ),
        Gs0 = [G|Gs]
    ;   Gs0 = Gs
    ).

'$fd_coref_key'(L, A, K) :-
    nonvar(L), L = [K0-A0|L1],
    (   A0 == A -> K = K0 ; '$fd_coref_key'(L1, A, K) ).

'$fd_coref_partner'(L, Y, K) :-
    nonvar(L), L = [K0-A0|L1],
    arg(2, A0, Y0),
    (   var(Y0) -> Y = Y0, K = K0 ; '$fd_coref_partner'(L1, Y, K) ).

'$fd_item_goals'([], Gs, Gs).
'$fd_item_goals'([I|Is], Gs0, Gs) :-
    (   '$fd_item_goal'(I, G), G \== true
    ->  '$fd_bounds_before'(G, Gs0, [G|Gs1])
    ;   Gs0 = Gs1
    ),
    '$fd_item_goals'(Is, Gs1, Gs).

% A goal whose posting reads the bounds of its variables (lex_chain/2 with
% a side condition) comes after their domains, so that the goals in order
% can be posted again; the variables that come later show the same domain
% goals, which are shown once, at their first place.
'$fd_bounds_before'(G, Gs0, Gs) :-
    (   '$fd_reads_bounds'(G)
    ->  term_variables(G, Vs),
        '$fd_domain_goals_of'(Vs, Gs0, Gs)
    ;   Gs0 = Gs
    ).

'$fd_domain_goals_of'([], Gs, Gs).
'$fd_domain_goals_of'([X|Xs], Gs0, Gs) :-
    (   '$fd_attribute'(X, A) -> '$fd_domain_goal'(X, A, Gs0, Gs1) ; Gs0 = Gs1 ),
    '$fd_domain_goals_of'(Xs, Gs1, Gs).

'$fd_item_goal'('$global'(_, _, _, _, _, Shown), Shown).
'$fd_item_goal'(ix(_, B, Shown), G) :-
    Shown \== true,
    (   Shown = defined(G0) -> true ; '$fd_shown_goal'(Shown, G0) ),
    (   B == 1 -> G = G0 ; B == 0 -> G = (#\ G0) ; G = (B #<==> G0) ).
'$fd_item_goal'(clause(_, _, _, _, Pos, Neg), G) :-
    '$fd_clause_goal'(Pos, Neg, G).
'$fd_item_goal'(implication(L1, V1, L2, V2), G) :-
    arg(1, L1, X1), arg(1, L2, X2),
    '$fd_implication_goal'(V1, V2, X1, X2, G).
'$fd_item_goal'(disequation(M, Cs, Bs, C), S #\= C) :-
    get_mutable(N, M), N > 0,
    '$fd_literal_vars'(Bs, Xs),
    '$fd_sum_term'(Cs, Xs, S).

% A clause of two literals is two implication terms, one on each variable,
% the second the first with its halves swapped: (X1 = V1) or (X2 = V2).
% Both give the same goal, so that it is shown once: P #==> Q for one
% literal of each sign, else the disjunction with its variables in standard
% order.
'$fd_implication_goal'(V1, V2, X1, X2, G) :-
    (   V1 == V2
    ->  (   X2 @< X1 -> A = X2, B = X1 ; A = X1, B = X2 ),
        (   V1 == 1 -> G = (A #\/ B) ; G = (#\ A #\/ #\ B) )
    ;   V1 == 1 -> G = (X2 #==> X1)
    ;   G = (X1 #==> X2)
    ).

'$fd_literal_vars'([], []).
'$fd_literal_vars'([L|Ls], [X|Xs]) :- arg(1, L, X), '$fd_literal_vars'(Ls, Xs).

% A clause as a disjunction of its literals. The watches of a clause need
% not see a literal that became true (nor one that became false), so an
% alive clause may hold values: one that holds makes it entailed (shown as
% nothing), one that fails is left out while two literals at least remain
% open. What is shown then depends only on the values, not on where the
% watches happen to be.
'$fd_clause_goal'(Pos, Neg, G) :-
    '$fd_literal_vars'(Pos, Ps),
    '$fd_literal_vars'(Neg, Ns),
    (   ( '$fd_has_value'(Ps, 1) ; '$fd_has_value'(Ns, 0) )
    ->  G = true
    ;   '$fd_open_vars'(Ps, Ps1),
        '$fd_open_vars'(Ns, Ns1),
        '$fd_negations'(Ns1, NGs1),
        append(Ps1, NGs1, [G1, G2|Gs1])
    ->  '$fd_disjunction'([G2|Gs1], G1, G)
    ;   '$fd_negations'(Ns, NGs),
        append(Ps, NGs, [G0|Gs]),
        '$fd_disjunction'(Gs, G0, G)
    ).

'$fd_has_value'([X|Xs], V) :- ( X == V -> true ; '$fd_has_value'(Xs, V) ).

'$fd_open_vars'([], []).
'$fd_open_vars'([X|Xs], Os) :-
    (   var(X) -> Os = [X|Os1] ; Os = Os1 ),
    '$fd_open_vars'(Xs, Os1).

'$fd_negations'([], []).
'$fd_negations'([X|Xs], [#\ X|Gs]) :- '$fd_negations'(Xs, Gs).

'$fd_disjunction'([], G, G).
'$fd_disjunction'([G|Gs], G0, D) :- '$fd_disjunction'(Gs, G0 #\/ G, D).

% A goal of the plug-in's as the user wrote it, for messages.
'$fd_shown_goal'(G, G) :- var(G), !.
'$fd_shown_goal'(scalar_product_reif(Cs, Xs, Rel, K, B), Shown) :- !,
    '$fd_sum_term'(Cs, Xs, S),
    '$fd_rel_goal'(Rel, S, K, C),
    (   B == 1 -> Shown = C ; Shown = (B #<==> C) ).
'$fd_shown_goal'('x=y+c'(X, Y, C), X #= T) :- !, '$fd_plus'(Y, C, T).
'$fd_shown_goal'('x=<y+c'(X, Y, C), X #=< T) :- !, '$fd_plus'(Y, C, T).
'$fd_shown_goal'('x\\=y+c'(X, Y, C), X #\= T) :- !, '$fd_plus'(Y, C, T).
'$fd_shown_goal'('abs(x-y)\\=c'(X, Y, C), abs(X - Y) #\= C) :- !.
'$fd_shown_goal'('x=c'(X, C), X #= C) :- !.
'$fd_shown_goal'('x\\=c'(X, C), X #\= C) :- !.
'$fd_shown_goal'('x=<c'(X, C), X #=< C) :- !.
'$fd_shown_goal'('x>=c'(X, C), X #>= C) :- !.
'$fd_shown_goal'('x+y=<c'(X, Y, C), X + Y #=< C) :- !.
'$fd_shown_goal'('x+y>=c'(X, Y, C), X + Y #>= C) :- !.
'$fd_shown_goal'('x+y\\=c'(X, Y, C), X + Y #\= C) :- !.
'$fd_shown_goal'('x+y=c'(X, Y, C), X + Y #= C) :- !.
'$fd_shown_goal'('min(x,y)=z'(X, Y, Z), Z #= min(X, Y)) :- !.
'$fd_shown_goal'('max(x,y)=z'(X, Y, Z), Z #= max(X, Y)) :- !.
'$fd_shown_goal'(G, G).

'$fd_sum_term'([C|Cs], [X|Xs], S) :-
    '$fd_product_term'(C, X, T0),
    '$fd_sum_terms'(Cs, Xs, T0, S).

'$fd_sum_terms'([], [], S, S).
'$fd_sum_terms'([C|Cs], [X|Xs], S0, S) :-
    (   C < 0 -> D is -C, '$fd_product_term'(D, X, T), S1 = S0 - T
    ;   '$fd_product_term'(C, X, T), S1 = S0 + T
    ),
    '$fd_sum_terms'(Cs, Xs, S1, S).

'$fd_plus'(X, C, T) :-
    (   C =:= 0 -> T = X ; C > 0 -> T = X + C ; D is -C, T = X - D ).

'$fd_product_term'(1, X, X) :- !.
'$fd_product_term'(-1, X, -X) :- !.
'$fd_product_term'(C, X, C*X).

'$fd_rel_goal'(=, S, K, S #= K).
'$fd_rel_goal'(\=, S, K, S #\= K).
'$fd_rel_goal'(=<, S, K, S #=< K).
