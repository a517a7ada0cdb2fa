% The extrema, extremum-position and Boolean constraints of library(clpfd): their cases and
% errors as a table, and seeded random problems whose solutions through
% labeling must equal those of enumerating the domains and checking each
% constraint.

case(minimum_prunes, [DM, DX], ( M in 2..9, [X, Y, Z] ins 0..8, minimum(M, [X, Y, Z]), Y #> 5, Z #> 6, fd_dom(M, DM),
     fd_dom(X, DX) ), [[2..8, 2..8]]).
case(minimum_one_left, DM, ( M in 1..9, X in {1, 5}, [Y, Z] ins 6..9, minimum(M, [X, Y, Z]), fd_dom(M, DM) ),
     [1\/5]).
case(maximum_labels, [M, X], ( X in 0..3, maximum(M, [X, 2, 1]), label([M, X]) ),
     [[2, 0], [2, 1], [2, 2], [3, 3]]).
case(minimum_two, D, ( [X, Y] ins 3..7, minimum(M, [X, Y]), fd_dom(M, D) ), [3..7]).
case(minimum_one, M, minimum(M, [4]), [4]).
case(minimum_empty, x, minimum(_, []), []).
case(minimum_type, x, minimum(_, [1, a]), error(type_error(integer, a))).
case(minimum_list, x, minimum(_, _), error(instantiation_error)).
case(or_result_0, [X, Y], bool_or([X, Y, _], 0), [[0, 0]]).
case(or_negated, [X, Y], bool_or([#\ X, Y], 0), [[1, 0]]).
case(and_literal_0, R, ( bool_and([X, Y, 0], R), X = Y ), [0]).
case(and_labels, [R, X, Y], ( bool_and([X, Y], R), label([R, X, Y]) ),
     [[0, 0, 0], [0, 0, 1], [0, 1, 0], [1, 1, 1]]).
case(xor_parity, Z, ( bool_xor([1, X, Z], 0), X = 0 ), [1]).
case(xor_empty, R, bool_xor([], R), [0]).
case(or_empty, R, bool_or([], R), [0]).
case(and_empty, R, bool_and([], R), [1]).
case(bool_not_boolean, x, bool_or([2], _), []).
case(bool_type, x, bool_and([a], _), error(type_error(integer, a))).
case(bool_list, x, bool_xor(_, _), error(instantiation_error)).
case(ite_decides, C, ( T in 1..3, E in 7..8, R in 2..4, if_then_else(C, T, E, R) ), [1]).
case(ite_fixed, DR, ( if_then_else(0, _, E, R), E in 3..4, fd_dom(R, DR) ), [3..4]).
case(ite_union, DR, ( C in 0..1, T in 1..2, E in 5..6, R in 0..9, if_then_else(C, T, E, R), fd_dom(R, DR) ),
     [1..2\/5..6]).
case(ite_type, x, if_then_else(_, _, foo, _), error(type_error(integer, foo))).
case(min_arg_first, I, minimum_arg([2, 1, 1], I), [2]).
case(min_arg_prunes, DI, ( X in 1..5, Z in 1..4, minimum_arg([X, 1, Z], I), fd_dom(I, DI) ), [1..2]).
case(max_arg_labels, [I, X], ( X in 0..2, maximum_arg([1, X], I), label([I, X]) ), [[1, 0], [1, 1], [2, 2]]).
case(max_arg_fixed_index, DX, ( [X, Y, Z] ins 0..5, Y in 1..3, maximum_arg([X, Y, Z], 2), fd_dom(X, DX) ),
     [0..2]).
case(min_arg_one, I, minimum_arg([_], I), [1]).
case(min_arg_empty, x, minimum_arg([], _), []).
case(min_arg_type, x, minimum_arg([a], _), error(type_error(integer, a))).
case(min_arg_list, x, maximum_arg(_, _), error(instantiation_error)).
% A later occurrence of a variable is never the first extreme, over
% unbounded domains too, repeated when posted or by a unification after.
case(max_arg_repeat_later, x, maximum_arg([X, 3, X], 3), []).
case(min_arg_repeat_index, I, ( minimum_arg([X, 3, X], I), X #< 3 ), [1]).
case(max_arg_repeat_bound, x, ( maximum_arg([X, 3, X], I), I = 3 ), []).
case(max_arg_unified, x, ( maximum_arg([X, 3, Y], 3), X = Y ), []).
case(max_arg_repeat_labels, [I, X, Y], ( [X, Y] ins 0..2, maximum_arg([X, Y, X, 1], I), label([I, X, Y]) ),
     [[1, 1, 0], [1, 1, 1], [1, 2, 0], [1, 2, 1], [1, 2, 2], [2, 0, 1], [2, 0, 2], [2, 1, 2], [4, 0, 0]]).
case(channel_le, Bs, ( Y in 3..5, length(Bs, 7), bool_channel(Bs, Y, #=<, 0) ), [[0, 0, _, _, 1, 1, 1]]).
case(channel_eq_fixed, Bs, ( length(Bs, 4), bool_channel(Bs, 2, #=, 0) ), [[0, 1, 0, 0]]).
case(channel_eq, DY, ( Y in 0..9, bool_channel([B1, 0, B3], Y, #=, 4), B3 = 0, B1 = 0, fd_dom(Y, DY) ),
     [(0..4)\/(8..9)]).
case(channel_negated, Y, ( Y in 0..9, bool_channel([#\ B, _], Y, #\=, 2), B = 1 ), [3]).
case(channel_one, [B, DY], ( Y in 0..9, bool_channel([B], Y, #>, 4), Y #> 6, fd_dom(Y, DY) ), [[1, 7..9]]).
case(channel_labels, [Y, B1, B2], ( Y in 0..3, bool_channel([B1, B2], Y, #<, 0), label([Y, B1, B2]) ),
     [[0, 1, 1], [1, 0, 1], [2, 0, 0], [3, 0, 0]]).
case(channel_relation, x, bool_channel([_], _, #<>, 0), error(domain_error(relational_operator, #<>))).
case(channel_relation_var, x, bool_channel([_], _, _, 0), error(instantiation_error)).
case(channel_offset, x, bool_channel([_], _, #=, a), error(type_error(integer, a))).
case(channel_offset_var, x, bool_channel([_], _, #=, _), error(instantiation_error)).
case(channel_not_boolean, x, bool_channel([2], _, #=, 0), []).
% The domain relations after backtracking over a wake-up of another item:
% each item is read again where it is fixed.
case(channel_eq_backtrack, [B0, B1, Y], ( Y in 0..3, bool_channel([B0, B1], Y, #=, 0), ( B1 = 1, fail ; B0 = 1 ) ),
     [[1, 0, 1]]).
case(channel_eq_all, L, ( Y in 0..3, bool_channel([B0, B1], Y, #=, 0), findall([B0, B1, Y], label([B0, B1, Y]), L) ),
     [[[0, 0, 0], [0, 0, 3], [0, 1, 2], [1, 0, 1]]]).
% Values at the ends of the small integers.
case(min_arg_limits, X-I, ( X in -1152921504606846976.. -1152921504606846975, minimum_arg([X, -1152921504606846976], I),
     label([X, I]) ), [-1152921504606846976-1, -1152921504606846975-2]).
case(precede_limits, D, ( X in -1152921504606846976.. -1152921504606846974,
     value_precede_chain([1, -1152921504606846976], [X]), fd_dom(X, D) ), [-1152921504606846975.. -1152921504606846974]).
% Posted before the domains: an element kept above the maximum (below the
% minimum) lifted a bound a step per round to the limit of the small
% integers; the bound the maximum keeps on each element (M #>= Y) crosses
% Y #> M on the same sum, which fails when posted. The solutions stay
% those of the domains.
case(maximum_unbounded_cycle, x, ( maximum(M, [X, Y]), Y #> M, X in 0..1 ), []).
case(minimum_unbounded_cycle, x, ( minimum(M, [X, Y, Z]), Y #< M, X in 0..1, Z in 0..1 ), []).
% The same sums made one by a unification only after both were posted: the
% cycle is taken to the limit of the small integers at once, where the
% linear constraints are found to have no solution.
case(maximum_unified_cycle, x, ( maximum(M, [X, Y]), Y #> W, W = M, X in 0..1 ), []).
case(minimum_unified_cycle, x, ( minimum(M, [X, Y, Z]), Y #< W, W = M, X in 0..1, Z in 0..1 ), []).
case(maximum_unbounded_cycle_fail, x, setup_call_cleanup(fd_flag(overflow, Old, fail),
     ( maximum(M, [X, Y]), Y #> M, X in 0..1 ), fd_flag(overflow, _, Old)), []).
case(maximum_unbounded_labels, L, ( maximum(M, [X, Y]), X #< Y, [X, Y] ins 0..2, M in 0..5,
     findall([M, X, Y], label([M, X, Y]), L) ), [[[1, 0, 1], [2, 0, 2], [2, 1, 2]]]).
% A variable in several places.
case(minimum_repeated, [X, Y], ( [X, Y] ins 1..3, minimum(X, [X, Y, X]), Y #< 3, label([X, Y]) ),
     [[1, 1], [1, 2], [2, 2]]).
case(and_repeated, L, findall(X-R, ( bool_and([X, #\ X], R), label([X, R]) ), L), [[0-0, 1-0]]).
case(or_repeated, L, findall(X-R, ( bool_or([X, #\ X, Y], R), label([X, Y, R]) ), L), [[0-1, 0-1, 1-1, 1-1]]).
case(min_arg_repeated, I, ( X in 2..3, minimum_arg([X, 3, X], I), X = 3 ), [1]).
case(channel_repeated, L, findall([A, Y], ( Y in 0..3, bool_channel([A, A], Y, #>=, 0), label([A, Y]) ), L),
     [[[0, 0], [1, 2], [1, 3]]]).
case(ite_repeated, L, ( [C, T] ins 0..1, findall([C, T], ( if_then_else(C, T, 1, C), label([C, T]) ), L) ),
     [[[1, 1]]]).
case(precede_first, D, ( [X, Y, Z] ins 0..3, value_precede_chain([1, 2, 3], [X, Y, Z]), fd_dom(X, D) ), [0..1]).
case(precede_fixes, [X, Y], ( X in 1..3, value_precede_chain([1, 2], [X, Y, 5]), Y = 2 ), [[1, 2]]).
case(precede_labels, [X, Y, Z], ( [X, Y, Z] ins 1..2, value_precede_chain([1, 2], [X, Y, Z]), label([X, Y, Z]) ),
     [[1, 1, 1], [1, 1, 2], [1, 2, 1], [1, 2, 2]]).
case(precede_fixed, x, value_precede_chain([1, 2], [2, 1]), []).
case(precede_fixed_ok, x, value_precede_chain([3, 1], [0, 3, 1, 3]), [x]).
case(precede_repeated, D, ( X in 0..4, value_precede_chain([1, 2, 1, 3], [X, _]), fd_dom(X, D) ), [0\/4]).
case(precede_two, D, ( X in 0..3, value_precede_chain([0, 1, 2], [X, 1]), fd_dom(X, D) ), [0..0]).
case(precede_option, D, ( X in 0..3, value_precede_chain([1, 2], [X], [global(true)]), fd_dom(X, D) ),
     [0..1\/3]).
case(precede_bad_option, x, value_precede_chain([1], [_], [foo]), error(domain_error(value_precede_chain_option, foo))).
case(precede_option_arg_var, x, value_precede_chain([1], [_], [global(_)]), error(instantiation_error)).
case(precede_option_var, x, value_precede_chain([1], [_], [_]), error(instantiation_error)).
case(precede_options_list, x, value_precede_chain([1], [_], foo), error(type_error(list, foo))).
case(precede_value_type, x, value_precede_chain([a], [_]), error(type_error(integer, a))).
case(precede_value_var, x, value_precede_chain([_], [_]), error(instantiation_error)).
case(precede_vars_type, x, value_precede_chain([1], [b]), error(type_error(integer, b))).

% With #\= and a negated literal: labeling gives exactly the assignments.
test(channel_neq_all, ( Y in -1..6, bool_channel([B0, #\ B1, B2], Y, #\=, 0),
                        findall([B0, B1, B2, Y], label([B0, B1, B2, Y]), Got),
                        findall([A0, A1, A2, W], ( between(-1, 6, W), member(A0, [0, 1]), member(A1, [0, 1]),
                                                   member(A2, [0, 1]), N1 is 1 - A1,
                                                   channel_neq(W, [A0, N1, A2]) ), Expected),
                        msort(Got, G), msort(Expected, E), G == E )).
test(differential, differential).

differential :-
    bb_put(seed, 57),
    forall(between(1, 300, I), labeling_matches_enumeration(I)).

holds(minimum(M, Xs)) :- min_list(Xs, M).
holds(maximum(M, Xs)) :- max_list(Xs, M).
holds(bool_and(Ls, R)) :- maplist(literal, Ls, Vs), min_list([1|Vs], R).
holds(bool_or(Ls, R)) :- maplist(literal, Ls, Vs), max_list([0|Vs], R).
holds(bool_xor(Ls, R)) :- maplist(literal, Ls, Vs), sum_list(Vs, S), R =:= S mod 2.
holds(minimum_arg(Xs, I)) :- min_list(Xs, M), nth1(I0, Xs, M), !, I =:= I0.
holds(maximum_arg(Xs, I)) :- max_list(Xs, M), nth1(I0, Xs, M), !, I =:= I0.
holds(bool_channel(Ls, Y, Rel, Off)) :-
    forall(nth1(J, Ls, L), ( literal(L, V), C is J + Off, G =.. [Rel, Y, C], ( call(G) -> V =:= 1 ; V =:= 0 ) )).
holds(value_precede_chain(Vs, Xs)) :-
    forall(nextto(V, W, Vs), ( nth1(J, Xs, W) -> once(nth1(I, Xs, V)), I < J ; true )).
holds(if_then_else(C, T, E, R)) :- ( C =:= 1 -> R =:= T ; C =:= 0 -> R =:= E ).

literal(L, V) :- ( L = #\(X) -> V is 1 - X ; V = L ), ( V == 0 ; V == 1 ), !.

% Literal J (from 1) is 1 exactly when W differs from J.
channel_neq(W, As) :- forall(nth1(J, As, A), ( W =\= J -> A =:= 1 ; A =:= 0 )).

% The generator: 2 to 5 variables, one constraint; Boolean variables over
% -1..2 now and then, so that the library's 0/1 restriction is tested too.
problem(Vars, Doms, C) :-
    random(7, K),
    random_between(2, 5, N),
    length(Vars, N),
    (   K >= 2, K =< 3 -> bool_domains(Vars, Doms)
    ;   K =:= 5 -> Vars = [Y|Bs], domains([Y], [DY]), bool_domains(Bs, DBs), Doms = [DY|DBs]
    ;   domains(Vars, Doms)
    ),
    constraint(K, Vars, C).

domains([], []).
domains([_|Vs], [L..H|Ds]) :- random_between(-2, 3, L), random_between(0, 3, W), H is L + W, domains(Vs, Ds).

bool_domains([], []).
bool_domains([_|Vs], [D|Ds]) :- random(8, R), ( R =:= 0 -> D = -1..2 ; D = 0..1 ), bool_domains(Vs, Ds).

constraint(0, [M|Xs0], C) :- mixed(Xs0, Xs), random(2, R), ( R =:= 0 -> C = minimum(M, Xs) ; C = maximum(M, Xs) ).
constraint(1, [C0, T, E, R], if_then_else(C0, T, E, R)) :- !.
constraint(1, Vars, C) :- constraint(0, Vars, C).
constraint(2, [R|Xs], C) :-
    literals(Xs, Ls),
    random(3, K),
    nth0(K, [bool_and(Ls, R), bool_or(Ls, R), bool_xor(Ls, R)], C).
constraint(3, Vars, C) :- constraint(2, Vars, C).
constraint(4, [I|Xs0], C) :-
    mixed(Xs0, Xs), random(2, R), ( R =:= 0 -> C = minimum_arg(Xs, I) ; C = maximum_arg(Xs, I) ).
constraint(5, [Y|Bs], bool_channel(Ls, Y, Rel, Off)) :-
    literals(Bs, Ls),
    random_member(Rel, [#=<, #>=, #=, #\=, #<, #>]),
    random_between(-3, 1, Off).
constraint(6, Xs, value_precede_chain(Vs, Ys)) :-
    mixed(Xs, Ys),
    random_between(1, 4, M),
    length(Vs, M),
    maplist(random_between(-2, 3), Vs).

literals([], []).
literals([X|Xs], [L|Ls]) :-
    random(4, R),
    (   R =:= 0 -> L = (#\ X)
    ;   R =:= 1 -> random(2, L)
    ;   L = X
    ),
    literals(Xs, Ls).

mixed([], []).
mixed([X|Xs], [Y|Ys]) :- random(4, R), ( R =:= 0 -> random_between(-1, 4, Y) ; Y = X ), mixed(Xs, Ys).
