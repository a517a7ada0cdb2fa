% The order constraints of library(clpfd): their cases and errors as a
% table, and seeded random problems whose solutions through labeling must
% equal those of enumerating the domains and checking each constraint.

case(lex_equal_prefix, [DA, DB], ( [A, B] ins 0..3, lex_chain([[1, A], [1, B]]), A #> 1, fd_dom(B, DB), fd_dom(A, DA) ),
     [[2..3, 2..3]]).
case(lex_lookahead, [DA, DB], ( [A, B] ins 0..3, lex_chain([[A, 2], [B, 1]]), fd_dom(A, DA), fd_dom(B, DB) ),
     [[0..2, 1..3]]).
case(lex_strict_equal, x, lex_chain([[1, 2], [1, 2]], [op(#<)]), []).
case(lex_equal, x, lex_chain([[1, 2], [1, 2]]), [x]).
case(lex_labels, [A, B], ( [A, B] ins 0..2, lex_chain([[A], [1], [B]], [op(#<)]), label([A, B]) ), [[0, 2]]).
case(lex_increasing, [A, B], ( [A, B] ins 0..2, lex_chain([[A, B]], [increasing]), label([A, B]) ),
     [[0, 1], [0, 2], [1, 2]]).
case(lex_among, V, ( V = [_, _], V ins 0..1, lex_chain([V], [among(1, 1, [1])]), label(V) ), [[0, 1], [1, 0]]).
case(lex_empty, x, lex_chain([]), [x]).
case(lex_lengths, x, lex_chain([[_], [_, _]]), error(domain_error(same_length_lists, [_, _]))).
case(lex_option, x, lex_chain([[_]], [op(#>)]), error(domain_error(lex_chain_option, op(#>)))).
case(lex_option_var, x, lex_chain([[_]], [_]), error(instantiation_error)).
case(lex_among_partial, x, lex_chain([[_]], [among(_, 1, [1])]), error(instantiation_error)).
case(lex_options_list, x, lex_chain([[_]], foo), error(type_error(list, foo))).
case(lex_vectors, x, lex_chain(_), error(instantiation_error)).
case(lex_element, x, lex_chain([[a]]), error(type_error(integer, a))).
% Variables without bounds: the chain is posted, the side conditions want
% bounded domains.
case(lex_unbounded, x, lex_chain([[_, _], [_, _]]), [x]).
case(lex_unbounded_chain, x, lex_chain([[_, _], [_, _], [_, _]], [op(#<)]), [x]).
% Posting leaves no choice point, whatever the options.
case(lex_options_deterministic, Ds, ( findall(D, ( member(O, [[], [increasing], [op(#<), increasing], [increasing, among(0, 1, [2])],
                                                            [among(0, 1, [2]), increasing, op(#=<)]]),
                                                  [A, B] ins 0..3,
                                                  call_cleanup(lex_chain([[A], [B]], O), Det = true),
                                                  ( Det == true -> D = det ; D = open(O) ) ), Ds) ),
     [[det, det, det, det, det]]).
case(lex_unbounded_increasing, x, lex_chain([[_, _], [_, _]], [increasing]), error(instantiation_error)).
case(lex_unbounded_among, x, ( X in 0..sup, lex_chain([[X, _]], [among(1, 2, [3])]) ), error(instantiation_error)).
% The residual goals posted again in their order give the solutions of the
% chain: a chain with side conditions comes after the domains of all its
% variables (it came after the first one's domain only, and raised an
% instantiation error).
case(lex_residual_increasing, L, ( [A, B, C] ins 0..1, lex_chain([[A], [B], [C]], [increasing]), residual_labels([A, B, C], L) ),
     [[[0, 0, 0], [0, 0, 1], [0, 1, 1], [1, 1, 1]]]).
case(lex_residual_among, L, ( [A, B] ins 0..1, lex_chain([[A, B], [B, A]], [among(1, 1, [1])]), residual_labels([A, B], L) ),
     [[[0, 1]]]).
case(lex_residual_strict, L, ( [A, B] ins 0..2, lex_chain([[B], [A]], [op(#<), increasing]), residual_labels([A, B], L) ),
     [[[1, 0], [2, 0], [2, 1]]]).
case(lex_residual_unified, L, ( X in -1..3, Y in 0..1, Z in 0..2, W in 0..2, lex_chain([[X], [Z], [W]], [increasing]),
     X = Y, Z = Y, residual_labels([X, W], L) ), [[[0, 0], [0, 1], [0, 2], [1, 1], [1, 2]]]).

residual_labels(Vs, L) :- copy_term(Vs, Cs, Gs), maplist(call, Gs), findall(Cs, label(Cs), L).

% One element per vector, at the end of the small integers.
case(lex_one_limit, L, ( X in -1152921504606846976.. -1152921504606846975,
     findall(X, lex_chain([[X], [-1152921504606846976]], [op(#<)]), L) ), [[]]).
case(lex_one_strict, D, ( X in 0..9, lex_chain([[X], [5]], [op(#<)]), fd_dom(X, D) ), [0..4]).
% A variable in several places.
case(lex_repeated, L, ( [X, Y] ins 0..2, findall([X, Y], ( lex_chain([[X, X], [Y, X]], [op(#<)]), label([X, Y]) ), L) ),
     [[[0, 1], [0, 2], [1, 2]]]).
case(lex_repeated_increasing, x, ( X in 0..3, lex_chain([[X, X]], [increasing]) ), []).
% One variable at the same place of two neighbouring vectors: that place is
% equal, the rest decides (these ran for ever, each round lifting a bound).
case(lex_shared_place, x, ( lex_chain([[X, Z], [Z, Y]]), lex_chain([[Z, Y], [Z, X]]),
     X in -2.. -1, Y in 2..3 ), []).
case(lex_shared_place_sum, x, ( lex_chain([[Y, X], [Y, Y]]), scalar_product([-2, -2, -1], [X, Y, X], #>=, Y),
     X in 1..3, Y in 0..0 ), []).
case(lex_shared_place_posted, x, ( X in -2.. -1, Y in 2..3, lex_chain([[Z, Y], [Z, X]]) ), []).
% A chain of three vectors or more over unbounded domains, whose order and
% strict tails move a bound a step a round towards the unbounded end: no
% solution, found at once (these ran for ever).
case(lex_unbounded_cycle, G, ( member(G, [constants, bound_first, bound_later, maxima]),
                               (   G == constants -> lex_chain([[1, A], [B, 2], [A, A], [B, -1]])
                               ;   G == bound_first -> B #>= 1, lex_chain([[B, 2], [A, A], [B, -1]])
                               ;   G == bound_later -> lex_chain([[B, 2], [A, A], [B, -1]]), B #>= 1
                               ;   [A, B, C] ins inf..1, lex_chain([[B, 2], [A, A], [C, -1], [B, A]])
                               ) ), []).
case(lex_shared_chain, L, ( [A, B, C] ins 0..2, findall([A, B, C], ( lex_chain([[A, B], [A, C], [B, C]]), label([A, B, C]) ), L) ),
     [[[0, 0, 0], [0, 0, 1], [0, 0, 2], [0, 1, 1], [0, 1, 2], [0, 2, 2], [1, 1, 1], [1, 1, 2], [1, 2, 2], [2, 2, 2]]]).
case(lex_shared_all_strict, x, lex_chain([[X, 1], [X, 1]], [op(#<)]), []).
case(lex_shared_all, x, lex_chain([[X, Y], [X, Y]]), [x]).
case(sorting_repeated, L, ( findall([X, P], ( X in 1..3, sorting([X, 2], P, [X, _]), label([X|P]) ), L) ),
     [[[1, [1, 2]], [2, [1, 2]], [2, [2, 1]]]]).
case(assignment_repeated, x, assignment([X, X], _), []).
case(keysort_repeated, Ys, ( X in 1..2, keysorting([[X, 5], [X, 3]], Ys), X = 2 ), [[[2, 5], [2, 3]]]).
case(chain_prunes, [DX, DY], ( [X, Y] ins 0..3, chain([X, Y, 2], #<), fd_dom(X, DX), fd_dom(Y, DY) ), [[0..0, 1..1]]).
case(chain_down, L, findall([X, Y], ( [X, Y] ins 0..2, chain([X, Y], #>=), label([X, Y]) ), L),
     [[[0, 0], [1, 0], [1, 1], [2, 0], [2, 1], [2, 2]]]).
case(chain_equal, D, ( X in 1..5, chain([X, Y, 3], #=), fd_dom(Y, D) ), [3..3]).
case(chain_repeated, L, findall(R, ( member(R, [#<, #=<, #>, #>=, #=]), chain([X, Y, X], R), X = 1, Y = 1 ), L),
     [[#=<, #>=, #=]]).
case(chain_limits, L, ( X in 1152921504606846974..1152921504606846975, findall(X, chain([X, 1152921504606846975], #<), L) ),
     [[1152921504606846974]]).
case(chain_short, x, ( chain([], #<), chain([_], #>) ), [x]).
case(chain_relation, x, chain([_], #\=), error(domain_error(chain_relation, #\=))).
case(chain_relation_type, x, chain([_], 3), error(type_error(atom, 3))).
case(chain_relation_var, x, chain([_], _), error(instantiation_error)).
case(chain_list, x, chain(_, #<), error(instantiation_error)).
case(chain_element, x, chain([a], #<), error(type_error(integer, a))).
case(sorting_fixed, [P, Y], ( sorting([3, 1, 2], P, Y) ), [[[3, 1, 2], [1, 2, 3]]]).
case(sorting_ties, P, ( sorting([2, 1, 2], P, _), label(P) ), [[2, 1, 3], [3, 1, 2]]).
case(sorting_bounds, [DY1, DY2], ( [X1, X2] ins 0..9, X1 #> 5, X2 #< 3, sorting([X1, X2], _, [Y1, Y2]), fd_dom(Y1, DY1),
     fd_dom(Y2, DY2) ), [[0..2, 6..9]]).
case(sorting_labels, [X, P], ( X in 0..3, sorting([X, 2], P, [1, _]), label(P) ), [[1, [1, 2]]]).
case(sorting_lengths, x, sorting([_], [_, _], _), []).
case(sorting_type, x, sorting([a], _, _), error(type_error(integer, a))).
case(sorting_list, x, sorting(_, [_], [_]), error(instantiation_error)).
case(sorting_partial, x, sorting([_], [_|_], [_]), error(instantiation_error)).
case(assignment_inverse, Ys, assignment([2, 3, 1], Ys), [[3, 1, 2]]).
case(assignment_prunes, DY, ( assignment([X, _Y, Z], [A, B, _C]), X #\= 2, Z = 2, fd_dom(B, DY), A = 2 ), [3..3]).
case(assignment_labels, Xs, ( Xs = [_, _], assignment(Xs, Xs), label(Xs) ), [[1, 2], [2, 1]]).
case(assignment_lengths, x, assignment([_], [_, _]), []).
case(assignment_type, x, assignment([a], _), error(type_error(integer, a))).
case(keysort_type, Ys, keysorting([[2, a1], [1, b], [2, a0]], Ys), error(type_error(integer, a1))).
case(keysort_fixed, [Ys, Ps], keysorting([[2, 5], [1, 7], [2, 3]], Ys, [permutation(Ps)]),
     [[[[1, 7], [2, 5], [2, 3]], [2, 1, 3]]]).
case(keysort_keys2, Ys, keysorting([[2, 5], [1, 7], [2, 3]], Ys, [keys(2)]), [[[1, 7], [2, 3], [2, 5]]]).
case(keysort_prunes, D, ( X in 0..9, keysorting([[X, 1], [4, 2]], [[A, _], _]), A #< 4, fd_dom(X, D) ), [0..3]).
case(keysort_option, x, keysorting([[1]], _, [foo]), error(domain_error(keysorting_option, foo))).
case(keysort_keys, x, keysorting([[1]], _, [keys(2)]), error(domain_error(keysorting_option, keys(2)))).
case(keysort_option_var, x, keysorting([[1]], _, [keys(_)]), error(instantiation_error)).
case(keysort_lengths, x, keysorting([[1], [2, 3]], _), error(domain_error(same_length_lists, [2, 3]))).
% Fixed places make each X the Y at its place and Ys ordered: a variable in
% Xs and in Ys whose order conflicts fails at once (the propagator held the
% two as two, and moved their bounds a step a round without end over
% unbounded domains). A variable twice in Ps is a permutation of none.
case(keysort_placed_shared, x, keysorting([[_], [B]], [[_], [B]], [permutation([2, 1])]), []).
case(keysort_placed_propagated, x, keysorting([[V], [V]], [[V], [_]], [permutation([_, 1])]), []).
case(keysort_placed_prunes, D, ( keysorting([[X, 5], [1, 3]], Ys, [permutation([2, 1])]), Ys = [[1, 3], [Z, 5]], Z == X,
     fd_dom(X, D) ), [2..sup]).
case(keysort_placed_keys0, x, keysorting([[_, 5], [1, 3]], _, [permutation([2, 1]), keys(0)]), []).
case(keysort_repeated_places, x, keysorting([[_], [_]], _, [permutation([P, P])]), []).
case(sorting_repeated_places, x, sorting([_, _], [P, P], _), []).
case(sorting_placed_shared, x, ( A #< B, sorting([A, B], [1, 2], [_, A]) ), []).
case(sorting_placed, L, findall(A-B-C, ( [A, B] ins 0..2, sorting([A, B], [2, 1], [C, A]), label([A, B]) ), L),
     [[0-0-0, 1-0-0, 1-1-1, 2-0-0, 2-1-1, 2-2-2]]).
% Ps fixed after the propagator is posted: an element and the one at its
% place, or neighbours in Ys, that differ by a constant against the order
% fail (the propagator held them as two records, kept equal up to a
% constant, and moved their bounds a step a round without end).
case(keysort_placed_later, x, ( keysorting([[_], [B]], [[_], [B]], [permutation(Ps)]), Ps = [2, 1] ), []).
case(keysort_placed_later_offset, x, ( keysorting([[A], [_]], [[_], [B]], [permutation(Ps)]), B #= A + 1,
     Ps = [2, 1] ), []).
case(keysort_placed_later_keys2, x, ( keysorting([[_, 1], [B, 2]], [[_, _], [B, _]], [keys(2), permutation(Ps)]),
     Ps = [2, 1] ), []).
case(keysort_placed_later_holds, L, findall(A-B-C, ( keysorting([[A], [B]], [[C], [B]], [permutation(Ps)]),
     [A, B, C] ins 0..2, Ps = [1, 2], label([A, B, C]) ), L), [[0-0-0, 0-1-0, 0-2-0, 1-1-1, 1-2-1, 2-2-2]]).
case(sorting_placed_later, x, ( sorting([_, B], Ps, [C, _]), C #= B + 1, Ps = [2, 1] ), []).
case(sorting_placed_later_holds, L, findall(A-B-C-D, ( sorting([A, B], Ps, [C, D]), D #= C + 1, [A, B, C, D] ins 0..2,
     Ps = [1, 2], label([A, B, C, D]) ), L), [[0-1-0-1, 1-2-1-2]]).

test(differential, differential).

differential :-
    bb_put(seed, 206),
    forall(between(1, 300, I), labeling_matches_enumeration(I)).

holds(sorting(Xs, Ps, Ys)) :-
    msort(Xs, Ys),
    msort(Ps, Sorted), length(Ps, N), numlist(1, N, Sorted),
    forall(nth1(I, Xs, X), ( nth1(I, Ps, P), nth1(P, Ys, X) )).
holds(assignment(Xs, Ys)) :-
    length(Xs, N), numlist(1, N, All), msort(Xs, All),
    forall(nth1(I, Xs, J), nth1(J, Ys, I)).
holds(keysorting(Xs, Ys, [keys(K), permutation(Ps)])) :-
    findall(Key-I-X, ( nth1(I, Xs, X), length(Key, K), append(Key, _, X) ), Keyed),
    msort(Keyed, Sorted),
    findall(X, member(_-_-X, Sorted), Ys),
    forall(nth1(I, Xs, X), ( nth1(J, Sorted, _-I-_), nth1(I, Ps, J) )).
holds(lex_chain(Vectors, Options)) :-
    (   memberchk(op(#<), Options) -> strict_chain(Vectors) ; ordered_chain(Vectors) ),
    (   memberchk(increasing, Options) -> forall(member(V, Vectors), increasing(V)) ; true ),
    (   memberchk(among(L, M, Vs), Options)
    ->  forall(member(V, Vectors), ( count_in(V, Vs, K), K >= L, K =< M ))
    ;   true
    ).

ordered_chain(Vectors) :- forall(nextto(X, Y, Vectors), X @=< Y).
strict_chain(Vectors) :- forall(nextto(X, Y, Vectors), X @< Y).
increasing(V) :- forall(nextto(X, Y, V), X < Y).
count_in(V, Vs, K) :- findall(X, ( member(X, V), memberchk(X, Vs) ), In), length(In, K).

problem(Vars, Doms, C) :-
    random(5, K),
    (   K =:= 0 -> sorting_problem(Vars, Doms, C)
    ;   K =:= 2 -> keysorting_problem(Vars, Doms, C)
    ;   K =:= 1 -> assignment_problem(Vars, Doms, C)
    ;   lex_problem(Vars, Doms, C)
    ).

% Keysorting: up to three tuples of one element or two of two, up to W keys,
% and the permutation.
keysorting_problem(Vars, Doms, keysorting(Xs, Ys, [keys(K), permutation(Ps)])) :-
    random_between(1, 2, W),
    (   W =:= 1 -> random_between(1, 3, M) ; random_between(1, 2, M) ),
    random_between(0, W, K),
    N is M * W,
    length(Xs0, N), length(Ys0, N), length(Ps, M),
    append([Xs0, Ys0, Ps], Vars),
    domains(Xs0, DXs), domains(Ys0, DYs), positions(Ps, M, DPs),
    append([DXs, DYs, DPs], Doms),
    mixed(Xs0, Xs1),
    vectors(M, W, Xs1, Xs), vectors(M, W, Ys0, Ys).

% Assignment: one to three items on each side, some of them integers.
assignment_problem(Vars, Doms, assignment(Xs, Ys)) :-
    random_between(1, 3, N),
    length(Xs0, N), length(Ys0, N),
    append(Xs0, Ys0, Vars),
    positions(Xs0, N, DXs), positions(Ys0, N, DYs),
    append(DXs, DYs, Doms),
    mixed(Xs0, Xs), mixed(Ys0, Ys).

% Sorting: one to three items, some of them integers.
sorting_problem(Vars, Doms, sorting(Xs, Ps, Ys)) :-
    random_between(1, 3, N),
    length(Xs0, N), length(Ps, N), length(Ys0, N),
    append([Xs0, Ps, Ys0], Vars),
    domains(Xs0, DXs), domains(Ys0, DYs), positions(Ps, N, DPs),
    append([DXs, DPs, DYs], Doms),
    mixed(Xs0, Xs), mixed(Ys0, Ys).

positions([], _, []).
positions([_|Ps], N, [L..H|Ds]) :- H0 is N + 1, random_between(0, H0, L), random_between(L, H0, H), positions(Ps, N, Ds).

% The generator: one to three vectors of one to three elements (some of
% them integers), an order and now and then a side condition.
lex_problem(Vars, Doms, lex_chain(Vectors, Options)) :-
    random_between(1, 3, C),
    random_between(1, 3, E),
    N is C * E,
    length(Vars, N),
    domains(Vars, Doms),
    mixed(Vars, Mixed),
    vectors(C, E, Mixed, Vectors),
    random(2, S),
    (   S =:= 0 -> Options0 = [] ; Options0 = [op(#<)] ),
    random(6, K),
    (   K =:= 0 -> Options = [increasing|Options0]
    ;   K =:= 1 -> random_between(0, 2, L), M is L + 1, Options = [among(L, M, [0, 2])|Options0]
    ;   Options = Options0
    ).

vectors(0, _, [], []) :- !.
vectors(C, E, Xs, [V|Vs]) :- length(V, E), append(V, Rest, Xs), C1 is C - 1, vectors(C1, E, Rest, Vs).

domains([], []).
domains([_|Vs], [L..H|Ds]) :- random_between(0, 2, L), random_between(0, 2, W), H is min(3, L + W), domains(Vs, Ds).

mixed([], []).
mixed([X|Xs], [Y|Ys]) :- random(5, R), ( R =:= 0 -> random_between(0, 3, Y) ; Y = X ), mixed(Xs, Ys).
