% Distinctness, circuits, element and the other constraints of
% library(clpfd/globals) through the library against enumeration (see
% library_differential.pl).

:- use_module(library_differential).

test(all_different, differential(constraint(all_different, gen_list(1, 5), post(all_different), holds_distinct,
                                            [limits]))).
test(all_distinct, differential(constraint(all_distinct, gen_list(1, 5), post(all_distinct), holds_distinct,
                                           [consistency(domain), limits]))).
test(all_distinct_bounds, differential(constraint(all_distinct_bounds, gen_list(1, 5),
                                                  post_options(all_distinct, [consistency(bounds)]), holds_distinct,
                                                  [consistency(bounds), limits]))).
test(all_different_bounds, differential(constraint(all_different_bounds, gen_list(1, 5),
                                                   post_options(all_different, [consistency(bounds)]), holds_distinct,
                                                   [consistency(bounds), limits]))).
test(all_different_domain, differential(constraint(all_different_domain, gen_list(1, 5),
                                                   post_options(all_different, [consistency(domain)]), holds_distinct,
                                                   [consistency(domain), limits]))).
test(distinct_items, differential(constraint(distinct_items, gen_items, post_items, holds_items, []))).
test(circuit, differential(constraint(circuit, gen_succs, post(circuit), holds_circuit, []))).
test(circuit_preds, differential(constraint(circuit_preds, gen_succs_preds, post_preds, holds_preds, []))).
test(subcircuit, differential(constraint(subcircuit, gen_succs, post(subcircuit), holds_subcircuit, []))).
test(assignment, differential(constraint(assignment, gen_succs_preds, post_assignment, holds_assignment, []))).
test(all_equal_reif, differential(constraint(all_equal_reif, gen_all_equal, post_all_equal, holds_all_equal,
                                             [limits]))).
test(atleast_le, differential(constraint(atleast_le, gen_atleast, post_atleast, holds_atleast, []))).
test(element_integers, differential(constraint(element_integers, gen_element(ints), post_element, holds_element,
                                               [consistency(domain), limits]))).
test(element_vars, differential(constraint(element_vars, gen_element(values), post_element, holds_element, [limits]))).
test(element_member, differential(constraint(element_member, gen_member, post_member, holds_member, [limits]))).

gen_list(Min, Max, S, Xs) :- ld_between(Min, Max, N), ld_values(S, N, Xs).

post(Name, Args) :- G =.. [Name, Args], call(G).
post_options(Name, Options, Xs) :- G =.. [Name, Xs, Options], call(G).

holds_distinct(Xs) :- msort(Xs, S), sort(S, U), length(S, N), length(U, N).

% all_distinct with a side item: sum, squares or product of all the
% variables or of some of them (each once).
gen_items(S, items(Xs, Kind, Which, R)) :-
    ld_between(1, 4, N),
    ld_vars(S, N, Xs),
    ld_pick([sum, squares, product], Kind),
    ld_random(2, W),
    (   W =:= 0 -> Which = all ; ld_subset(Xs, Ys), distinct_vars(Ys, Which) ),
    ld_value(S, R0),
    (   integer(R0) -> ld_between(-4, 30, R) ; R = R0 ).

distinct_vars([], []).
distinct_vars([X|Xs], Ys) :-
    (   member(Y, Xs), Y == X -> Ys = Ys1 ; Ys = [X|Ys1] ),
    distinct_vars(Xs, Ys1).

post_items(items(Xs, Kind, all, R)) :- !, O =.. [Kind, R], all_distinct(Xs, [O]).
post_items(items(Xs, Kind, Ys, R)) :- O =.. [Kind, Ys, R], all_distinct(Xs, [O]).

holds_items(items(Xs, Kind, Which, R)) :-
    holds_distinct(Xs),
    (   Which == all -> Ys = Xs ; Ys = Which ),
    item_value(Kind, Ys, V),
    R =:= V.

item_value(sum, Ys, V) :- sum_list(Ys, V).
item_value(squares, Ys, V) :- foldl_squares(Ys, 0, V).
item_value(product, Ys, V) :- foldl_product(Ys, 1, V).

foldl_squares([], V, V).
foldl_squares([Y|Ys], V0, V) :- V1 is V0 + Y * Y, foldl_squares(Ys, V1, V).

foldl_product([], V, V).
foldl_product([Y|Ys], V0, V) :- V1 is V0 * Y, foldl_product(Ys, V1, V).

% Successor lists: values around 1..N.
gen_succs(S, Xs) :-
    ld_between(1, 4, N),
    H is N + 1,
    length(Xs, N),
    succ_vars(Xs, S, H).

succ_vars([], _, _).
succ_vars([X|Xs], S, H) :-
    ld_random(5, R),
    (   R =:= 0 -> ld_between(0, H, X) ; ld_var(S, X, 0..H) ),
    succ_vars(Xs, S, H).

gen_succs_preds(S, Xs-Ys) :-
    gen_succs(S, Xs),
    length(Xs, N),
    H is N + 1,
    length(Ys, N),
    succ_vars(Ys, S, H).

