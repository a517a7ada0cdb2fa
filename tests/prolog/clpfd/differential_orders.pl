% The order constraints of library(clpfd/orders) (lex_chain/1,2, chain/2,
% sorting/3, keysorting/3) and value_precede_chain/2 through the library
% against enumeration (see library_differential.pl).

:- use_module(library_differential).

test(lex_pair, differential(constraint(lex_pair, gen_lex(2, 2, plain), post_lex, holds_lex,
                                       [consistency(domain), limits]))).
test(lex_chain, differential(constraint(lex_chain, gen_lex(3, 4, plain), post_lex, holds_lex, [limits]))).
test(lex_chain_sides, differential(constraint(lex_chain_sides, gen_lex(1, 3, sides), post_lex, holds_lex, []))).
test(chain, differential(constraint(chain, gen_chain, post_chain, holds_chain, [consistency(bounds), limits]))).
test(sorting, differential(constraint(sorting, gen_sorting, post_sorting, holds_sorting, [consistency(bounds), limits]))).
test(keysorting, differential(constraint(keysorting, gen_keysorting, post_keysorting, holds_keysorting, [limits]))).
test(value_precede_chain, differential(constraint(value_precede_chain, gen_precede, post_precede, holds_precede,
                                                  [limits]))).

% lex_chain(Vectors, Options): C vectors of E elements.
gen_lex(CMin, CMax, How, S, lex(Vs, Options)) :-
    ld_between(CMin, CMax, C),
    ld_between(1, 3, E),
    length(Vs, C),
    vectors(Vs, S, E),
    ld_pick([[], [op(#=<)], [op(#<)]], Os0),
    (   How == sides -> side_options(S, Os0, Options) ; Options = Os0 ).

vectors([], _, _).
vectors([V|Vs], S, E) :- ld_values(S, E, V), vectors(Vs, S, E).

side_options(S, Os0, Options) :-
    ld_random(4, K),
    (   K =:= 0 -> Sides = [increasing]
    ;   K =:= 1 -> among(S, A), Sides = [A]
    ;   K =:= 2 -> among(S, A), Sides = [increasing, A]
    ;   among(S, A), among(S, B), Sides = [A, B]
    ),
    append(Os0, Sides, Options).

among(S, among(L, M, Vals)) :-
    ld_between(0, 3, L),
    ld_between(L, 3, M),
    ld_between(1, 3, N),
    length(Vals, N),
    ints(Vals, S).

ints([], _).
ints([I|Is], S) :- ld_int(S, I), ints(Is, S).

post_lex(lex(Vs, [])) :- !, lex_chain(Vs).
post_lex(lex(Vs, Options)) :- lex_chain(Vs, Options).

holds_lex(lex(Vs, Options)) :-
    (   memberchk(op(#<), Options) -> Strict = true ; Strict = false ),
    ordered(Vs, Strict),
    forall(member(V, Vs), sides_hold(Options, V)).

ordered([], _).
ordered([_], _) :- !.
ordered([A, B|Vs], Strict) :-
    compare_vectors(A, B, O),
    (   Strict == true -> O == (<) ; O \== (>) ),
    ordered([B|Vs], Strict).

compare_vectors([], [], =).
compare_vectors([X|Xs], [Y|Ys], O) :-
    (   X < Y -> O = (<) ; X > Y -> O = (>) ; compare_vectors(Xs, Ys, O) ).

sides_hold([], _).
sides_hold([O|Os], V) :- side_holds(O, V), sides_hold(Os, V).

side_holds(op(_), _).
side_holds(increasing, V) :- increasing(V).
side_holds(among(L, M, Vals), V) :-
    findall(x, ( member(X, V), memberchk(X, Vals) ), In),
    length(In, N),
    N >= L, N =< M.

increasing([]).
increasing([_]) :- !.
increasing([X, Y|Zs]) :- X < Y, increasing([Y|Zs]).

% chain(Xs, Rel).
gen_chain(S, Xs-Rel) :-
    ld_between(0, 5, N),
    ld_values(S, N, Xs),
    ld_pick([#<, #=<, #>, #>=, #=], Rel).

post_chain(Xs-Rel) :- chain(Xs, Rel).

holds_chain(Xs-Rel) :-
    rel_op(Rel, Op),
    \+ ( append(_, [X, Y|_], Xs), G =.. [Op, X, Y], \+ call(G) ).

rel_op(#<, <).
rel_op(#=<, =<).
rel_op(#>, >).
rel_op(#>=, >=).
rel_op(#=, =:=).

% sorting(Xs, Ps, Ys): Ps around 1..N.
gen_sorting(S, s(Xs, Ps, Ys)) :-
    ld_between(1, 4, N),
    ld_values(S, N, Xs),
    ld_values(S, N, Ys),
    H is N + 1,
    length(Ps, N),
    places(Ps, S, H).

places([], _, _).
places([P|Ps], S, H) :-
    ld_random(5, R),
    (   R =:= 0 -> ld_between(0, H, P) ; ld_var(S, P, 0..H) ),
    places(Ps, S, H).

post_sorting(s(Xs, Ps, Ys)) :- sorting(Xs, Ps, Ys).

% Ys ascending, Ps a permutation of 1..N with the I-th X the Ps[I]-th Y.
holds_sorting(s(Xs, Ps, Ys)) :-
    ascending(Ys),
    length(Xs, N),
    numlist(1, N, Is),
    msort(Ps, Is),
    forall(nth1(I, Xs, X), ( nth1(I, Ps, P), nth1(P, Ys, Y), X =:= Y )).

ascending([]).
ascending([_]) :- !.
ascending([X, Y|Zs]) :- X =< Y, ascending([Y|Zs]).

% keysorting(Xs, Ys, [keys(K), permutation(Ps)]): M tuples of W elements.
gen_keysorting(S, k(Xs, Ys, K, Ps)) :-
    ld_between(1, 3, M),
    ld_between(1, 2, W),
    length(Xs, M), vectors(Xs, S, W),
    length(Ys, M), vectors(Ys, S, W),
    ld_between(0, W, K),
    H is M + 1,
    length(Ps, M),
    places(Ps, S, H).

post_keysorting(k(Xs, Ys, K, Ps)) :- keysorting(Xs, Ys, [keys(K), permutation(Ps)]).

% Ys the tuples of Xs sorted stably on their first K elements.
holds_keysorting(k(Xs, Ys, K, Ps)) :-
    findall(Key-I-X, ( nth1(I, Xs, X), length(Key, K), append(Key, _, X) ), Keyed),
    msort(Keyed, Sorted),
    findall(X, member(_-_-X, Sorted), Ys1),
    Ys1 == Ys,
    findall(I, member(_-I-_, Sorted), Order),
    forall(nth1(J, Order, I), ( nth1(I, Ps, P), P =:= J )).

% value_precede_chain(Values, Xs).
gen_precede(S, Vals-Xs) :-
    ld_between(0, 4, NV),
    length(Vals, NV),
    ints(Vals, S),
    ld_between(0, 4, N),
    ld_values(S, N, Xs).

post_precede(Vals-Xs) :- value_precede_chain(Vals, Xs).

% An element that takes the K-th value (K >= 2) has an earlier element
% that takes the (K-1)-th.
holds_precede(Vals-Xs) :-
    \+ ( nth1(K, Vals, V), K >= 2, K0 is K - 1, nth1(K0, Vals, V0),
         append(Before, [X|_], Xs), X =:= V,
         \+ ( member(Y, Before), Y =:= V0 ) ).
