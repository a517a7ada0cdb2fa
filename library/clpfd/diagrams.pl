% library(clpfd): tables as decision diagrams, the method mdd of table/3.
%
% The relation's tuples may hold domain expressions as well as integers
% (Min..Max, {I1, ..., In}, \E, E1 /\ E2, E1 \/ E2, {}). The table compiler
% sorts and merges them into compressed rows over disjoint labels per
% column, with the columns of more distinct entries first; each compressed
% row becomes one path of a layered diagram, built once and shared by the
% propagators of all the tuples of variables, which keep their variables
% domain-consistent with the diagram.

'$fd_table_mdd'(Tuples, Relation, Ctx) :-
    '$fd_must_be_list'(Tuples, Ctx, 1),
    '$fd_must_be_list'(Relation, Ctx, 2),
    '$fd_table_rows'(Tuples, K, Ctx),
    '$fd_mdd_relation'(Relation, K, Ctx),
    (   Tuples == [] -> true
    ;   Relation == [] -> fail
    ;   K =:= 0 -> true
    ;   '$fd_table_repeats'(Tuples, Plain, Reduced),
        '$fd_mdd_shared'(Plain, Relation, K, Ctx),
        '$fd_mdd_each'(Reduced, Relation, Ctx)
    ).

% The tuples without a repeated variable over one diagram.
'$fd_mdd_shared'([], _, _, _) :- !.
'$fd_mdd_shared'(Tuples, Relation, K, Ctx) :-
    '$fd_mdd_compile'(Relation, K, Ctx, Vars, Ordered, Nodes, Edges, Labels, C),
    length(Tuples, Users),
    '$fd_mddi_common'(C, Nodes, Edges, Labels, Users, Common),
    '$fd_mdd_post'(Tuples, Vars, Ordered, Common, Ctx).

% A tuple with a repeated variable over a diagram of its own: in each row
% the entry of a variable's first column meets those of its later ones,
% which are left out.
'$fd_mdd_each'([], _, _).
'$fd_mdd_each'([r(Tuple, Drop)|Rs], Relation, Ctx) :-
    '$fd_mdd_rows_met'(Relation, Drop, Met),
    length(Tuple, K),
    '$fd_mdd_shared'([Tuple], Met, K, Ctx),
    '$fd_mdd_each'(Rs, Relation, Ctx).

'$fd_mdd_rows_met'([], _, []).
'$fd_mdd_rows_met'([R|Rs], Drop, [R1|Rs1]) :-
    '$fd_mdd_meet'(Drop, R, R0),
    '$fd_table_drop'(R0, 0, Drop, R1),
    '$fd_mdd_rows_met'(Rs, Drop, Rs1).

% Each first column's entry met with the entry of a later column.
'$fd_mdd_meet'([], R, R).
'$fd_mdd_meet'([I-F|Drop], R0, R) :-
    '$fd_gcc_nth'(I, R0, E),
    '$fd_mdd_meet_at'(R0, F, E, R1),
    '$fd_mdd_meet'(Drop, R1, R).

'$fd_mdd_meet_at'([X|Xs], F, E, [Y|Ys]) :-
    (   F =:= 0 -> Y = (X /\ E), Ys = Xs
    ;   Y = X, F1 is F - 1, '$fd_mdd_meet_at'(Xs, F1, E, Ys)
    ).

% Every tuple a proper list of K entries (the compiler checks the entries).
'$fd_mdd_relation'([], _, _).
'$fd_mdd_relation'([T|Ts], K, Ctx) :-
    '$fd_must_be_list'(T, Ctx, 2),
    length(T, K0),
    (   K = K0 -> true ; '$fd_domain_error'(table_row_length(K), T, Ctx, 2) ),
    '$fd_mdd_relation'(Ts, K, Ctx).

'$fd_mdd_compile'(Relation, K, Ctx, Vars, Ordered, Nodes, Edges, Labels, C) :-
    length(Domains, K),
    '$fd_mdd_full'(Domains),
    '$fd_table_compile'(Relation, Kept, Compressed, Labels, Domains, _, Vars, Ordered, id3, none, Culprit, Status),
    (   Status =:= 1 -> '$fd_domain_error'(table_entry, Culprit, Ctx, 2)
    ;   Status =\= 0 -> '$fd_domain_error'(table_relation, Relation, Ctx, 2)
    ;   true
    ),
    Kept \== [],
    length(Ordered, C),
    length(Compressed, R),
    L is 1 + R * (C - 1),
    '$fd_mdd_paths'(Compressed, C, 1, L, Edges, []),
    length(Nodes, L),
    '$fd_mdd_zeros'(Nodes).

'$fd_mdd_full'([]).
'$fd_mdd_full'([[[inf|sup]]|Ds]) :- '$fd_mdd_full'(Ds).

'$fd_mdd_zeros'([]).
'$fd_mdd_zeros'([0|Zs]) :- '$fd_mdd_zeros'(Zs).

% One path per compressed row: the root (node 0), the row's own inner nodes
% First.. (one per layer after the first) and the terminal, numbered last;
% one edge per label of each entry.
'$fd_mdd_paths'([], _, _, _, Es, Es).
'$fd_mdd_paths'([Row|Rows], C, First, L, Es0, Es) :-
    Next is First + C - 1,
    '$fd_mdd_row'(Row, 0, First, C, L, Es0, Es1),
    '$fd_mdd_paths'(Rows, C, Next, L, Es1, Es).

'$fd_mdd_row'([], _, _, _, _, Es, Es).
'$fd_mdd_row'([Entry|Entries], I, First, C, L, Es0, Es) :-
    (   I =:= 0 -> From = 0 ; From is First + I - 1 ),
    (   I =:= C - 1 -> To = L ; To is First + I ),
    '$fd_mdd_edges'(Entry, From, To, Es0, Es1),
    I1 is I + 1,
    '$fd_mdd_row'(Entries, I1, First, C, L, Es1, Es).

'$fd_mdd_edges'([], _, _, Es, Es).
'$fd_mdd_edges'([Lab|Labs], From, To, [e(From, To, Lab)|Es0], Es) :- '$fd_mdd_edges'(Labs, From, To, Es0, Es).

'$fd_mdd_post'([], _, _, _, _).
'$fd_mdd_post'([Row|Rows], Vars, Ordered, Common, Ctx) :-
    copy_term(Vars-Ordered, Row-Path),
    '$fd_distinct_pairs'(Path, Pairs, Events, dom),
    '$fd_post_global'(mddi(Path, Common, 0, 0), '$fd_mddi'(Pairs, Common, 0, _, 0), 0, Ctx, Events, _),
    '$fd_propagate',
    '$fd_mdd_post'(Rows, Vars, Ordered, Common, Ctx).