% Following the successors from node 1 visits every node once and returns.
holds_circuit([]).
holds_circuit(Xs) :-
    length(Xs, N),
    in_range(Xs, 1, N),
    Xs = [_|_],
    walk(1, Xs, N, 0, Steps),
    Steps =:= N.

walk(I, Xs, N, K, Steps) :-
    nth1(I, Xs, J),
    K1 is K + 1,
    (   J =:= 1 -> Steps = K1
    ;   K1 >= N -> Steps = 0
    ;   walk(J, Xs, N, K1, Steps)
    ).


in_range([], _, _).
in_range([X|Xs], L, H) :- X >= L, X =< H, in_range(Xs, L, H).

% The nodes that are not their own successors form one circuit, or none.
holds_subcircuit(Xs) :-
    length(Xs, N),
    in_range(Xs, 1, N),
    holds_distinct(Xs),
    findall(I, ( nth1(I, Xs, J), J =\= I ), On),
    (   On == [] -> true
    ;   On = [F|_],
        length(On, M),
        walk(F, Xs, N, 0, Steps0),
        cycle_length(F, Xs, Steps0, Steps),
        Steps =:= M
    ).

% The length of the cycle through F.
cycle_length(F, Xs, _, L) :- nth1(F, Xs, J), cycle_from(J, F, Xs, 1, L).

cycle_from(J, F, Xs, K, L) :-
    (   J =:= F -> L = K
    ;   K > 10 -> L = 0
    ;   nth1(J, Xs, J1), K1 is K + 1, cycle_from(J1, F, Xs, K1, L)
    ).

post_preds(Xs-Ys) :- circuit(Xs, Ys).
holds_preds(Xs-Ys) :- holds_circuit(Xs), holds_assignment(Xs-Ys).

post_assignment(Xs-Ys) :- assignment(Xs, Ys).
holds_assignment(Xs-Ys) :-
    length(Xs, N),
    in_range(Xs, 1, N), in_range(Ys, 1, N),
    forall(nth1(I, Xs, J), nth1(I, Ys, _)),
    forall(nth1(I, Xs, J), ( nth1(J, Ys, I0), I0 =:= I )),
    forall(nth1(J, Ys, I), ( nth1(I, Xs, J0), J0 =:= J )).

gen_all_equal(S, Xs-B) :-
    gen_list(1, 4, S, Xs),
    ld_var(S, B, -1..2).
post_all_equal(Xs-B) :- all_equal_reif(Xs, B).
holds_all_equal(Xs-B) :-
    (   Xs = [X|Ys], forall(member(Y, Ys), Y =:= X) -> B =:= 1 ; B =:= 0 ).

% atleast_le(K, Dom, Xs, As, L).
gen_atleast(S, a(K, Dom, Xs, As, L)) :-
    ld_between(1, 4, N),
    ld_values(S, N, Xs),
    ld_between(0, N, K),
    ld_int(S, A), ld_int(S, B),
    Lo is min(A, B), Hi is max(A, B),
    ld_pick([Lo..Hi, {A, B}, \(Lo..Hi)], Dom),
    length(As, N),
    coefficients(As),
    ld_between(-8, 15, L).

coefficients([]).
coefficients([A|As]) :- ld_between(-2, 3, A), coefficients(As).

post_atleast(a(K, Dom, Xs, As, L)) :- atleast_le(K, Dom, Xs, As, L).
holds_atleast(a(K, Dom, Xs, As, L)) :-
    findall(x, ( member(X, Xs), in_dom(Dom, X) ), In),
    length(In, C),
    C >= K,
    scalar(As, Xs, 0, Sum),
    Sum =< L.

in_dom(Lo..Hi, X) :- X >= Lo, X =< Hi.
in_dom({A, B}, X) :- ( X =:= A ; X =:= B ), !.
in_dom(\(D), X) :- \+ in_dom(D, X).

scalar([], [], S, S).
scalar([A|As], [X|Xs], S0, S) :- S1 is S0 + A * X, scalar(As, Xs, S1, S).

% element(I, Xs, V): I around 1..N, Xs integers or values.
gen_element(What, S, e(I, Xs, V)) :-
    ld_between(1, 4, N),
    (   What == ints -> length(Xs, N), ints(Xs, S) ; ld_values(S, N, Xs) ),
    H is N + 1,
    ld_var(S, I, 0..H),
    ld_value(S, V).

ints([], _).
ints([I|Is], S) :- ld_int(S, I), ints(Is, S).

post_element(e(I, Xs, V)) :- element(I, Xs, V).
holds_element(e(I, Xs, V)) :- length(Xs, N), I >= 1, I =< N, nth1(I, Xs, X), X =:= V.

gen_member(S, X-Xs) :- ld_value(S, X), gen_list(1, 4, S, Xs).
post_member(X-Xs) :- element_member(X, Xs).
holds_member(X-Xs) :- member(Y, Xs), Y =:= X, !.
