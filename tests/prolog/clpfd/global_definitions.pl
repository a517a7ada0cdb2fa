% The global constraints of the seeded hunts, drawn over a pool of
% variables: make(Kind, Pool, Post, Check) gives a constraint Post and
% Check, its definition on integers. Arguments take the pool's variables,
% repeated, and a few integers. Loaded by the hunts that need them.

:- use_module(library(random)).
:- discontiguous make/4.


random_member_of(L, X) :- random_member(X, L).
arg_term(Pool, T) :- random_between(0, 4, K), ( K =:= 0 -> random_between(-1, 2, T) ; random_member(T, Pool) ).
arg_terms(N, Pool, Ts) :- length(Ts, N), maplist(arg_term(Pool), Ts).
pool_vars(N, Pool, Vs) :- length(Vs, N), maplist(random_member_of(Pool), Vs).
% Lists run up to hunt_wider (on the blackboard) longer than the kind draws.
size(Lo, Hi, N) :- ( bb_get(hunt_wider, W) -> true ; W = 0 ), Hi1 is Hi + W, random_between(Lo, Hi1, N).

make(distinct, P, all_distinct(Xs), all_differ(Xs)) :- size(2, 4, N), arg_terms(N, P, Xs).
make(different, P, all_different(Xs, [consistency(C)]), all_differ(Xs)) :-
    size(2, 4, N), arg_terms(N, P, Xs), random_member(C, [value, domain, bounds]).
make(element, P, element(I, L, V), ( nth1(I, L, V0), V0 =:= V )) :-
    size(1, 3, N), arg_terms(N, P, L), random_member(I, P),
    random_member(V, [I|L]).
make(element_member, P, element_member(X, L), ( member(Y, L), Y =:= X )) :-
    size(1, 3, N), arg_terms(N, P, L), random_member(X, P).
make(gcc, P, global_cardinality(Xs, Pairs), gcc_holds(Xs, Pairs)) :-
    size(1, 3, N), pool_vars(N, P, Xs),
    random_member(Keys, [[0, 1, 2], [-1, 1, 3], [1, 2], [0, 1]]),
    maplist(count_pair(P), Keys, Pairs).
make(gcc_options, P, global_cardinality(Xs, Pairs, [consistency(C)]), gcc_holds(Xs, Pairs)) :-
    size(1, 4, N), arg_terms(N, P, Xs),
    random_member(Keys, [[0, 1, 2], [-1, 1, 3], [1, 2, 3]]),
    maplist(count_pair(P), Keys, Pairs), random_member(C, [domain, value, global]).
make(table, P, table(Ts, Rel, [method(M)]), forall(member(T, Ts), memberchk(T, Rel))) :-
    random_member(W-M, [2-ac3, 2-compact, 2-mdd, 3-compact, 3-mdd]),
    size(1, 2, N), length(Ts, N), maplist(arg_terms(W, P), Ts),
    length(T0, W),
    findall(T0, ( maplist(between(-2, 3), T0), random_between(0, 5, 0) ), Rel0),
    (   Rel0 == [] -> length(R1, W), maplist(=(1), R1), Rel = [R1] ; Rel = Rel0 ).
make(lex_twice, P, lex_chain([L, M, L]), ( lex_le(L, M), lex_le(M, L) )) :-
    size(1, 3, N), arg_terms(N, P, L), arg_terms(N, P, M).
