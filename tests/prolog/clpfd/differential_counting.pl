% The counting constraints of library(clpfd) (global_cardinality/2,3,
% local_cardinality/2 and nvalue/2) through the library against
% enumeration (see library_differential.pl).

:- use_module(library_differential).

test(global_cardinality, differential(constraint(global_cardinality, gen_cardinality, post_gcc, holds_cardinality,
                                                 [limits]))).
test(global_cardinality_cost, differential(constraint(global_cardinality_cost, gen_cost, post_gcc_cost, holds_cost,
                                                      []))).
test(local_cardinality, differential(constraint(local_cardinality, gen_cardinality, post_lcc, holds_cardinality,
                                                [limits]))).
test(nvalue, differential(constraint(nvalue, gen_nvalue, post_nvalue, holds_nvalue, [limits]))).

% Xs and Key-Count pairs with distinct keys; counts variables around 0..N
% or integers.
gen_cardinality(S, Xs-Pairs) :-
    ld_between(0, 4, N),
    ld_values(S, N, Xs),
    ld_between(1, 4, M),
    length(Keys0, M),
    ints(Keys0, S),
    sort(Keys0, Keys1),
    shuffle(Keys1, Keys),
    H is N + 1,
    pairs(Keys, S, H, Pairs).

ints([], _).
ints([I|Is], S) :- ld_int(S, I), ints(Is, S).

shuffle([], []).
shuffle(L, [X|Xs]) :- ld_pick(L, X), select_one(L, X, L1), shuffle(L1, Xs).

select_one([Y|Ys], X, Zs) :- ( Y == X -> Zs = Ys ; Zs = [Y|Zs1], select_one(Ys, X, Zs1) ).

pairs([], _, _, []).
pairs([K|Ks], S, H, [K-C|Ps]) :-
    ld_random(4, R),
    (   R =:= 0 -> ld_between(0, H, C) ; ld_var(S, C, 0..H) ),
    pairs(Ks, S, H, Ps).

post_gcc(Xs-Pairs) :- global_cardinality(Xs, Pairs).
post_lcc(Xs-Pairs) :- local_cardinality(Xs, Pairs).

holds_cardinality(Xs-Pairs) :-
    forall(member(X, Xs), ( member(K-_, Pairs), K =:= X )),
    forall(member(K-C, Pairs), ( count(Xs, K, 0, N), C =:= N )).

count([], _, N, N).
count([X|Xs], K, N0, N) :- ( X =:= K -> N1 is N0 + 1 ; N1 = N0 ), count(Xs, K, N1, N).

% With costs: a cost per element and key, the sum of the costs of the
% assignment.
gen_cost(S, c(Xs, Pairs, Cost, Matrix)) :-
    gen_cardinality(S, Xs-Pairs),
    length(Pairs, M),
    length(Xs, N),
    length(Matrix, N),
    cost_rows(Matrix, M),
    ld_value(S, Cost0),
    (   integer(Cost0) -> ld_between(-5, 12, Cost) ; Cost = Cost0 ).

cost_rows([], _).
cost_rows([R|Rs], M) :- length(R, M), costs(R), cost_rows(Rs, M).

costs([]).
costs([C|Cs]) :- ld_between(-2, 4, C), costs(Cs).

post_gcc_cost(c(Xs, Pairs, Cost, Matrix)) :- global_cardinality(Xs, Pairs, [cost(Cost, Matrix)]).
holds_cost(c(Xs, Pairs, Cost, Matrix)) :-
    holds_cardinality(Xs-Pairs),
    element_costs(Xs, Matrix, Pairs, 0, Sum),
    Cost =:= Sum.

element_costs([], [], _, S, S).
element_costs([X|Xs], [Row|Rows], Pairs, S0, S) :-
    nth1(J, Pairs, K-_), K =:= X, !,
    nth1(J, Row, C),
    S1 is S0 + C,
    element_costs(Xs, Rows, Pairs, S1, S).

gen_nvalue(S, N-Xs) :-
    ld_between(0, 5, F),
    ld_values(S, F, Xs),
    H is F + 1,
    ld_random(4, R),
    (   R =:= 0 -> ld_between(0, H, N) ; ld_var(S, N, 0..H) ).
post_nvalue(N-Xs) :- nvalue(N, Xs).
holds_nvalue(N-Xs) :- msort(Xs, S), sort(S, U), length(U, K), N =:= K.
