% The counting constraints of library(clpfd): their cases and errors as a
% table, and seeded random problems whose solutions through labeling must
% equal those of enumerating the domains and checking each constraint.

case(lcc_claims, [X, Y, DZ], ( X in 1..2, Y in {1, 3}, Z in 2..3, local_cardinality([X, Y, Z], [1-2, 2-_, 3-_]),
     fd_dom(Z, DZ) ), [[1, 1, 2..3]]).
case(lcc_full, [Y, Z], ( [Y, Z] ins 1..2, local_cardinality([1, Y, Z], [1-1, 2-_]) ), [[2, 2]]).
case(lcc_counts, [C1, C2], local_cardinality([1, 2, 2], [1-C1, 2-C2, 3-_]), [[1, 2]]).
case(lcc_keys_only, D, ( local_cardinality([X], [2-_, 5-_]), fd_dom(X, D) ), [2\/5]).
case(lcc_unsorted_keys, [X, C], ( local_cardinality([X, 3], [3-C, 1-1]) ), [[1, 1]]).
case(lcc_no_vars, [C], local_cardinality([], [4-C]), [[0]]).
case(lcc_labels, [X, Y], ( local_cardinality([X, Y], [0-1, 1-1]), label([X, Y]) ), [[0, 1], [1, 0]]).
case(lcc_fails, x, local_cardinality([_, _], [1-0, 2-1]), []).
case(lcc_duplicate_key, x, local_cardinality([_], [1-_, 1-_]), error(domain_error(distinct_keys, [1-_, 1-_]))).
case(lcc_pair_type, x, local_cardinality([_], [foo]), error(type_error(pair, foo))).
case(lcc_key_var, x, local_cardinality([_], [_-1]), error(instantiation_error)).
case(lcc_key_type, x, local_cardinality([_], [a-1]), error(type_error(integer, a))).
case(lcc_count_type, x, local_cardinality([_], [1-a]), error(type_error(integer, a))).
case(lcc_list, x, local_cardinality(_, [1-1]), error(instantiation_error)).
case(lcc_var_type, x, local_cardinality([a], [1-1]), error(type_error(integer, a))).
case(nvalue_bounds, D, ( X in 1..2, nvalue(N, [1, X, 3]), fd_dom(N, D) ), [2..3]).
case(nvalue_disjoint, N, ( X in 1..2, Y in 3..4, Z in 5..6, nvalue(N, [X, Y, Z]) ), [3]).
case(nvalue_at_matching, [D1, Z], ( [X, Y] ins 1..2, Z in 1..3, nvalue(3, [X, Y, Z]), fd_dom(X, D1) ), [[1..2, 3]]).
case(nvalue_all_fixed, N, nvalue(N, [4, 2, 4]), [2]).
case(nvalue_empty, N, nvalue(N, []), [0]).
case(nvalue_one, N, nvalue(N, [_]), [1]).
case(nvalue_labels, [X, Y], ( [X, Y] ins 0..1, nvalue(1, [X, Y]), label([X, Y]) ), [[0, 0], [1, 1]]).
case(nvalue_too_many, x, ( [X, Y] ins 0..1, nvalue(3, [X, Y]) ), []).
% Infinite domains: N is the sum of Booleans; the residual goals of a
% bounded nvalue/2, posted in their order (nvalue/2 before the domains),
% have the same solutions.
case(nvalue_infinite, [D, L], ( X #> 0, nvalue(N, [X, 1]), fd_dom(N, D), X #=< 3, findall(X-N, label([X, N]), L) ),
     [[1..2, [1-1, 2-2, 3-2]]]).
case(nvalue_unbounded, L, ( nvalue(N, [X, Y]), X = 4, findall(N, ( Y in 3..5, label([Y, N]) ), L) ), [[2, 1, 2]]).
case(nvalue_residual_order, L, ( X in 1..3, Y in 2..5, nvalue(N, [X, Y]), copy_term([N, X, Y], [N1, X1, Y1], Gs),
     reverse(Gs, Rs), maplist(call, Rs), findall(N1-X1-Y1, label([N1, X1, Y1]), L1),
     findall(N-X-Y, label([N, X, Y]), L), L1 == L ), [[1-2-2, 1-3-3, 2-1-2, 2-1-3, 2-1-4, 2-1-5, 2-2-3, 2-2-4, 2-2-5,
     2-3-2, 2-3-4, 2-3-5]]).
case(nvalue_type, x, nvalue(a, [1]), error(type_error(integer, a))).
% Domains as wide as the small integers.
case(nvalue_wide, [D, N1, N2], ( X in 0..1152921504606846975, Y in -1152921504606846976..0, nvalue(N, [X, Y]),
     fd_dom(N, D), \+ \+ ( X = 0, Y = 0, N1 = N ), \+ \+ ( X = 5, Y = -5, N2 = N ) ), [[1..2, _, _]]).
case(nvalue_wide_labels, L, ( X in 0..1152921504606846975, Y in -1152921504606846976..0, nvalue(1, [X, Y]),
     findall(X-Y, label([X, Y]), L) ), [[0-0]]).
% A variable in several places.
case(nvalue_repeated, L, ( findall(N-X, ( X in 1..3, nvalue(N, [X, X, 2]), label([N, X]) ), L) ), [[1-2, 2-1, 2-3]]).
case(nvalue_count_inside, L, ( findall(N, ( N in 0..3, nvalue(N, [N, 1]), label([N]) ), L) ), [[1, 2]]).
case(lcc_repeated, L, ( findall([X, C], ( local_cardinality([X, X], [1-C, 2-X]), label([X, C]) ), L) ),
     [[[2, 0]]]).
case(nvalue_list, x, nvalue(_, [1|_]), error(instantiation_error)).

test(differential, differential).

differential :-
    bb_put(seed, 208),
    forall(between(1, 300, I), labeling_matches_enumeration(I)).

holds(local_cardinality(Xs, Pairs)) :-
    forall(member(X, Xs), memberchk(X-_, Pairs)),
    forall(member(K-C, Pairs), ( include(==(K), Xs, Ks), length(Ks, L), L =:= C )).
holds(nvalue(N, Xs)) :- sort(Xs, S), length(S, L), L =:= N.

% The generator: one constraint over 2 to 5 variables.
problem(Vars, Doms, C) :-
    random(2, K),
    random_between(2, 5, N),
    length(Vars, N),
    domains(Vars, Doms),
    constraint(K, Vars, C).

domains([], []).
domains([_|Vs], [D|Ds]) :-
    random_between(-1, 2, L), random_between(0, 3, W), H is L + W,
    random(3, R),
    (   R =:= 0, W >= 2 -> M is L + 1, M1 is M + 1, D = (L..L) \/ (M1..H) ; D = L..H ),
    domains(Vs, Ds).

% local_cardinality: the last one or two variables are counts of keys drawn
% from -1..3.
constraint(0, Vars, local_cardinality(Xs, Pairs)) :-
    length(Vars, N),
    (   N >= 4 -> K = 2 ; K = 1 ),
    length(Cs, K),
    append(Xs, Cs, Vars),
    keys(K, Keys),
    pairs_counts(Keys, Cs, Pairs).
constraint(1, [N|Xs], nvalue(N, Xs)).

keys(K, Keys) :-
    random_between(-1, 2, A),
    (   K =:= 1 -> Keys = [A] ; random_between(1, 2, D), B is A + D, Keys = [B, A] ).

pairs_counts([], [], []).
pairs_counts([K|Ks], [C|Cs], [K-C|Ps]) :- pairs_counts(Ks, Cs, Ps).