make(lex_strict, P, lex_chain([L, M], [op(#<)]), lex_lt(L, M)) :-
    size(1, 3, N), arg_terms(N, P, L), pool_vars(N, P, M0), random_member(M, [L, M0]).
make(sorting, P, sorting(Xs, Ps, Ys), sorted(Xs, Ps, Ys)) :-
    size(1, 2, N), pool_vars(N, P, Xs), pool_vars(N, P, Ps), pool_vars(N, P, Ys).
make(serialized, P, serialized(Ss, Ds), apart_all(Ss, Ds)) :-
    size(2, 3, N), pool_vars(N, P, Ss), length(Ds, N), maplist(random_between(0, 2), Ds).
make(disjunctive, P, disjunctive(Ts), disjoint_tasks(Ts)) :-
    size(2, 3, N), numlist(1, N, Ids), maplist(task(P), Ids, Ts).
make(circuit, P, circuit(Xs), circuit_holds(Xs)) :- size(1, 3, N), pool_vars(N, P, Xs).
make(subcircuit, P, subcircuit(Xs), subcircuit_holds(Xs)) :- size(1, 3, N), pool_vars(N, P, Xs).
make(nvalue, P, nvalue(K, Xs), ( sort(Xs, S), length(S, K0), K0 =:= K )) :-
    size(1, 4, N), arg_terms(N, P, Xs), random_member(K, P).
make(chain, P, chain(Xs, R), chain_holds(Xs, R)) :-
    size(2, 4, N), pool_vars(N, P, Xs), random_member(R, [#<, #=<, #>, #>=]).
make(sum, P, sum(Xs, R, V), compare_sum(Cs, Xs, R, V)) :-
    size(1, 4, N), arg_terms(N, P, Xs), random_member(V, P), length(Cs, N), maplist(=(1), Cs),
    random_member(R, [#=, #\=, #<, #>=]).
make(scalar, P, scalar_product(Cs, Xs, R, V), compare_sum(Cs, Xs, R, V)) :-
    size(1, 4, N), pool_vars(N, P, Xs), length(Cs, N), maplist(random_between(-2, 2), Cs),
    arg_term(P, V), random_member(R, [#=, #\=, #=<, #>]).
make(tuples, P, tuples_in(Ts, Rel), forall(member(T, Ts), memberchk(T, Rel))) :-
    size(1, 2, N), length(Ts, N), maplist(arg_terms(2, P), Ts),
    findall([X, Y], ( between(-2, 3, X), between(-2, 3, Y), random_between(0, 3, 0) ), Rel0),
    (   Rel0 == [] -> Rel = [[1, 1]] ; Rel = Rel0 ).
make(minimum, P, minimum(M, Xs), ( min_list(Xs, M0), M0 =:= M )) :-
    size(1, 3, N), arg_terms(N, P, Xs), random_member(M, P).
make(maximum, P, maximum(M, Xs), ( max_list(Xs, M0), M0 =:= M )) :-
    size(1, 3, N), arg_terms(N, P, Xs), random_member(M, P).
make(precede, P, value_precede_chain(Vs, Xs), precedes(Vs, Xs)) :-
    size(2, 3, NV), length(Vs, NV), maplist(random_between(-1, 3), Vs),
    size(1, 4, N), arg_terms(N, P, Xs).
make(all_equal_reif, P, all_equal_reif(Xs, B), ( B =:= 0, \+ all_same(Xs) ; B =:= 1, all_same(Xs) )) :-
    size(1, 3, N), arg_terms(N, P, Xs), random_member(B, P).

make(keysorting, P, keysorting(Xs, Ys, [keys(K)]), keysorted(K, Xs, Ys)) :-
    size(1, 3, N), length(Xs, N), length(Ys, N), maplist(arg_terms(2, P), Xs), maplist(arg_terms(2, P), Ys),
    random_between(0, 2, K).
make(cumulative, P, cumulative(Ts, [limit(L)]), ( disjoint_tasks_under(Ts, L) )) :-
    size(1, 3, N), numlist(1, N, Ids), maplist(task(P), Ids, Ts0), maplist(height(P), Ts0, Ts), arg_term(P, L).

height(P, task(S, D, E, _, Id), task(S, D, E, H, Id)) :- arg_term(P, H).
count_pair(P, K, K-C) :- arg_term(P, C).
task(P, Id, task(S, D, E, 1, Id)) :-
    random_member(S, P), random_between(0, 3, K), ( K =:= 0 -> random_between(0, 2, D) ; random_member(D, P) ),
    random_member(E, P).

% --------------------------------------------------------------------
% The definitions on integers.

all_differ(Xs) :- msort(Xs, S), sort(Xs, S).
all_same([]).
all_same([X|Xs]) :- forall(member(Y, Xs), Y =:= X).

gcc_holds(Xs, Pairs) :-
    forall(member(X, Xs), memberchk(X-_, Pairs)),
    forall(member(K-C, Pairs), ( include(==(K), Xs, Ks), length(Ks, C0), C0 =:= C )).

lex_le([], []).
lex_le([X|Xs], [Y|Ys]) :- ( X < Y -> true ; X =:= Y, lex_le(Xs, Ys) ).
lex_lt([X|Xs], [Y|Ys]) :- ( X < Y -> true ; X =:= Y, lex_lt(Xs, Ys) ).

% Ys ascending, Ps a permutation of 1..N, the I-th of Xs the Ps[I]-th of Ys.
sorted(Xs, Ps, Ys) :-
    length(Xs, N), msort(Ys, Ys), numlist(1, N, Is), msort(Ps, Is),
    forall(nth1(I, Xs, X), ( nth1(I, Ps, P), nth1(P, Ys, Y), Y =:= X )).

apart_all(Ss, Ds) :-
    forall(( nth1(I, Ss, S1), nth1(I, Ds, D1), nth1(J, Ss, S2), nth1(J, Ds, D2), I < J ),
           ( S1 + D1 =< S2 ; S2 + D2 =< S1 )).

disjoint_tasks(Ts) :-
    forall(member(task(S, D, E, _, _), Ts), ( D >= 0, S + D =:= E )),
    forall(( nth1(I, Ts, task(S1, D1, E1, _, _)), nth1(J, Ts, task(S2, D2, E2, _, _)), I < J, D1 > 0, D2 > 0 ),
           ( E1 =< S2 ; E2 =< S1 )).

% Ys is Xs sorted stably on the first K elements of the tuples.
keysorted(K, Xs, Ys) :-
    findall(Key-X, ( member(X, Xs), length(Key, K), append(Key, _, X) ), KXs),
    keysort(KXs, Sorted), findall(Y, member(_-Y, Sorted), Ys0),
    maplist(same_tuple, Ys0, Ys).
same_tuple(T, U) :- maplist(=:=, T, U).

% Tasks of non-negative durations and heights, the ends the starts plus
% the durations, the heights of the tasks running at each start at most L.
disjoint_tasks_under(Ts, L) :-
    L >= 0,
    forall(member(task(S, D, E, H, _), Ts), ( D >= 0, H >= 0, S + D =:= E )),
    forall(member(task(T, _, _, _, _), Ts),
           ( findall(H, ( member(task(S, D, _, H, _), Ts), S =< T, T < S + D ), Hs), sum_list(Hs, U), U =< L )).

successors_ok(Xs) :- length(Xs, N), forall(member(X, Xs), between(1, N, X)), all_differ(Xs).
circuit_holds(Xs) :- successors_ok(Xs), length(Xs, N), ( N =:= 1 -> true ; tour(Xs, 1, 1, 0, N) ).
subcircuit_holds(Xs) :-
    successors_ok(Xs),
    findall(I, ( nth1(I, Xs, J), I =\= J ), Moved),
    ( Moved = [] -> true ; Moved = [F|_], length(Moved, K), tour(Xs, F, F, 0, K) ).
% From I, the successors come back to First after exactly N steps.
tour(Xs, First, I, C, N) :- nth1(I, Xs, J), C1 is C + 1, ( J =:= First -> C1 =:= N ; C1 < N, tour(Xs, First, J, C1, N) ).

chain_holds([X, Y|Zs], R) :- !, compare_values(R, X, Y), chain_holds([Y|Zs], R).
chain_holds(_, _).

compare_sum(Cs, Xs, R, V) :- foldl(weigh, Cs, Xs, 0, S), compare_values(R, S, V).
weigh(C, X, A0, A) :- A is A0 + C * X.

% For every K >= 2 in Values, an element taking the K-th value has an
% earlier one taking the (K-1)-th.
precedes(Vs, Xs) :-
    forall(( nth1(K, Vs, V), K >= 2, nth1(J, Xs, X), X =:= V ),
           ( K1 is K - 1, nth1(K1, Vs, U), nth1(I, Xs, Y), I < J, Y =:= U )).

% --------------------------------------------------------------------
% Further constraints, drawn by the hunt of combined globals.

make(minimum_arg, P, minimum_arg(Xs, I), extreme_at(min, Xs, I)) :-
    size(1, 3, N), arg_terms(N, P, Xs), random_member(I, P).
make(maximum_arg, P, maximum_arg(Xs, I), extreme_at(max, Xs, I)) :-
    size(1, 3, N), arg_terms(N, P, Xs), random_member(I, P).
make(bool_and, P, bool_and(Ls, R), ( bools(Ls, R, Vs), min_list(Vs, V), V =:= R )) :- literals(P, Ls, R).
make(bool_or, P, bool_or(Ls, R), ( bools(Ls, R, Vs), max_list(Vs, V), V =:= R )) :- literals(P, Ls, R).
make(bool_xor, P, bool_xor(Ls, R), ( bools(Ls, R, Vs), sum_list(Vs, V), V mod 2 =:= R )) :- literals(P, Ls, R).
make(if_then_else, P, if_then_else(C, T, E, R), ( C =:= 1, R =:= T ; C =:= 0, R =:= E )) :-
    random_member(C, P), arg_term(P, T), arg_term(P, E), random_member(R, P).
make(bool_channel, P, bool_channel(Ls, Y, Rel, Off), channelled(Ls, Y, Rel, Off)) :-
    size(1, 3, N), pool_vars(N, P, Ls), random_member(Y, P),
    random_member(Rel, [#=, #\=, #<, #=<, #>, #>=]), random_between(-2, 1, Off).
make(assignment, P, assignment(Xs, Ys), ( successors_ok(Xs), forall(nth1(I, Xs, J), ( nth1(J, Ys, K), K =:= I )) )) :-
    size(1, 3, N), pool_vars(N, P, Xs), pool_vars(N, P, Ys).
make(bin_packing, P, bin_packing(Is, [bin(1, L1), bin(2, L2)]), packed(Is, [1-L1, 2-L2])) :-
    size(1, 3, N), length(Is, N), maplist(item(P), Is), arg_term(P, L1), arg_term(P, L2).
make(circuit_preds, P, circuit(Xs, Ys), ( circuit_holds(Xs), forall(nth1(I, Xs, J), ( nth1(J, Ys, K), K =:= I )) )) :-
    size(1, 3, N), pool_vars(N, P, Xs), pool_vars(N, P, Ys).

item(P, item(B, S)) :- random_member(B, P), random_between(0, 2, S).
literals(P, Ls, R) :-
    size(1, 3, N), length(Ls, N), maplist(literal(P), Ls), random_member(R, P).
literal(P, L) :- random_between(0, 3, K), arg_term(P, X), ( K =:= 0 -> L = (#\ X) ; L = X ).

% The values of the literals, each 0 or 1 (a negation the opposite), and
% R 0 or 1.
bools(Ls, R, Vs) :- ( R =:= 0 ; R =:= 1 ), maplist(bool_value, Ls, Vs).
bool_value(#\ X, V) :- !, ( X =:= 0 ; X =:= 1 ), V is 1 - X.
bool_value(X, X) :- ( X =:= 0 ; X =:= 1 ).

% I is the position of the first smallest (largest) of Xs.
extreme_at(M, Xs, I) :-
    ( M == min -> min_list(Xs, E) ; max_list(Xs, E) ),
    nth1(I0, Xs, X), X =:= E, !, I =:= I0.

channelled(Ls, Y, Rel, Off) :-
    forall(nth1(I, Ls, B), ( ( B =:= 0 ; B =:= 1 ), V is I + Off, ( compare_values(Rel, Y, V) -> B =:= 1 ; B =:= 0 ) )).

% Every item in a bin, each bin's load the sum of its items' sizes.
packed(Is, Loads) :-
    forall(member(item(B, _), Is), memberchk(B-_, Loads)),
    forall(member(N-L, Loads), ( findall(S, member(item(N, S), Is), Ss), sum_list(Ss, L0), L0 =:= L )).

% The domains and the residual goals of the variables.
state(Pool, Doms-Copy-Gs) :-
    maplist(dom_of, Pool, Doms),
    copy_term(Pool, Copy, Gs).
dom_of(X, D) :- ( var(X) -> fd_dom(X, D) ; D = X ).

% Join tried and undone: in findall/3, under \+ and through catch/3, each
% with a labeling.
probe(Join, O, Pool) :-
    findall(Pool, ( Join, labeling(O, Pool) ), _),
    \+ \+ Join,
    \+ ( Join, labeling(O, Pool), fail ),
    catch(( Join, labeling(O, Pool), throw(probe) ), probe, true).
